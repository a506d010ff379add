// vantro-devserver: the substitute time-clock service.
//
//   vantro-devserver --listen 127.0.0.1:PORT --admin 127.0.0.1:PORT --data DIR
//                    [--ca-dir DIR] [--domain vantro.localhost] [--demo]
//
// Prints one JSON line on standard output once both ports accept
// connections, then serves until SIGTERM or SIGINT.
#include <csignal>
#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>

#include "certs.h"
#include "demo.h"
#include "routes.h"
#include "service.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Port 0 asks the system for a free port, and run() reports the one it got. An empty `ca_dir` is
// filled in by parse_options.
struct Options {
  std::string listen_host = "127.0.0.1";
  int listen_port = 0;
  std::string admin_host = "127.0.0.1";
  int admin_port = 0;
  fs::path data_dir;
  fs::path ca_dir;
  std::string domain = "vantro.localhost";
  bool demo = false;
};

constexpr const char* kUsage =
    "usage: vantro-devserver --listen HOST:PORT --admin HOST:PORT --data DIR [--ca-dir DIR] [--domain NAME] "
    "[--demo]\n";

// Splits at the last colon, so an IPv6 host keeps its own: "::1:8080" gives "::1" and 8080. The
// outputs may already be changed when this returns false, so callers must discard them.
bool split_address(const std::string& text, std::string& host, int& port) {
  auto colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  host = text.substr(0, colon);
  try {
    std::size_t used = 0;
    port = std::stoi(text.substr(colon + 1), &used);
    // std::stoi stops at the first character it cannot use, so `used` must cover the rest of the
    // text: "80x" uses 2 of 3 characters and is refused.
    return used == text.size() - colon - 1 && port >= 0 && port <= 65535;
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Moves `i` past the value it returns. When a flag is last on the line there is no value, its
    // condition fails and control reaches the final else, which rejects the command line.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> given;
    if (arg == "--demo") {
      options.demo = true;
    } else if (arg == "--listen" && (given = value())) {
      if (!split_address(*given, options.listen_host, options.listen_port)) return std::nullopt;
    } else if (arg == "--admin" && (given = value())) {
      if (!split_address(*given, options.admin_host, options.admin_port)) return std::nullopt;
    } else if (arg == "--data" && (given = value())) {
      options.data_dir = *given;
    } else if (arg == "--ca-dir" && (given = value())) {
      options.ca_dir = *given;
    } else if (arg == "--domain" && (given = value())) {
      options.domain = *given;
    } else {
      return std::nullopt;
    }
  }
  if (options.data_dir.empty()) return std::nullopt;
  if (options.ca_dir.empty()) options.ca_dir = options.data_dir / "ca";
  return options;
}

// The admin API controls the service without authentication: loopback only.
bool is_loopback(const std::string& host) {
  return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

int run(const Options& options) {
  using namespace devserver;
  fs::create_directories(options.data_dir);
  auto ca = load_or_create_ca(options.ca_dir);
  const std::string& domain = options.domain;
  // A wildcard covers one label, so "*.vantro.localhost" does not match
  // "acme.staging.vantro.localhost"; the staging level needs a wildcard of its own.
  auto identity =
      issue_server_certificate(ca, {domain, "*." + domain, "staging." + domain, "*.staging." + domain});

  // `service` keeps a reference to the store and the routes are given `service`, so this order of
  // declaration lets each outlive its users.
  Store store(options.data_dir / "devserver.sqlite3");
  Service service(store);
  service.domain = domain;

  httplib::SSLServer wire(identity.cert.get(), identity.key.get());
  if (!wire.is_valid()) throw std::runtime_error("cannot set up TLS");
  // Push streams hold a worker each for as long as they are connected.
  wire.new_task_queue = [] { return new httplib::ThreadPool(64); };
  install_wire_routes(wire, service);

  httplib::Server admin;
  install_admin_routes(admin, service);

  // Both ports are bound before either server starts serving, so the real numbers are known for
  // the JSON line and for URLs built from service.port. A failed bind becomes -1 here.
  service.port =
      options.listen_port == 0
          ? wire.bind_to_any_port(options.listen_host)
          : (wire.bind_to_port(options.listen_host, options.listen_port) ? options.listen_port : -1);
  if (service.port <= 0) throw std::runtime_error("cannot listen on " + options.listen_host);
  int admin_port =
      options.admin_port == 0
          ? admin.bind_to_any_port(options.admin_host)
          : (admin.bind_to_port(options.admin_host, options.admin_port) ? options.admin_port : -1);
  if (admin_port <= 0)
    throw std::runtime_error("cannot listen on " + options.admin_host + " for the admin API");

  json started = {
      {"service_origin", "https://" + domain + ":" + std::to_string(service.port)},
      {"admin_url", "http://" + options.admin_host + ":" + std::to_string(admin_port)},
      {"ca_file", ca.cert_file.string()},
      {"port", service.port},
      {"admin_port", admin_port},
      {"domain", domain},
      {"workspace_url_pattern", "https://SUBDOMAIN." + domain + ":" + std::to_string(service.port)},
      {"data_dir", fs::absolute(options.data_dir).string()}};
  if (options.demo) started["demo"] = seed_demo(store, service.now_ms());

  std::thread wire_thread([&] { wire.listen_after_bind(); });
  std::thread admin_thread([&] { admin.listen_after_bind(); });
  // std::endl flushes, so a parent process reading a pipe gets the line at once.
  std::cout << started.dump() << std::endl;

  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  int received = 0;
  // main() has already blocked both signals; unblocked, they would by default end the process
  // instead of returning here.
  sigwait(&stop_signals, &received);

  // Wakes the threads blocked in PushHub::wait first. The joins below wait for the servers to
  // finish, and a worker still waiting on a stream would hold them up.
  service.hub.stop();
  wire.stop();
  admin.stop();
  wire_thread.join();
  admin_thread.join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }
  if (!is_loopback(options->admin_host)) {
    std::cerr << "vantro-devserver: the admin API listens on loopback only\n";
    return 2;
  }
  // Stop signals are taken by sigwait in run(); every thread inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // Writing to a connection the client has closed then returns an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return run(*options);
  } catch (const std::exception& e) {
    std::cerr << "vantro-devserver: " << e.what() << "\n";
    return 1;
  }
}

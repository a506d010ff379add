// Starting helper processes from native tests (a TLS server, a private
// D-Bus daemon, the test binary itself) and ending them by their own handle.
#pragma once

#include <gio/gio.h>

#include <string>
#include <utility>
#include <vector>

namespace vantro::testing_support {

class ChildProcess {
 public:
  /** Starts `argv` with `env` added to this process's environment; stdout is piped, stderr inherited. */
  ChildProcess(std::vector<std::string> argv, std::vector<std::pair<std::string, std::string>> env = {}) {
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE);
    for (const auto& [name, value] : env) g_subprocess_launcher_setenv(launcher, name.c_str(), value.c_str(), TRUE);
    std::vector<const char*> args;
    for (const auto& arg : argv) args.push_back(arg.c_str());
    args.push_back(nullptr);
    GError* error = nullptr;
    process_ = g_subprocess_launcher_spawnv(launcher, args.data(), &error);
    g_object_unref(launcher);
    if (!process_) {
      start_error_ = error->message;
      g_error_free(error);
      return;
    }
    lines_ = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_));
  }
  ~ChildProcess() {
    if (process_ && !finished_) {
      g_subprocess_force_exit(process_);
      g_subprocess_wait(process_, nullptr, nullptr);
    }
    if (lines_) g_object_unref(lines_);
    if (process_) g_object_unref(process_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return process_ != nullptr; }
  const std::string& start_error() const { return start_error_; }

  /** The next line of the child's stdout (blocking), or empty at its end. */
  std::string read_line() {
    gsize length = 0;
    char* line = g_data_input_stream_read_line(lines_, &length, nullptr, nullptr);
    std::string text = line ? std::string(line, length) : std::string();
    g_free(line);
    return text;
  }

  /** Everything the child still writes until it closes its stdout, then its exit status (-1: killed). */
  std::pair<int, std::string> finish() {
    std::string output;
    char buffer[4096];
    gssize count = 0;
    while ((count = g_input_stream_read(G_INPUT_STREAM(lines_), buffer, sizeof buffer, nullptr, nullptr)) > 0)
      output.append(buffer, static_cast<std::size_t>(count));
    g_subprocess_wait(process_, nullptr, nullptr);
    finished_ = true;
    const int status = g_subprocess_get_if_exited(process_) ? g_subprocess_get_exit_status(process_) : -1;
    return {status, output};
  }

 private:
  GSubprocess* process_ = nullptr;
  GDataInputStream* lines_ = nullptr;
  std::string start_error_;
  bool finished_ = false;
};

}  // namespace vantro::testing_support

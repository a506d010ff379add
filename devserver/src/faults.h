// Faults that tests inject into the wire API, and the log of wire requests
// that tests read back. Both are in memory only.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace devserver {

// "delay": answer `ms` later (before the handler runs).
// "reset": send the status line and part of the body, then drop the connection.
// "status": answer `status` with `body`, `content_type` and `headers` instead of the handler.
struct Fault {
  std::string method;  // "" for any method
  std::string path;    // exact, or a prefix when it ends in '*'
  std::string kind;
  int ms = 0;
  int status = 500;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<int> remaining;  // none: every matching request
};

bool path_matches(const std::string& pattern, const std::string& path);

class FaultTable {
 public:
  void add(Fault fault);
  void clear();
  // The faults that apply to this request, in the order they were added;
  // each one counts the request against its `remaining`.
  std::vector<Fault> take(const std::string& method, const std::string& path);

 private:
  std::mutex mutex_;
  std::vector<Fault> faults_;
};

struct LoggedRequest {
  std::string method;
  std::string path;
  std::string host;
  std::int64_t at_ms = 0;
  bool authorization = false;  // whether the header was present; its value is never kept
};

class RequestLog {
 public:
  void add(LoggedRequest request);
  nlohmann::json list(const std::string& path_pattern);  // "" for all
  void clear();

 private:
  static constexpr std::size_t kCapacity = 2000;
  std::mutex mutex_;
  std::deque<LoggedRequest> requests_;
};

}  // namespace devserver

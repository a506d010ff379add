/*
 * Matches injected faults against incoming requests and keeps a bounded list of the requests
 * logged. FaultTable and RequestLog each guard their data with their own mutex and hand out
 * copies, so callers hold no lock while they use a result. Both use path_matches for their
 * patterns.
 */
#include "faults.h"

#include "time_clock.h"

namespace devserver {

bool path_matches(const std::string& pattern, const std::string& path) {
  if (!pattern.empty() && pattern.back() == '*')
    return path.starts_with(pattern.substr(0, pattern.size() - 1));
  return pattern == path;
}

void FaultTable::add(Fault fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(std::move(fault));
}

void FaultTable::clear() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

std::vector<Fault> FaultTable::take(const std::string& method, const std::string& path) {
  std::lock_guard lock(mutex_);
  std::vector<Fault> matching;
  for (auto& fault : faults_) {
    if (!fault.method.empty() && fault.method != method) continue;
    if (!path_matches(fault.path, path)) continue;
    if (fault.remaining && *fault.remaining <= 0) continue;
    // Counted before copying: with `remaining` at 2, the first match returns a copy showing 1, the
    // second a copy showing 0, and the fault is erased below.
    if (fault.remaining) --*fault.remaining;
    matching.push_back(fault);
  }
  std::erase_if(faults_, [](const Fault& fault) { return fault.remaining && *fault.remaining <= 0; });
  return matching;
}

void RequestLog::add(LoggedRequest request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
  if (requests_.size() > kCapacity) requests_.pop_front();
}

nlohmann::json RequestLog::list(const std::string& path_pattern) {
  std::lock_guard lock(mutex_);
  auto list = nlohmann::json::array();
  for (const auto& request : requests_) {
    if (!path_pattern.empty() && !path_matches(path_pattern, request.path)) continue;
    list.push_back({{"method", request.method},
                    {"path", request.path},
                    {"host", request.host},
                    {"at", iso_timestamp(request.at_ms)},
                    {"at_ms", request.at_ms},
                    {"authorization", request.authorization}});
  }
  return list;
}

void RequestLog::clear() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

}  // namespace devserver

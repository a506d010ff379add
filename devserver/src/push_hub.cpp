/*
 * Counts pushes per connected stream and wakes the thread that waits on it; one mutex guards the
 * stream map, the pending counts and the stop flag, and one condition variable serves every
 * waiter.
 */
#include "push_hub.h"

#include "crypto.h"

namespace devserver {

std::shared_ptr<PushHub::Stream> PushHub::open() {
  auto stream = std::make_shared<Stream>();
  stream->token = random_token();
  std::lock_guard lock(mutex_);
  streams_[stream->token] = stream;
  return stream;
}

void PushHub::close(const std::shared_ptr<Stream>& stream) {
  std::lock_guard lock(mutex_);
  streams_.erase(stream->token);
}

bool PushHub::push(const std::string& token) {
  {
    std::lock_guard lock(mutex_);
    auto found = streams_.find(token);
    if (found == streams_.end()) return false;
    found->second->pending += 1;
  }
  // The streams share this condition variable, so each waiter has to wake and check its own count.
  changed_.notify_all();
  return true;
}

int PushHub::wait(Stream& stream, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit, [&] { return stopping_ || stream.pending > 0; });
  // Stopping wins over pushes still pending, which are not reported.
  if (stopping_) return -1;
  int arrived = stream.pending;
  stream.pending = 0;
  return arrived;
}

void PushHub::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
}

std::size_t PushHub::size() {
  std::lock_guard lock(mutex_);
  return streams_.size();
}

}  // namespace devserver

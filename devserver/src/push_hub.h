// The push relay's streams: each connected stream owns one random device
// token for as long as it stays connected.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace devserver {

class PushHub {
 public:
  struct Stream {
    std::string token;
    int pending = 0;  // pushes not yet written to the stream
  };

  std::shared_ptr<Stream> open();
  void close(const std::shared_ptr<Stream>& stream);

  // Queues a push for the stream holding `token`; false when none does.
  bool push(const std::string& token);

  // Waits up to `limit` for pushes; returns how many arrived (0 on timeout),
  // or -1 once the hub is stopping.
  int wait(Stream& stream, std::chrono::milliseconds limit);

  void stop();
  std::size_t size();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::shared_ptr<Stream>> streams_;
  bool stopping_ = false;
};

}  // namespace devserver

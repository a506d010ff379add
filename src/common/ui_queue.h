// The one way work reaches the UI thread from any other thread.
#pragma once

#include <functional>

namespace vantro {

/** Hands work from any thread to the UI thread (the one queue-and-wake mechanism). */
class UiQueue {
 public:
  virtual ~UiQueue() = default;
  virtual void post(std::function<void()> work) = 0;
};

/** The UI queue the application owns, which its teardown closes. */
class ClosableUiQueue : public UiQueue {
 public:
  /** Drops waiting and later work; call on the UI thread. */
  virtual void close() = 0;
};

}  // namespace vantro

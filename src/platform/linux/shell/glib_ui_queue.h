// The one way work reaches the UI thread.
//
// Closures go into a list under a mutex, and one GSource on the default main
// context is woken to run them (g_source_set_ready_time, which any thread may
// call). They always run later, on the thread that runs the main loop, in the
// order posted, also when posted from the UI thread itself; never on the
// posting thread, whether or not the main loop is still running.
//
// `close()` begins shutdown: what is still waiting is dropped, and so is
// everything posted afterwards, so a worker that has not stopped yet cannot
// reach objects that teardown is about to destroy.
#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <mutex>

#include "common/ui_queue.h"
#include "platform/linux/glib_ptr.h"

namespace vantro {

class GlibUiQueue : public ClosableUiQueue {
 public:
  /** Attaches its source to the default main context. */
  GlibUiQueue();
  ~GlibUiQueue() override;
  GlibUiQueue(const GlibUiQueue&) = delete;
  GlibUiQueue& operator=(const GlibUiQueue&) = delete;

  void post(std::function<void()> work) override;
  /** Drops waiting and later work; call on the UI thread. */
  void close() override;

 private:
  static gboolean dispatch(GSource* source, GSourceFunc, gpointer);
  void run_waiting();

  std::mutex mutex_;
  std::deque<std::function<void()>> waiting_;
  bool closed_ = false;
  GSourcePtr source_;
};

}  // namespace vantro

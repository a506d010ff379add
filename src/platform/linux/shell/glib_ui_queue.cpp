#include "platform/linux/shell/glib_ui_queue.h"

namespace vantro {

namespace {

struct QueueSource {
  GSource source;
  GlibUiQueue* queue;
};

}  // namespace

GlibUiQueue::GlibUiQueue() {
  static GSourceFuncs funcs = {nullptr, nullptr, &GlibUiQueue::dispatch, nullptr, nullptr, nullptr};
  source_.reset(g_source_new(&funcs, sizeof(QueueSource)));
  reinterpret_cast<QueueSource*>(source_.get())->queue = this;
  g_source_set_name(source_.get(), "vantro UI queue");
  g_source_set_priority(source_.get(), G_PRIORITY_DEFAULT);
  g_source_attach(source_.get(), nullptr);
}

GlibUiQueue::~GlibUiQueue() { close(); }

void GlibUiQueue::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (closed_) return;  // `work` is destroyed here, on the posting thread, without running
  waiting_.push_back(std::move(work));
  // After the push, so a dispatch that began before it is followed by another;
  // under the lock, so the source is never woken once close() has run.
  g_source_set_ready_time(source_.get(), 0);
}

void GlibUiQueue::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(waiting_);
  }
  g_source_destroy(source_.get());
}

gboolean GlibUiQueue::dispatch(GSource* source, GSourceFunc, gpointer) {
  // Disarm before taking the work, so a post racing with this dispatch wakes us again.
  g_source_set_ready_time(source, -1);
  reinterpret_cast<QueueSource*>(source)->queue->run_waiting();
  return G_SOURCE_CONTINUE;
}

void GlibUiQueue::run_waiting() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(waiting_);
  }
  for (auto& work : batch) {
    {
      // A closure may close the queue (quit); nothing after that runs.
      std::lock_guard lock(mutex_);
      if (closed_) return;
    }
    work();
  }
}

}  // namespace vantro

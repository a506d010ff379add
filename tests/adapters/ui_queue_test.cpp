// The queue that hands work to the UI thread, on the real GLib main context:
// work always runs later on the thread that runs the loop, never on the
// thread that posts it, and nothing runs once shutdown has begun.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/shell/glib_ui_queue.h"

namespace vantro {
namespace {

using namespace std::chrono_literals;

// Iterates the default main context until `done` holds or the time is up.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Lets the loop run every source that is ready, a few times over.
void pump_briefly() {
  for (int i = 0; i < 50; ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(1ms);
  }
}

TEST(UiQueue, WorkPostedOnTheUiThreadRunsLaterInPostedOrder) {
  GlibUiQueue queue;
  std::vector<std::string> ran;
  queue.post([&] {
    ran.push_back("first");
    queue.post([&] { ran.push_back("posted while running"); });
    ran.push_back("first, after posting");
  });
  queue.post([&] { ran.push_back("second"); });
  EXPECT_TRUE(ran.empty()) << "work ran inside post()";
  ASSERT_TRUE(pump_until([&] { return ran.size() == 4; }));
  EXPECT_EQ(ran,
            (std::vector<std::string>{"first", "first, after posting", "second", "posted while running"}));
}

TEST(UiQueue, WorkPostedFromAWorkerRunsOnTheLoopThreadEvenAfterTheLoopHasReturned) {
  GlibUiQueue queue;
  // A loop that ran and returned, as the app's does at quit.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_idle_add(
      +[](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);

  const auto ui_thread = std::this_thread::get_id();
  std::thread::id ran_on;
  std::atomic<int> runs{0};
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) {
      queue.post([&] {
        ran_on = std::this_thread::get_id();
        ++runs;
      });
    }
  });
  worker.join();
  EXPECT_EQ(runs.load(), 0) << "work ran on the posting thread";
  ASSERT_TRUE(pump_until([&] { return runs == 100; }));
  EXPECT_EQ(ran_on, ui_thread);
}

TEST(UiQueue, NothingRunsOnceShutdownHasBegun) {
  GlibUiQueue queue;
  std::atomic<int> runs{0};
  std::thread before([&] { queue.post([&] { ++runs; }); });
  before.join();
  queue.close();
  std::thread after([&] { queue.post([&] { ++runs; }); });
  after.join();
  queue.post([&] { ++runs; });
  pump_briefly();
  EXPECT_EQ(runs.load(), 0);
}

TEST(UiQueue, WorkThatClosesTheQueueIsTheLastToRun) {
  GlibUiQueue queue;
  std::vector<std::string> ran;
  queue.post([&] {
    ran.push_back("quit");
    queue.close();
  });
  queue.post([&] { ran.push_back("after quit"); });
  pump_briefly();
  EXPECT_EQ(ran, std::vector<std::string>{"quit"});
}

}  // namespace
}  // namespace vantro

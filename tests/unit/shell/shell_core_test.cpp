/*
 * Runs the whole shell core on fakes and checks its life from start to stop. make_core hands
 * ShellCore a platform whose parts write into one shared journal when they are made, used or
 * destroyed, so a test can compare the exact order. Timers do not run by themselves: they wait in
 * a list until a test calls them. The fake tray also exposes the core's listener as plain
 * functions, through which tests play the part of the tray host and of the user's clicks.
 */
#include "shell/shell_core.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "push/push_bridge.h"
#include "support/fakes.h"
#include "support/tray_fakes.h"

namespace vantro {
namespace {

using namespace testing_fakes;
using namespace std::chrono_literals;

/** Notes its own end in the journal. */
struct Noted {
  Noted(Journal& journal, std::string name) : journal(journal), name(std::move(name)) {}
  // Owners hold this as a member, so their destruction shows up in the journal as "~" and the
  // name, such as "~http". That is how the stop order becomes visible.
  ~Noted() { journal.entries.push_back("~" + name); }
  // A reference, so the journal has to outlive each part that carries one of these.
  Journal& journal;
  std::string name;
};

class JournalQueue : public FakeUiQueue {
 public:
  explicit JournalQueue(Journal& journal) : journal_(journal) {}
  // The entry is written before the base class closes the queue, so it comes ahead of whatever is
  // destroyed afterwards.
  void close() override {
    journal_.entries.push_back("ui closed");
    FakeUiQueue::close();
  }

 private:
  Journal& journal_;
};

class NotedHttp : public HttpClient {
 public:
  explicit NotedHttp(Journal& journal) : noted(journal, "http") {}
  // Requests are swallowed and their callbacks are dropped, so no response ever reaches the core
  // in these tests.
  void start(RequestId, RequestChain, HeadCallback, BodyCallback) override {}
  void cancel(RequestId) override {}
  Noted noted;
};

class NotedPush : public PushProvider {
 public:
  explicit NotedPush(Journal& journal) : noted(journal, "push") {}
  // Only the registration is noted. The callbacks are discarded, so no token or notification
  // arrives from this provider.
  void register_for_push(Callbacks) override { noted.journal.entries.push_back("push registered"); }
  Noted noted;
};

class NotedItem : public FakeStatusItem {
 public:
  explicit NotedItem(Journal& journal) : FakeStatusItem(journal), noted(journal, "item") {}
  Noted noted;
};

class NotedMenu : public TrayMenu {
 public:
  explicit NotedMenu(Journal& journal) : noted(journal, "menu") {}
  void show(const TrayShown&) override {}
  bool pop_up(int, int) override { return false; }
  Noted noted;
};

class NotedNotifier : public Notifier {
 public:
  explicit NotedNotifier(Journal& journal) : noted(journal, "notifier") {}
  Result<void> notify(const std::string&, const std::string&,
                      const std::vector<NotificationAction>&) override {
    return {};
  }
  Noted noted;
};

class NotedWatch : public SystemWatch {
 public:
  explicit NotedWatch(Journal& journal) : noted(journal, "watch") {}
  Noted noted;
};

/** The panel with its page: records what the page is sent. */
class FakePage : public PanelPage {
 public:
  // The hooks are moved in and kept, which lets a test act as the web page by calling them
  // directly.
  FakePage(Journal& journal, Hooks hooks) : window(journal), hooks(std::move(hooks)), journal_(journal) {}
  // Nothing is loaded and no hook fires; a test has to trigger the page's messages itself.
  void load() override { journal_.entries.push_back("load"); }
  void deliver_event(const std::string& event, const Json& payload) override {
    // The "page:" prefix marks what reached the page, so it can be told apart from the window
    // calls in the same journal.
    journal_.entries.push_back("page:" + event + ":" + payload.dump());
  }
  // This and the other window calls go to the inner FakePanel, so they are journalled in the same
  // form as in the tests that use a bare panel.
  Result<void> show() override { return window.show(); }
  Result<void> hide() override { return window.hide(); }
  Result<void> focus() override { return window.focus(); }
  Result<void> set_size(double width, double height) override { return window.set_size(width, height); }
  Result<void> move_to(double x, double y) override { return window.move_to(x, y); }
  PanelPlacement placement() const override { return window.placement(); }
  Result<void> anchor_to_edge(ScreenEdge edge, double offset, double x, double y) override {
    return window.anchor_to_edge(edge, offset, x, y);
  }
  ScreenRect frame() const override { return window.frame(); }
  bool visible() const override { return window.visible(); }
  Result<void> announce(const std::string& text) override { return window.announce(text); }
  ScreenRect work_area_at(double x, double y) const override { return window.work_area_at(x, y); }
  void on_focus_changed(std::function<void(bool)> handler) override {
    window.on_focus_changed(std::move(handler));
  }
  Result<void> set_app_window(bool on) override { return window.set_app_window(on); }
  bool app_window() const override { return window.app_window(); }
  Result<void> set_title(const std::string& title) override { return window.set_title(title); }

  // Reachable from tests so they can change the focus, which PanelPage itself offers no call for.
  FakePanel window;
  Hooks hooks;

 private:
  Journal& journal_;
};

// Picks which factory of the fake tray returns an error; with nothing, both succeed.
enum class Fails { nothing, menu, item };

class ShellCoreTest : public testing::Test {
 protected:
  ShellCoreTest() { reset_push_bridge_for_tests(); }
  // The core goes first, while the journal and the queue it reports to still exist, and the push
  // bridge is reset only when the core can no longer use it.
  ~ShellCoreTest() override {
    core.reset();
    reset_push_bridge_for_tests();
  }

  /** The platform's tray as fakes; what the item would tell reaches the fixture's triggers. */
  class FakeTray : public TrayPlatform {
   public:
    FakeTray(ShellCoreTest& test, Fails fails) : test_(test), fails_(fails) {}
    Result<std::unique_ptr<TrayMenu>> make_menu(bool, MenuCommands&) override {
      // The error returns before the journal entry, so "menu" in the journal means that a menu was
      // really made.
      if (fails_ == Fails::menu) return fail("no menu service");
      test_.journal.entries.push_back("menu");
      return std::unique_ptr<TrayMenu>(std::make_unique<NotedMenu>(test_.journal));
    }
    Result<std::unique_ptr<StatusItem>> make_status_item(StatusItemListener& listener, TrayMenu&) override {
      if (fails_ == Fails::item) return fail("no bus");
      test_.journal.entries.push_back("item");
      // These three functions hold a reference to the core's listener, so they may be called only
      // while that core is alive. A new core replaces them when it makes its item.
      test_.host_answered = [&listener] { listener.item_registered(); };
      test_.host_presence = [&listener](bool present) { listener.tray_host_present(present); };
      test_.item_event = [&listener](const StatusItemEvent& event) { listener.item_event(event); };
      return std::unique_ptr<StatusItem>(std::make_unique<NotedItem>(test_.journal));
    }
    std::unique_ptr<TrayReader> make_picture(StatusItem&) override { return std::make_unique<NoPicture>(); }
    // Null here and for the store below, so the core has to start and run without either of them.
    std::unique_ptr<StatusReportSink> make_status_report() override { return nullptr; }
    std::unique_ptr<TimeInIconStore> make_time_in_icon_store() override { return nullptr; }

   private:
    struct NoPicture : TrayReader {
      void show(const TrayShown&) override {}
    };
    ShellCoreTest& test_;
    Fails fails_;
  };

  /** The desktop's parts as fakes: timers wait in `later` until a test runs them. */
  class FakeDesktop : public ShellDesktop {
   public:
    explicit FakeDesktop(ShellCoreTest& test) : test_(test) {}
    std::unique_ptr<PanelPage> make_panel(const WindowConfig&, PanelPage::Hooks hooks) override {
      test_.journal.entries.push_back("panel");
      auto made = std::make_unique<FakePage>(test_.journal, std::move(hooks));
      // Only a view: the core owns the page, so this pointer is no longer valid once the core has
      // let the page go.
      test_.page = made.get();
      return made;
    }
    std::unique_ptr<Notifier> make_notifier(std::function<void(const std::string&)>) override {
      test_.journal.entries.push_back("notifier");
      return std::make_unique<NotedNotifier>(test_.journal);
    }
    std::unique_ptr<SystemWatch> watch_world(std::function<void(WorldChange)>) override {
      test_.journal.entries.push_back("watch");
      return std::make_unique<NotedWatch>(test_.journal);
    }
    void run_later(std::chrono::milliseconds delay, std::function<void()> work) override {
      // Work is kept in the order it was scheduled. Tests rely on that when they take later[0] as
      // the panel's timer.
      test_.later.emplace_back(delay, std::move(work));
    }
    // Counted instead of acted on, so a test can tell one request to end the loop from several.
    void quit_loop() override { ++test_.loop_quits; }

   private:
    ShellCoreTest& test_;
  };

  // Builds the core but does not start it, so a test can set up captures first. Passing a Fails
  // value makes the chosen tray step fail during start.
  void make_core(Fails fails = Fails::nothing) {
    AppConfig config;
    WindowConfig window;
    window.label = "panel";
    config.windows.push_back(window);
    // Links are opened outside only if they begin with this, which the page test checks with one
    // accepted and one refused address.
    config.openUrlPrefix = "https://";

    ShellPlatform platform;
    // The queue is passed as a plain pointer and stays with the fixture, so it can still be used
    // after the core has stopped. The parts below are handed over for good.
    platform.ui = &ui;
    platform.http = std::make_unique<NotedHttp>(journal);
    platform.login_item = std::make_unique<FakeLoginItem>(journal);
    auto opener_owned = std::make_unique<RecordingOpener>();
    // The pointer is taken before ownership moves into the platform; afterwards the local
    // unique_ptr is empty.
    opener = opener_owned.get();
    platform.opener = std::move(opener_owned);
    platform.keyring = std::make_unique<FakeKeyring>();
    platform.push = std::make_unique<NotedPush>(journal);
    platform.tray = std::make_unique<FakeTray>(*this, fails);
    platform.desktop = std::make_unique<FakeDesktop>(*this);
    core = std::make_unique<ShellCore>(std::move(config), std::move(platform));
  }

  std::size_t count(const std::string& entry) const {
    return static_cast<std::size_t>(std::count(journal.entries.begin(), journal.entries.end(), entry));
  }
  /** The entries from the first one equal to `from` on. */
  std::vector<std::string> entries_from(const std::string& from) const {
    // If the entry is missing, find returns the end and the result is an empty list, which the
    // caller's size check then catches.
    auto it = std::find(journal.entries.begin(), journal.entries.end(), from);
    return {it, journal.entries.end()};
  }

  // Declared before the members that refer to it, and so destroyed after them.
  Journal journal;
  JournalQueue ui{journal};
  RecordingOpener* opener = nullptr;
  FakePage* page = nullptr;
  std::function<void()> host_answered;
  std::function<void(bool present)> host_presence;
  std::function<void(const StatusItemEvent&)> item_event;
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> later;
  int loop_quits = 0;
  // Declared last, so even without the explicit reset it would be destroyed before the fakes and
  // functions it works with.
  std::unique_ptr<ShellCore> core;
};

TEST_F(ShellCoreTest, TheStatusItemComesFirstAndThePanelOnceOnWhicheverSignalIsFirst) {
  const std::vector<std::string> kTriggers = {"host answered", "item clicked", "timer"};
  for (const std::string& first : kTriggers) {
    SCOPED_TRACE(first);
    // The old core is destroyed before the journal is cleared; the other way round, its "~"
    // entries would land in the next round's list. The old timers are dropped as well, because
    // they belong to that core.
    core.reset();
    journal.entries.clear();
    later.clear();
    make_core();
    core->start();
    EXPECT_EQ(journal.entries, (std::vector<std::string>{"menu", "item"}));
    // The panel's timer, and the grace time a tray host gets (NoTrayWindow).
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[0].first, 500ms);
    EXPECT_EQ(later[1].first, 10000ms);

    // Plays one of the three signals that can ask for the panel. The timer branch runs only the
    // 500 ms entry and leaves the grace timer waiting.
    const auto fire = [&](const std::string& trigger) {
      if (trigger == "host answered") host_answered();
      if (trigger == "item clicked") item_event(StatusItemEvent{});
      if (trigger == "timer") later[0].second();
    };
    fire(first);
    // The web view, then the ready step (push, notifications, the system
    // watch), before the click that asked for the panel is handled.
    const std::vector<std::string> made = entries_from("panel");
    // Guards the iterator arithmetic that follows: begin() + 5 is valid only with at least five
    // entries.
    ASSERT_GE(made.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(made.begin(), made.begin() + 5),
              (std::vector<std::string>{"panel", "load", "push registered", "notifier", "watch"}));
    // The host's answer and the timer make the panel but leave it hidden; only the click also
    // shows it.
    EXPECT_EQ(core->app().panel && core->app().panel->visible(), first == "item clicked");
    ASSERT_NE(core->app().panel, nullptr);
    // All three signals are sent, including the one already used, and the panel and the push
    // registration must still have happened only once.
    for (const std::string& trigger : kTriggers) fire(trigger);
    EXPECT_EQ(count("panel"), 1u);
    EXPECT_EQ(count("push registered"), 1u);
  }
}

// The item's word on the tray host reaches the panel: made at once and
// shown as an application window without one, the pop-over with one.
TEST_F(ShellCoreTest, TheTrayHostsPresenceDecidesWhatThePanelIs) {
  make_core();
  core->start();
  // Set when the item is made during start. Calling an empty std::function would throw, so the
  // test stops here if no item was created.
  ASSERT_TRUE(host_presence);
  // No timer is run in this test, so the panel made here comes straight from the missing host,
  // without the 500 ms or the 10000 ms wait.
  host_presence(false);
  ASSERT_NE(core->app().panel, nullptr);
  EXPECT_EQ(count("panel"), 1u);
  EXPECT_TRUE(core->app().panel->app_window());
  EXPECT_TRUE(core->app().panel->visible());
  core->show_panel_near_item();  // a second launch: no move for a window the desktop places
  EXPECT_EQ(std::count_if(journal.entries.begin(), journal.entries.end(),
                          [](const std::string& e) { return e.starts_with("move:"); }),
            0);
  host_presence(true);
  EXPECT_FALSE(core->app().panel->app_window());
  // Becoming a pop-over again must not make a visible panel disappear from the user's screen.
  EXPECT_TRUE(core->app().panel->visible());
}

// Both failures happen inside start. The message joins the step's own text with the error from the
// factory, for example "no bus", and the core asks for the loop to end exactly once.
TEST_F(ShellCoreTest, AFailingSetUpStepIsReportedAndEndsTheLoopWithStatusOne) {
  const std::vector<std::pair<Fails, std::string>> kCases = {
      {Fails::menu, "Vantro Desktop setup failed: cannot create the status item: no menu service\n"},
      {Fails::item, "Vantro Desktop setup failed: cannot create the status item: no bus\n"},
  };
  for (const auto& [fails, report] : kCases) {
    SCOPED_TRACE(report);
    core.reset();
    later.clear();
    loop_quits = 0;
    make_core(fails);
    // Capturing has to begin before start, since the report is written during that call.
    testing::internal::CaptureStderr();
    core->start();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), report);
    EXPECT_EQ(loop_quits, 1);
    EXPECT_EQ(core->exit_status(), 1);
    EXPECT_TRUE(later.empty()) << "no panel is scheduled";
    EXPECT_EQ(count("panel"), 0u);
  }
}

TEST_F(ShellCoreTest, StopClosesTheQueueThenStopsEachProducerBeforeWhatItReaches) {
  make_core();
  core->start();
  // Running the panel's timer also creates the notifier and the system watch, so that stop has all
  // of these parts to take down.
  later[0].second();
  journal.entries.clear();

  core->stop();
  // The queue closes first so that no queued work runs against parts that are going away. The item
  // goes before the menu it was given when it was made, and the HTTP client goes last of the noted
  // parts.
  EXPECT_EQ(journal.entries, (std::vector<std::string>{"ui closed", "~watch", "~notifier", "~item", "~menu",
                                                       "~push", "~http"}));
  // The handle's pointers are cleared along with the objects, so later code finds null and not a
  // dangling pointer.
  EXPECT_EQ(core->app().notifier, nullptr);
  EXPECT_EQ(core->app().http, nullptr);
  // The queue belongs to the fixture and outlives the stop; posting to it must be harmless, and
  // run_all must find nothing to run.
  ui.post([] { ADD_FAILURE() << "work posted after the stop ran"; });
  ui.run_all();

  journal.entries.clear();
  core.reset();  // a second stop does nothing
  EXPECT_EQ(count("ui closed"), 0u);
}

TEST_F(ShellCoreTest, ThePageReachesTheFacilitiesAndGetsEventsUntilItIsReset) {
  make_core();
  core->start();
  // The host's answer creates the panel, and with it the page whose hooks are used below.
  host_answered();
  ASSERT_NE(page, nullptr);

  std::vector<Result<Json>> replies;
  // Sends the kind of message the page would send to subscribe to one event. The reply is
  // collected so that the test can check it was answered.
  const auto listen = [&](const std::string& event) {
    page->hooks.on_message(
        {{"kind", "facility"}, {"name", "event"}, {"op", "listen"}, {"args", {{"event", event}}}},
        [&](Result<Json> reply) { replies.push_back(std::move(reply)); });
  };
  listen("wake-poll");
  listen("window://focus");
  // The replies are expected as soon as the messages are sent; nothing is run from the queue or
  // the timers in between.
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_TRUE(replies[0].ok() && replies[1].ok());

  journal.entries.clear();
  core->app().events->emit("wake-poll", Json::object());
  page->window.change_focus(false);
  // On a focus loss the page hears about it first and the panel is hidden afterwards. The emitted
  // event reaches the page only because it subscribed.
  EXPECT_EQ(journal.entries, (std::vector<std::string>{"page:wake-poll:{}",
                                                       "page:window://focus:{\"focused\":false}", "hide"}));

  // A reloaded page has no subscriptions left.
  page->hooks.on_page_reset();
  journal.entries.clear();
  core->app().events->emit("wake-poll", Json::object());
  EXPECT_TRUE(journal.entries.empty());

  page->hooks.open_externally("https://vantro.com/help");
  page->hooks.open_externally("file:///etc/passwd");
  // Only the address with the configured prefix reaches the opener; the file address is dropped
  // silently.
  EXPECT_EQ(opener->opened, (std::vector<std::string>{"https://vantro.com/help"}));
}

// The host's answer makes the panel but does not show it, so the one "show" counted here comes
// from the second launch.
TEST_F(ShellCoreTest, ASecondLaunchShowsThePanel) {
  make_core();
  core->start();
  host_answered();
  journal.entries.clear();
  core->show_panel_near_item();
  EXPECT_EQ(count("show"), 1u);
  EXPECT_TRUE(page->visible());
}

}  // namespace
}  // namespace vantro

/*
 * Runs page commands by name and checks both the answer and the effect on the keyring, tray clock,
 * tray model, notifier and command desk. The DispatchTest cases call dispatch_command directly;
 * within one test, successive calls share one AppHandle and one clock, so a later call sees what
 * an earlier one left. Services hang on the AppHandle as pointers, which a test sets to its own
 * recording object before the call that needs it. Two further tests leave the fixture: one sends
 * whole messages through Bridge and its access policy, the other checks which events EventHub
 * passes on to the page.
 */
#include "bridge/dispatch.h"

#include <gtest/gtest.h>

#include "bridge/bridge.h"
#include "bridge/bridge_args.h"
#include "bridge/event_hub.h"
#include "desktop/notifier.h"
#include "tray/desktop_commands.h"
#include "tray/status_menu.h"
#include "support/fakes.h"

namespace vantro {
namespace {

using Json = nlohmann::ordered_json;

using testing_fakes::FakeKeyring;

// GoogleTest builds a new fixture for each test, so the keyring, handle and clock carry nothing
// over from one test to the next.
class DispatchTest : public testing::Test {
 protected:
  // Only the keyring is connected here. A test that needs a tray, notifier or command desk sets
  // that pointer itself.
  DispatchTest() { app.keyring = &keyring; }

  // The answer has two layers: an empty optional means there is no such command, while a failed
  // Result means the command exists but refused or failed. args_json must be valid JSON, because
  // value() is taken unchecked.
  std::optional<Result<Json>> run(const std::string& name, const std::string& args_json) {
    DispatchContext context{app, clock};
    return dispatch_command(name, args::parse_message(args_json).value(), "panel", context);
  }

  // Copies the values under the clock's lock, so a test reads one consistent set and holds no lock
  // while it checks.
  TrayClockValues clock_values() {
    std::lock_guard guard(clock.lock);
    return clock.values;
  }

  // Declared before app, so it is destroyed after the handle that points to it.
  FakeKeyring keyring;
  AppHandle app;
  TrayClockState clock;
};

// Only has_value() is checked: a command that refuses `{}` for lack of arguments still counts as
// known. The second list holds near misses in case, spacing and style, so names have to match
// exactly.
TEST_F(DispatchTest, KnowsExactlyTheCommandNames) {
  for (const char* name : {"save_session", "load_session", "clear_session", "set_tray_state", "set_tray_clock",
                           "get_apns_token", "set_tray_menu", "show_notification", "answer_desktop_command"})
    EXPECT_TRUE(run(name, "{}").has_value()) << name;
  for (const char* name :
       {"Load_session", "LOAD_SESSION", "load_session ", "loadSession", "", "quit", "setTrayMenu", "notify"})
    EXPECT_FALSE(run(name, "{}").has_value()) << name;
}

TEST_F(DispatchTest, SetTrayClockStoresWholeMillisecondsAndIgnoresExtraKeys) {
  // earlierMs is negative on purpose: the command takes signed values.
  auto answer = run("set_tray_clock",
                    R"({"running":true,"onBreak":true,"anchorMs":1765792800000,"earlierMs":-120000,
                        "freshUntilMs":1765793100000,"serviceNowMs":1765792900000,"unexpected":[1,2]})");
  ASSERT_TRUE(answer && answer->ok());
  // A command with nothing to return answers JSON null inside an ok Result, which differs from the
  // empty optional of an unknown name.
  EXPECT_TRUE(answer->value().is_null());
  const auto values = clock_values();
  EXPECT_TRUE(values.running);
  EXPECT_TRUE(values.onBreak);
  EXPECT_EQ(values.anchorMs, 1765792800000);
  EXPECT_EQ(values.earlierMs, -120000);
  EXPECT_EQ(values.freshUntilMs, 1765793100000);
  // The service's time counts on from what the page sent, on the shell's own clock.
  EXPECT_NEAR(static_cast<double>(service_time_ms(values, monotonic_clock_ms())), 1765792900000.0, 60'000.0);
}

TEST_F(DispatchTest, AnArgumentErrorChangesNothing) {
  // Sets a known state of running with anchorMs 5. The refused calls below carry running false and
  // an anchorMs of 7, so even a partial write would show.
  ASSERT_TRUE(run("set_tray_clock", R"({"running":true,"onBreak":false,"anchorMs":5,"earlierMs":0,"freshUntilMs":9,"serviceNowMs":3})")
                  ->ok());
  // The last two rows are wrong only in serviceNowMs, one lacking it and one giving 1.5. They pass
  // only if every member is decoded before the first one is stored.
  for (const char* bad : {R"({"running":false,"onBreak":false,"anchorMs":7,"earlierMs":0})",
                          R"({"running":false,"onBreak":false,"anchorMs":7.0,"earlierMs":0,"freshUntilMs":1})",
                          R"({"running":false,"onBreak":false,"anchorMs":7e0,"earlierMs":0,"freshUntilMs":1})",
                          R"({"running":false,"onBreak":false,"anchorMs":7,"earlierMs":0,"freshUntilMs":1})",
                          R"({"running":false,"onBreak":false,"anchorMs":7,"earlierMs":0,"freshUntilMs":1,
                              "serviceNowMs":1.5})"}) {
    auto answer = run("set_tray_clock", bad);
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->ok()) << bad;
  }
  // serviceNowMs is missing here too, but the error has to name freshUntilMs.
  EXPECT_NE(run("set_tray_clock", R"({"running":false,"onBreak":false,"anchorMs":7,"earlierMs":0})")->error().find(
                "freshUntilMs"),
            std::string::npos);
  EXPECT_EQ(clock_values().anchorMs, 5);
  EXPECT_TRUE(clock_values().running);
}

// The session must be decoded in full before the keyring is touched, so a refused record can't
// replace a stored one.
TEST_F(DispatchTest, SaveSessionWithoutAValidUserNameWritesNothing) {
  for (const char* bad : {R"({"session":{"token":"t","baseUrl":"b","subdomain":"s","workspaceName":"w"}})",
                          R"({"session":{"token":"t","baseUrl":"b","subdomain":"s","workspaceName":"w","userName":null}})"}) {
    auto answer = run("save_session", bad);
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->ok());
    EXPECT_NE(answer->error().find("userName"), std::string::npos);
  }
  EXPECT_EQ(keyring.writes, 0);
}

TEST_F(DispatchTest, LoadSessionBeforeAnySaveAnswersNull) {
  // Having nothing stored is a normal answer of null, not a failure, so the page can tell it from
  // a keyring error.
  auto answer = run("load_session", "{}");
  ASSERT_TRUE(answer && answer->ok());
  EXPECT_TRUE(answer->value().is_null());
}

TEST_F(DispatchTest, LoadSessionAnswersTheFiveKeysInTheRecordsOrderWhateverTheStoredOrder) {
  // Seeds the keyring directly instead of through save_session, which lets the text have another
  // key order and a sixth key. The answer must put the five keys in the record's order and drop
  // `extra`. Json is ordered_json, which keeps insertion order, so dump() shows the order in which
  // the answer was built.
  keyring.store(R"({"userName":"Ada","workspaceName":"Acme","extra":1,"subdomain":"acme",)"
                R"("baseUrl":"https://acme.vantro.com","token":"tok"})");
  auto answer = run("load_session", "{}");
  ASSERT_TRUE(answer && answer->ok());
  // The text the page receives: no sorting of the keys on the way.
  EXPECT_EQ(answer->value().dump(),
            R"({"token":"tok","baseUrl":"https://acme.vantro.com","subdomain":"acme",)"
            R"("workspaceName":"Acme","userName":"Ada"})");
}

TEST_F(DispatchTest, ArgumentErrorsNameTheArgumentTheCommandAndWhatIsWrong) {
  // A row is two pairs: the command with its arguments, then the argument blamed with the reason.
  // Several rows leave out later arguments as well, such as set_tray_clock with only `running`, so
  // they also fix which problem is reported first.
  const std::pair<const char*, const char*> cases[][2] = {
      {{"save_session", R"({})"}, {"session", "missing"}},
      {{"save_session", R"({"session":[]})"}, {"session", "expected an object, found an array"}},
      {{"save_session", R"({"session":{"token":"t","baseUrl":"b","subdomain":"s","workspaceName":"w"}})"},
       {"session", "member `userName` is missing"}},
      {{"save_session", R"({"session":{"token":"t","baseUrl":"b","subdomain":1,"workspaceName":"w","userName":"u"}})"},
       {"session", "member `subdomain` must be a string, found an integer"}},
      {{"set_tray_state", R"({"state":"clocked_in"})"}, {"tooltip", "missing"}},
      {{"set_tray_state", R"({"state":"Clocked_Out","tooltip":""})"},
       {"state", R"(expected "signed_out", "clocked_out", "clocked_in" or "on_break")"}},
      {{"set_tray_state", R"({"state":"clocked_in","tooltip":"","title":3})"},
       {"title", "expected a string or null, found an integer"}},
      {{"set_tray_clock", R"({"running":1})"}, {"running", "expected a boolean, found an integer"}},
      {{"set_tray_clock", R"({"running":true,"onBreak":false,"anchorMs":7.0})"},
       {"anchorMs", "expected an integer, found a number with a fraction or exponent"}},
      {{"set_tray_clock", R"({"running":true,"onBreak":false,"anchorMs":9223372036854775808})"},
       {"anchorMs", "integer out of the signed 64-bit range"}},
      {{"set_tray_menu", R"({"state":"working","punchable":true})"},
       {"state", R"(expected "signed_out", "clocked_out", "clocked_in" or "on_break")"}},
      {{"set_tray_menu", R"({"state":null,"punchable":true})"}, {"state", "expected a string, found null"}},
      {{"answer_desktop_command", R"({"id":"1","outcome":"done","state":"clocked_in","detail":"","secondsLeft":0})"},
       {"outcome", R"(expected "punched", "confirming", "opened", "signed_out", "not_now", "in_flight", )"
                   R"("rate_limited", "offline" or "refused")"}},
      {{"answer_desktop_command",
        R"({"id":"1","outcome":"rate_limited","state":"clocked_in","detail":"","secondsLeft":-3})"},
       {"secondsLeft", "expected a whole number 0 or more, found -3"}},
      {{"show_notification", R"({"tag":"t","title":"x","actions":{}})"},
       {"actions", "expected an array, found an object"}},
      {{"show_notification", R"({"tag":"t","title":"x","actions":["confirm-out"]})"},
       {"actions", "each action must be an object, found a string"}},
      {{"show_notification", R"({"tag":"t","title":"x","actions":[{"id":"a","label":2}]})"},
       {"actions", "each action needs a string `label`"}},
  };
  for (const auto& [call, failure] : cases) {
    auto answer = run(call.first, call.second);
    ASSERT_TRUE(answer.has_value()) << call.first;
    ASSERT_FALSE(answer->ok()) << call.second;
    // Compares the whole message, not a part of it. For `{"running":1}` it reads: invalid argument
    // `running` for command `set_tray_clock`: expected a boolean, found an integer.
    EXPECT_EQ(answer->error(), std::string("invalid argument `") + failure.first + "` for command `" + call.first +
                                   "`: " + failure.second);
  }
}

TEST_F(DispatchTest, AnswerDesktopCommandRepliesToTheWaitingCommandOnce) {
  std::vector<DesktopReply> replies;
  struct ListeningPage : DesktopCommandDesk::App {
    bool page_listens_to_commands() const override { return true; }
    void show_panel_near_item() override {}
    std::string status_line_now() const override { return "Working 0:00:00"; }
    void run_later(std::chrono::milliseconds, std::function<void()>) override {}
  } page;
  // Discards the events, so no page learns the command's id; the test answers with id "1", which
  // the desk's first request gets.
  struct NoEvents : EventSink {
    void emit(const std::string&, const Json&) override {}
  } events;
  DesktopCommandDesk desk(page, events, "Vantro");
  EXPECT_FALSE(run("answer_desktop_command",
                   R"({"id":"1","outcome":"punched","state":"clocked_in","detail":"","secondsLeft":0})")
                   ->ok());  // no desk yet
  app.desktop_commands = &desk;
  // The callback holds `replies` by reference and runs when the page's answer arrives, not during
  // this call.
  desk.request(DesktopCommand::clock_in, [&](const DesktopReply& reply) { replies.push_back(reply); });
  const char* answer = R"({"id":"1","outcome":"punched","state":"clocked_in","detail":"","secondsLeft":0})";
  EXPECT_TRUE(run("answer_desktop_command", answer)->ok());
  // The first answer used up the waiting command, so the same id is now refused and the callback
  // doesn't run again.
  EXPECT_FALSE(run("answer_desktop_command", answer)->ok());
  EXPECT_EQ(replies, (std::vector<DesktopReply>{{0, "Working 0:00:00"}}));
  // The desk is local to this test while app belongs to the fixture, so the pointer is cleared
  // before the desk goes out of scope.
  app.desktop_commands = nullptr;
}

TEST_F(DispatchTest, SetTrayStateTreatsAbsentAndNullTitleAlikeAndRefusesANumber) {
  // The test connects no tray, and the command still succeeds.
  EXPECT_TRUE(run("set_tray_state", R"({"state":"clocked_out","tooltip":"Vantro"})")->ok());
  EXPECT_TRUE(run("set_tray_state", R"({"state":"clocked_out","tooltip":"Vantro","title":null})")->ok());
  auto answer = run("set_tray_state", R"({"state":"clocked_out","tooltip":"Vantro","title":3})");
  ASSERT_FALSE(answer->ok());
  EXPECT_NE(answer->error().find("title"), std::string::npos);
}


TEST(BridgeRouting, FacilityCallsNeedAGrantForTheCallingWindow) {
  AppHandle app;
  TrayClockState clock;
  // Lets the window "panel" use one operation, `hide`, of the facility "window". The calls below
  // step outside this grant by operation and by window.
  Grant grant{"panel", {{"window", {"hide"}}}};
  Bridge bridge(AccessPolicy({grant}), DispatchContext{app, clock});
  int hides = 0;
  // Replies ok to any operation, so a failed answer to a facility call below must come from the
  // bridge's own check and not from here.
  bridge.add_facility("window", [&](const std::string& op, const Json&, Bridge::Reply reply) {
    if (op == "hide") ++hides;
    reply(Json(nullptr));
  });

  std::vector<Result<Json>> answers;
  // Keeps the answers in the order they arrive. The checks by index rely on each call being
  // answered before handle() returns.
  auto collect = [&](Result<Json> result) { answers.push_back(std::move(result)); };
  bridge.handle({{"kind", "facility"}, {"name", "window"}, {"op", "hide"}}, "panel", collect);
  bridge.handle({{"kind", "facility"}, {"name", "window"}, {"op", "setPosition"}}, "panel", collect);
  bridge.handle({{"kind", "facility"}, {"name", "window"}, {"op", "hide"}}, "other", collect);
  // Command names are case-sensitive on this path too, and the error quotes the unknown name.
  bridge.handle({{"kind", "command"}, {"name", "Get_apns_token"}}, "panel", collect);
  bridge.handle({{"kind", "command"}, {"name", "get_apns_token"}}, "other", collect);
  // A message that isn't an object still gets an answer, so the caller isn't left waiting.
  bridge.handle(Json::array(), "panel", collect);

  ASSERT_EQ(answers.size(), 6u);
  EXPECT_TRUE(answers[0].ok());
  EXPECT_FALSE(answers[1].ok());
  EXPECT_FALSE(answers[2].ok());
  EXPECT_NE(answers[3].error().find("Get_apns_token"), std::string::npos);
  EXPECT_TRUE(answers[4].ok()) << "the six commands are outside the access policy";
  EXPECT_FALSE(answers[5].ok());
  // The `hide` from the window "other" was stopped before it reached the facility.
  EXPECT_EQ(hides, 1);
}

/** What the tray showed, each time it changed. */
class RecordingTray : public TrayReader {
 public:
  void show(const TrayShown& shown) override { told.push_back(shown); }
  // Holds an entry per call to show(). Registering the reader adds none, so the tests can compare
  // exact counts.
  std::vector<TrayShown> told;
};

class RecordingNotifier : public Notifier {
 public:
  // Reports success every time, so a failed show_notification in these tests comes from decoding
  // or from a missing notifier.
  Result<void> notify(const std::string& tag, const std::string& title,
                      const std::vector<NotificationAction>& actions) override {
    shown.push_back({tag, title, actions});
    return {};
  }
  struct Shown {
    std::string tag, title;
    std::vector<NotificationAction> actions;
  };
  std::vector<Shown> shown;
};

TEST_F(DispatchTest, SetTrayMenuTakesOnlyTheFourStatesAndTellsTheTray) {
  TrayModel tray;
  RecordingTray menu;
  tray.add_reader(menu);
  app.tray = &tray;
  ASSERT_TRUE(run("set_tray_menu", R"({"state":"on_break","punchable":false})")->ok());
  // signed_out together with punchable true is accepted: the two arguments are decoded separately
  // and not checked against each other.
  ASSERT_TRUE(run("set_tray_menu", R"({"state":"signed_out","punchable":true})")->ok());
  for (const char* bad : {R"({"state":"working","punchable":true})", R"({"state":"clocked_in"})",
                          R"({"state":"clocked_in","punchable":"yes"})", R"({"state":null,"punchable":true})"})
    EXPECT_FALSE(run("set_tray_menu", bad)->ok()) << bad;
  // Compares just the two members this command sets, since TrayShown carries more. Exactly two
  // entries also shows that the four refused calls told the tray nothing.
  std::vector<std::pair<ClockState, bool>> states;
  for (const TrayShown& shown : menu.told) states.emplace_back(shown.state, shown.punchable);
  EXPECT_EQ(states, (std::vector<std::pair<ClockState, bool>>{{ClockState::on_break, false},
                                                               {ClockState::signed_out, true}}));
}

TEST_F(DispatchTest, ANewTrayClockIsShownAtOnceAndARefusedOneIsNot) {
  TrayModel tray;
  RecordingTray shown;
  tray.add_reader(shown);
  app.tray = &tray;
  // Clocked in an hour, a minute and two seconds ago by the service's clock, fresh for a minute.
  ASSERT_TRUE(run("set_tray_clock",
                  R"({"running":true,"onBreak":false,"anchorMs":1000,"earlierMs":0,"freshUntilMs":3783000,"serviceNowMs":3723000})")
                  ->ok());
  // One accepted clock gives one update, made during the call itself: the test neither waits nor
  // ticks.
  ASSERT_EQ(shown.told.size(), 1u);
  // `running` may be empty, so it is tested before being dereferenced.
  ASSERT_TRUE(shown.told.back().running);
  // 3723000 - 1000 is 3722000 ms, or 3722 s: 1 h, 2 min and 2 s. The seconds are cut, leaving
  // 1:02.
  EXPECT_EQ(shown.told.back().running->hours_minutes(), "1:02");
  EXPECT_FALSE(run("set_tray_clock",
                   R"({"running":true,"onBreak":false,"anchorMs":1.5,"earlierMs":0,"freshUntilMs":2,"serviceNowMs":3})")
                   ->ok());
  // The fractional anchorMs was refused before the tray heard of it, so the count stays at one.
  EXPECT_EQ(shown.told.size(), 1u);
}

TEST_F(DispatchTest, ShowNotificationDecodesItsActionsStrictly) {
  RecordingNotifier notifier;
  EXPECT_FALSE(run("show_notification", R"({"tag":"t","title":"x","actions":[]})")->ok())
      << "no notification service yet";
  app.notifier = &notifier;
  auto answer = run("show_notification", R"({"tag":"shift-long","title":"You have been clocked in for 10 hours",
      "actions":[{"id":"confirm-out","label":"Clock Out\u2026"},{"id":"keep-working","label":"Keep Working","x":1}]})");
  ASSERT_TRUE(answer && answer->ok()) << answer->error();
  EXPECT_TRUE(answer->value().is_null());
  // `actions` is required even when there are none: leaving it out is an error, while the empty
  // array is the way to send no buttons.
  for (const char* bad : {R"({"tag":"t","title":"x"})", R"({"tag":"t","title":"x","actions":{}})",
                          R"({"tag":"t","title":"x","actions":["confirm-out"]})",
                          R"({"tag":"t","title":"x","actions":[{"id":"a"}]})",
                          R"({"tag":"t","title":7,"actions":[]})", R"({"title":"x","actions":[]})"})
    EXPECT_FALSE(run("show_notification", bad)->ok()) << bad;
  // One entry means that neither the call made before the notifier was set nor the refused ones
  // reached it.
  ASSERT_EQ(notifier.shown.size(), 1u);
  EXPECT_EQ(notifier.shown[0].tag, "shift-long");
  EXPECT_EQ(notifier.shown[0].title, "You have been clocked in for 10 hours");
  EXPECT_EQ(notifier.shown[0].actions, (std::vector<NotificationAction>{{"confirm-out", "Clock Out\u2026"},
                                                                        {"keep-working", "Keep Working"}}));
}

TEST(EventHubTest, DeliversOnlyWhatThePageListensToAndForgetsOnReset) {
  std::vector<std::string> delivered;
  // This callback stands for delivery to the page. It keeps the event names and drops the
  // payloads.
  EventHub hub([&](const std::string& event, const Json&) { delivered.push_back(event); });
  auto ok = [](Result<Json> r) { EXPECT_TRUE(r.ok()); };
  // Emitted before anyone listens, so it is dropped and not kept for the listen() that follows.
  hub.emit("wake-poll", nullptr);
  hub.listen({"wake-poll"}, ok);
  hub.emit("wake-poll", nullptr);
  hub.emit("panel-shown", nullptr);
  hub.unlisten({"wake-poll"}, ok);
  hub.emit("wake-poll", nullptr);
  hub.listen({"apns://push"}, ok);
  // Forgets the listeners, as for a page that has gone; the push emitted next must not be
  // delivered.
  hub.reset();
  hub.emit("apns://push", Json::object());
  // A name the hub doesn't know is refused, so a misspelt event shows up as an error instead of
  // silence.
  hub.listen({"no-such-event"}, [](Result<Json> r) { EXPECT_FALSE(r.ok()); });
  // The hub stays usable after reset(): a new listen() takes effect as before.
  hub.listen({"apns://lost"}, ok);
  hub.emit("apns://lost", Json::object());
  for (const char* event : {"tray-punch", "tray-confirm", "refresh-now"}) {
    hub.listen({event}, ok);
    hub.emit(event, Json::object());
  }
  EXPECT_EQ(delivered, (std::vector<std::string>{"wake-poll", "apns://lost", "tray-punch", "tray-confirm",
                                                 "refresh-now"}));
}

}  // namespace
}  // namespace vantro

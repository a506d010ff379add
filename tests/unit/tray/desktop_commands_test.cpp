/*
 * Checks how a desktop command becomes one reply with an exit code and a line of text. The first
 * tests cover the plain mappings from outcome to reply and from command to option. The rest run a
 * DesktopCommandDesk whose App is the fixture itself: a request gets an id, goes to the page as an
 * event once the page listens, and waits until an answer with that id, the timeout or the end of
 * the desk calls its reply back. Events and panel showing share one journal, while replies go to a
 * separate list.
 */
#include "tray/desktop_commands.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/tray_fakes.h"

namespace vantro {
namespace {

using namespace testing_fakes;

TEST(DesktopReply, PrintsTheStatusOrWhereToConfirmAndExitsOneForEachRefusal) {
  using O = DesktopOutcome;
  using C = DesktopCommand;
  struct Case {
    C command;
    DesktopAnswer answer;
    DesktopReply expected;
  };
  // Handed to every case, but only punched and opened print it. A not_now line is built from the
  // command and the state instead: clock_in while clocked_in gives "Cannot clock in while
  // working", and the same command on_break ends in "while on a break".
  const std::string status = "Working 0:00:00";
  const Case cases[] = {
      {C::clock_in, {O::punched, ClockState::clocked_in}, {0, "Working 0:00:00"}},
      {C::open, {O::opened, ClockState::clocked_in}, {0, "Working 0:00:00"}},
      {C::start_break,
       {O::confirming, ClockState::clocked_in},
       {0, "Confirm Start Break in the Vantro panel"}},
      {C::end_break, {O::confirming, ClockState::on_break}, {0, "Confirm End Break in the Vantro panel"}},
      {C::clock_out, {O::confirming, ClockState::on_break}, {0, "Confirm Clock Out in the Vantro panel"}},
      {C::clock_in,
       {O::signed_out, ClockState::signed_out},
       {1, "Signed out: the Vantro panel asks you to sign in"}},
      {C::clock_in, {O::not_now, ClockState::clocked_in}, {1, "Cannot clock in while working"}},
      {C::clock_in, {O::not_now, ClockState::on_break}, {1, "Cannot clock in while on a break"}},
      {C::start_break, {O::not_now, ClockState::clocked_out}, {1, "Cannot start a break while clocked out"}},
      {C::end_break, {O::not_now, ClockState::clocked_in}, {1, "Cannot end the break while working"}},
      {C::clock_out, {O::not_now, ClockState::clocked_out}, {1, "Cannot clock out while clocked out"}},
      {C::clock_out,
       {O::in_flight, ClockState::clocked_in},
       {1, "Cannot clock out: another punch is under way"}},
      {C::clock_in,
       {O::rate_limited, ClockState::clocked_out, "", 12},
       {1, "Cannot clock in: too many requests, try again in 12 s"}},
      {C::clock_in, {O::offline, ClockState::clocked_out}, {1, "Cannot clock in: no network"}},
      {C::clock_in,
       {O::refused, ClockState::clocked_out, "Punching is closed for \"today\"."},
       {1, "Cannot clock in: Punching is closed for \"today\"."}},
      {C::clock_in, {O::refused, ClockState::clocked_out}, {1, "Cannot clock in: the service refused"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(desktop_reply(c.command, c.answer, status, "Vantro"), c.expected) << c.expected.line;
  // Code 3 keeps silence apart from a refusal, which exits with 1.
  EXPECT_EQ(no_desktop_answer(), (DesktopReply{3, "no answer"}));
}

TEST(DesktopCommandOptions, NameEachCommandBothWays) {
  // The round trip fails if two commands share an option or if one option cannot be read back.
  for (DesktopCommand command : {DesktopCommand::clock_in, DesktopCommand::start_break,
                                 DesktopCommand::end_break, DesktopCommand::clock_out, DesktopCommand::open})
    EXPECT_EQ(desktop_command_for_option(desktop_command_option(command)), command);
  EXPECT_EQ(desktop_command_option(DesktopCommand::start_break), "--start-break");
  EXPECT_EQ(desktop_command_for_option("clock-in"), std::nullopt);
  // The underscore spelling belongs to the event sent to the page, not to the option.
  EXPECT_EQ(desktop_command_for_option("--clock_in"), std::nullopt);
}

/** A desk over fakes: events in the journal, delayed work kept until run by hand. */
struct DeskFixture : testing::Test, DesktopCommandDesk::App {
  Journal journal;
  FakeEvents events{journal};
  bool listening = false;
  std::vector<std::function<void()>> later;
  std::vector<DesktopReply> replies;
  // Declared last, so it is destroyed first: the desk answers what still waits when it goes, and
  // that needs the replies list alive.
  std::unique_ptr<DesktopCommandDesk> desk = std::make_unique<DesktopCommandDesk>(*this, events, "Vantro");

  bool page_listens_to_commands() const override { return listening; }
  void show_panel_near_item() override { journal.entries.push_back("show"); }
  std::string status_line_now() const override { return "Working 0:00:01"; }
  void run_later(std::chrono::milliseconds delay, std::function<void()> work) override {
    EXPECT_EQ(delay, DesktopCommandDesk::kAnswerWithin);
    // Nothing runs on its own, so a test decides when the time is up and needs no real wait.
    later.push_back(std::move(work));
  }

  DesktopCommandDesk::Reply keep() {
    return [this](const DesktopReply& reply) { replies.push_back(reply); };
  }
};

TEST_F(DeskFixture, HoldsCommandsUntilThePageListensThenSendsThemInTheirOrder) {
  desk->request(DesktopCommand::clock_in, keep());
  desk->request(DesktopCommand::open, keep());
  EXPECT_TRUE(journal.entries.empty());
  listening = true;
  // Sends what was held, with ids 1 and 2 in request order; the next request finds the page
  // listening and goes out at once as 3.
  desk->page_listening();
  desk->request(DesktopCommand::start_break, keep());
  EXPECT_EQ(journal.entries, (std::vector<std::string>{
                                 R"(emit:desktop-command:{"id":"1","command":"clock_in"})",
                                 R"(emit:desktop-command:{"id":"2","command":"open"})",
                                 R"(emit:desktop-command:{"id":"3","command":"start_break"})",
                             }));
  // Listening again (another subscription) sends nothing twice.
  desk->page_listening();
  EXPECT_EQ(journal.entries.size(), 3u);
  EXPECT_TRUE(replies.empty());
}

TEST_F(DeskFixture, AnswersOnceShowingThePanelOnlyWhereItAsksOrOpens) {
  listening = true;
  struct Case {
    DesktopCommand command;
    DesktopOutcome outcome;
    bool shown;
  };
  const Case cases[] = {
      {DesktopCommand::clock_in, DesktopOutcome::punched, false},
      {DesktopCommand::clock_in, DesktopOutcome::not_now, false},
      {DesktopCommand::clock_in, DesktopOutcome::rate_limited, false},
      {DesktopCommand::clock_in, DesktopOutcome::signed_out, true},
      {DesktopCommand::clock_out, DesktopOutcome::confirming, true},
      {DesktopCommand::open, DesktopOutcome::opened, true},
  };
  // The desk numbers requests from 1, so the first case is answered as "1" and the sixth as "6".
  std::uint64_t id = 0;
  for (const auto& c : cases) {
    journal.entries.clear();
    replies.clear();
    desk->request(c.command, keep());
    const std::string sent = std::to_string(++id);
    const DesktopAnswer answer{c.outcome, ClockState::clocked_in};
    ASSERT_TRUE(desk->answer(sent, answer).ok());
    // The request has just emitted its event, so the journal is not empty and back() is that event
    // unless the panel was shown after it.
    EXPECT_EQ(journal.entries.back() == "show", c.shown) << sent;
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], desktop_reply(c.command, answer, "Working 0:00:01", "Vantro"));
    // A second answer to the same command is refused and changes nothing.
    EXPECT_FALSE(desk->answer(sent, answer).ok());
    EXPECT_EQ(replies.size(), 1u);
  }
  EXPECT_FALSE(desk->answer("99", {}).ok());
  EXPECT_FALSE(desk->answer("1x", {}).ok());
  EXPECT_EQ(desk->waiting(), 0u);
}

TEST_F(DeskFixture, ACommandWithoutAnAnswerInTimeIsToldSoAndALateAnswerIsRefused) {
  listening = true;
  desk->request(DesktopCommand::clock_in, keep());
  desk->request(DesktopCommand::open, keep());
  // Answers are matched by id, so the second request can be answered while the first still waits.
  ASSERT_TRUE(desk->answer("2", {DesktopOutcome::opened, ClockState::clocked_out}).ok());
  ASSERT_EQ(later.size(), 2u);
  // Both timeouts run. The one for id 2 finds it answered and adds nothing; the one for id 1 gives
  // the second reply.
  for (auto& work : later) work();
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[1], (DesktopReply{3, "no answer"}));
  EXPECT_FALSE(desk->answer("1", {DesktopOutcome::punched, ClockState::clocked_in}).ok());
  EXPECT_EQ(replies.size(), 2u);
}

TEST_F(DeskFixture, AReloadedPageIsToldAgainAndWhatStillWaitsAtTheEndGetsNoAnswer) {
  listening = true;
  desk->request(DesktopCommand::start_break, keep());
  // The new page has not seen the command, so it counts as unsent again. It keeps id 1 and goes
  // out a second time, ahead of the later id 2.
  desk->page_reset();
  listening = false;
  desk->request(DesktopCommand::open, keep());
  listening = true;
  desk->page_listening();
  EXPECT_EQ(journal.entries, (std::vector<std::string>{
                                 R"(emit:desktop-command:{"id":"1","command":"start_break"})",
                                 R"(emit:desktop-command:{"id":"1","command":"start_break"})",
                                 R"(emit:desktop-command:{"id":"2","command":"open"})",
                             }));
  // Destroying the desk answers both requests, so no caller is left waiting for a reply.
  desk.reset();
  EXPECT_EQ(replies, (std::vector<DesktopReply>{{3, "no answer"}, {3, "no answer"}}));
  // A timeout that fires after the desk has gone does nothing.
  for (auto& work : later) work();
  EXPECT_EQ(replies.size(), 2u);
}

}  // namespace
}  // namespace vantro

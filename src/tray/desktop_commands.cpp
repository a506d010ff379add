/*
 * Carries a desktop command to the page and brings back one reply, as an exit status and a line of
 * text. request() files the command under a new id and sends it if the page listens; otherwise
 * page_listening() sends it later. Its entry in waiting_ ends in one of three ways: the page's
 * answer, the timer or the desk's destruction. Whoever removes the entry makes the reply, which
 * keeps it to one.
 */
#include "tray/desktop_commands.h"

#include <array>
#include <charconv>
#include <utility>

namespace vantro {

namespace {

struct CommandNames {
  DesktopCommand command;
  std::string_view option;
  /** What the refusal says cannot be done. */
  std::string_view verb;
  /** The action's name where the panel asks. */
  std::string_view title;
};

constexpr std::array<CommandNames, 5> kCommands{{
    {DesktopCommand::clock_in, "--clock-in", "clock in", "Clock In"},
    {DesktopCommand::start_break, "--start-break", "start a break", "Start Break"},
    {DesktopCommand::end_break, "--end-break", "end the break", "End Break"},
    {DesktopCommand::clock_out, "--clock-out", "clock out", "Clock Out"},
    {DesktopCommand::open, "--open", "open", "Open"},
}};

// A value not in the table gets the last row, so the order of kCommands matters: `open` has to
// stay at the end.
const CommandNames& names_of(DesktopCommand command) {
  for (const CommandNames& names : kCommands)
    if (names.command == command) return names;
  return kCommands.back();
}

std::string while_state(ClockState state) {
  switch (state) {
    case ClockState::signed_out:
      return "while signed out";
    case ClockState::clocked_out:
      return "while clocked out";
    case ClockState::clocked_in:
      return "while working";
    case ClockState::on_break:
      return "while on a break";
  }
  return "now";
}

}  // namespace

std::string_view desktop_command_option(DesktopCommand command) { return names_of(command).option; }

std::optional<DesktopCommand> desktop_command_for_option(std::string_view option) {
  for (const CommandNames& names : kCommands)
    if (names.option == option) return names.command;
  return std::nullopt;
}

// Status 0 means done or shown for confirmation, 1 refused or signed out, 3 no answer. For
// example, clock_in answered with not_now in the state clocked_in gives 1 and "Cannot clock in
// while working".
DesktopReply desktop_reply(DesktopCommand command, const DesktopAnswer& answer,
                           const std::string& status_line, const std::string& product_name) {
  const CommandNames& names = names_of(command);
  const std::string cannot = "Cannot " + std::string(names.verb);
  switch (answer.outcome) {
    case DesktopOutcome::punched:
    case DesktopOutcome::opened:
      return {0, status_line};
    case DesktopOutcome::confirming:
      return {0, "Confirm " + std::string(names.title) + " in the " + product_name + " panel"};
    case DesktopOutcome::signed_out:
      return {1, "Signed out: the " + product_name + " panel asks you to sign in"};
    case DesktopOutcome::not_now:
      return {1, cannot + " " + while_state(answer.state)};
    case DesktopOutcome::in_flight:
      return {1, cannot + ": another punch is under way"};
    case DesktopOutcome::rate_limited:
      return {1, cannot + ": too many requests, try again in " + std::to_string(answer.seconds_left) + " s"};
    case DesktopOutcome::offline:
      return {1, cannot + ": no network"};
    case DesktopOutcome::refused:
      return {1,
              cannot + ": " + (answer.detail.empty() ? std::string("the service refused") : answer.detail)};
  }
  return no_desktop_answer();
}

DesktopReply no_desktop_answer() { return {3, "no answer"}; }

bool desktop_outcome_shows_panel(DesktopOutcome outcome) {
  return outcome == DesktopOutcome::confirming || outcome == DesktopOutcome::signed_out ||
         outcome == DesktopOutcome::opened;
}

DesktopCommandDesk::DesktopCommandDesk(App& app, EventSink& events, std::string product_name)
    : app_(app), events_(events), product_name_(std::move(product_name)) {}

DesktopCommandDesk::~DesktopCommandDesk() {
  // The map is emptied before the first reply runs, so a reply that reaches the desk again cannot
  // disturb this loop.
  auto waiting = std::exchange(waiting_, {});
  for (auto& [id, command] : waiting) command.reply(no_desktop_answer());
}

void DesktopCommandDesk::request(DesktopCommand command, Reply reply) {
  const std::uint64_t id = next_id_++;
  Waiting& waiting = waiting_[id] = Waiting{command, std::move(reply), false};
  if (app_.page_listens_to_commands()) send(id, waiting);
  // The timer is not cancelled when an answer comes, so it may find its entry gone, or the desk
  // itself; `alive` is tested before `this` is touched.
  app_.run_later(kAnswerWithin, [this, alive = std::weak_ptr<const bool>(alive_), id] {
    if (alive.expired()) return;
    auto found = waiting_.find(id);
    if (found == waiting_.end()) return;
    // The reply is taken out and the entry erased before the call, so a late answer finds nothing
    // to reply to a second time.
    Reply reply = std::move(found->second.reply);
    waiting_.erase(found);
    reply(no_desktop_answer());
  });
}

void DesktopCommandDesk::send(std::uint64_t id, Waiting& waiting) {
  waiting.sent = true;
  events_.emit(event::desktop_command, event::desktop_command_payload(
                                                  std::to_string(id), desktop_command_name(waiting.command)));
}

void DesktopCommandDesk::page_listening() {
  for (auto& [id, waiting] : waiting_)
    if (!waiting.sent) send(id, waiting);
}

void DesktopCommandDesk::page_reset() {
  // The entries keep their ids and their running timers; only the mark is cleared, so the next
  // page gets the same commands once it listens.
  for (auto& [id, waiting] : waiting_) waiting.sent = false;
}

Result<void> DesktopCommandDesk::answer(const std::string& id, const DesktopAnswer& answer) {
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), number);
  // The whole text has to be a number: "12" looks up 12, while "12x", "-1" and an empty id count
  // as not found.
  auto found = error == std::errc() && end == id.data() + id.size() ? waiting_.find(number) : waiting_.end();
  if (found == waiting_.end()) return fail("no desktop command " + id + " waits for an answer");
  const DesktopCommand command = found->second.command;
  Reply reply = std::move(found->second.reply);
  waiting_.erase(found);
  // Shown before the command returns, so that what it printed is on screen.
  if (desktop_outcome_shows_panel(answer.outcome)) app_.show_panel_near_item();
  reply(desktop_reply(command, answer, app_.status_line_now(), product_name_));
  return {};
}

}  // namespace vantro

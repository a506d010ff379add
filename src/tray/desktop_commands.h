// Commands the desktop sends the running app: its entry's actions and
// "vantro --clock-in" and the like, which users bind to keys and bar clicks.
// The page decides and acts (the same punch as the menu's "Clock In", the
// same confirmation as its other punches) and answers with the outcome; here
// each command waits for that answer, and the answer becomes the one line
// and the exit status the command prints.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "common/event_sink.h"
#include "registry/names.h"

namespace vantro {

/** What the command prints, and its exit status: 0 done, 1 refused, 3 no answer. */
struct DesktopReply {
  int status = 0;
  std::string line;

  friend bool operator==(const DesktopReply&, const DesktopReply&) = default;
};

/** The page's answer to one command. */
struct DesktopAnswer {
  DesktopOutcome outcome = DesktopOutcome::opened;
  /** The clock's state once the command was acted on. */
  ClockState state = ClockState::signed_out;
  /** For refused: the service's message. */
  std::string detail;
  /** For rate_limited: the seconds until punching is allowed again. */
  std::uint64_t seconds_left = 0;
};

/** The command's option: "--clock-in", "--start-break", "--end-break", "--clock-out", "--open". */
std::string_view desktop_command_option(DesktopCommand command);
/** The command an option names; nullopt for any other text. */
std::optional<DesktopCommand> desktop_command_for_option(std::string_view option);

/**
 * The line and status for an answer: the status line (`status_line`, as
 * "--status" prints it) once punched or opened; where to confirm; otherwise
 * why not ("Cannot clock in while working"), status 1.
 */
DesktopReply desktop_reply(DesktopCommand command, const DesktopAnswer& answer,
                           const std::string& status_line, const std::string& product_name);

/** What a command that gets no answer prints. */
DesktopReply no_desktop_answer();

/** Whether an outcome needs the panel shown: a confirmation, the sign-in, "Open". */
bool desktop_outcome_shows_panel(DesktopOutcome outcome);

/**
 * The commands waiting for the page's answer, on the UI thread. A command is
 * sent to the page as event::desktop_command once the page listens (a page
 * that is still loading has not read the clock yet) and answered once: by the
 * page, or with no answer after kAnswerWithin, or when this goes away.
 */
class DesktopCommandDesk {
 public:
  using Reply = std::function<void(const DesktopReply&)>;

  static constexpr std::chrono::milliseconds kAnswerWithin{30'000};

  /** What the desk reaches in the running app (the shell; the tests' fake). */
  class App {
   public:
    virtual ~App() = default;
    /** Whether the page listens to event::desktop_command. */
    virtual bool page_listens_to_commands() const = 0;
    /** Shows the panel, as the menu's "Open Vantro" does. */
    virtual void show_panel_near_item() = 0;
    /** The status line as "--status" prints it now. */
    virtual std::string status_line_now() const = 0;
    /** Runs `work` once on the UI thread after `delay`. */
    virtual void run_later(std::chrono::milliseconds delay, std::function<void()> work) = 0;
  };

  /** Commands go to the page through `events`. */
  DesktopCommandDesk(App& app, EventSink& events, std::string product_name);
  /** Every command still waiting is answered with no answer. */
  ~DesktopCommandDesk();
  DesktopCommandDesk(const DesktopCommandDesk&) = delete;
  DesktopCommandDesk& operator=(const DesktopCommandDesk&) = delete;

  /** A command from the desktop; `reply` is called once, on the UI thread. */
  void request(DesktopCommand command, Reply reply);
  /** The page began to listen (or listens again after a reload): every command not yet sent goes. */
  void page_listening();
  /** The page was reloaded: what it was told is lost, so it is told again once it listens. */
  void page_reset();
  /** The page's answer; fails for an id that waits for none (answered already, or timed out). */
  Result<void> answer(const std::string& id, const DesktopAnswer& answer);

  std::size_t waiting() const { return waiting_.size(); }

 private:
  struct Waiting {
    DesktopCommand command;
    Reply reply;
    bool sent = false;
  };
  void send(std::uint64_t id, Waiting& waiting);

  App& app_;
  EventSink& events_;
  std::string product_name_;
  /** By id, so that held commands go out in the order they came. */
  std::map<std::uint64_t, Waiting> waiting_;
  std::uint64_t next_id_ = 1;
  /** Dropped with this, so that a timeout that fires later finds nothing to do. */
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace vantro

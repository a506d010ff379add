// What the tray shows, decided in one place. The panel's commands and the
// ticker's texts come in here, on the UI thread; the running time is read
// once from the ticker's text into a value, and every part that shows the
// tray — the item's picture, label and tooltip, its menu, the report that
// "vantro --status" prints and the no-tray window's title — reads the one
// `TrayShown` it keeps, told in the order they were added.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "registry/names.h"
#include "tray/running_time.h"
#include "tray/status_line.h"

namespace vantro {

class StatusItem;

struct TrayShown {
  /** The state as the panel's menu reports it (signed out apart from clocked out). */
  ClockState state = ClockState::signed_out;
  /** False while a punch is in flight or the service's rate limit holds. */
  bool punchable = true;
  /** While a fresh count runs. */
  std::optional<RunningTime> running;
  /** The panel's title ("☕ 0:07"), shown while no count runs; none: the state image alone. */
  std::optional<std::string> title;
  std::string tooltip;
  /** Whether the running time is drawn into the item's picture ("Show Time in Icon"). */
  bool time_in_icon = false;

  /** What the picture and the label show: the running time, else the panel's title. */
  std::optional<std::string> picture_text() const;
  /** Whether the picture takes a break's colours: a break's count, or the panel's title with its cup. */
  bool break_colours() const;
  /** The same without seconds, for the tooltip's second line. */
  std::optional<std::string> short_text() const;
  /** What `--status` prints. */
  StatusReport report() const;

  friend bool operator==(const TrayShown&, const TrayShown&) = default;
};

/** A part that shows the tray: told each time what it shows changed, on the UI thread. */
class TrayReader {
 public:
  virtual ~TrayReader() = default;
  virtual void show(const TrayShown& shown) = 0;
};

/** The status item's menu: it shows the tray, and pops up where a host asks the item to show it. */
class TrayMenu : public TrayReader {
 public:
  /** Pops the entries up at (x, y) in screen coordinates; false where they cannot be placed. */
  virtual bool pop_up(int x, int y) = 0;
};

/** Where the running app publishes its report (the platform's side): told only when the report changed. */
class StatusReportSink : public TrayReader {
 public:
  void show(const TrayShown& shown) final;
  virtual void publish(const StatusReport& report) = 0;

 private:
  std::optional<StatusReport> published_;
};

class TrayModel {
 public:
  /** Readers are told in the order they were added; each must outlive the model or be removed first. */
  void add_reader(TrayReader& reader);
  void remove_reader(TrayReader& reader);
  /** The status item whose tooltip `set_state` sets (null: none yet, or gone). */
  void set_item(StatusItem* item) { item_ = item; }

  /** The ticker's text, or none when no count is shown. Text of another form shows no time. */
  void show_time(const std::optional<std::string>& text);
  /**
   * The panel's state command, with the running time counted now (the
   * ticker's text, or none): the tooltip goes to the item first, and when
   * the item refuses it, that is the answer and nothing is redrawn; the
   * title shows while no count runs.
   */
  Result<void> set_state(const std::string& tooltip, const std::optional<std::string>& title,
                         const std::optional<std::string>& time_text);
  /** The panel's menu command. */
  void set_menu(ClockState state, bool punchable);
  void set_time_in_icon(bool shown);

  const TrayShown& shown() const { return shown_; }

 private:
  void tell();
  /** The one place the ticker's text is read. */
  static std::optional<RunningTime> read_time(const std::optional<std::string>& text);

  TrayShown shown_;
  StatusItem* item_ = nullptr;
  std::vector<TrayReader*> readers_;
};

}  // namespace vantro

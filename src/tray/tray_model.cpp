/*
 * Keeps one TrayShown and passes it to the registered readers. show_time, set_menu and
 * set_time_in_icon take a copy, change their fields and tell the readers only if the whole value
 * differs; set_state tells them unconditionally once the status item, if there is one, has taken
 * the tooltip. A parsed running time takes precedence over the title in the texts and the break
 * colours.
 */
#include "tray/tray_model.h"

#include <algorithm>

#include "tray/status_item.h"

namespace vantro {

std::optional<std::string> TrayShown::picture_text() const {
  if (running) return running->text();
  return title;
}

std::optional<std::string> TrayShown::short_text() const {
  if (running) return running->short_text();
  return title;
}

bool TrayShown::break_colours() const {
  if (running) return running->on_break;
  return title && title->starts_with(kCoffeeCupPrefix);
}

StatusReport TrayShown::report() const { return {state, running}; }

void StatusReportSink::show(const TrayShown& shown) {
  StatusReport report = shown.report();
  // published_ starts empty, so the first report goes out. A change of tooltip or title alone
  // leaves the report equal and ends here.
  if (published_ == report) return;
  published_ = report;
  publish(report);
}

void TrayModel::add_reader(TrayReader& reader) { readers_.push_back(&reader); }

void TrayModel::remove_reader(TrayReader& reader) { std::erase(readers_, &reader); }

std::optional<RunningTime> TrayModel::read_time(const std::optional<std::string>& text) {
  return text ? RunningTime::read(*text) : std::nullopt;
}

void TrayModel::show_time(const std::optional<std::string>& text) {
  const TrayShown before = shown_;
  shown_.running = read_time(text);
  if (shown_ != before) tell();
}

Result<void> TrayModel::set_state(const std::string& tooltip, const std::optional<std::string>& title,
                                  const std::optional<std::string>& time_text) {
  shown_.tooltip = tooltip;
  // An empty title counts as none, so picture_text gives no text rather than an empty one.
  shown_.title = title && !title->empty() ? title : std::nullopt;
  shown_.running = read_time(time_text);
  if (item_) {
    auto set = item_->set_tooltip(tooltip);
    if (!set) return set;
  }
  // Told even when nothing here changed: the state image may have.
  tell();
  return {};
}

void TrayModel::set_menu(ClockState state, bool punchable) {
  const TrayShown before = shown_;
  shown_.state = state;
  shown_.punchable = punchable;
  if (shown_ != before) tell();
}

void TrayModel::set_time_in_icon(bool shown) {
  const TrayShown before = shown_;
  shown_.time_in_icon = shown;
  if (shown_ != before) tell();
}

void TrayModel::tell() {
  // A reader may add or remove readers while it is told: tell a copy.
  const std::vector<TrayReader*> readers = readers_;
  // The lookup in the live list skips a reader that an earlier one removed, whose pointer may no
  // longer be valid. A reader added meanwhile waits for the next round.
  for (TrayReader* reader : readers)
    if (std::find(readers_.begin(), readers_.end(), reader) != readers_.end()) reader->show(shown_);
}

}  // namespace vantro

/*
 * Reduces a process's command line to a bare program name, matches that name against a fixed list
 * of tray hosts, and combines the answer with the user's pick into one boolean for the tray model.
 * The constructor sends that value unconditionally; set_host and toggle compare it before and
 * after and send it only on a change, so once a pick exists a host change sends nothing.
 */
#include "tray/time_in_icon.h"

#include <array>

namespace vantro {

std::string program_name(std::string_view cmdline, std::string_view comm) {
  std::string_view first = cmdline.substr(0, cmdline.find('\0'));
  if (first.empty()) return std::string(comm);
  // Some programs rewrite their arguments into one space-separated string.
  if (cmdline.find('\0') == std::string_view::npos) first = first.substr(0, first.find(' '));
  // "/usr/bin/gnome-shell" becomes "gnome-shell"; a name without a slash stays whole.
  const std::size_t slash = first.rfind('/');
  if (slash != std::string_view::npos) first.remove_prefix(slash + 1);
  return std::string(first);
}

bool host_draws_label(std::string_view program) {
  static constexpr std::array<std::string_view, 3> kLabelHosts = {
      "gnome-shell",
      "ayatana-indicator-application-service",
      "indicator-application-service",
  };
  for (std::string_view host : kLabelHosts)
    if (program == host) return true;
  return false;
}

TimeInIconChoice::TimeInIconChoice(TimeInIconStore* store, TrayModel& tray) : store_(store), tray_(tray) {
  if (store_) picked_ = store_->load();
  tray_.set_time_in_icon(shown());
}

bool TimeInIconChoice::shown() const { return picked_.value_or(!host_draws_label_); }

void TimeInIconChoice::set_host(std::string_view program) {
  const bool before = shown();
  host_draws_label_ = host_draws_label(program);
  changed_from(before);
}

void TimeInIconChoice::toggle() {
  const bool before = shown();
  picked_ = !before;
  if (store_) store_->save(*picked_);
  changed_from(before);
}

void TimeInIconChoice::changed_from(bool before) {
  if (shown() != before) tray_.set_time_in_icon(shown());
}

}  // namespace vantro

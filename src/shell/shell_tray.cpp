/*
 * Makes the tray's parts and registers them with a tray model that belongs to the caller. The
 * model outlives this object, so whatever build() registers there the destructor has to take off
 * again. Call start_ticker() after build(), so that the first new time finds its readers.
 */
#include "shell/shell_tray.h"

#include "tray/tray_ticker.h"

namespace vantro {

ShellTray::ShellTray(AppHandle& app, TrayClockState& clock, TrayModel& tray, TrayPlatform& platform)
    : app_(app), clock_(clock), tray_(tray), platform_(platform), ticker_(std::make_unique<TickerThread>()) {}

ShellTray::~ShellTray() {
  ticker_.reset();
  tray_.set_item(nullptr);
  // A reader may be null here: build() can stop halfway, and a platform may offer no status
  // report.
  for (TrayReader* reader : {static_cast<TrayReader*>(picture_.get()), static_cast<TrayReader*>(menu_.get()),
                             static_cast<TrayReader*>(report_.get())})
    if (reader) tray_.remove_reader(*reader);
}

void ShellTray::quit(int status) {
  if (app_.quit) app_.quit(status);
}

Result<void> ShellTray::build(bool login_on, StatusItemListener& listener) {
  auto menu = platform_.make_menu(login_on, *this);
  if (!menu) return fail(menu.error());
  menu_ = std::move(menu.value());
  // The item is given the menu to pop up, so the menu has to be made first.
  auto item = platform_.make_status_item(listener, *menu_);
  if (!item) return fail(item.error());
  item_ = std::move(item.value());

  // In the order a user sees them change: the picture, then the menu, then
  // what a bar's command reads.
  picture_ = platform_.make_picture(*item_);
  report_ = platform_.make_status_report();
  tray_.set_item(item_.get());
  tray_.add_reader(*picture_);
  tray_.add_reader(*menu_);
  if (report_) tray_.add_reader(*report_);
  time_in_icon_store_ = platform_.make_time_in_icon_store();
  // The choice works on the store's raw pointer; the store is declared before it in the class and
  // so is destroyed after it.
  time_in_icon_ = std::make_unique<TimeInIconChoice>(time_in_icon_store_.get(), tray_);
  // The parts show what the tray holds now, even if nothing changes soon.
  picture_->show(tray_.shown());
  menu_->show(tray_.shown());
  if (report_) report_->show(tray_.shown());
  return {};
}

Result<void> ShellTray::start_ticker() { return ticker_->start(*app_.ui, *app_.events, clock_, tray_); }

void ShellTray::tray_host_program(const std::string& program) {
  if (time_in_icon_) time_in_icon_->set_host(program);
}

}  // namespace vantro

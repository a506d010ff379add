#include "shell/shell_tray.h"

#include "tray/status_item_events.h"
#include "tray/tray_ticker.h"

namespace vantro {

ShellTray::ShellTray(AppHandle& app, TrayClockState& clock, TrayFactories factories)
    : app_(app), clock_(clock), factories_(std::move(factories)), ticker_(std::make_unique<TickerThread>()) {
  clock_.render = factories_.render;
}

ShellTray::~ShellTray() {
  ticker_.reset();
  if (item_ && app_.status_item == item_.get()) app_.status_item = nullptr;
  if (menu_ && app_.menu == menu_.get()) app_.menu = nullptr;
}

SetupSteps ShellTray::steps() {
  SetupSteps steps;
  steps.build_status_item = [this](bool login_on) { return build_status_item(login_on); };
  steps.attach_panel_handlers = [this] { attach_panel_handlers(app_); };
  steps.start_ticker = [this] { return ticker_->start(app_, clock_); };
  return steps;
}

Result<void> ShellTray::build_status_item(bool login_on) {
  auto menu = factories_.make_menu(
      clock_, login_on, [this](const std::string& id) { handle_menu_event(app_, positioner_, id); });
  if (!menu) return fail(menu.error());

  auto item = factories_.make_status_item(on_panel_needed_, [this](const StatusItemEvent& event) {
    if (on_panel_needed_) on_panel_needed_();
    handle_status_item_event(app_, positioner_, event);
  });
  if (!item) return fail(item.error());

  menu_ = std::move(menu.value());
  item_ = std::move(item.value());
  app_.status_item = item_.get();
  app_.menu = menu_.get();
  return {};
}

}  // namespace vantro

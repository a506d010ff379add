#include "shell/shell_tray.h"

#include "tray/status_item_events.h"
#include "tray/tray_ticker.h"

namespace vantro {

/** The menu as the shell's operations see it: the platform's, with the state kept for the report. */
class ShellTray::ReportingMenu final : public StatusMenuModelSink {
 public:
  ReportingMenu(ShellTray& tray, StatusMenuModelSink& menu) : tray_(tray), menu_(menu) {}
  void set_clock_state(ClockState state, bool punchable) override {
    menu_.set_clock_state(state, punchable);
    // The panel sends the clock before the state: a new state comes with
    // its own running time, never the last one's.
    tray_.report({state, status_item_text(tray_.clock_, std::nullopt, monotonic_clock_ms())});
  }
  void clock_changed() override { menu_.clock_changed(); }
  void set_time_in_icon(bool shown) override { menu_.set_time_in_icon(shown); }

 private:
  ShellTray& tray_;
  StatusMenuModelSink& menu_;
};

ShellTray::ShellTray(AppHandle& app, TrayClockState& clock, TrayFactories factories)
    : app_(app), clock_(clock), factories_(std::move(factories)), ticker_(std::make_unique<TickerThread>()) {
  // Every change of what the item shows goes through here (the ticker's
  // texts and the panel's states): the report's running time follows it.
  clock_.render = [this, render = factories_.render](const std::optional<std::string>& text, bool counting) {
    if (!item_) return;
    shown_text_ = text;
    if (render) render(*item_, text);
    report({report_.state, counting ? text : std::nullopt});
  };
}

ShellTray::~ShellTray() {
  ticker_.reset();
  if (item_ && app_.status_item == item_.get()) app_.status_item = nullptr;
  if (reporting_menu_ && app_.menu == reporting_menu_.get()) app_.menu = nullptr;
  report_sink_.reset();
}

void ShellTray::quit(int status) {
  if (app_.quit) app_.quit(status);
}

void ShellTray::report(const StatusReport& report) {
  if (report == report_) return;
  report_ = report;
  if (report_sink_) report_sink_->publish(report_);
  if (on_report_) on_report_(report_);
}

SetupSteps ShellTray::steps() {
  SetupSteps steps;
  steps.build_status_item = [this](bool login_on) { return build_status_item(login_on); };
  steps.attach_panel_handlers = [this] { attach_panel_handlers(app_.panel); };
  steps.start_ticker = [this] { return ticker_->start(*app_.ui, *app_.events, clock_); };
  return steps;
}

Result<void> ShellTray::build_status_item(bool login_on) {
  auto menu = factories_.make_menu(
      clock_, login_on, [this](const std::string& id) { handle_menu_event(*this, id); });
  if (!menu) return fail(menu.error());

  auto item = factories_.make_status_item(
      on_panel_needed_,
      [this](const StatusItemEvent& event) {
        if (on_panel_needed_) on_panel_needed_();
        handle_status_item_event(app_.panel, *app_.events, positioner_, event);
      },
      [this](const std::string& program) {
        if (time_in_icon_) time_in_icon_->set_host(program);
      },
      [this](bool present) {
        if (on_host_presence_) on_host_presence_(present);
      });
  if (!item) return fail(item.error());

  if (factories_.make_time_in_icon_store) time_in_icon_store_ = factories_.make_time_in_icon_store();
  time_in_icon_ = std::make_unique<TimeInIconChoice>(time_in_icon_store_.get());
  menu_ = std::move(menu.value());
  reporting_menu_ = std::make_unique<ReportingMenu>(*this, *menu_);
  item_ = std::move(item.value());
  if (factories_.make_status_report) report_sink_ = factories_.make_status_report();
  if (report_sink_) report_sink_->publish(report_);
  const auto show = [this](bool shown) {
    item_->set_time_in_icon(shown);
    menu_->set_time_in_icon(shown);
    // The running time is drawn into pictures only for an item that shows
    // it there: draw them now rather than at the next second.
    if (factories_.render) factories_.render(*item_, shown_text_);
  };
  show(time_in_icon_->shown());
  time_in_icon_->on_change(show);
  app_.status_item = item_.get();
  app_.menu = reporting_menu_.get();
  return {};
}

}  // namespace vantro

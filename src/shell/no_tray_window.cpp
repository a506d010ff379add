#include "shell/no_tray_window.h"

#include <utility>

#include "registry/names.h"
#include "tray/status_item_events.h"
#include "tray/status_menu.h"

namespace vantro {

bool tray_host_present(bool watcher_owned, std::optional<bool> host_registered) {
  return watcher_owned && host_registered.value_or(true);
}

bool panel_is_app_window(TrayHost host, StartKind start, bool host_seen, bool grace_over) {
  if (host != TrayHost::absent) return false;
  const bool looked_at_once = start == StartKind::by_user && !host_seen;
  return looked_at_once || grace_over;
}

std::string app_window_title(const std::string& product_name, const StatusReport& report) {
  const bool runs = report.state == ClockState::clocked_in || report.state == ClockState::on_break;
  if (!runs) return product_name;
  std::string title = product_name + " \xE2\x80\x94 " + menu_status_line(report.state, std::nullopt);
  if (report.running) title += " " + report.running->hours_minutes();
  return title;
}

NoTrayWindow::NoTrayWindow(StartKind start, App& app, EventSink& events, const TrayPositioner& positioner,
                           std::string product_name)
    : start_(start), app_(app), events_(events), positioner_(positioner), product_name_(std::move(product_name)) {}

void NoTrayWindow::start() { begin_grace(); }

void NoTrayWindow::begin_grace() {
  grace_over_ = false;
  const std::uint64_t round = ++grace_round_;
  app_.run_later(std::chrono::duration_cast<std::chrono::milliseconds>(kGraceTime), [this, round] {
    if (round != grace_round_) return;
    grace_over_ = true;
    decide();
  });
}

void NoTrayWindow::host_changed(bool present) {
  const TrayHost now = present ? TrayHost::present : TrayHost::absent;
  if (now == host_) return;
  // A host that goes away may be restarting: it gets the grace time again.
  if (host_ == TrayHost::present) begin_grace();
  host_ = now;
  if (present) host_seen_ = true;
  decide();
}

void NoTrayWindow::show(const TrayShown& shown) {
  const StatusReport report = shown.report();
  // Told each second while a time runs: only a window with a title to keep makes one.
  if (!app_window_) {
    report_ = report;
    return;
  }
  const std::string before = title();
  report_ = report;
  const std::string now = title();
  if (now == before) return;
  if (PanelWindow* panel = app_.panel_window()) (void)panel->set_title(now);
}

std::string NoTrayWindow::title() const { return app_window_title(product_name_, report_); }

void NoTrayWindow::decide() {
  const bool wanted = panel_is_app_window(host_, start_, host_seen_, grace_over_);
  if (wanted == app_window_) return;
  PanelWindow* panel = app_.panel_window();
  if (!panel) return;
  const bool was_shown = panel->visible();
  (void)panel->hide();
  if (!panel->set_app_window(wanted)) return;
  app_window_ = wanted;
  (void)panel->set_title(wanted ? title() : product_name_);
  // Without a tray the window is the only way to see the state, so it
  // shows; when the item has appeared, a shown window is the pop-over under
  // it now.
  if (wanted || was_shown) show_panel_near_item(panel, &events_, positioner_);
}

}  // namespace vantro

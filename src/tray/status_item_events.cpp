#include "tray/status_item_events.h"

#include "bridge/registry_names.h"

namespace vantro {

void handle_status_item_event(AppHandle& app, TrayPositioner& positioner, const StatusItemEvent& event) {
  using Kind = StatusItemEvent::Kind;
  if (event.kind == Kind::double_click) return;
  positioner.record(event.rect);
  bool left_release = event.kind == Kind::click && event.button == StatusItemEvent::Button::left &&
                      event.state == StatusItemEvent::ButtonState::up;
  // There is no toggle: every release shows the panel again, at the item.
  if (left_release) show_panel_near_item(app, positioner);
}

void show_panel_near_item(AppHandle& app, const TrayPositioner& positioner) {
  if (!app.panel) return;
  (void)positioner.move_near_item(*app.panel);
  (void)app.panel->show();
  (void)app.panel->focus();
  if (app.events) app.events->emit(event::panel_shown, event::panel_shown_payload());
}

void handle_panel_focus(AppHandle& app, bool focused) {
  if (!focused && app.panel) (void)app.panel->hide();
}

void attach_panel_handlers(AppHandle& app) {
  if (!app.panel) return;
  AppHandle* handle = &app;
  app.panel->on_focus_changed([handle](bool focused) { handle_panel_focus(*handle, focused); });
}

}  // namespace vantro

#include "tray/status_item_events.h"

#include "registry/names.h"

namespace vantro {

void handle_status_item_event(PanelWindow* panel, EventSink& events, TrayPositioner& positioner,
                              const StatusItemEvent& event) {
  using Kind = StatusItemEvent::Kind;
  if (event.kind == Kind::double_click) return;
  positioner.record(event.rect);
  bool left_release = event.kind == Kind::click && event.button == StatusItemEvent::Button::left &&
                      event.state == StatusItemEvent::ButtonState::up;
  // There is no toggle: every release shows the panel again, at the item.
  if (left_release) show_panel_near_item(panel, &events, positioner);
}

void show_panel_near_item(PanelWindow* panel, EventSink* events, const TrayPositioner& positioner) {
  if (!panel) return;
  // An application window is placed by the desktop.
  if (!panel->app_window()) (void)positioner.move_near_item(*panel);
  (void)panel->show();
  (void)panel->focus();
  if (events) events->emit(event::panel_shown, event::panel_shown_payload());
}

void handle_panel_focus(PanelWindow& panel, bool focused) {
  // An application window stays when the user turns to another one.
  if (!focused && !panel.app_window()) (void)panel.hide();
}

void attach_panel_handlers(PanelWindow* panel) {
  if (!panel) return;
  panel->on_focus_changed([panel](bool focused) { handle_panel_focus(*panel, focused); });
}

}  // namespace vantro

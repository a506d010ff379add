// What the status item's clicks and the panel's focus changes do: a left
// click opens the panel under the item, losing the focus hides it.
#pragma once

#include "common/event_sink.h"
#include "panel_window/panel_window.h"
#include "panel_window/positioning.h"
#include "tray/status_item.h"

namespace vantro {

/**
 * Records the item's rectangle (any event but a double click); on a left
 * button release moves the panel under the item, shows and focuses it and
 * emits event::panel_shown. Every failure on the way is ignored; nothing
 * but the record without a panel.
 */
void handle_status_item_event(PanelWindow* panel, EventSink& events, TrayPositioner& positioner,
                              const StatusItemEvent& event);

/**
 * Places the panel at the item's last reported rectangle (or where the item
 * is assumed to be before any was reported; an application window where
 * the desktop puts it), shows and focuses it and emits
 * event::panel_shown (when there is an event sink); nothing without a panel.
 * What a second launch of the application asks the running one to do.
 */
void show_panel_near_item(PanelWindow* panel, EventSink* events, const TrayPositioner& positioner);

/** Hides the panel when it lost the focus, unless it is an application window. */
void handle_panel_focus(PanelWindow& panel, bool focused);

/** Registers `handle_panel_focus` for the panel's focus changes; nothing without a panel. */
void attach_panel_handlers(PanelWindow* panel);

}  // namespace vantro

// The status item's menu drawn by the application itself, for tray hosts
// that ask the item to show its menu (ContextMenu) instead of drawing the
// exported one. A GtkMenu at the point the host reported: on Wayland it
// hangs from a one-pixel layer surface at the output's edge next to that
// point (a popup needs a parent surface, and only layer-shell lets one be
// placed), on X11 at the point itself.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/linux/gtk_ptr.h"
#include "tray/status_menu.h"

namespace vantro {

class PopupMenu {
 public:
  /** Told with the picked entry's id, after the menu has closed. */
  using PickHandler = std::function<void(const std::string& id)>;
  /** Told when the menu opened (true) and when it closed (false). */
  using OpenHandler = std::function<void(bool open)>;

  PopupMenu(PickHandler on_pick, OpenHandler on_open);
  ~PopupMenu();
  PopupMenu(const PopupMenu&) = delete;
  PopupMenu& operator=(const PopupMenu&) = delete;

  /**
   * Shows `entries` at (x, y) in the host's screen coordinates, in place of
   * a menu already open. False where the display offers no way to place it
   * (a Wayland compositor without layer-shell; its hosts draw the exported
   * menu themselves) or where GTK could not take the pointer and keyboard
   * for it (another program's menu holds them).
   */
  bool show(const std::vector<MenuEntry>& entries, int x, int y);
  /**
   * Brings an open menu up to date: the same entries in the same order are
   * changed in place (labels, enabled, check marks), anything else is built
   * anew. Nothing while closed.
   */
  void update(const std::vector<MenuEntry>& entries);
  void close();

  /** Whether a menu is up (asked to show and not closed since). */
  bool shown() const { return menu_ != nullptr; }
  /** The entries the open menu shows; empty while closed. */
  const std::vector<MenuEntry>& entries() const { return entries_; }
  /** The open menu's widget, null while closed. */
  GtkMenu* widget() const { return menu_.get(); }

 private:
  void fill(const std::vector<MenuEntry>& entries);
  void pop_up();
  void closed();
  static void on_item_activated(GtkMenuItem* item, gpointer data);
  static void on_deactivate(GtkMenuShell* shell, gpointer data);
  static gboolean on_anchor_mapped(GtkWidget* anchor, GdkEvent* event, gpointer data);
  static gboolean pop_up_now(gpointer data);

  PickHandler on_pick_;
  OpenHandler on_open_;
  WidgetPtr<GtkMenu> menu_;
  WidgetPtr<GtkWidget> anchor_;  // the Wayland parent surface
  std::vector<MenuEntry> entries_;
  std::vector<GtkWidget*> items_;  // one for each entry, owned by the menu
  unsigned pop_up_source_ = 0;
  int x_ = 0;
  int y_ = 0;
};

}  // namespace vantro

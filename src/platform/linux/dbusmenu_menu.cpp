/*
 * Builds a tree of libdbusmenu items from a list of entries and exports it on D-Bus at the given
 * object path. create makes one item per entry under a single root, connects each to a signal
 * handler and gives the finished root to the server last. A click arrives in on_activated, which
 * flips the mark of a check item and then calls the click handler with the entry's id. The mark is
 * stored only as a property of the item, and checked reads it back from there.
 */
#include "platform/linux/dbusmenu_menu.h"

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include "lib/c_ptr.h"

namespace vantro {

// Lives on the heap behind a unique_ptr, so its address survives the hand-over from create to
// DbusMenu; each Entry keeps a raw pointer to it.
struct DbusMenu::State {
  struct Entry {
    State* menu;
    MenuEntry entry;
    DbusmenuMenuitem* item;  // owned by the root
    gulong handler_id = 0;
  };

  std::string object_path;
  ClickHandler on_click;
  CPtr<DbusmenuServer, g_object_unref> server;
  CPtr<DbusmenuMenuitem, g_object_unref> root;
  // Held by pointer because an Entry's address is the user data of its signal and must not move
  // when the vector grows.
  std::vector<std::unique_ptr<Entry>> entries;

  static void on_activated(DbusmenuMenuitem* item, guint, gpointer data) {
    auto* entry = static_cast<Entry*>(data);
    if (entry->entry.kind == MenuEntry::Kind::check_item) {
      // The mark flips on every click, before the click is handled.
      bool was_checked = dbusmenu_menuitem_property_get_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE) ==
                         DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED;
      dbusmenu_menuitem_property_set_int(
          item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
          was_checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED : DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED);
    }
    // The item already has its new state here, so a handler that calls checked sees the mark as it
    // is after the click.
    if (entry->menu->on_click) entry->menu->on_click(entry->entry.id);
  }
};

Result<std::unique_ptr<DbusMenu>> DbusMenu::create(const std::string& object_path,
                                                   const std::vector<MenuEntry>& entries,
                                                   ClickHandler on_click) {
  auto state = std::make_unique<State>();
  state->object_path = object_path;
  state->on_click = std::move(on_click);
  state->root.reset(dbusmenu_menuitem_new());
  if (!state->root) return fail("cannot create the menu");
  dbusmenu_menuitem_property_set(state->root.get(), DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                 DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);

  for (const MenuEntry& entry : entries) {
    DbusmenuMenuitem* item = dbusmenu_menuitem_new();
    if (!item) return fail("cannot create the menu entry " + entry.id);
    if (entry.kind == MenuEntry::Kind::separator) {
      // The type's constant lives in the client library's header.
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
    } else {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, entry.text.c_str());
      dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled);
    }
    if (entry.kind == MenuEntry::Kind::check_item) {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE,
                                     DBUSMENU_MENUITEM_TOGGLE_CHECK);
      dbusmenu_menuitem_property_set_int(
          item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
          entry.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
    }
    // The entry is copied, so the caller's vector need not outlive the menu.
    auto owned = std::make_unique<State::Entry>(State::Entry{state.get(), entry, item});
    owned->handler_id = g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                                         G_CALLBACK(State::on_activated), owned.get());
    // Appending takes its own reference, so it must come before the unref; the raw item pointer in
    // Entry then stays valid as long as the root lives.
    dbusmenu_menuitem_child_append(state->root.get(), item);
    g_object_unref(item);  // the root holds it
    state->entries.push_back(std::move(owned));
  }

  state->server.reset(dbusmenu_server_new(object_path.c_str()));
  if (!state->server) return fail("cannot export the menu");
  dbusmenu_server_set_root(state->server.get(), state->root.get());
  return std::unique_ptr<DbusMenu>(new DbusMenu(std::move(state)));
}

DbusMenu::DbusMenu(std::unique_ptr<State> state) : state_(std::move(state)) {}

DbusMenu::~DbusMenu() {
  // State's members die in reverse order, entries before root, so the handlers are disconnected
  // while both the items and their user data still exist.
  for (auto& entry : state_->entries) g_signal_handler_disconnect(entry->item, entry->handler_id);
}

const std::string& DbusMenu::object_path() const { return state_->object_path; }

bool DbusMenu::checked(const std::string& id) const {
  // The first entry with the id decides, and an unknown id gives false.
  for (const auto& entry : state_->entries)
    if (entry->entry.id == id)
      return dbusmenu_menuitem_property_get_int(entry->item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE) ==
             DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED;
  return false;
}

}  // namespace vantro

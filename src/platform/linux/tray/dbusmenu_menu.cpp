/*
 * Exports a menu on D-Bus through libdbusmenu and keeps it in step with what the tray shows.
 * DbusMenu pairs each MenuEntry with an exported item, and passes clicks and openings on to two
 * handlers. LiveStatusMenu sits on top: it keeps a model, turns it into entries and gives the same
 * entries to the exported menu and to its own popup. Clicks in the popup go back through
 * DbusMenu::activate, so a check mark has one home, the exported item, and is read back from there
 * before each redraw.
 */
#include "platform/linux/tray/dbusmenu_menu.h"

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>


#include "platform/linux/glib_ptr.h"

namespace vantro {

namespace {

// How long a menu counts as open without a word from the host, in running
// times shown (one a second): one that never reports "closed" must not keep
// the running line ticking for ever.
constexpr unsigned kMaxOpenShows = 120;

int toggle_state(bool checked) {
  return checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED;
}

bool shows_mark(DbusmenuMenuitem* item) {
  return dbusmenu_menuitem_property_get_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE) ==
         DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED;
}

}  // namespace

// Signal handlers hold raw pointers to this State and to its entries, so both live on the heap and
// keep their addresses while their owning pointers move.
struct DbusMenu::State {
  struct Entry {
    State* menu;
    MenuEntry entry;
    DbusmenuMenuitem* item;  // owned by the root
    gulong handler_id = 0;
  };

  std::string object_path;
  ClickHandler on_click;
  OpenHandler on_open;
  GPtr<DbusmenuServer> server;
  GPtr<DbusmenuMenuitem> root;
  std::vector<std::unique_ptr<Entry>> entries;
  gulong about_to_show_id = 0;
  gulong event_id = 0;

  // Reached from the host's signal and, for popup clicks, directly from activate().
  static void on_activated(DbusmenuMenuitem* item, guint, gpointer data) {
    auto* entry = static_cast<Entry*>(data);
    if (entry->entry.kind == MenuEntry::Kind::check_item) {
      // The mark flips on every click, before the click is handled.
      dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE, toggle_state(!shows_mark(item)));
    }
    // Copied: the handler may rebuild the menu, and this entry with it.
    const std::string id = entry->entry.id;
    // Read before the call for the same reason as the id: once on_click runs, the entry may be
    // gone.
    State* menu = entry->menu;
    if (menu->on_click) menu->on_click(id);
  }

  static gboolean on_about_to_show(DbusmenuMenuitem*, gpointer data) {
    auto* state = static_cast<State*>(data);
    if (state->on_open) state->on_open(true);
    return FALSE;
  }

  // One opening may be reported both here and by on_about_to_show, so on_open has to accept true
  // twice in a row. FALSE leaves the event to the library's own handling.
  static gboolean on_event(DbusmenuMenuitem*, gchar* name, GVariant*, guint, gpointer data) {
    auto* state = static_cast<State*>(data);
    const std::string event = name ? name : "";
    if (state->on_open && event == "opened") state->on_open(true);
    if (state->on_open && event == "closed") state->on_open(false);
    return FALSE;
  }

  // Writes text and marks only where they differ from the item, so an update that changes one
  // label sets that one label.
  static void set_properties(DbusmenuMenuitem* item, const MenuEntry& entry) {
    if (entry.kind == MenuEntry::Kind::separator) return;
    // A new item has no toggle state yet and skips this; append() sets its type and state
    // afterwards.
    if (entry.kind == MenuEntry::Kind::check_item &&
        dbusmenu_menuitem_property_exist(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE) &&
        shows_mark(item) != entry.checked)
      dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE, toggle_state(entry.checked));
    // Null while no label is set, so it is tested before the string comparison.
    const gchar* label = dbusmenu_menuitem_property_get(item, DBUSMENU_MENUITEM_PROP_LABEL);
    if (!label || entry.text != label)
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, entry.text.c_str());
    // Hosts built on GTK give it to the entry's accessible object as its name.
    const gchar* spoken = dbusmenu_menuitem_property_get(item, DBUSMENU_MENUITEM_PROP_ACCESSIBLE_DESC);
    if (!entry.spoken.empty() && (!spoken || entry.spoken != spoken))
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_ACCESSIBLE_DESC, entry.spoken.c_str());
    if (dbusmenu_menuitem_property_get_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED) != entry.enabled ||
        !dbusmenu_menuitem_property_exist(item, DBUSMENU_MENUITEM_PROP_ENABLED))
      dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled);
  }

  Result<void> append(const MenuEntry& entry) {
    const auto created = adopt(dbusmenu_menuitem_new());  // the root holds it from the append on
    DbusmenuMenuitem* item = created.get();
    if (!item) return fail("cannot create the menu entry " + entry.id);
    if (entry.kind == MenuEntry::Kind::separator) {
      // The type's constant lives in the client library's header.
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
    }
    set_properties(item, entry);
    if (entry.kind == MenuEntry::Kind::check_item) {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
      dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE, toggle_state(entry.checked));
    }
    // The signal keeps this address. When the vector grows it moves the pointers, not the entries,
    // so the address stays good.
    auto owned = std::make_unique<Entry>(Entry{this, entry, item});
    owned->handler_id = g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_activated),
                                         owned.get());
    // Children and entries are added in the same order; update() pairs them by index.
    dbusmenu_menuitem_child_append(root.get(), item);
    entries.push_back(std::move(owned));
    return {};
  }

  void remove_all() {
    for (auto& entry : entries) {
      // Disconnected first: deleting the child drops the root's reference, which may be the item's
      // last.
      g_signal_handler_disconnect(entry->item, entry->handler_id);
      dbusmenu_menuitem_child_delete(root.get(), entry->item);
    }
    entries.clear();
  }
};

Result<std::unique_ptr<DbusMenu>> DbusMenu::create(const std::string& object_path,
                                                   const std::vector<MenuEntry>& entries, ClickHandler on_click,
                                                   OpenHandler on_open) {
  auto state = std::make_unique<State>();
  state->object_path = object_path;
  state->on_click = std::move(on_click);
  state->on_open = std::move(on_open);
  state->root.reset(dbusmenu_menuitem_new());
  if (!state->root) return fail("cannot create the menu");
  dbusmenu_menuitem_property_set(state->root.get(), DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                 DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
  for (const MenuEntry& entry : entries) {
    auto appended = state->append(entry);
    if (!appended) return fail(appended.error());
  }
  state->about_to_show_id = g_signal_connect(state->root.get(), DBUSMENU_MENUITEM_SIGNAL_ABOUT_TO_SHOW,
                                             G_CALLBACK(State::on_about_to_show), state.get());
  state->event_id = g_signal_connect(state->root.get(), DBUSMENU_MENUITEM_SIGNAL_EVENT, G_CALLBACK(State::on_event),
                                     state.get());

  state->server.reset(dbusmenu_server_new(object_path.c_str()));
  if (!state->server) return fail("cannot export the menu");
  // The root is handed over already filled and connected, so a host's first layout has the entries
  // in it.
  dbusmenu_server_set_root(state->server.get(), state->root.get());
  return std::unique_ptr<DbusMenu>(new DbusMenu(std::move(state)));
}

DbusMenu::DbusMenu(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Something else may still hold a reference to the root or an item; without the disconnects, a
// late signal would reach a freed State.
DbusMenu::~DbusMenu() {
  for (auto& entry : state_->entries) g_signal_handler_disconnect(entry->item, entry->handler_id);
  g_signal_handler_disconnect(state_->root.get(), state_->about_to_show_id);
  g_signal_handler_disconnect(state_->root.get(), state_->event_id);
}

void DbusMenu::update(const std::vector<MenuEntry>& entries) {
  std::vector<MenuEntry> shown;
  for (const auto& entry : state_->entries) shown.push_back(entry->entry);

  // With an equal shape the items stay and change in place; otherwise they are all replaced. The
  // loop indexes both lists with i, so equal shapes must mean equal lengths.
  if (menu_shape_equal(shown, entries)) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      State::set_properties(state_->entries[i]->item, entries[i]);
      state_->entries[i]->entry = entries[i];
    }
    return;
  }
  state_->remove_all();
  for (const MenuEntry& entry : entries) (void)state_->append(entry);
}

bool DbusMenu::activate(const std::string& id) {
  for (const auto& entry : state_->entries) {
    if (entry->entry.id != id || entry->entry.kind == MenuEntry::Kind::separator) continue;
    State::on_activated(entry->item, 0, entry.get());
    // Returns at once, because the click handler may have rebuilt the list this loop walks.
    return true;
  }
  return false;
}

const std::string& DbusMenu::object_path() const { return state_->object_path; }

// Reads the exported item rather than the stored entry, since a click flips only the item. An
// unknown id counts as unchecked.
bool DbusMenu::checked(const std::string& id) const {
  for (const auto& entry : state_->entries)
    if (entry->entry.id == id) return shows_mark(entry->item);
  return false;
}

// ---- the live menu ----------------------------------------------------------

Result<std::unique_ptr<LiveStatusMenu>> LiveStatusMenu::create(const std::string& object_path, bool login_on,
                                                               DbusMenu::ClickHandler on_click) {
  MenuModel model;
  model.login_on = login_on;
  std::unique_ptr<LiveStatusMenu> live(new LiveStatusMenu(model));
  LiveStatusMenu* self = live.get();
  // The raw pointer stays valid when the owning pointer is returned. An opening reported before
  // menu_ is set draws nothing, as show_model() checks for it.
  auto menu = DbusMenu::create(object_path, status_menu_entries(model), std::move(on_click),
                               [self](bool open) { self->set_open(open); });
  if (!menu) return fail(menu.error());
  live->menu_ = std::move(menu.value());
  return live;
}

LiveStatusMenu::LiveStatusMenu(MenuModel model)
    : model_(model),
      popup_([this](const std::string& id) { if (menu_) menu_->activate(id); },
             [this](bool open) { set_open(open); }) {}

LiveStatusMenu::~LiveStatusMenu() = default;

bool LiveStatusMenu::pop_up(int x, int y) {
  if (!menu_) return false;
  // While closed, show() may have changed the model without redrawing, so the entries are brought
  // up to date first.
  show_model();
  return popup_.show(status_menu_entries(model_), x, y);
}

void LiveStatusMenu::show(const TrayShown& shown) {
  // These comparisons need the old model, so they come before the assignments below.
  const bool was_counting = model_.running.has_value();
  const bool same_entries = shown.state == model_.state && shown.punchable == model_.punchable &&
                            shown.time_in_icon == model_.time_in_icon;
  // Stored even when nothing is redrawn, so the next opening shows the latest values.
  model_.state = shown.state;
  model_.punchable = shown.punchable;
  model_.time_in_icon = shown.time_in_icon;
  const bool new_time = shown.running != model_.running;
  model_.running = shown.running;
  // The 120th new time since opening still counts as open; the 121st makes 121 > 120 and closes
  // it. If nothing else changed, that same call then returns below without redrawing.
  if (open_ && new_time && ++open_shows_ > kMaxOpenShows) open_ = false;
  // Closed, the line is rewritten only when its time appears or goes; the
  // time itself is brought up to date when a host opens the menu.
  if (same_entries && !open_ && was_counting == model_.running.has_value()) return;
  show_model();
}

void LiveStatusMenu::show_model() {
  if (!menu_) return;
  // The login mark a click flipped stays until the next start reads the system again.
  model_.login_on = menu_->checked(menu_ids::kToggleLogin);
  // Compares the model last shown with the new one, so it must run before shown_ is overwritten.
  model_.spoken_running = spoken_running(shown_, model_, open());
  shown_ = model_;
  const auto entries = status_menu_entries(model_);
  menu_->update(entries);
  popup_.update(entries);
}

// Each report of an opening restarts the count and redraws, so a repeated one is harmless; closing
// only clears the flag.
void LiveStatusMenu::set_open(bool open) {
  open_ = open;
  if (!open) return;
  open_shows_ = 0;
  show_model();
}

}  // namespace vantro

#include "panel_window/status_menu.h"

namespace vantro {

std::vector<MenuEntry> status_menu_entries(bool login_on) {
  return {
      {MenuEntry::Kind::check_item, "toggle-login", "Open at Login", true, login_on},
      {MenuEntry::Kind::separator, "", "", true, false},
      {MenuEntry::Kind::item, "quit", "Quit Vantro", true, false},
  };
}

void handle_menu_event(AppHandle& app, const std::string& id) {
  if (id == "quit") {
    if (app.quit) app.quit(0);
  } else if (id == "toggle-login") {
    if (!app.login_item) return;
    auto enabled = app.login_item->is_enabled();
    // The outcome is not shown: the mark is read from the system again at the next start.
    if (enabled.ok() && enabled.value())
      (void)app.login_item->disable();
    else
      (void)app.login_item->enable();
  }
}

}  // namespace vantro

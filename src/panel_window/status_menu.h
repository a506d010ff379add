// The status item's menu: its entries and what a click on each does.
#pragma once

#include <string>
#include <vector>

#include "lib/app_handle.h"

namespace vantro {

struct MenuEntry {
  enum class Kind { check_item, separator, item };
  Kind kind = Kind::item;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;

  friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

/** "Open at Login" (checked when the login item is on), a separator, "Quit Vantro". */
std::vector<MenuEntry> status_menu_entries(bool login_on);

/**
 * "toggle-login": turns the login item off when it is on, on when it is off
 * or cannot be asked (the menu has flipped the check mark already);
 * "quit": asks the event loop to end with status 0; anything else: nothing.
 */
void handle_menu_event(AppHandle& app, const std::string& id);

}  // namespace vantro

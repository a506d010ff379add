// The status item's menu on Linux, exported as com.canonical.dbusmenu with
// libdbusmenu-glib; the tray host draws it on a right click.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/result.h"
#include "panel_window/status_menu.h"

namespace vantro {

class DbusMenu {
 public:
  /** Told on the UI thread with the clicked entry's id, after a check mark has flipped. */
  using ClickHandler = std::function<void(const std::string& id)>;

  static Result<std::unique_ptr<DbusMenu>> create(const std::string& object_path,
                                                  const std::vector<MenuEntry>& entries,
                                                  ClickHandler on_click);
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  const std::string& object_path() const;
  /** Whether the check item with this id shows its mark. */
  bool checked(const std::string& id) const;

  struct State;

 private:
  explicit DbusMenu(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vantro

// The status item's menu on Linux, exported as com.canonical.dbusmenu with
// libdbusmenu-glib; the tray host draws it on a right click.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/linux/tray/popup_menu.h"
#include "tray/status_menu.h"
#include "tray/tray_model.h"

namespace vantro {

class DbusMenu {
 public:
  /** Told on the UI thread with the clicked entry's id, after a check mark has flipped. */
  using ClickHandler = std::function<void(const std::string& id)>;
  /**
   * Told true when a host is about to show the menu (AboutToShow) or has
   * opened it (the "opened" event), false when it closed it.
   */
  using OpenHandler = std::function<void(bool open)>;

  static Result<std::unique_ptr<DbusMenu>> create(const std::string& object_path,
                                                  const std::vector<MenuEntry>& entries, ClickHandler on_click,
                                                  OpenHandler on_open = {});
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  /**
   * Shows `entries`. The same entries in the same order keep their items and
   * only changed properties are set (hosts hear ItemsPropertiesUpdated);
   * anything else rebuilds the items (LayoutUpdated). Check marks follow
   * the entries.
   */
  void update(const std::vector<MenuEntry>& entries);

  /** Acts as a host's click on the entry with this id would; false without one. */
  bool activate(const std::string& id);

  const std::string& object_path() const;
  /** Whether the check item with this id shows its mark. */
  bool checked(const std::string& id) const;

  struct State;

 private:
  explicit DbusMenu(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

/**
 * The menu that follows what the tray shows: rebuilt when the state
 * changes, its running-time line rewritten when a host opens the menu and
 * with each new running time while it is open — never while it is closed,
 * so an idle menu costs no bus traffic. For hosts that ask the item to show
 * its menu, the same entries also pop up as the application's own menu; a
 * pick there acts as the same click on the exported menu.
 */
class LiveStatusMenu final : public TrayMenu {
 public:
  static Result<std::unique_ptr<LiveStatusMenu>> create(const std::string& object_path, bool login_on,
                                                        DbusMenu::ClickHandler on_click);
  ~LiveStatusMenu() override;
  LiveStatusMenu(const LiveStatusMenu&) = delete;
  LiveStatusMenu& operator=(const LiveStatusMenu&) = delete;

  void show(const TrayShown& shown) override;
  bool pop_up(int x, int y) override;

  DbusMenu& menu() { return *menu_; }
  PopupMenu& popup() { return popup_; }
  bool open() const { return open_; }

 private:
  explicit LiveStatusMenu(MenuModel model);
  void show_model();
  void set_open(bool open);

  MenuModel model_;
  /** The model as last shown, what a screen reader may have read of it. */
  MenuModel shown_;
  std::unique_ptr<DbusMenu> menu_;
  PopupMenu popup_;
  bool open_ = false;
  /** New running times shown since the host last said the menu opened. */
  unsigned open_shows_ = 0;
};

}  // namespace vantro

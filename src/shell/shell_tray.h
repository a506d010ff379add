// The tray's part of the set-up, the same on every platform: the menu and
// the status item (made by the platform), the parts that show what the
// tray model holds, and the ticker thread. Keep one ShellTray for as long
// as the event loop runs; destroying it stops the ticker first, then
// removes the item and the menu.
#pragma once

#include <memory>
#include <string>

#include "common/app_handle.h"
#include "panel_window/positioning.h"
#include "tray/menu_commands.h"
#include "tray/status_item.h"
#include "tray/time_in_icon.h"
#include "tray/tray_clock.h"
#include "tray/tray_model.h"

namespace vantro {

class TickerThread;

/** How a platform makes the tray's parts; Linux makes a StatusNotifierItem and its dbusmenu menu. */
class TrayPlatform {
 public:
  virtual ~TrayPlatform() = default;
  /** The item's menu, its login check mark starting at `login_on`; a pick runs the command of its id. */
  virtual Result<std::unique_ptr<TrayMenu>> make_menu(bool login_on, MenuCommands& commands) = 0;
  /** The status item: it tells `listener` what it learns, and pops `menu` up where a host asks. */
  virtual Result<std::unique_ptr<StatusItem>> make_status_item(StatusItemListener& listener, TrayMenu& menu) = 0;
  /** What draws the item's picture from what the tray shows. */
  virtual std::unique_ptr<TrayReader> make_picture(StatusItem& item) = 0;
  /** Where the running app publishes what "--status" reads; null when it cannot be published. */
  virtual std::unique_ptr<StatusReportSink> make_status_report() = 0;
  /** Where the "Show Time in Icon" pick is kept; null: it holds for one run only. */
  virtual std::unique_ptr<TimeInIconStore> make_time_in_icon_store() = 0;
};

/** Also what the menu's picks and the reminders' buttons act on. */
class ShellTray final : public MenuCommands {
 public:
  ShellTray(AppHandle& app, TrayClockState& clock, TrayModel& tray, TrayPlatform& platform);
  ~ShellTray() override;
  ShellTray(const ShellTray&) = delete;
  ShellTray& operator=(const ShellTray&) = delete;

  /**
   * Builds the menu (its login mark at `login_on`), the status item, which
   * tells `listener` what it learns, the item's picture and the report;
   * each shows what the tray model holds from then on.
   */
  Result<void> build(bool login_on, StatusItemListener& listener);
  /** Starts the ticker thread, which tells the tray model each new running time. */
  Result<void> start_ticker();
  /** The tray host's program is known: where the running time shows may follow it. */
  void tray_host_program(const std::string& program);

  /** Null until build has run. */
  StatusItem* status_item() const { return item_.get(); }
  /** Null until build has run. */
  TrayMenu* menu() const { return menu_.get(); }
  TrayPositioner& positioner() { return positioner_; }

  // MenuCommands
  EventSink* events() const override { return app_.events; }
  PanelWindow* panel() const override { return app_.panel; }
  const TrayPositioner& positioner() const override { return positioner_; }
  LoginItem* login_item() const override { return app_.login_item; }
  /** Null until build has run. */
  TimeInIconChoice* time_in_icon() const override { return time_in_icon_.get(); }
  void quit(int status) override;

 private:
  AppHandle& app_;
  TrayClockState& clock_;
  TrayModel& tray_;
  TrayPlatform& platform_;
  TrayPositioner positioner_;
  std::unique_ptr<TimeInIconStore> time_in_icon_store_;
  std::unique_ptr<TimeInIconChoice> time_in_icon_;
  std::unique_ptr<TrayMenu> menu_;
  std::unique_ptr<StatusItem> item_;
  std::unique_ptr<TrayReader> picture_;
  std::unique_ptr<StatusReportSink> report_;
  // Last, so that it stops before the item and the menu go away.
  std::unique_ptr<TickerThread> ticker_;
};

}  // namespace vantro

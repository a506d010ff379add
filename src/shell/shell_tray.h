// The tray's part of the set-up, the same on every platform: the menu and
// the status item (made by the platform), the panel's focus handling and the
// ticker thread. Keep one ShellTray for as long as the event loop runs;
// destroying it stops the ticker first, then removes the item and the menu.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "panel_window/positioning.h"
#include "facilities/app_handle.h"
#include "shell/setup.h"
#include "tray/status_item.h"
#include "tray/status_line.h"
#include "tray/menu_commands.h"
#include "tray/status_menu.h"
#include "tray/time_in_icon.h"
#include "tray/tray_clock.h"

namespace vantro {

class TickerThread;

/** How a platform makes the tray's parts. */
struct TrayFactories {
  using MenuPick = std::function<void(const std::string& id)>;
  using ItemEvent = std::function<void(const StatusItemEvent& event)>;
  /** The program that runs the tray host (empty: unknown). */
  using HostSeen = std::function<void(const std::string& program)>;
  /** Whether a tray host is there to show the item. */
  using HostPresence = std::function<void(bool present)>;

  /** Everywhere: draws the status item's picture for a title (none: the state image). */
  std::function<void(StatusItem& item, const std::optional<std::string>& title)> render;
  /** Everywhere: the item's menu, its login check mark starting at `login_on`; picks come back by id. */
  std::function<Result<std::unique_ptr<StatusMenuModelSink>>(TrayClockState& clock, bool login_on,
                                                             MenuPick on_pick)>
      make_menu;
  /**
   * Everywhere: the status item, its events through `on_event`.
   * `on_registered` is told each time a tray host has answered the item's
   * registration (on Linux; where an item shows at once, never);
   * `on_host` each time the tray host is found out (on Linux; elsewhere
   * never); `on_presence` each time it may have come or gone (on Linux;
   * where the item always shows, never).
   */
  std::function<Result<std::unique_ptr<StatusItem>>(std::function<void()> on_registered, ItemEvent on_event,
                                                    HostSeen on_host, HostPresence on_presence)>
      make_status_item;
  /**
   * Optional: where the running app publishes what a status bar's command
   * reads ("--status"); null when it cannot be published.
   */
  std::function<std::unique_ptr<StatusReportSink>()> make_status_report;
  /** Everywhere: where the "Show Time in Icon" pick is kept; none: it holds for one run only. */
  std::function<std::unique_ptr<TimeInIconStore>()> make_time_in_icon_store;
};

/** Also what the menu's picks and the reminders' buttons act on. */
class ShellTray final : public MenuCommands {
 public:
  /** Also makes `clock` draw through the factories' renderer. */
  ShellTray(AppHandle& app, TrayClockState& clock, TrayFactories factories);
  ~ShellTray();
  ShellTray(const ShellTray&) = delete;
  ShellTray& operator=(const ShellTray&) = delete;

  /** Fills build_status_item, attach_panel_handlers and start_ticker; the steps refer to this object. */
  SetupSteps steps();

  /**
   * Told when the panel is needed: each time a tray host has answered the
   * item's registration, and before each event of the item is handled (a
   * click may come before any answer). Set before the item is built.
   */
  void on_panel_needed(std::function<void()> told) { on_panel_needed_ = std::move(told); }
  /** Told each time the item finds out whether a tray host is there. Set before the item is built. */
  void on_host_presence(TrayFactories::HostPresence told) { on_host_presence_ = std::move(told); }
  /** Told each time the report changed (after it was published). */
  void on_report(std::function<void(const StatusReport&)> told) { on_report_ = std::move(told); }

  /** Null until build_status_item has run. */
  StatusItem* status_item() const { return item_.get(); }
  /** The platform's menu (the shell's operations reach it through a sink that also keeps the report). */
  StatusMenuModelSink* menu() const { return menu_.get(); }
  /** The state and running time as the item shows them, as `--status` reads them. */
  const StatusReport& report() const { return report_; }
  TrayPositioner& positioner() { return positioner_; }

  // MenuCommands
  EventSink* events() const override { return app_.events; }
  PanelWindow* panel() const override { return app_.panel; }
  const TrayPositioner& positioner() const override { return positioner_; }
  LoginItem* login_item() const override { return app_.login_item; }
  /** Null until build_status_item has run. */
  TimeInIconChoice* time_in_icon() const override { return time_in_icon_.get(); }
  void quit(int status) override;

 private:
  Result<void> build_status_item(bool login_on);
  void report(const StatusReport& report);
  class ReportingMenu;

  AppHandle& app_;
  TrayClockState& clock_;
  TrayFactories factories_;
  TrayPositioner positioner_;
  std::unique_ptr<TimeInIconStore> time_in_icon_store_;
  std::unique_ptr<TimeInIconChoice> time_in_icon_;
  std::unique_ptr<StatusMenuModelSink> menu_;
  std::unique_ptr<StatusMenuModelSink> reporting_menu_;
  std::unique_ptr<StatusItem> item_;
  StatusReport report_;
  /** The text the item was last drawn with (the running time, or the state's title). */
  std::optional<std::string> shown_text_;
  std::unique_ptr<StatusReportSink> report_sink_;
  std::function<void()> on_panel_needed_;
  TrayFactories::HostPresence on_host_presence_;
  std::function<void(const StatusReport&)> on_report_;
  // Last, so that it stops before the item and the menu go away.
  std::unique_ptr<TickerThread> ticker_;
};

}  // namespace vantro

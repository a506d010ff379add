// The tray's part of the setup hook on Linux: the menu and the status item,
// the panel's focus handling and the ticker thread. Keep one TraySetup for
// as long as the event loop runs; destroying it stops the ticker and removes
// the status item.
#pragma once

#include <functional>
#include <memory>

#include "shell/app_handle.h"
#include "shell/config.h"
#include "shell/setup.h"
#include "panel_window/positioning.h"
#include "tray/tray_clock.h"

namespace vantro {

class LiveStatusMenu;
class SniStatusItem;
class TickerThread;

class TraySetup {
 public:
  /** Also makes `clock` draw through the status-image renderer. */
  TraySetup(AppHandle& app, TrayClockState& clock, const AppConfig& config);
  ~TraySetup();
  TraySetup(const TraySetup&) = delete;
  TraySetup& operator=(const TraySetup&) = delete;

  /** Fills build_status_item, attach_panel_handlers and start_ticker; the steps refer to this object. */
  SetupSteps steps();

  /**
   * Told when the panel is needed: each time a tray host has answered the
   * item's registration, and before each event of the item is handled (a
   * click may come before any answer). Set before the item is built.
   */
  void on_panel_needed(std::function<void()> told) { on_panel_needed_ = std::move(told); }

  /** Null until build_status_item has run. */
  SniStatusItem* status_item() const { return item_.get(); }
  LiveStatusMenu* menu() const { return menu_.get(); }
  TrayPositioner& positioner() { return positioner_; }

 private:
  Result<void> build_status_item(bool login_on);

  AppHandle& app_;
  TrayClockState& clock_;
  std::string product_name_;
  TrayPositioner positioner_;
  std::unique_ptr<LiveStatusMenu> menu_;
  std::unique_ptr<SniStatusItem> item_;
  std::function<void()> on_panel_needed_;
  // Last, so that it stops before the item and the menu go away.
  std::unique_ptr<TickerThread> ticker_;
};

}  // namespace vantro

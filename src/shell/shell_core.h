// The shell's wiring, the same on every platform: what the application owns
// while its event loop runs, the bridge's facilities, event delivery to the
// page, the set-up steps and their order, and the teardown order. A platform
// layer builds its adapters, hands them over in a ShellPlatform, runs its
// event loop around start() and calls stop() once the loop has returned.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "bridge/bridge.h"
#include "bridge/event_hub.h"
#include "bridge/facility_handlers.h"
#include "bridge/http_facility.h"
#include "http/http_client.h"
#include "push/push_provider.h"
#include "common/app_handle.h"
#include "shell/config.h"
#include "desktop/login_item.h"
#include "desktop/notifier.h"
#include "desktop/url_opener.h"
#include "common/ui_queue.h"
#include "shell/no_tray_window.h"
#include "shell/panel_page.h"
#include "shell/shell_tray.h"
#include "shell/world_changes.h"
#include "tray/desktop_commands.h"
#include "tray/tray_clock.h"
#include "vault/keyring.h"

namespace vantro {

/**
 * What the desktop gives the shell beyond its adapters: the panel's window,
 * notifications, the watch on the system, timers on its event loop and the
 * loop's end. Linux: GTK's loop and windows; the tests: fakes.
 */
class ShellDesktop {
 public:
  virtual ~ShellDesktop() = default;
  /** The panel's window for its configuration, not yet loaded. */
  virtual std::unique_ptr<PanelPage> make_panel(const WindowConfig& window, PanelPage::Hooks hooks) = 0;
  /** Desktop notifications whose buttons come back by id; null when there is no service. */
  virtual std::unique_ptr<Notifier> make_notifier(std::function<void(const std::string& action_id)> on_action) = 0;
  /** The watch on suspend, network and screen lock; destroying it ends the watch. */
  virtual std::unique_ptr<SystemWatch> watch_world(std::function<void(WorldChange)> on_change) = 0;
  /** Runs `work` once on the UI thread after `delay`, while the event loop runs. */
  virtual void run_later(std::chrono::milliseconds delay, std::function<void()> work) = 0;
  /** Makes the event loop return. */
  virtual void quit_loop() = 0;
  /**
   * Tells whoever started the app (a service manager, a test) that it is up:
   * the status item exists and the panel's page answers.
   */
  virtual void notify_ready() {}
};

/** What a platform hands the core: its adapters and the desktop's parts. */
struct ShellPlatform {
  /** Outlives the core; closed first at teardown. */
  ClosableUiQueue* ui = nullptr;
  std::unique_ptr<HttpClient> http;
  std::unique_ptr<LoginItem> login_item;
  std::unique_ptr<UrlOpener> opener;
  std::unique_ptr<Keyring> keyring;
  std::unique_ptr<PushProvider> push;
  /** The menu and the status item. */
  std::unique_ptr<TrayPlatform> tray;
  std::unique_ptr<ShellDesktop> desktop;
  /** How the process was started: a login start waits longer for a tray host before it opens the window. */
  StartKind start = StartKind::by_user;
};

class ShellCore final : public StatusItemListener,
                        private DesktopCommandDesk::App,
                        private NoTrayWindow::App {
 public:
  /** How long the panel waits for a tray host to answer the item's registration before it is created anyway.
   */
  static constexpr std::chrono::milliseconds kPanelAfterRegistration{500};

  /** Builds the facilities and registers them on the bridge; nothing is shown yet. Call on the UI thread. */
  ShellCore(AppConfig config, ShellPlatform platform);
  /** Stops, if stop() has not run. */
  ~ShellCore() override;
  ShellCore(const ShellCore&) = delete;
  ShellCore& operator=(const ShellCore&) = delete;

  /**
   * Once the event loop runs: the set-up steps, the status item first so the
   * clock does not wait for the web view. The panel is created once a tray
   * host has answered the registration, on the item's first event, or after
   * kPanelAfterRegistration, whichever comes first. Where no tray host
   * shows the item the panel becomes an application window
   * (NoTrayWindow). A failing step is
   * reported on standard error and ends the loop with status 1.
   */
  void start();

  /** Places the panel at the item, shows and focuses it (what a second launch asks for). */
  void show_panel_near_item() override;

  /**
   * A command from the desktop ("vantro --clock-in", the entry's actions):
   * answered once, on the UI thread, when the page has acted on it (see
   * DesktopCommandDesk).
   */
  void desktop_command(DesktopCommand command, DesktopCommandDesk::Reply reply);

  /** Asks the event loop to end with this exit status. */
  void quit(int status) { app_.quit(status); }
  int exit_status() const { return exit_status_; }

  /**
   * Teardown, once the event loop has returned: the UI queue is closed, then
   * every part that posts to the UI thread (system watch, notifications,
   * ticker, push, HTTP worker) is stopped before what it reaches goes away.
   */
  void stop();

  AppHandle& app() { return app_; }

  // StatusItemListener: what the status item tells the app.
  /** A tray host answered: the panel is made now, so that the first click finds it. */
  void item_registered() override;
  /** The panel is made first if it is not yet (a click may come before any answer). */
  void item_event(const StatusItemEvent& event) override;
  void tray_host_program(const std::string& program) override;
  void tray_host_present(bool present) override;

 private:
  // DesktopCommandDesk::App and NoTrayWindow::App
  bool page_listens_to_commands() const override;
  std::string status_line_now() const override;
  void run_later(std::chrono::milliseconds delay, std::function<void()> work) override;
  /** The panel, made the first time it is asked for. */
  PanelWindow* panel_window() override;

  void create_panel_once();
  void create_panel_window();
  void on_ready();

  ShellPlatform platform_;
  AppConfig config_;
  ClosableUiQueue& ui_;
  TrayClockState clock_;
  TrayModel tray_model_;
  AppHandle app_;
  std::unique_ptr<HttpClient> http_;
  std::unique_ptr<LoginItem> login_item_;
  std::unique_ptr<UrlOpener> opener_;
  std::unique_ptr<Keyring> keyring_;
  std::unique_ptr<PushProvider> push_;
  std::thread::id main_thread_ = std::this_thread::get_id();
  std::unique_ptr<EventHub> events_;
  std::unique_ptr<HttpFacility> http_facility_;
  std::unique_ptr<OpenerFacility> opener_facility_;
  std::unique_ptr<LoginItemFacility> login_item_facility_;
  std::unique_ptr<WindowFacility> window_facility_;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<PanelPage> panel_;
  bool panel_created_ = false;
  /** The page has sent its first message: the app is up. */
  bool page_answered_ = false;
  std::unique_ptr<DesktopCommandDesk> desktop_commands_;
  // Told by the tray's item; outlives it.
  std::unique_ptr<NoTrayWindow> no_tray_;
  // After everything the tray reaches, so that its ticker stops first.
  std::unique_ptr<ShellTray> tray_;
  std::unique_ptr<Notifier> notifier_;
  std::unique_ptr<SystemWatch> system_watch_;
  bool stopped_ = false;
  int exit_status_ = 0;
};

}  // namespace vantro

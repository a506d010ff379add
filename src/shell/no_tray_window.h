// Where the desktop runs no tray host, the status item cannot be seen and
// the panel would be out of reach: there the panel becomes an ordinary
// application window (decorated, listed by the desktop, titled with the
// running time), and it goes back to being the pop-over under the item as
// soon as a host appears. The decisions are plain functions; NoTrayWindow
// follows the host and applies them to the panel.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/event_sink.h"
#include "panel_window/panel_window.h"
#include "panel_window/positioning.h"
#include "tray/status_item.h"
#include "tray/status_line.h"
#include "tray/tray_model.h"

namespace vantro {

/** How this process was started: by the user (grid, launcher, command line) or by the login item. */
enum class StartKind { by_user, at_login };

/** What is known of the tray host. */
enum class TrayHost { unknown, present, absent };

/**
 * A tray host is there when a watcher owns its name and says a host is
 * registered; a watcher that could not say (`host_registered` none) is taken
 * to have one.
 */
bool tray_host_present(bool watcher_owned, std::optional<bool> host_registered);

/**
 * Whether the panel is an application window: only without a host. A user's
 * start that finds none gets the window at once; at a login start (trays
 * often come up after autostarted programs), and once a host that was seen
 * has gone (it may be restarting), only after `grace_over`: the grace time
 * has passed without a host.
 */
bool panel_is_app_window(TrayHost host, StartKind start, bool host_seen, bool grace_over);

/**
 * The window's title: the product name, and while a shift or break runs
 * what the tray shows, as hours and minutes ("Vantro — Working 1:23",
 * "Vantro — On break 0:07"); it changes once a minute.
 */
std::string app_window_title(const std::string& product_name, const StatusReport& report);

/** Also a part that shows the tray: its title follows what the tray shows. */
class NoTrayWindow final : public TrayReader {
 public:
  /** How long a host may take to appear (at login, or after it went away) before the window is used. */
  static constexpr std::chrono::seconds kGraceTime{kNoTrayHostGraceSeconds};

  /** What the window reaches in the running app (the shell; the tests' fake). */
  class App {
   public:
    virtual ~App() = default;
    /** Runs `work` once on the UI thread after `delay`. */
    virtual void run_later(std::chrono::milliseconds delay, std::function<void()> work) = 0;
    /** The panel, created when it does not exist yet; null when there is none. */
    virtual PanelWindow* panel_window() = 0;
  };

  /** `events` is told when the panel was shown; the pop-over goes under the item where `positioner` says. */
  NoTrayWindow(StartKind start, App& app, EventSink& events, const TrayPositioner& positioner,
               std::string product_name);

  /** Starts the grace time; call once, when the status item has been made. */
  void start();
  /** The status item found out whether a tray host is there (each time that may have changed). */
  void host_changed(bool present);
  /** What the tray shows changed: the window's title follows it. */
  void show(const TrayShown& shown) override;

  bool app_window() const { return app_window_; }
  TrayHost host() const { return host_; }

 private:
  void begin_grace();
  void decide();
  std::string title() const;

  StartKind start_;
  App& app_;
  EventSink& events_;
  const TrayPositioner& positioner_;
  std::string product_name_;
  TrayHost host_ = TrayHost::unknown;
  bool host_seen_ = false;
  bool grace_over_ = false;
  /** Counts the grace periods begun: a timer of an earlier one does nothing. */
  std::uint64_t grace_round_ = 0;
  bool app_window_ = false;
  StatusReport report_;
};

}  // namespace vantro

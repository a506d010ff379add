/*
 * Connects the parts the shell owns and drives them from set-up to teardown. The constructor makes
 * most facilities and registers them on the bridge, start() makes the status item, and the panel
 * follows once, from whichever of the timer, the item's news or the no-tray window asks first. A
 * page message goes through a hook to the bridge; an event goes from the hub to the page. The
 * parts are shared through raw pointers in app_, so a pointer there may be used only while its
 * part exists.
 */
#include "shell/shell_core.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "registry/names.h"
#include "push/push_bridge.h"
#include "shell/setup.h"
#include "tray/status_item_events.h"
#include "tray/status_menu.h"

namespace vantro {

// Members are initialised in the order the class declares them, so platform_ is filled before the
// others take their adapters out of it. The tray and the desktop stay in platform_, where later
// steps call them.
ShellCore::ShellCore(AppConfig config, ShellPlatform platform)
    : platform_(std::move(platform)),
      config_(std::move(config)),
      ui_(*platform_.ui),
      http_(std::move(platform_.http)),
      login_item_(std::move(platform_.login_item)),
      opener_(std::move(platform_.opener)),
      keyring_(std::move(platform_.keyring)),
      push_(std::move(platform_.push)) {
  app_.ui = &ui_;
  app_.tray = &tray_model_;
  app_.http = http_.get();
  app_.opener = opener_.get();
  app_.login_item = login_item_.get();
  app_.keyring = keyring_.get();
  // The status is stored before the loop is told to end, so that exit_status() holds it when the
  // loop returns.
  app_.quit = [this](int status) {
    exit_status_ = status;
    platform_.desktop->quit_loop();
  };

  // The hub is made before the panel, so panel_ is looked up at each delivery; an event that
  // arrives while there is no panel is dropped here.
  events_ = std::make_unique<EventHub>([this](const std::string& event, const Json& payload) {
    if (panel_) panel_->deliver_event(event, payload);
  });
  app_.events = events_.get();
  tray_ = std::make_unique<ShellTray>(app_, clock_, tray_model_, *platform_.tray);
  // The base is private, so the conversion has to happen here, inside the class; make_unique could
  // not do it from *this.
  NoTrayWindow::App& no_tray_app = *this;
  no_tray_ = std::make_unique<NoTrayWindow>(platform_.start, no_tray_app, *events_, tray_->positioner(),
                                            config_.identity.productName);
  tray_model_.add_reader(*no_tray_);
  http_facility_ = std::make_unique<HttpFacility>(*http_, config_.http);
  opener_facility_ = std::make_unique<OpenerFacility>(*opener_, config_.openUrlPrefix);
  login_item_facility_ = std::make_unique<LoginItemFacility>(*login_item_);
  DesktopCommandDesk::App& desk_app = *this;
  desktop_commands_ = std::make_unique<DesktopCommandDesk>(desk_app, *events_, config_.identity.productName);
  app_.desktop_commands = desktop_commands_.get();
  events_->on_listen([this](const std::string& event) {
    if (event == event::desktop_command && desktop_commands_) desktop_commands_->page_listening();
  });
  bridge_ = std::make_unique<Bridge>(AccessPolicy::from_registry(), DispatchContext{app_, clock_});
  serve_event(*bridge_, *events_);
  serve_http(*bridge_, *http_facility_);
  serve_opener(*bridge_, *opener_facility_);
  serve_login_item(*bridge_, *login_item_facility_);
}

ShellCore::~ShellCore() { stop(); }

void ShellCore::start() {
  // The status item first, so the clock mark does not wait for the web view:
  // the panel's handlers are attached once the panel exists.
  auto setup = setup_shell(app_.login_item, *tray_, *this);
  if (!setup) {
    std::fprintf(stderr, "Vantro Desktop setup failed: %s\n", setup.error().c_str());
    app_.quit(1);
    return;
  }
  platform_.desktop->run_later(kPanelAfterRegistration, [this] { create_panel_once(); });
  no_tray_->start();
}

/** The panel's window, once: the web view, then its handlers, then the ready step. */
void ShellCore::create_panel_once() {
  if (panel_created_) return;
  // Set before the window is made, so that a call coming back in while it is being made does not
  // start a second one.
  panel_created_ = true;
  create_panel_window();
  attach_panel_handlers(app_.panel);
  on_ready();
}

void ShellCore::create_panel_window() {
  const auto window = std::find_if(config_.windows.begin(), config_.windows.end(),
                                   [](const WindowConfig& w) { return w.label == transport::window; });
  // Without a window of this label no panel is made, yet on_ready() still runs and starts the
  // notifications and the system watch.
  if (window == config_.windows.end()) return;
  PanelPage::Hooks hooks;
  hooks.on_message = [this](const Json& message, Bridge::Reply reply) {
    if (!page_answered_) {
      // A reload does not clear the flag, so readiness is reported once per run, on the first
      // message of whatever kind.
      page_answered_ = true;
      platform_.desktop->notify_ready();
    }
    bridge_->handle(message, transport::window, std::move(reply));
  };
  hooks.on_page_reset = [this] {
    events_->reset();
    desktop_commands_->page_reset();
    http_facility_->reset();
  };
  hooks.open_externally = [this](const std::string& url) {
    // rfind from position 0 can match only at the start, which makes this a prefix test; a link
    // with another start is ignored.
    if (url.rfind(config_.openUrlPrefix, 0) == 0) (void)opener_->open(url);
  };
  panel_ = platform_.desktop->make_panel(*window, std::move(hooks));
  app_.panel = panel_.get();
  window_facility_ = std::make_unique<WindowFacility>(*panel_);
  serve_window(*bridge_, *window_facility_);
  panel_->on_focus_changed([this](bool focused) {
    events_->emit(event::window_focus, event::window_focus_payload(focused));
  });
  // Last, so that the window's methods are on the bridge and the focus handler is set before the
  // page can send anything.
  panel_->load();
}

/**
 * The ready step: asks for push registration, and starts the reminders'
 * notifications (their buttons run the menu's commands) and the watch on
 * suspend, network and screen lock.
 */
void ShellCore::on_ready() {
  register_for_push(*events_, *push_, main_thread_);
  notifier_ = platform_.desktop->make_notifier([this](const std::string& action) {
    if (tray_) handle_menu_event(*tray_, action);
  });
  app_.notifier = notifier_.get();
  system_watch_ = platform_.desktop->watch_world(
      [this](WorldChange change) { on_world_change(app_, clock_, change, monotonic_clock_ms()); });
}

bool ShellCore::page_listens_to_commands() const { return events_->listening(event::desktop_command); }

std::string ShellCore::status_line_now() const { return status_line(tray_model_.shown().report()); }

void ShellCore::run_later(std::chrono::milliseconds delay, std::function<void()> work) {
  platform_.desktop->run_later(delay, std::move(work));
}

PanelWindow* ShellCore::panel_window() {
  create_panel_once();
  return app_.panel;
}

void ShellCore::item_registered() { create_panel_once(); }

void ShellCore::item_event(const StatusItemEvent& event) {
  create_panel_once();
  handle_status_item_event(app_.panel, *events_, tray_->positioner(), event);
}

void ShellCore::tray_host_program(const std::string& program) { tray_->tray_host_program(program); }

void ShellCore::tray_host_present(bool present) { no_tray_->host_changed(present); }

void ShellCore::show_panel_near_item() {
  if (tray_) vantro::show_panel_near_item(app_.panel, events_.get(), tray_->positioner());
}

void ShellCore::desktop_command(DesktopCommand command, DesktopCommandDesk::Reply reply) {
  // Once stop() has released the desk the caller is still answered, with status 3.
  if (desktop_commands_)
    desktop_commands_->request(command, std::move(reply));
  else
    reply(no_desktop_answer());
}

void ShellCore::stop() {
  if (stopped_) return;
  stopped_ = true;
  ui_.close();
  // What still waits is told there is no answer while the bus is there.
  app_.desktop_commands = nullptr;
  desktop_commands_.reset();
  system_watch_.reset();
  app_.notifier = nullptr;
  notifier_.reset();
  tray_.reset();
  tray_model_.remove_reader(*no_tray_);
  push_.reset();
  http_facility_.reset();  // cancels what the page still waits for
  app_.http = nullptr;
  // The facility was built on this client, so it has to be gone first.
  http_.reset();
}

}  // namespace vantro

// The application handle: every facility the shell core has built, for the
// core's own wiring (shell/) and the bridge's command context. Parts below
// the bridge never take it: each is given the one interface it uses. Filled
// by the shell core while the application is built; each member says which
// platforms use it.
#pragma once

#include <functional>

#include "facilities/event_sink.h"
#include "facilities/ui_queue.h"

namespace vantro {

class DesktopCommandDesk;
class HttpClient;
class Keyring;
class LoginItem;
class Notifier;
class UrlOpener;
class PanelWindow;
class TrayModel;

struct AppHandle {
  /** Everywhere. */
  EventSink* events = nullptr;
  /** Everywhere. */
  UiQueue* ui = nullptr;
  /** Everywhere; null when no window labelled "panel" exists. */
  PanelWindow* panel = nullptr;
  /** What the tray shows: the panel's tray commands go here. */
  TrayModel* tray = nullptr;
  /** Everywhere. */
  LoginItem* login_item = nullptr;
  /** Everywhere. */
  UrlOpener* opener = nullptr;
  /** Everywhere. */
  HttpClient* http = nullptr;
  /** Everywhere. */
  Keyring* keyring = nullptr;
  /** Everywhere; null when no notification service can be reached. */
  Notifier* notifier = nullptr;
  /** Everywhere: the desktop's commands waiting for the page's answer. */
  DesktopCommandDesk* desktop_commands = nullptr;
  /** Everywhere: asks the event loop to end with the given exit status. */
  std::function<void(int)> quit;
};

}  // namespace vantro

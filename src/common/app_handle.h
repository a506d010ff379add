// The application handle: every part the shell core has built, for the
// core's own wiring (shell/) and the bridge's command context. Parts below
// the bridge never take it: each is given the one interface it uses. Filled
// by the shell core, and only by it, while the application is built.
#pragma once

#include <functional>

#include "common/event_sink.h"
#include "common/ui_queue.h"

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
  EventSink* events = nullptr;
  UiQueue* ui = nullptr;
  /** Null when no window labelled "panel" exists. */
  PanelWindow* panel = nullptr;
  /** What the tray shows: the panel's tray commands go here. */
  TrayModel* tray = nullptr;
  LoginItem* login_item = nullptr;
  UrlOpener* opener = nullptr;
  HttpClient* http = nullptr;
  Keyring* keyring = nullptr;
  /** Null when no notification service can be reached. */
  Notifier* notifier = nullptr;
  /** The desktop's commands waiting for the page's answer. */
  DesktopCommandDesk* desktop_commands = nullptr;
  /** Asks the event loop to end with the given exit status. */
  std::function<void(int)> quit;
};

}  // namespace vantro

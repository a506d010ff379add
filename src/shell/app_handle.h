// The application handle: what the shell's operations reach the platform
// through. Filled by the platform layer while the application is built; the
// pointers live as long as the process.
#pragma once

#include <functional>

#include "shell/facilities.h"

namespace vantro {

class HttpClient;
class Keyring;
class PanelWindow;
class StatusMenuModelSink;
class StatusItem;

struct AppHandle {
  EventSink* events = nullptr;
  UiQueue* ui = nullptr;
  /** Null when no window labelled "panel" exists. */
  PanelWindow* panel = nullptr;
  /** Null until the setup hook has built the status item. */
  StatusItem* status_item = nullptr;
  LoginItem* login_item = nullptr;
  UrlOpener* opener = nullptr;
  HttpClient* http = nullptr;
  Keyring* keyring = nullptr;
  /** Null until the setup hook has built the menu. */
  StatusMenuModelSink* menu = nullptr;
  /** Null when no notification service can be reached. */
  Notifier* notifier = nullptr;
  /** Asks the event loop to end with the given exit status. */
  std::function<void(int)> quit;
};

}  // namespace vantro

// The panel window with the page inside it, as the shell core drives it:
// the page's messages come back through hooks, events go in as data.
#pragma once

#include <functional>
#include <string>

#include "bridge/bridge.h"
#include "panel_window/panel_window.h"
#include "common/event_sink.h"

namespace vantro {

/** The panel window with the page inside it, as the core drives it. */
class PanelPage : public PanelWindow {
 public:
  /** How the page reaches the core. */
  struct Hooks {
    /** A message from the page: route it and answer through the reply. */
    std::function<void(const Json& message, Bridge::Reply reply)> on_message;
    /** The page is gone or replaced (reload, crash): forget its subscriptions and requests. */
    std::function<void()> on_page_reset;
    /** An https link the user followed: hand it to the browser. */
    std::function<void(const std::string& url)> open_externally;
  };

  /** Starts loading the page. */
  virtual void load() = 0;
  /** Hands an event to the page's listeners; the payload stays data. */
  virtual void deliver_event(const std::string& event, const Json& payload) = 0;
};

}  // namespace vantro

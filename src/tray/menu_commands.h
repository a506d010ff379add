// What a pick in the status item's menu (or a reminder's button, which runs
// the same commands) acts on: the parts of the running application it
// reaches. The shell's tray provides them; the menu's tests hand in their own.
#pragma once

namespace vantro {

class EventSink;
class LoginItem;
class PanelWindow;
class TimeInIconChoice;
class TrayPositioner;

class MenuCommands {
 public:
  virtual ~MenuCommands() = default;
  /** Where the page is told of a pick; null until the page's events exist. */
  virtual EventSink* events() const = 0;
  /** Null when there is no panel window. */
  virtual PanelWindow* panel() const = 0;
  /** Where the status item was last seen, to place the panel by it. */
  virtual const TrayPositioner& positioner() const = 0;
  /** Null when there is no login item. */
  virtual LoginItem* login_item() const = 0;
  /** Null until the status item has been built. */
  virtual TimeInIconChoice* time_in_icon() const = 0;
  /** Asks the event loop to end with `status`. */
  virtual void quit(int status) = 0;
};

}  // namespace vantro

// The small facilities the page is granted: the panel window, the login item
// and the browser opener. Their operations' names and arguments come decoded
// from the registry (bridge/registry_facilities.h); each answers through the
// reply it is given.
#pragma once

#include <string>

#include "bridge/registry_facilities.h"
#include "desktop/login_item.h"
#include "desktop/url_opener.h"
#include "panel_window/panel_window.h"

namespace vantro {

/**
 * "window": hide, show, setSize, setFocus, read-only queries of its frame and
 * visibility, and announce (a text for a screen reader).
 */
class WindowFacility final : public WindowOperations {
 public:
  explicit WindowFacility(PanelWindow& window) : window_(window) {}

  void hide(const WindowHideArgs&, Bridge::Reply reply) override;
  void show(const WindowShowArgs&, Bridge::Reply reply) override;
  void set_focus(const WindowSetFocusArgs&, Bridge::Reply reply) override;
  /** Both sides must be positive. */
  void set_size(const WindowSetSizeArgs& args, Bridge::Reply reply) override;
  void position(const WindowPositionArgs&, Bridge::Reply reply) override;
  void size(const WindowSizeArgs&, Bridge::Reply reply) override;
  void is_visible(const WindowIsVisibleArgs&, Bridge::Reply reply) override;
  /** The text must hold more than white space. */
  void announce(const WindowAnnounceArgs& args, Bridge::Reply reply) override;

 private:
  PanelWindow& window_;
};

/** "loginItem": enable, disable, isEnabled. */
class LoginItemFacility final : public LoginItemOperations {
 public:
  explicit LoginItemFacility(LoginItem& login_item) : login_item_(login_item) {}

  void enable(const LoginItemEnableArgs&, Bridge::Reply reply) override;
  void disable(const LoginItemDisableArgs&, Bridge::Reply reply) override;
  void is_enabled(const LoginItemIsEnabledArgs&, Bridge::Reply reply) override;

 private:
  LoginItem& login_item_;
};

/** "opener": openUrl, only for URLs that start with `allowed_prefix` and go on after it. */
class OpenerFacility final : public OpenerOperations {
 public:
  OpenerFacility(UrlOpener& opener, std::string allowed_prefix)
      : opener_(opener), allowed_prefix_(std::move(allowed_prefix)) {}

  void open_url(const OpenerOpenUrlArgs& args, Bridge::Reply reply) override;

 private:
  UrlOpener& opener_;
  const std::string allowed_prefix_;
};

}  // namespace vantro

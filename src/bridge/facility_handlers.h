// Bridge handlers for the small facilities: the panel window, the login item
// and the browser opener. Each answers through the reply it is given.
#pragma once

#include <string>

#include "bridge/bridge.h"
#include "panel_window/panel_window.h"

namespace vantro {

/** "window": hide, show, setSize {width, height}, setFocus, and read-only queries. */
Bridge::FacilityHandler window_facility(PanelWindow& window);
/** "loginItem": enable, disable, isEnabled. */
Bridge::FacilityHandler login_item_facility(LoginItem& login_item);
/** "opener": openUrl {url}, only for URLs starting with `allowed_prefix`. */
Bridge::FacilityHandler opener_facility(UrlOpener& opener, std::string allowed_prefix);

}  // namespace vantro

// The panel page's own origin, and the rules that keep the page and its web
// view to it. Plain decisions: each platform's web view adapter asks them
// and only carries out the answer.
#pragma once

#include <string_view>

#include "registry/names.h"

namespace vantro {

/** The scheme and origin the panel files are served from. */
inline constexpr const char* kPanelScheme = transport::scheme;
inline constexpr const char* kPanelOrigin = transport::origin;

/** True for URLs of the application's own origin. */
bool is_panel_url(std::string_view url);

/**
 * The bridge's origin rule: a message is carried only when it comes from the
 * top frame (`top_frame`) of a page of the application's own origin
 * (`page_url`). Anything else — another page, or a frame inside the panel
 * page — is refused before the message is read.
 */
bool bridge_accepts(std::string_view page_url, bool top_frame);

/** The script world that holds the bridge's message handler and nothing else. */
inline constexpr const char* kBridgeWorld = transport::script_world;

/**
 * The one script of the bridge's world, for the panel's top frame only. Page
 * scripts (the panel's and any frame's) cannot reach the handler
 * (transport::message_handler); the panel page asks this script through
 * events on its document — transport::call_event with the JSON text {id,
 * message}, taken with preventDefault() so the page knows the bridge is
 * there, answered by transport::reply_event with {id, ok} or {id, error} —
 * which frames of another origin cannot touch.
 */
std::string_view bridge_script();

/**
 * What the web view may load, as content rules in the content-blocker JSON
 * format that WebKit compiles on Linux and on macOS: every load is blocked
 * (documents, frames, scripts, images, fetch and XMLHttpRequest, WebSocket,
 * media, pings, fonts…) except those of the application's own origin. The
 * page reaches the service only through the bridge's HTTP facility.
 */
std::string_view content_rules_json();

enum class NavigationVerdict {
  /** The panel page itself (its own origin): load it. */
  Load,
  /** An https link the user followed: give it to the default browser instead. */
  OpenInBrowser,
  /** Anything else: do not load it. */
  Refuse,
};

/** A navigation of the panel's top frame, or a request for a new window. */
NavigationVerdict decide_navigation(std::string_view url, bool new_window, bool user_gesture);

}  // namespace vantro

/*
 * Decides which pages may use the bridge and where a navigation goes, and builds the two texts a
 * web view is set up with: the relay script and the load rules. Both are put together from the
 * `transport` constants on the first call and kept in static strings, so the returned views stay
 * valid for later callers.
 */
#include "panel_window/panel_origin.h"

#include <string>
#include <string_view>

namespace vantro {

bool is_panel_url(std::string_view url) { return url.starts_with(kPanelOrigin); }

bool bridge_accepts(std::string_view page_url, bool top_frame) { return top_frame && is_panel_url(page_url); }

std::string_view bridge_script() {
  static const std::string script = std::string(R"JS((() => {
  const handler = window.webkit.messageHandlers[')JS") +
                                    transport::message_handler + R"JS('];
  const answer = (reply) =>
    document.dispatchEvent(new CustomEvent(')JS" + transport::reply_event +
                                    R"JS(', {detail: JSON.stringify(reply)}));
  document.addEventListener(')JS" + transport::call_event + R"JS(', (event) => {
    let call;
    try { call = JSON.parse(event.detail); } catch (error) { return; }
    if (!call || typeof call.id !== 'number') return;
    event.preventDefault();
    handler.postMessage(call.message).then(
      (value) => answer({id: call.id, ok: value === undefined ? null : value}),
      (error) => answer({id: call.id, error: String(error && error.message || error)}));
  });
})();)JS";
  return script;
}

std::string_view content_rules_json() {
  // The second rule lifts the first for the app's own origin only (its
  // letters need no escaping in a pattern).
  static const std::string rules = std::string(R"([{"trigger":{"url-filter":".*"},"action":{"type":"block"}},)") +
                                   R"({"trigger":{"url-filter":"^)" + transport::origin +
                                   R"("},"action":{"type":"ignore-previous-rules"}}])";
  return rules;
}

NavigationVerdict decide_navigation(std::string_view url, bool new_window, bool user_gesture) {
  // A request for a new window does not load even the panel's own URL; it falls through to the
  // rules below.
  if (!new_window && is_panel_url(url)) return NavigationVerdict::Load;
  // Without a user gesture an https URL is refused, so a script cannot open the browser by itself.
  if (user_gesture && url.starts_with("https://")) return NavigationVerdict::OpenInBrowser;
  return NavigationVerdict::Refuse;
}

}  // namespace vantro

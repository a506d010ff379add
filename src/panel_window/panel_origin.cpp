#include "panel_window/panel_origin.h"

#include <string_view>

namespace vantro {

bool is_panel_url(std::string_view url) { return url.starts_with(kPanelOrigin); }

bool bridge_accepts(std::string_view page_url, bool top_frame) { return top_frame && is_panel_url(page_url); }

std::string_view bridge_script() {
  return R"JS((() => {
  const handler = window.webkit.messageHandlers.vantro;
  const answer = (reply) =>
    document.dispatchEvent(new CustomEvent('vantro-bridge-reply', {detail: JSON.stringify(reply)}));
  document.addEventListener('vantro-bridge-call', (event) => {
    let call;
    try { call = JSON.parse(event.detail); } catch (error) { return; }
    if (!call || typeof call.id !== 'number') return;
    event.preventDefault();
    handler.postMessage(call.message).then(
      (value) => answer({id: call.id, ok: value === undefined ? null : value}),
      (error) => answer({id: call.id, error: String(error && error.message || error)}));
  });
})();)JS";
}

std::string_view content_rules_json() {
  // The second rule lifts the first for the app's own origin only.
  return R"([{"trigger":{"url-filter":".*"},"action":{"type":"block"}},)"
         R"({"trigger":{"url-filter":"^vantro://app/"},"action":{"type":"ignore-previous-rules"}}])";
}

NavigationVerdict decide_navigation(std::string_view url, bool new_window, bool user_gesture) {
  if (!new_window && is_panel_url(url)) return NavigationVerdict::Load;
  if (user_gesture && url.starts_with("https://")) return NavigationVerdict::OpenInBrowser;
  return NavigationVerdict::Refuse;
}

}  // namespace vantro

/*
 * Answers the page's calls on the panel window, the login item and the browser opener. Each
 * handler checks its arguments where it has a rule for them, calls the object it holds by
 * reference, and passes the outcome to the reply before it returns. The handlers keep no state
 * between calls.
 */
#include "bridge/facility_handlers.h"

namespace vantro {

using Json = nlohmann::ordered_json;

namespace {

// A success has no value to carry, so the page gets null; a failure keeps its error.
Result<Json> done(const Result<void>& result) {
  if (!result) return fail(result.error());
  return Json(nullptr);
}

}  // namespace

void WindowFacility::hide(const WindowHideArgs&, Bridge::Reply reply) { reply(done(window_.hide())); }

void WindowFacility::show(const WindowShowArgs&, Bridge::Reply reply) { reply(done(window_.show())); }

void WindowFacility::set_focus(const WindowSetFocusArgs&, Bridge::Reply reply) { reply(done(window_.focus())); }

void WindowFacility::set_size(const WindowSetSizeArgs& args, Bridge::Reply reply) {
  if (args.width <= 0 || args.height <= 0)
    return reply(fail("window.setSize: `width` and `height` must be positive numbers"));
  reply(done(window_.set_size(args.width, args.height)));
}

void WindowFacility::position(const WindowPositionArgs&, Bridge::Reply reply) {
  const ScreenRect frame = window_.frame();
  reply(Json{{"x", frame.x}, {"y", frame.y}});
}

void WindowFacility::size(const WindowSizeArgs&, Bridge::Reply reply) {
  const ScreenRect frame = window_.frame();
  reply(Json{{"width", frame.width}, {"height", frame.height}});
}

void WindowFacility::is_visible(const WindowIsVisibleArgs&, Bridge::Reply reply) { reply(Json(window_.visible())); }

void WindowFacility::announce(const WindowAnnounceArgs& args, Bridge::Reply reply) {
  // An empty text and one of white space alone both give npos. An accepted text is passed on
  // untrimmed.
  if (args.text.find_first_not_of(" \t\n\r") == std::string::npos)
    return reply(fail("window.announce: `text` must not be empty"));
  reply(done(window_.announce(args.text)));
}

void LoginItemFacility::enable(const LoginItemEnableArgs&, Bridge::Reply reply) {
  reply(done(login_item_.enable()));
}

void LoginItemFacility::disable(const LoginItemDisableArgs&, Bridge::Reply reply) {
  reply(done(login_item_.disable()));
}

void LoginItemFacility::is_enabled(const LoginItemIsEnabledArgs&, Bridge::Reply reply) {
  auto enabled = login_item_.is_enabled();
  // A failed query stays an error and is not reported as false. Both arms name Result<Json> so
  // that the conditional has one type.
  reply(enabled ? Result<Json>(Json(enabled.value())) : Result<Json>(fail(enabled.error())));
}

void OpenerFacility::open_url(const OpenerOpenUrlArgs& args, Bridge::Reply reply) {
  const std::string& url = args.url;
  // The length test refuses the bare prefix: with an 18-character prefix a URL needs at least 19.
  // The comparison is byte for byte, so a difference in case is refused too.
  if (url.size() <= allowed_prefix_.size() || url.compare(0, allowed_prefix_.size(), allowed_prefix_) != 0)
    return reply(fail("opener.openUrl: only " + allowed_prefix_ + " URLs may be opened"));
  reply(done(opener_.open(url)));
}

}  // namespace vantro

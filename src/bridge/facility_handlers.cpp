#include "bridge/facility_handlers.h"

#include <cmath>

namespace vantro {

using Json = nlohmann::ordered_json;

namespace {

Result<Json> done(const Result<void>& result) {
  if (!result) return fail(result.error());
  return Json(nullptr);
}

bool positive_number(const Json& args, const char* key) {
  return args.is_object() && args.contains(key) && args[key].is_number() &&
         std::isfinite(args[key].get<double>()) && args[key].get<double>() > 0;
}

}  // namespace

Bridge::FacilityHandler window_facility(PanelWindow& window) {
  return [&window](const std::string& op, const Json& args, const Bridge::Reply& reply) {
    if (op == "hide") return reply(done(window.hide()));
    if (op == "show") return reply(done(window.show()));
    if (op == "setFocus") return reply(done(window.focus()));
    if (op == "setSize") {
      if (!positive_number(args, "width") || !positive_number(args, "height"))
        return reply(fail("window.setSize: `width` and `height` must be positive numbers"));
      return reply(done(window.set_size(args["width"].get<double>(), args["height"].get<double>())));
    }
    const ScreenRect frame = window.frame();
    if (op == "position") return reply(Json{{"x", frame.x}, {"y", frame.y}});
    if (op == "size") return reply(Json{{"width", frame.width}, {"height", frame.height}});
    if (op == "isVisible") return reply(Json(window.visible()));
    reply(fail("window." + op + " is not supported here"));
  };
}

Bridge::FacilityHandler login_item_facility(LoginItem& login_item) {
  return [&login_item](const std::string& op, const Json&, const Bridge::Reply& reply) {
    if (op == "enable") return reply(done(login_item.enable()));
    if (op == "disable") return reply(done(login_item.disable()));
    if (op == "isEnabled") {
      auto enabled = login_item.is_enabled();
      return reply(enabled ? Result<Json>(Json(enabled.value())) : Result<Json>(fail(enabled.error())));
    }
    reply(fail("unknown login item operation `" + op + "`"));
  };
}

Bridge::FacilityHandler opener_facility(UrlOpener& opener, std::string allowed_prefix) {
  return [&opener, prefix = std::move(allowed_prefix)](const std::string& op, const Json& args,
                                                       const Bridge::Reply& reply) {
    if (op != "openUrl") return reply(fail("unknown opener operation `" + op + "`"));
    if (!args.is_object() || !args.contains("url") || !args["url"].is_string())
      return reply(fail("opener.openUrl: `url` must be a string"));
    const std::string url = args["url"].get<std::string>();
    if (url.size() <= prefix.size() || url.compare(0, prefix.size(), prefix) != 0)
      return reply(fail("opener.openUrl: only " + prefix + " URLs may be opened"));
    reply(done(opener.open(url)));
  };
}

}  // namespace vantro

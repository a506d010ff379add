#include "bridge/dispatch.h"

#include "bridge/bridge_args.h"
#include "tray/status_menu.h"
#include "push/push_bridge.h"
#include "vault/vault.h"

namespace vantro {

namespace {

using Json = nlohmann::ordered_json;

Result<Json> to_json(const Result<void>& result) {
  if (!result) return fail(result.error());
  return Json(nullptr);
}

Json session_json(const StoredSession& s) {
  // Key order as stored: token, baseUrl, subdomain, workspaceName, userName.
  Json out = Json::object();
  out["token"] = s.token;
  out["baseUrl"] = s.baseUrl;
  out["subdomain"] = s.subdomain;
  out["workspaceName"] = s.workspaceName;
  out["userName"] = s.userName;
  return out;
}

Result<Json> save(const Json& a, DispatchContext& ctx) {
  auto session = args::session(a, "session", "save_session");
  if (!session) return fail(session.error());
  if (!ctx.app.keyring) return fail("no keyring is available");
  return to_json(save_session(*ctx.app.keyring, session.value()));
}

Result<Json> load(const Json&, DispatchContext& ctx) {
  if (!ctx.app.keyring) return fail("no keyring is available");
  auto loaded = load_session(*ctx.app.keyring);
  if (!loaded) return fail(loaded.error());
  if (!loaded.value()) return Json(nullptr);
  return session_json(*loaded.value());
}

Result<Json> clear(const Json&, DispatchContext& ctx) {
  if (!ctx.app.keyring) return fail("no keyring is available");
  return to_json(clear_session(*ctx.app.keyring));
}

Result<Json> tray_state(const Json& a, DispatchContext& ctx) {
  auto state = args::text(a, "state", "set_tray_state");
  if (!state) return fail(state.error());
  auto tooltip = args::text(a, "tooltip", "set_tray_state");
  if (!tooltip) return fail(tooltip.error());
  auto title = args::optional_text(a, "title", "set_tray_state");
  if (!title) return fail(title.error());
  return to_json(set_tray_state(ctx.app, ctx.clock, state.value(), tooltip.value(), title.value()));
}

Result<Json> tray_clock(const Json& a, DispatchContext& ctx) {
  const char* cmd = "set_tray_clock";
  auto running = args::boolean(a, "running", cmd);
  if (!running) return fail(running.error());
  auto on_break = args::boolean(a, "onBreak", cmd);
  if (!on_break) return fail(on_break.error());
  auto anchor = args::integer(a, "anchorMs", cmd);
  if (!anchor) return fail(anchor.error());
  auto earlier = args::integer(a, "earlierMs", cmd);
  if (!earlier) return fail(earlier.error());
  auto fresh = args::integer(a, "freshUntilMs", cmd);
  if (!fresh) return fail(fresh.error());
  auto set = set_tray_clock(ctx.clock, running.value(), on_break.value(), anchor.value(), earlier.value(), fresh.value());
  if (set && ctx.app.menu) ctx.app.menu->clock_changed();
  return to_json(set);
}

Result<Json> tray_menu(const Json& a, DispatchContext& ctx) {
  const char* cmd = "set_tray_menu";
  auto state_name = args::text(a, "state", cmd);
  if (!state_name) return fail(state_name.error());
  auto state = menu_clock_state(state_name.value());
  if (!state)
    return fail("invalid argument `state` for command `set_tray_menu`: expected \"signed_out\", "
                "\"clocked_out\", \"clocked_in\" or \"on_break\"");
  auto punchable = args::boolean(a, "punchable", cmd);
  if (!punchable) return fail(punchable.error());
  if (ctx.app.menu) ctx.app.menu->set_clock_state(*state, punchable.value());
  return Json(nullptr);
}

Result<Json> notification(const Json& a, DispatchContext& ctx) {
  const char* cmd = "show_notification";
  auto tag = args::text(a, "tag", cmd);
  if (!tag) return fail(tag.error());
  auto title = args::text(a, "title", cmd);
  if (!title) return fail(title.error());
  auto actions = args::actions(a, "actions", cmd);
  if (!actions) return fail(actions.error());
  if (!ctx.app.notifier) return fail("no notification service is available");
  return to_json(ctx.app.notifier->notify(tag.value(), title.value(), actions.value()));
}

Result<Json> apns_token(const Json&, DispatchContext&) {
  auto token = push_token();
  return token ? Json(*token) : Json(nullptr);
}

}  // namespace

std::optional<Result<Json>> dispatch_command(const std::string& name, const Json& args, const std::string&,
                                             DispatchContext& context) {
  using Operation = Result<Json> (*)(const Json&, DispatchContext&);
  static const std::pair<const char*, Operation> kCommands[] = {
      {"save_session", save},         {"load_session", load},         {"clear_session", clear},
      {"set_tray_state", tray_state}, {"set_tray_clock", tray_clock}, {"get_apns_token", apns_token},
      {"set_tray_menu", tray_menu},   {"show_notification", notification},
  };
  for (const auto& [command, operation] : kCommands)
    if (name == command) return operation(args, context);
  return std::nullopt;
}

}  // namespace vantro

// The commands' operations. Their names, argument structs, decoders and the
// table that routes a command to its operation are generated from the
// registry (bridge.json); an operation gets arguments already decoded.
#include "bridge/dispatch.h"

#include "bridge/registry_commands.h"
#include "desktop/notifier.h"
#include "push/push_bridge.h"
#include "tray/desktop_commands.h"
#include "tray/status_menu.h"
#include "vault/vault.h"

namespace vantro {

namespace {

using Json = nlohmann::ordered_json;

// Success without a value becomes JSON null, so the page gets an answer either way; the failure
// text is passed on unchanged.
Result<Json> to_json(const Result<void>& result) {
  if (!result) return fail(result.error());
  return Json(nullptr);
}

Json session_json(const StoredSession& s) {
  // Key order as stored (the registry's order).
  Json out = Json::object();
  // The table pairs each key with a pointer to a StoredSession member, so the JSON has exactly the
  // table's fields, and ordered_json keeps the order in which they are added.
  for (const auto& [key, member] : stored_session_fields) out[key] = s.*member;
  return out;
}

}  // namespace

Result<Json> handle_save_session(const SaveSessionArgs& a, DispatchContext& ctx) {
  // The keyring may be absent; without this check the dereference below would be undefined.
  if (!ctx.app.keyring) return fail("no keyring is available");
  return to_json(save_session(*ctx.app.keyring, a.session));
}

// Three outcomes reach the page: a failure when the keyring is absent or the load fails, null when
// the load succeeds but holds no session, and the session object otherwise.
Result<Json> handle_load_session(const LoadSessionArgs&, DispatchContext& ctx) {
  if (!ctx.app.keyring) return fail("no keyring is available");
  auto loaded = load_session(*ctx.app.keyring);
  if (!loaded) return fail(loaded.error());
  // Tests the inner value, not the Result: the load worked and found nothing, which is no error.
  if (!loaded.value()) return Json(nullptr);
  return session_json(*loaded.value());
}

Result<Json> handle_clear_session(const ClearSessionArgs&, DispatchContext& ctx) {
  if (!ctx.app.keyring) return fail("no keyring is available");
  return to_json(clear_session(*ctx.app.keyring));
}

Result<Json> handle_set_tray_state(const SetTrayStateArgs& a, DispatchContext& ctx) {
  // The clock state goes along with the tray, the same state that handle_set_tray_clock changes.
  return to_json(set_tray_state(ctx.app.tray, ctx.clock, a.state, a.tooltip, a.title));
}

Result<Json> handle_set_tray_clock(const SetTrayClockArgs& a, DispatchContext& ctx) {
  // The clock is set first and the tray is redrawn only if that succeeded, so refused values do
  // not trigger a redraw. Without a tray the clock is still set and the call can succeed.
  auto set = set_tray_clock(ctx.clock, a.running, a.onBreak, a.anchorMs, a.earlierMs, a.freshUntilMs,
                            a.serviceNowMs);
  // The tray shows the new count now, not at the ticker's next second.
  if (set && ctx.app.tray) ctx.app.tray->show_time(counted_text(ctx.clock, monotonic_clock_ms()));
  // Reports the outcome of setting the clock; the redraw adds no failure of its own.
  return to_json(set);
}

Result<Json> handle_set_tray_menu(const SetTrayMenuArgs& a, DispatchContext& ctx) {
  // A missing tray is not an error here: the call does nothing and still answers null.
  if (ctx.app.tray) ctx.app.tray->set_menu(a.state, a.punchable);
  return Json(nullptr);
}

Result<Json> handle_answer_desktop_command(const AnswerDesktopCommandArgs& a, DispatchContext& ctx) {
  // The pointer is checked first; beyond that, answer decides whether the id and outcome are
  // accepted, and its failure goes back to the page.
  if (!ctx.app.desktop_commands) return fail("no desktop command waits for an answer");
  return to_json(ctx.app.desktop_commands->answer(a.id, {a.outcome, a.state, a.detail, a.secondsLeft}));
}

Result<Json> handle_show_notification(const ShowNotificationArgs& a, DispatchContext& ctx) {
  // Unlike the tray menu, a missing notifier is a failure, so the page learns that nothing was
  // shown.
  if (!ctx.app.notifier) return fail("no notification service is available");
  return to_json(ctx.app.notifier->notify(a.tag, a.title, a.actions));
}

Result<Json> handle_get_apns_token(const GetApnsTokenArgs&, DispatchContext&) {
  auto token = push_token();
  // Having no token yet is answered with null and not as a failure.
  return token ? Json(*token) : Json(nullptr);
}

}  // namespace vantro

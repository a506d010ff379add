/*
 * Keeps the set of event names the page listens to and hands an event to the deliver callback only
 * while its name is in that set. Calls from the page are first checked against the registry's
 * names; events emitted by the shell are not, and are dropped when nobody listens.
 */
#include "bridge/event_hub.h"

#include <algorithm>

#include "registry/names.h"

namespace vantro {

namespace {

// True means the reply has already been given, so the caller must return without answering again.
bool refuse_unknown(const std::string& event, Bridge::Reply& reply) {
  if (EventHub::known(event)) return false;
  reply(fail("unknown event `" + event + "`"));
  return true;
}

}  // namespace

bool EventHub::known(const std::string& name) {
  return std::ranges::find(event::all, name) != event::all.end();
}

void EventHub::emit(const std::string& event, const Json& payload) {
  if (listening_.contains(event)) deliver_(event, payload);
}

void EventHub::listen(const EventListenArgs& args, Bridge::Reply reply) {
  if (refuse_unknown(args.event, reply)) return;
  // A set, so listening twice is one subscription and a single unlisten ends it.
  listening_.insert(args.event);
  reply(Json(nullptr));
  // Runs last: the name is already in the set, so an event emitted from this callback is
  // delivered, and the page's call has been answered before it.
  if (on_listen_) on_listen_(args.event);
}

void EventHub::unlisten(const EventUnlistenArgs& args, Bridge::Reply reply) {
  if (refuse_unknown(args.event, reply)) return;
  // Erasing a name that was not listened to does nothing, and the call still succeeds.
  listening_.erase(args.event);
  reply(Json(nullptr));
}

void EventHub::emit(const EventEmitArgs& args, Bridge::Reply reply) {
  if (refuse_unknown(args.event, reply)) return;
  // Calls the two-argument overload, which drops the event if the page does not listen; the answer
  // is null either way.
  emit(args.event, args.payload);
  reply(Json(nullptr));
}

void EventHub::emit_to(const EventEmitToArgs& args, Bridge::Reply reply) {
  // The page has one window, so an event for one target is an event for all.
  emit({.event = args.event, .payload = args.payload}, std::move(reply));
}

}  // namespace vantro

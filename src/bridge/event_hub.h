// Events for the page: the "event" facility's subscriptions, and delivery of
// an event only while the page listens to it.
#pragma once

#include <functional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/registry_facilities.h"
#include "common/event_sink.h"

namespace vantro {

/** `deliver` hands an event to the page (the platform's script call). */
class EventHub final : public EventSink, public EventOperations {
 public:
  using Deliver = std::function<void(const std::string& event, const nlohmann::ordered_json& payload)>;

  explicit EventHub(Deliver deliver) : deliver_(std::move(deliver)) {}

  void emit(const std::string& event, const nlohmann::ordered_json& payload) override;

  // The "event" facility; each fails for a name that is not one of the registry's events.
  void listen(const EventListenArgs& args, Bridge::Reply reply) override;
  void unlisten(const EventUnlistenArgs& args, Bridge::Reply reply) override;
  /** Delivers the page's own event back to it (absent payload: null). */
  void emit(const EventEmitArgs& args, Bridge::Reply reply) override;
  /** As emit: the page's one window is every target there is. */
  void emit_to(const EventEmitToArgs& args, Bridge::Reply reply) override;

  /** Told each time the page begins to listen to an event. */
  void on_listen(std::function<void(const std::string& event)> told) { on_listen_ = std::move(told); }

  /** Forgets every subscription (the page was reloaded). */
  void reset() { listening_.clear(); }
  bool listening(const std::string& event) const { return listening_.contains(event); }

  /** The names a page may listen to: the registry's events. */
  static bool known(const std::string& name);

 private:
  Deliver deliver_;
  std::function<void(const std::string&)> on_listen_;
  std::set<std::string> listening_;
};

}  // namespace vantro

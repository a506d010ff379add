/*
 * Keeps the latest device token and one event sink for the whole process, and turns each provider
 * callback into an event or a log line. Registration fills the sink first, so a callback that
 * fires at once already has somewhere to send its event. The token sits under a mutex and the sink
 * in an atomic pointer.
 */
#include "push/push_bridge.h"

#include <atomic>
#include <iostream>
#include <mutex>

#include "base/utf8.h"
#include "registry/names.h"

namespace vantro {

namespace {

std::mutex token_lock;
std::string latest_push_token;  // empty: none yet

// Written once at the ready step, read afterwards.
std::atomic<EventSink*> events_slot{nullptr};

// An event that comes before a sink is set is dropped; a token delivered that early can still be
// had from push_token().
void emit(const char* event, const Json& payload) {
  if (EventSink* events = events_slot.load()) events->emit(event, payload);
}

}  // namespace

std::string encode_device_token(const std::uint8_t* bytes, std::size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (std::size_t i = 0; i < length; ++i) {
    // The high half goes first and keeps its zero: 0x4F gives "4f" and 0x0A gives "0a".
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

void register_for_push(EventSink& events, PushProvider& provider, std::thread::id main_thread) {
  EventSink* expected = nullptr;
  // Only a null slot is filled, so a second call keeps the first sink. The slot owns nothing: the
  // sink must outlive every later event.
  events_slot.compare_exchange_strong(expected, &events);
  if (std::this_thread::get_id() != main_thread) return;
  provider.register_for_push(PushProvider::Callbacks{
      [](const std::vector<std::uint8_t>& token) { on_device_token(token.data(), token.size()); },
      [](const std::optional<std::string>& description) { on_registration_failed(description); },
      [] { on_remote_notification(); },
      [] { on_push_lost(); },
  });
}

void on_device_token(const std::uint8_t* bytes, std::size_t length) {
  if (!bytes || length == 0) return;
  const std::string token = encode_device_token(bytes, length);
  {
    // The lock ends before the event goes out, so a listener that calls push_token() gets the new
    // token instead of blocking on this mutex.
    std::lock_guard guard(token_lock);
    latest_push_token = token;
  }
  emit(event::push_token, event::push_token_payload(token));
}

void on_registration_failed(const std::optional<std::string>& description) {
  std::string text = description ? to_valid_utf8(*description) : std::string();
  if (text.empty()) text = "unknown";
  std::cerr << "APNs registration failed: " << text << '\n' << std::flush;
}

void on_remote_notification() {
  emit(event::push_arrived, event::push_arrived_payload());
}

void on_push_lost() {
  {
    std::lock_guard guard(token_lock);
    latest_push_token.clear();
  }
  emit(event::push_lost, event::push_lost_payload());
}

std::optional<std::string> push_token() {
  std::lock_guard guard(token_lock);
  // Empty can stand for "none" because on_device_token turns away tokens of zero length.
  if (latest_push_token.empty()) return std::nullopt;
  return latest_push_token;
}

void reset_push_bridge_for_tests() {
  std::lock_guard guard(token_lock);
  latest_push_token.clear();
  events_slot.store(nullptr);
}

}  // namespace vantro

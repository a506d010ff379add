#include "push/push_bridge.h"

#include <atomic>
#include <iostream>
#include <mutex>

#include "bridge/registry_names.h"

namespace vantro {

namespace {

std::mutex token_lock;
std::string latest_apns_token;  // empty: none yet

// Written once at the ready step, read afterwards.
std::atomic<AppHandle*> app_handle_slot{nullptr};

/** The text with every invalid UTF-8 sequence replaced by U+FFFD. */
std::string valid_utf8(const std::string& text) {
  std::string out;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = len != 0 && i + len <= n;
    for (std::size_t k = 1; ok && k < len; ++k) ok = (s[i + k] & 0xC0) == 0x80;
    if (ok && len > 1) {
      // Refuse overlong forms, surrogates and code points past U+10FFFF.
      unsigned cp = c & (0xFF >> (len + 1));
      for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
      const unsigned min[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = cp >= min[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (ok) {
      out.append(text, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string encode_device_token(const std::uint8_t* bytes, std::size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (std::size_t i = 0; i < length; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

void register_for_push(AppHandle& app, PushProvider& provider, std::thread::id main_thread) {
  AppHandle* expected = nullptr;
  app_handle_slot.compare_exchange_strong(expected, &app);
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
    std::lock_guard guard(token_lock);
    latest_apns_token = token;
  }
  if (AppHandle* app = app_handle_slot.load(); app && app->events)
    app->events->emit(event::apns_token, event::apns_token_payload(token));
}

void on_registration_failed(const std::optional<std::string>& description) {
  std::string text = description ? valid_utf8(*description) : std::string();
  if (text.empty()) text = "unknown";
  std::cerr << "APNs registration failed: " << text << '\n' << std::flush;
}

void on_remote_notification() {
  if (AppHandle* app = app_handle_slot.load(); app && app->events) app->events->emit(event::apns_push, event::apns_push_payload());
}

void on_push_lost() {
  {
    std::lock_guard guard(token_lock);
    latest_apns_token.clear();
  }
  if (AppHandle* app = app_handle_slot.load(); app && app->events) app->events->emit(event::apns_lost, event::apns_lost_payload());
}

std::optional<std::string> get_apns_token() {
  std::lock_guard guard(token_lock);
  if (latest_apns_token.empty()) return std::nullopt;
  return latest_apns_token;
}

void reset_push_bridge_for_tests() {
  std::lock_guard guard(token_lock);
  latest_apns_token.clear();
  app_handle_slot.store(nullptr);
}

}  // namespace vantro

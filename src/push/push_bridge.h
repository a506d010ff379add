// The push bridge: device tokens, notifications and the loss of the channel
// from the push provider, passed on to the panel as events (event::push_token,
// event::push_arrived, event::push_lost).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "common/event_sink.h"
#include "push/push_provider.h"

namespace vantro {

/** Two lowercase hexadecimal digits per byte, in order, nothing between. */
std::string encode_device_token(const std::uint8_t* bytes, std::size_t length);

/**
 * The ready step: keeps where the page's events go (first value wins), then,
 * on the main thread only, asks the provider to register.
 */
void register_for_push(EventSink& events, PushProvider& provider, std::thread::id main_thread);

void on_device_token(const std::uint8_t* bytes, std::size_t length);
void on_registration_failed(const std::optional<std::string>& description);
void on_remote_notification();
/** Forgets the device token and tells the panel that push no longer arrives. */
void on_push_lost();

/** The device token last delivered in this process, or nullopt. */
std::optional<std::string> push_token();

/** Forgets the token and where events go (tests only). */
void reset_push_bridge_for_tests();

}  // namespace vantro

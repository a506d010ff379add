/*
 * Exercises the bridge that carries push tokens and notifications from a platform provider to the
 * panel's event sink. register_for_push gives the bridge the sink and hands the provider its
 * callbacks; the tests then fire those callbacks as the platform would. The bridge's state lives
 * outside the test objects, behind free functions such as push_token, so the fixture resets it
 * around each test.
 */
#include "push/push_bridge.h"

#include <gtest/gtest.h>

#include <vector>

namespace vantro {
namespace {

class RecordingEvents : public EventSink {
 public:
  // Keeps name and payload in order of arrival, so tests can check the sequence as well as the
  // content.
  void emit(const std::string& event, const Json& payload) override { sent.emplace_back(event, payload); }
  std::vector<std::pair<std::string, Json>> sent;
};

// Never calls back by itself: a test fires the stored callbacks when it wants a token, a loss or a
// notification.
class ScriptedProvider : public PushProvider {
 public:
  void register_for_push(Callbacks given) override {
    ++registrations;
    callbacks = std::move(given);
  }
  Callbacks callbacks;
  int registrations = 0;
};

class PushBridgeTest : public testing::Test {
 protected:
  PushBridgeTest() {
    reset_push_bridge_for_tests();
  }
  // The destructor body runs before the members are destroyed, so the bridge drops its hold on
  // events while that object still exists.
  ~PushBridgeTest() override { reset_push_bridge_for_tests(); }

  RecordingEvents events;
  ScriptedProvider provider;
};

// Leading zeros must stay: 0x0f becomes "0f", so the text is twice as long as the data. A null
// pointer is accepted together with a length of 0.
TEST(DeviceTokenText, TwoLowercaseHexDigitsPerByte) {
  const std::uint8_t four[] = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(encode_device_token(four, 4), "000fa0ff");
  std::vector<std::uint8_t> thirty_two(32, 0xAB);
  std::string expected;
  for (int i = 0; i < 32; ++i) expected += "ab";
  EXPECT_EQ(encode_device_token(thirty_two.data(), 32), expected);
  EXPECT_EQ(encode_device_token(nullptr, 0), "");
}

// The newer token replaces the stored one, yet both produce an event; a token is not held back
// because one was sent before.
TEST_F(PushBridgeTest, TokensAreKeptAndSentToThePanelEachTime) {
  EXPECT_FALSE(push_token().has_value());
  register_for_push(events, provider, std::this_thread::get_id());
  ASSERT_EQ(provider.registrations, 1);
  provider.callbacks.on_token({0x01, 0x02});
  provider.callbacks.on_token({0xfe, 0xff});
  EXPECT_EQ(push_token(), "feff");
  ASSERT_EQ(events.sent.size(), 2u);
  EXPECT_EQ(events.sent[0], std::make_pair(std::string("apns://token"), Json{{"token", "0102"}}));
  EXPECT_EQ(events.sent[1], std::make_pair(std::string("apns://token"), Json{{"token", "feff"}}));
}

TEST_F(PushBridgeTest, AnEmptyTokenChangesNothing) {
  register_for_push(events, provider, std::this_thread::get_id());
  provider.callbacks.on_token({});
  EXPECT_FALSE(push_token().has_value());
  EXPECT_TRUE(events.sent.empty());
}

TEST_F(PushBridgeTest, ANotificationBecomesOnePushEventWithAnEmptyObject) {
  on_remote_notification();  // before the ready step: nothing to send to
  EXPECT_TRUE(events.sent.empty());
  register_for_push(events, provider, std::this_thread::get_id());
  provider.callbacks.on_notification();
  ASSERT_EQ(events.sent.size(), 1u);
  EXPECT_EQ(events.sent[0].first, "apns://push");
  EXPECT_EQ(events.sent[0].second, Json::object());
}

// A default-constructed thread id belongs to no running thread, so it cannot match the caller. The
// sink is stored before that check takes effect, which is why the notification still comes
// through.
TEST_F(PushBridgeTest, OffTheMainThreadTheHandleIsKeptButNothingIsRegistered) {
  register_for_push(events, provider, std::thread::id());
  EXPECT_EQ(provider.registrations, 0);
  on_remote_notification();
  EXPECT_EQ(events.sent.size(), 1u);
}

TEST_F(PushBridgeTest, ALostChannelForgetsTheTokenAndTellsThePanelUntilTheNextToken) {
  register_for_push(events, provider, std::this_thread::get_id());
  provider.callbacks.on_token({0x01});
  provider.callbacks.on_lost();
  EXPECT_FALSE(push_token().has_value());
  provider.callbacks.on_token({0x02});
  EXPECT_EQ(push_token(), "02");
  ASSERT_EQ(events.sent.size(), 3u);
  EXPECT_EQ(events.sent[1], std::make_pair(std::string("apns://lost"), Json::object()));
  EXPECT_EQ(events.sent[2].first, "apns://token");
}

// Without a sink the token can still be read through push_token, so an early arrival is not lost.
TEST_F(PushBridgeTest, TokenBeforeTheReadyStepIsStoredWithoutAnEvent) {
  const std::uint8_t token[] = {0xaa};
  on_device_token(token, 1);
  EXPECT_EQ(push_token(), "aa");
  EXPECT_TRUE(events.sent.empty());
}

// A missing and an empty description both read "unknown". Invalid UTF-8 is replaced byte by byte
// with U+FFFD: the two bytes C0 AF give two replacement characters, while the valid C3 A9 passes
// unchanged.
TEST(RegistrationFailure, WritesOneLineWithTheDescriptionOrUnknown) {
  struct Case {
    std::optional<std::string> description;
    std::string line;
  };
  const Case cases[] = {
      {std::string("remote notifications are not available on this system"),
       "APNs registration failed: remote notifications are not available on this system\n"},
      {std::nullopt, "APNs registration failed: unknown\n"},
      {std::string(), "APNs registration failed: unknown\n"},
      {std::string("bad \xff byte"), "APNs registration failed: bad \xEF\xBF\xBD byte\n"},
      {std::string("caf\xC3\xA9"), "APNs registration failed: caf\xC3\xA9\n"},
      {std::string("overlong \xC0\xAF"), "APNs registration failed: overlong \xEF\xBF\xBD\xEF\xBF\xBD\n"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    on_registration_failed(c.description);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
  }
}

}  // namespace
}  // namespace vantro

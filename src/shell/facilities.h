// Small platform interfaces the shell's core talks to. Each has a Linux
// implementation under src/platform/linux and a fake in the tests; another
// platform's would be a folder beside the Linux one. Each member says which
// platforms use it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace vantro {

using Json = nlohmann::ordered_json;

/** Delivers a named event with a JSON payload to every listener in the page. */
class EventSink {
 public:
  virtual ~EventSink() = default;
  /** Everywhere. */
  virtual void emit(const std::string& event, const Json& payload) = 0;
};

/** Hands work from any thread to the UI thread (the one queue-and-wake mechanism). */
class UiQueue {
 public:
  virtual ~UiQueue() = default;
  /** Everywhere. */
  virtual void post(std::function<void()> work) = 0;
};

/** The UI queue the application owns, which its teardown closes. */
class ClosableUiQueue : public UiQueue {
 public:
  /** Everywhere: drops waiting and later work; call on the UI thread. */
  virtual void close() = 0;
};

/** The per-user login item (start at login): queried, enabled and disabled. */
class LoginItem {
 public:
  virtual ~LoginItem() = default;
  /** Everywhere. */
  virtual Result<bool> is_enabled() = 0;
  /** Everywhere. */
  virtual Result<void> enable() = 0;
  /** Everywhere. */
  virtual Result<void> disable() = 0;
};

/** Opens a URL in the user's default browser. */
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  /** Everywhere. */
  virtual Result<void> open(const std::string& url) = 0;
};

/** A button on a desktop notification: the command it runs and its label. */
struct NotificationAction {
  std::string id;
  std::string label;

  friend bool operator==(const NotificationAction&, const NotificationAction&) = default;
};

/**
 * Desktop notifications. A notification with the same `tag` as an earlier
 * one replaces it; an action the user picks comes back through the handler
 * the platform layer was given, by its id.
 */
class Notifier {
 public:
  virtual ~Notifier() = default;
  /** Everywhere. */
  virtual Result<void> notify(const std::string& tag, const std::string& title,
                              const std::vector<NotificationAction>& actions) = 0;
};

}  // namespace vantro

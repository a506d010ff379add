// The running time the tray shows, as a value. The ticker writes it as text
// ("1:23:45", a break's behind the coffee cup: "☕ 0:07:30") and posts the
// text to the UI thread; the tray model reads that text here, once, and
// everything the tray shows is made from the value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantro {

/** In front of a break's time: the coffee cup U+2615 and one space. */
inline constexpr std::string_view kCoffeeCupPrefix = "\u2615 ";

struct RunningTime {
  /** Any number of hours. */
  std::int64_t hours = 0;
  int minutes = 0;
  int seconds = 0;
  bool on_break = false;

  /** The time `elapsedMs` after its start (0 or less: none yet). */
  static RunningTime after(std::int64_t elapsedMs, bool on_break);
  /** Reads the ticker's text; none for any other text. */
  static std::optional<RunningTime> read(std::string_view text);

  /** As the item shows it: "1:23:45", "☕ 0:07:30". */
  std::string text() const;
  /** Without the cup: "1:23:45". */
  std::string clock() const;
  /** Hours and minutes, without the cup: "1:23". */
  std::string hours_minutes() const;
  /** Hours and minutes with the cup on a break, as the panel's titles read: "☕ 0:07". */
  std::string short_text() const;

  friend bool operator==(const RunningTime&, const RunningTime&) = default;
};

}  // namespace vantro

/*
 * Turns elapsed milliseconds or the ticker's text into a running time, and a running time back
 * into text. Reading accepts just the form that text() writes, so a value made by after() survives
 * the trip through text() and read() unchanged. The writers build on clock() and hours_minutes(),
 * which leave out the cup; text() and short_text() put it in front on a break.
 */
#include "tray/running_time.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace vantro {

namespace {

constexpr std::int64_t kMsPerSecond = 1000;
constexpr std::int64_t kMsPerHour = 3600000;

bool all_digits(std::string_view part) {
  return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

RunningTime RunningTime::after(std::int64_t elapsedMs, bool on_break) {
  // Negative input would give negative fields, which read() could not take back from the text.
  if (elapsedMs < 0) elapsedMs = 0;
  const std::int64_t seconds = elapsedMs / kMsPerSecond;
  // 5025000 ms is 5025 s: 1 hour, then 1425 / 60 = 23 minutes, and 5025 % 60 = 45 seconds.
  return {elapsedMs / kMsPerHour, static_cast<int>((seconds % 3600) / 60), static_cast<int>(seconds % 60),
          on_break};
}

std::optional<RunningTime> RunningTime::read(std::string_view text) {
  RunningTime time;
  if (text.starts_with(kCoffeeCupPrefix)) {
    time.on_break = true;
    text.remove_prefix(kCoffeeCupPrefix.size());
  }
  // H:MM:SS, the hours any number of digits.
  const std::size_t first = text.find(':');
  // ":MM:SS" is six characters, so the length test must come before the fixed positions are read.
  if (first == std::string_view::npos || text.size() != first + 6 || text[first + 3] != ':') return std::nullopt;
  const std::string_view hours = text.substr(0, first);
  const std::string_view minutes = text.substr(first + 1, 2);
  const std::string_view seconds = text.substr(first + 4, 2);
  if (!all_digits(hours) || !all_digits(minutes) || !all_digits(seconds) || minutes[0] > '5' || seconds[0] > '5')
    return std::nullopt;
  // Fails when the hours overflow 64 bits.
  if (std::from_chars(hours.data(), hours.data() + hours.size(), time.hours).ec != std::errc()) return std::nullopt;
  time.minutes = (minutes[0] - '0') * 10 + (minutes[1] - '0');
  time.seconds = (seconds[0] - '0') * 10 + (seconds[1] - '0');
  return time;
}

std::string RunningTime::clock() const {
  char text[40];
  std::snprintf(text, sizeof text, "%lld:%02d:%02d", static_cast<long long>(hours), minutes, seconds);
  return text;
}

std::string RunningTime::text() const { return on_break ? std::string(kCoffeeCupPrefix) + clock() : clock(); }

std::string RunningTime::hours_minutes() const {
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02d", static_cast<long long>(hours), minutes);
  return text;
}

std::string RunningTime::short_text() const {
  return on_break ? std::string(kCoffeeCupPrefix) + hours_minutes() : hours_minutes();
}

}  // namespace vantro

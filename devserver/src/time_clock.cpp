/*
 * Turns stored entries and breaks into the JSON time-clock record and formats its timestamps.
 * Times are UTC milliseconds since 1970, and floor division finds days and weeks.
 * time_clock_record picks out the open entry, then fills seven day totals in one pass through
 * worked_ms, which subtracts break_ms. Nothing is kept between calls: the present moment comes in
 * as now_ms.
 */
#include "time_clock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace devserver {
namespace {

using json = nlohmann::json;
constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;

// C++ division rounds towards zero, which would put times before 1970 in the wrong day: -1 ms over
// a day gives 0, here -1. The divisor must be positive.
std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
  std::int64_t quotient = value / divisor;
  return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

const BreakRow* running_break(const EntryRow& entry) {
  for (const auto& brk : entry.breaks) {
    if (!brk.ended_ms) return &brk;
  }
  return nullptr;
}

}  // namespace

std::int64_t start_of_day_ms(std::int64_t ms) { return floor_div(ms, kDayMs) * kDayMs; }

std::int64_t start_of_week_ms(std::int64_t ms) {
  // Day 20096 (2025-01-08) gives 20099 % 7 = 2, a Wednesday, so its week starts on day 20094. The
  // extra + 7 and % 7 keep the index within 0 to 6 when the day is negative.
  std::int64_t day = floor_div(ms, kDayMs);
  // 1970-01-01 was a Thursday: day 0 has weekday index 3 counting from Monday.
  std::int64_t weekday = ((day + 3) % 7 + 7) % 7;
  return (day - weekday) * kDayMs;
}

std::string iso_timestamp(std::int64_t ms) {
  using namespace std::chrono;
  sys_seconds seconds{duration_cast<std::chrono::seconds>(milliseconds(ms))};
  auto day = floor<days>(seconds);
  year_month_day date{day};
  hh_mm_ss time{seconds - day};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ldZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                static_cast<long>(time.seconds().count()));
  return text;
}

std::string http_date(std::int64_t ms) {
  using namespace std::chrono;
  // Fixed English names, since an HTTP date must not follow the locale. Weekdays count from Sunday
  // as 0, months from 1, hence the - 1 below.
  static constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  sys_seconds seconds{duration_cast<std::chrono::seconds>(milliseconds(ms))};
  auto day = floor<days>(seconds);
  year_month_day date{day};
  hh_mm_ss time{seconds - day};
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02u %s %04d %02ld:%02ld:%02ld GMT",
                kWeekdays[weekday{day}.c_encoding()], static_cast<unsigned>(date.day()),
                kMonths[static_cast<unsigned>(date.month()) - 1], static_cast<int>(date.year()),
                static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                static_cast<long>(time.seconds().count()));
  return text;
}

std::string iso_date(std::int64_t ms) { return iso_timestamp(ms).substr(0, 10); }

std::int64_t break_ms(const EntryRow& entry, std::int64_t now_ms) {
  std::int64_t end_of_entry = entry.clock_out_ms.value_or(now_ms);
  std::int64_t total = 0;
  for (const auto& brk : entry.breaks) {
    // A break without an end runs to the clock-out, or to now while the entry is open. One
    // starting after that point counts 0 instead of lowering the total.
    total += std::max<std::int64_t>(0, brk.ended_ms.value_or(end_of_entry) - brk.started_ms);
  }
  return total;
}

std::int64_t worked_ms(const EntryRow& entry, std::int64_t now_ms) {
  std::int64_t end = entry.clock_out_ms.value_or(now_ms);
  return std::max<std::int64_t>(0, end - entry.clock_in_ms - break_ms(entry, now_ms));
}

json time_clock_record(const ClockInputs& inputs) {
  const std::int64_t now = inputs.now_ms;
  const EntryRow* open = nullptr;
  for (const auto& entry : inputs.entries) {
    // With entries oldest first, the latest open one wins if there are several.
    if (!entry.clock_out_ms) open = &entry;
  }

  json record = json::object();
  const BreakRow* brk = open ? running_break(*open) : nullptr;
  record["state"] = open == nullptr ? "clocked_out" : (brk ? "on_break" : "clocked_in");

  // Adding half a minute rounds to the nearest minute: 89,999 ms gives 1 and 90,000 ms gives 2.
  if (open != nullptr) {
    // Whole minutes, the running break included.
    std::int64_t break_minutes = (break_ms(*open, now) + 30000) / 60000;
    record["open_entry"] = {
        {"id", open->id},
        {"clock_in_at", iso_timestamp(open->clock_in_ms)},
        {"break_started_at", brk ? json(iso_timestamp(brk->started_ms)) : json(nullptr)},
        {"break_minutes_so_far", break_minutes},
        {"location_name", open->location_name.empty() ? json(nullptr) : json(open->location_name)},
    };
  } else {
    record["open_entry"] = nullptr;
  }

  record["todays_shift"] = {
      {"location_name", inputs.shift_location.empty() ? json(nullptr) : json(inputs.shift_location)}};

  const std::int64_t today = start_of_day_ms(now);
  const std::int64_t week_start = start_of_week_ms(now);
  std::int64_t today_earlier_ms = 0;
  std::vector<std::int64_t> day_worked_ms(7, 0);
  std::vector<int> day_entries(7, 0);
  for (const auto& entry : inputs.entries) {
    // An entry counts wholly towards the day it was clocked in, even when it runs past midnight.
    // An open entry from last week gets a negative index and stays out of the totals.
    std::int64_t day_index = (start_of_day_ms(entry.clock_in_ms) - week_start) / kDayMs;
    if (day_index >= 0 && day_index < 7) {
      day_worked_ms[static_cast<std::size_t>(day_index)] += worked_ms(entry, now);
      day_entries[static_cast<std::size_t>(day_index)] += 1;
    }
    // The open entry is left out here but not from the day totals: two closed hours plus one
    // running give 7200 seconds today and 180 minutes for the day.
    if (&entry != open && start_of_day_ms(entry.clock_in_ms) == today)
      today_earlier_ms += worked_ms(entry, now);
  }
  json days = json::array();
  std::int64_t week_ms = 0;
  for (std::size_t i = 0; i < 7; ++i) {
    // Milliseconds are summed before dividing, so two days of 90,000 ms show 1 minute each but 3
    // for the week.
    week_ms += day_worked_ms[i];
    days.push_back({{"date", iso_date(week_start + static_cast<std::int64_t>(i) * kDayMs)},
                    {"worked_minutes", day_worked_ms[i] / 60000},
                    {"entries_count", day_entries[i]}});
  }
  record["week_summary"] = {
      {"starts_on", iso_date(week_start)}, {"worked_minutes", week_ms / 60000}, {"days", days}};
  record["today_worked_seconds"] = today_earlier_ms / 1000;
  record["preferences"] = {{"timer_basis", inputs.timer_basis}};
  record["server_time"] = iso_timestamp(now);
  return record;
}

}  // namespace devserver

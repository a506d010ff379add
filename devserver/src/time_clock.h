// The time-clock record: the answer to a time-clock read and to every punch,
// computed from stored entries and breaks.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace devserver {

struct BreakRow {
  std::int64_t started_ms = 0;
  std::optional<std::int64_t> ended_ms;
};

struct EntryRow {
  std::int64_t id = 0;
  std::int64_t clock_in_ms = 0;
  std::optional<std::int64_t> clock_out_ms;
  std::string location_name;
  std::vector<BreakRow> breaks;
};

struct ClockInputs {
  std::vector<EntryRow> entries;  // this week's entries and the open one, oldest first
  std::string timer_basis;        // "entry" or "today"
  std::string shift_location;     // today's shift location, "" for none
  std::int64_t now_ms = 0;
};

// Calendar days and weeks are UTC; a week starts on Monday.
std::int64_t start_of_day_ms(std::int64_t ms);
std::int64_t start_of_week_ms(std::int64_t ms);
std::string iso_timestamp(std::int64_t ms);  // 2025-01-06T09:00:00Z
std::string http_date(std::int64_t ms);      // Mon, 06 Jan 2025 09:00:00 GMT
std::string iso_date(std::int64_t ms);       // 2025-01-06

std::int64_t break_ms(const EntryRow& entry, std::int64_t now_ms);
std::int64_t worked_ms(const EntryRow& entry, std::int64_t now_ms);

nlohmann::json time_clock_record(const ClockInputs& inputs);

}  // namespace devserver

#pragma once
// What one run of the daily change-over knows as it goes.
#include <cstdint>

#include "user_record.h"

namespace varnholt {

inline constexpr std::int16_t kDefaultDailyTurns = 10;

struct DailyState {
  // The turns every player gets today, from the settings file.
  std::int16_t daily_turns = kDefaultDailyTurns;
  // The first record that does not hold today's turns yet. When a run stops
  // early, every record before this one has been written back with them.
  RecordIndex next_record = 0;
};

}  // namespace varnholt

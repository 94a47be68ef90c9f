#pragma once
// What one run of the daily change-over knows as it goes.
#include <cstdint>

namespace varnholt {

inline constexpr std::int16_t kDefaultDailyTurns = 10;

struct DailyState {
  // The turns every player gets today, from the settings file.
  std::int16_t daily_turns = kDefaultDailyTurns;
};

}  // namespace varnholt

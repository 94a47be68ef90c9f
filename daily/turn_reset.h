#pragma once
// The daily turn reset: every player's TurnsLeft becomes the day's allowance,
// whatever it held, with the player named on the console as it goes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console.h"
#include "daily_state.h"
#include "player_file.h"

namespace varnholt {

// varnholt.sts holds 128-byte settings records; DailyTurns opens record 0.
inline constexpr std::size_t kSettingsRecordSize = 128;
inline constexpr std::size_t kDailyTurnsOffset = 0;

// Records read, changed and written back under one lock. Large enough that a
// pass costs little more than copying the file, small enough that the game or
// the editor never waits long for a record.
inline constexpr std::size_t kRecordsPerBatch = 1024;

// The player's line: a fresh row (line feed first, then carriage return),
// "User: " and the name, drawn as glyphs whatever bytes it holds. A stop
// signal takes effect once the name is shown, before the record is given
// its turns.
void show_player(Console& console, const UserRecordView& record);

// DailyTurns from the settings file of `game`, read-only; the default when
// the file cannot be opened. A file that ends inside record 0 is code 100.
std::int16_t read_daily_turns(const GameDirectory& game);

// Gives every record of `players`, from state.next_record to the end of the
// file, state.daily_turns turns. Each batch of records is locked, read afresh,
// changed and written back whole, so that a change the game or the editor
// made under the same lock is kept. When a failure or a stop signal ends the
// pass, the records before state.next_record hold the new turns and the rest
// their old ones; a partial record at the end is code 100 after the whole
// records before it are done.
void reset_turns(PlayerFile& players, Console& console, DailyState& state,
                 std::size_t records_per_batch = kRecordsPerBatch);

}  // namespace varnholt

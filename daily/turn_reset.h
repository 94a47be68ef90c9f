#pragma once
// The daily turn reset: every player's TurnsLeft becomes the day's allowance,
// whatever it held, with the player named on the console as it goes.
#include <cstddef>
#include <cstdint>

#include "console.h"
#include "daily_state.h"
#include "player_file.h"

namespace varnholt {

// varnholt.sts holds 128-byte settings records; DailyTurns opens record 0.
inline constexpr std::size_t kSettingsRecordSize = 128;
inline constexpr std::size_t kDailyTurnsOffset = 0;

// The player's line: a fresh row (line feed first, then carriage return),
// "User: " and the name, drawn as glyphs whatever bytes it holds. Whether a
// stop signal is waiting: it takes effect once the name is shown, before the
// record is given its turns.
[[nodiscard]] bool show_player(Console& console, const UserRecordView& record);

// DailyTurns from the settings file of `game`, read-only; the default when
// the file cannot be opened. A file that ends inside record 0 is code 100.
std::int16_t read_daily_turns(const GameDirectory& game);

// Claims the whole player file for this daily run, for as long as it stays
// open, without waiting: false when another run holds it. The game's record
// locks neither see nor wait for this claim.
bool claim_for_daily(const PlayerFile& players);

// The end of a pass over `players`, which held `started_with` whole records
// when it began: code 100 at a partial record, and at the first record missing
// when the game cut the file short meanwhile, wherever the cut fell.
void fail_if_cut_short(const PlayerFile& players, const PassEnd& end, RecordIndex started_with);

// Gives every record of `players` state.daily_turns turns. Each batch of
// records is locked, read afresh, changed and written back whole, so that a
// change the game or the editor made under the same lock is kept. When a
// failure or a stop signal ends the pass, the records before the one it
// stopped at hold the new turns and the rest their old ones; a stop is acted
// on once the records named before it are written. A partial record at the
// end is code 100 after the whole records before it are done, and so is a
// file that ends before the records it held when the pass began.
void reset_turns(PlayerFile& players, Console& console, const DailyState& state);

}  // namespace varnholt

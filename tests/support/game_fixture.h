#pragma once
// What the daily tests lay out in a game directory, built byte by byte: players whose
// every byte is set (reserved ranges and the characters behind a name's
// length too), so that a pass that touches more than TurnsLeft shows.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "user_record.h"

namespace varnholt::testing {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kTurnsLeftOffset = 80;

// Player `seed`: every byte from the seed, then the name and the old turns.
UserRecord make_player(std::string_view name, std::int16_t turns, unsigned seed);
// Players named "Player 0", "Player 1", ... with old turns 1000 + n.
std::vector<UserRecord> numbered_players(std::size_t count);
Bytes player_file_bytes(const std::vector<UserRecord>& players);
// `file` with TurnsLeft of records [first, first + count) set to `turns`.
Bytes with_turns(Bytes file, std::size_t first, std::size_t count, std::int16_t turns);
// A 128-byte settings record whose first field is `daily_turns`; the rest is
// the game's and set to a pattern that must not matter.
Bytes settings_bytes(std::int16_t daily_turns);
Bytes text_bytes(std::string_view text);

// What the useredit tests lay out: a player with every byte set from `seed`
// (the reserved ranges and the bytes behind the names too), then its names,
// and number field f holding 100 * seed + f.
UserRecord player(std::string_view user, std::string_view alt, unsigned seed);
// The player file holding `records`, as the bytes a test writes or compares.
std::string file_of(const std::vector<UserRecord>& records);
// Record `index` of such a file.
UserRecord record_at(const std::string& file, std::size_t index);
// A name field written byte by byte at `offset`: the length byte as given,
// whatever it says, then up to 30 characters of `bytes`.
void put_name(UserRecord& record, std::size_t offset, std::uint8_t length, std::string_view bytes);

// Takes write permission from the file `name` of the game's directory `dir`
// (0444). Root may write to it all the same, so a test run as root hands the
// directory and its files to another account (65534) first: the tools,
// started as root, then work as that account, which may only read the file.
void make_read_only_for_the_tools(const std::filesystem::path& dir, const std::string& name);

}  // namespace varnholt::testing

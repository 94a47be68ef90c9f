#pragma once
// Game directories for the daily tests, built byte by byte: players whose
// every byte is set (reserved ranges and the characters behind a name's
// length too), so that a pass that touches more than TurnsLeft shows.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <set>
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

// A fresh game directory under the temp directory, removed with everything
// in it when this goes.
class GameDir {
 public:
  GameDir();
  ~GameDir();
  GameDir(const GameDir&) = delete;
  GameDir& operator=(const GameDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path file(std::string_view name) const { return path_ / name; }
  void write(std::string_view name, const Bytes& bytes, mode_t mode = 0644) const;
  Bytes read(std::string_view name) const;
  bool exists(std::string_view name) const;
  mode_t mode(std::string_view name) const;  // permission bits
  std::set<std::string> names() const;       // every entry in the directory

 private:
  std::filesystem::path path_;
};

}  // namespace varnholt::testing

#include "dry_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "failure.h"
#include "news_rotation.h"
#include "player_file.h"
#include "signals.h"
#include "turn_reset.h"

namespace varnholt {

namespace {

// The player file, opened only for reading. One the real run could not open
// for reading and writing gives the same open failure.
PlayerFile open_players_for_reading(const GameDirectory& game) {
  PlayerFile players = PlayerFile::open(game, Access::ReadOnly);
  if (::faccessat(game.fd(), players.name().c_str(), W_OK, AT_EACCESS) != 0) throw PlayerFileUnopenable{};
  return players;
}

// Names every player as the pass would, a batch at a time, taking no lock:
// a record the game is writing just then can only show a name half-changed.
// How many players there are.
std::int64_t show_players(Console& console, const PlayerFile& players) {
  console.flush();
  const RecordIndex started_with = players.record_count();
  const PassEnd end = players.for_each_batch(0, BatchLock::None, [&](RecordBatch& batch) {
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (show_player(console, batch.record(i))) act_on_stop_signals();
    }
    console.flush();
    return Pass::Continue;
  });
  fail_if_cut_short(players, end, started_with);
  return end.next;
}

}  // namespace

void dry_run(Console& console, const GameDirectory& game) {
  const std::int16_t turns = read_daily_turns(game);
  const PlayerFile players = open_players_for_reading(game);
  const std::int64_t count = show_players(console, players);
  show_news_rotation(console, game);
  console.write("Would give " + std::to_string(count) + (count == 1 ? " player " : " players ") +
                std::to_string(turns) + " turns. Nothing was changed (a dry run).\r\n");
}

}  // namespace varnholt

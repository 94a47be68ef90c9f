#include "dry_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "data_files.h"
#include "failure.h"
#include "file.h"
#include "news_rotation.h"
#include "safe_open.h"
#include "signals.h"
#include "turn_reset.h"

namespace varnholt {

namespace {

// The player file, opened only for reading. One the real run could not open
// for reading and writing gives the same open failure.
File open_players_for_reading(const GameDirectory& game, std::string& name) {
  name = game.find(kPlayerFileName);
  OpenFailure failure;
  File players = open_regular_at(game.fd(), name, O_RDONLY, failure);
  if (!players.is_open() || ::faccessat(game.fd(), name.c_str(), W_OK, AT_EACCESS) != 0) throw PlayerFileUnopenable{};
  return players;
}

// Names every player as the pass would, a batch at a time, taking no lock:
// a record the game is writing just then can only show a name half-changed.
std::int64_t show_players(Console& console, const File& players, const std::string& name) {
  std::vector<std::uint8_t> batch(kRecordsPerBatch * kRecordSize);
  std::int64_t next = 0;
  for (;;) {
    console.flush();
    std::size_t got = 0;
    if (const int err = players.read_at(batch, next * static_cast<std::int64_t>(kRecordSize), got))
      fail_errno(err, IoKind::Read, record_location("read", next, name));
    const std::size_t whole = got / kRecordSize;
    for (std::size_t i = 0; i < whole; ++i) {
      show_player(console, UserRecordView(std::span(batch).subspan(i * kRecordSize).first<kRecordSize>()));
    }
    next += static_cast<std::int64_t>(whole);
    if (got % kRecordSize != 0) fail(code::kReadPastEnd, record_location("read", next, name));
    if (got < batch.size()) return next;
  }
}

}  // namespace

void dry_run(Console& console, const GameDirectory& game) {
  const std::int16_t turns = read_daily_turns(game);
  std::string name;
  const File players = open_players_for_reading(game, name);
  const std::int64_t count = show_players(console, players, name);
  show_news_rotation(console, game);
  console.write("Would give " + std::to_string(count) + (count == 1 ? " player " : " players ") +
                std::to_string(turns) + " turns. Nothing was changed (a dry run).\r\n");
}

}  // namespace varnholt

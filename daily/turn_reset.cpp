#include "turn_reset.h"

#include <fcntl.h>

#include <array>
#include <cerrno>
#include <string>

#include "data_files.h"
#include "failure.h"
#include "file.h"
#include "le_bytes.h"
#include "safe_open.h"
#include "signals.h"

namespace varnholt {

namespace {

// The written records go to disk a megabyte at a time while the pass goes
// on: each request to the disk costs, and fewer larger ones cost less.
constexpr RecordIndex kRecordsSentTogether = 8 * static_cast<RecordIndex>(kRecordsPerBatch);

// Gives the records of `batch` their turns, each player named first, up to
// the one named when a stop came; how many got them.
std::size_t give_turns(Console& console, RecordBatch& batch, std::int16_t turns) {
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (show_player(console, batch.record(i))) return i;
    batch.record(i).set(Field("TurnsLeft"), turns);
  }
  return batch.size();
}

}  // namespace

bool show_player(Console& console, const UserRecordView& record) {
  console.write_row("User: ", record.user().text());
  return stop_pending();
}

std::int16_t read_daily_turns(const GameDirectory& game) {
  const std::string name = game.find(kSettingsFileName);
  // Anything but a regular file (a directory, a FIFO, a device) counts as no
  // settings file, as it would have on the game's own file system.
  OpenFailure failure;
  File settings = game.open_data_file(name, O_RDONLY, failure);
  if (!settings.is_open()) return kDefaultDailyTurns;
  std::array<std::uint8_t, kSettingsRecordSize> record{};
  std::size_t got = 0;
  if (const int read_err = settings.read_at(record, 0, got))
    fail_errno(read_err, IoKind::Read, record_location("read", 0, name));
  if (got < record.size()) fail(code::kReadPastEnd, record_location("read", 0, name));
  if (const int close_err = settings.close()) fail_errno(close_err, IoKind::Other, "close of " + name);
  return load_le16(record, kDailyTurnsOffset);
}

bool claim_for_daily(const PlayerFile& players) {
  const int err = players.file().try_hold_whole();
  if (err == EWOULDBLOCK) return false;
  if (err != 0) fail_errno(err, IoKind::Other, "lock of " + players.name());
  return true;
}

void fail_if_cut_short(const PlayerFile& players, const PassEnd& end, RecordIndex started_with) {
  players.fail_if_partial(end);
  if (!end.stopped && end.next < started_with)
    fail(code::kReadPastEnd, players.where("read", end.next) + " (the file now ends before it)");
}

void reset_turns(PlayerFile& players, Console& console, const DailyState& state) {
  const RecordIndex started_with = players.record_count();
  // The names go out as the pass goes, a stop is acted on below.
  const Console::StopsLeftToCaller stops(console);
  // The operator sees how far the pass got, also while it waits for a lock.
  console.flush();
  // The records written since the disk was last asked to take them.
  RecordIndex unsent = 0;
  const PassEnd end = players.for_each_batch(0, BatchLock::Write, [&](RecordBatch& batch) {
    // The players named before a stop still have their turns written, so
    // that the file matches what the console showed.
    const std::size_t given = give_turns(console, batch, state.daily_turns);
    players.write_block(batch.first(), batch.bytes(given), batch.as_read(given));
    const RecordIndex written = batch.first() + static_cast<RecordIndex>(given);
    if (written - unsent >= kRecordsSentTogether) {
      players.start_sync(unsent, static_cast<std::size_t>(written - unsent));
      unsent = written;
    }
    console.flush();
    return given == batch.size() ? Pass::Continue : Pass::Stop;
  });
  if (end.stopped) act_on_stop_signals();
  fail_if_cut_short(players, end, started_with);
}

}  // namespace varnholt

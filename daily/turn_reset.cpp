#include "turn_reset.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "data_files.h"
#include "failure.h"
#include "file.h"
#include "le_bytes.h"
#include "safe_open.h"
#include "signals.h"

namespace varnholt {

namespace {

// Records as read from the player file, given their turns in place.
class Batch {
 public:
  explicit Batch(std::size_t records) : bytes_(records * kRecordSize), old_turns_(records) {}

  // Reads the records from `first` afresh; how many whole ones came, and
  // whether a partial one follows them.
  std::size_t read(const PlayerFile& players, RecordIndex first, bool& partial) {
    const std::size_t got = players.read_block(first, bytes_);
    partial = got % kRecordSize != 0;
    return got / kRecordSize;
  }
  UserRecordView record(std::size_t i) {
    return UserRecordView(std::span(bytes_).subspan(i * kRecordSize).first<kRecordSize>());
  }
  void give_turns(std::size_t i, std::int16_t turns) {
    old_turns_[i] = static_cast<std::int16_t>(record(i).get(Field("TurnsLeft")));
    record(i).set(Field("TurnsLeft"), turns);
  }
  // Writes the first `count` records back from record `first`. Only TurnsLeft
  // changed, so the record as read is rebuilt from the one given its turns.
  void write(PlayerFile& players, RecordIndex first, std::size_t count) {
    players.write_block(first, std::span(bytes_).first(count * kRecordSize), [&](RecordIndex index) {
      const auto i = static_cast<std::size_t>(index - first);
      UserRecord old;
      std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(i * kRecordSize), kRecordSize, old.bytes().begin());
      old.set(Field("TurnsLeft"), old_turns_[i]);
      return old;
    });
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::vector<std::int16_t> old_turns_;
};

// Gives the first `whole` records of the batch their turns, each player named
// first, and writes back those that got them. A stop signal ends the batch
// at the player being named; the players named before still have their
// turns written, so that the file matches what the console showed.
void reset_batch(PlayerFile& players, Console& console, DailyState& state, Batch& batch, std::size_t whole) {
  std::size_t done = 0;
  std::exception_ptr stop;
  try {
    for (; done < whole; ++done) {
      show_player(console, batch.record(done));
      batch.give_turns(done, state.daily_turns);
    }
  } catch (const Interrupted&) {
    stop = std::current_exception();
  } catch (const Terminated&) {
    stop = std::current_exception();
  }
  batch.write(players, state.next_record, done);
  state.next_record += static_cast<RecordIndex>(done);
  if (stop) std::rethrow_exception(stop);
}

}  // namespace

void show_player(Console& console, const UserRecordView& record) {
  console.write("\n\rUser: ");
  console.write_glyphs(record.user().text());
  act_on_stop_signals();
}

std::int16_t read_daily_turns(const GameDirectory& game) {
  const std::string name = game.find(kSettingsFileName);
  // Anything but a regular file (a directory, a FIFO, a device) counts as no
  // settings file, as it would have on the game's own file system.
  OpenFailure failure;
  File settings = open_regular_at(game.fd(), name, O_RDONLY, failure);
  if (!settings.is_open()) return kDefaultDailyTurns;
  std::array<std::uint8_t, kSettingsRecordSize> record{};
  std::size_t got = 0;
  if (const int read_err = settings.read_at(record, 0, got))
    fail_errno(read_err, IoKind::Read, record_location("read", 0, name));
  if (got < record.size()) fail(code::kReadPastEnd, record_location("read", 0, name));
  if (const int close_err = settings.close()) fail_errno(close_err, IoKind::Other, "close of " + name);
  return load_le16(record, kDailyTurnsOffset);
}

void reset_turns(PlayerFile& players, Console& console, DailyState& state, std::size_t records_per_batch) {
  Batch batch(records_per_batch);
  std::size_t whole = 0;
  do {
    // The operator sees how far the pass got, also while it waits for a lock.
    console.flush();
    PlayerFile::Lock lock = players.lock(state.next_record, static_cast<std::int64_t>(records_per_batch));
    // Read under the lock, so a change the game made while we waited is kept.
    bool partial = false;
    whole = batch.read(players, state.next_record, partial);
    reset_batch(players, console, state, batch, whole);
    lock.release();
    if (partial) fail(code::kReadPastEnd, players.where("read", state.next_record));
  } while (whole > 0);
}

}  // namespace varnholt

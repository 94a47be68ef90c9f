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

// Records as read from the player file, changed in place, and what they held.
class Batch {
 public:
  explicit Batch(std::size_t records) : bytes_(records * kRecordSize), original_(bytes_.size()) {}

  // Reads the records from `first` afresh; how many whole ones came, and
  // whether a partial one follows them.
  std::size_t read(const PlayerFile& players, RecordIndex first, bool& partial) {
    const std::size_t got = players.read_block(first, bytes_);
    std::copy_n(bytes_.begin(), got, original_.begin());
    partial = got % kRecordSize != 0;
    return got / kRecordSize;
  }
  UserRecordView record(std::size_t i) {
    return UserRecordView(std::span(bytes_).subspan(i * kRecordSize).first<kRecordSize>());
  }
  void write(PlayerFile& players, RecordIndex first, std::size_t count) const {
    const std::size_t size = count * kRecordSize;
    players.write_block(first, std::span(bytes_).first(size), std::span(original_).first(size));
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint8_t> original_;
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
      batch.record(done).set(Field::TurnsLeft, state.daily_turns);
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

std::int16_t read_daily_turns(std::string_view dir) {
  const std::string path = find_data_file(kSettingsFileName, dir);
  const std::string name = base_name(path);
  // Anything but a regular file (a directory, a FIFO, a device) counts as no
  // settings file, as it would have on the game's own file system.
  OpenFailure failure;
  File settings = open_regular(path, O_RDONLY, failure);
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

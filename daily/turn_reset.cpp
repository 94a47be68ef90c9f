#include "turn_reset.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "data_files.h"
#include "failure.h"
#include "file.h"
#include "le_bytes.h"
#include "signals.h"

namespace varnholt {

namespace {

// The lock on one batch of records. On the way out of a failure the unlock
// is not checked: the run ends and closing the player file drops the lock.
class BatchLock {
 public:
  BatchLock(PlayerFile& players, RecordIndex first, std::int64_t count)
      : players_(players), first_(first), count_(count) {
    players_.lock(first_, count_);
  }
  ~BatchLock() {
    if (!held_) return;
    try {
      players_.unlock(first_, count_);
    } catch (const RuntimeError&) {
    }
  }
  BatchLock(const BatchLock&) = delete;
  BatchLock& operator=(const BatchLock&) = delete;

  void release() {
    held_ = false;
    players_.unlock(first_, count_);
  }

 private:
  PlayerFile& players_;
  RecordIndex first_;
  std::int64_t count_;
  bool held_ = true;
};

// A directory by the settings file's name opens here but would not have on
// the game's own file system, where it counts as no settings file at all.
bool is_directory(const File& file) {
  struct stat st {};
  return ::fstat(file.fd(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string where_record(std::string_view operation, RecordIndex index, std::string_view file) {
  return std::string(operation) + " of record " + std::to_string(index) + " in " + std::string(file);
}

// The player's line: a fresh row (line feed first, then carriage return),
// "User: " and the name, drawn as glyphs whatever bytes it holds. A stop
// signal takes effect once the name is shown, before the record is given
// its turns.
void show_player(Console& console, std::span<const std::uint8_t> record) {
  const ShortString user(
      std::span<const std::uint8_t, 1 + kNameCapacity>(record.data() + kUserOffset, 1 + kNameCapacity));
  console.write("\n\rUser: ");
  console.write_glyphs(user.text());
  act_on_stop_signals();
}

// Gives the first `whole` records in `batch` their turns and writes them back.
// When showing a player throws, the records before it are written first, so
// that the file matches what the console showed.
void reset_batch(PlayerFile& players, Console& console, DailyState& state, std::span<std::uint8_t> batch,
                 std::span<const std::uint8_t> original, std::size_t whole) {
  const std::size_t turns_left_at = layout_of(Field::TurnsLeft).offset;
  for (std::size_t i = 0; i < whole; ++i) {
    const auto record = batch.subspan(i * kRecordSize, kRecordSize);
    try {
      show_player(console, record);
    } catch (...) {
      players.write_block(state.next_record, batch.first(i * kRecordSize), original.first(i * kRecordSize));
      state.next_record += static_cast<RecordIndex>(i);
      throw;
    }
    store_le16(record, turns_left_at, state.daily_turns);
  }
  players.write_block(state.next_record, batch.first(whole * kRecordSize), original.first(whole * kRecordSize));
  state.next_record += static_cast<RecordIndex>(whole);
}

}  // namespace

std::int16_t read_daily_turns(std::string_view dir) {
  const std::string path = find_data_file(kSettingsFileName, dir);
  const std::string name = base_name(path);
  int err = 0;
  File settings = File::open(path, O_RDONLY, 0, err);
  if (!settings.is_open() || is_directory(settings)) return kDefaultDailyTurns;
  std::array<std::uint8_t, kSettingsRecordSize> record{};
  std::size_t got = 0;
  if (const int read_err = settings.read_at(record, 0, got))
    fail_errno(read_err, IoKind::Read, where_record("read", 0, name));
  if (got < record.size()) fail(code::kReadPastEnd, where_record("read", 0, name));
  if (const int close_err = settings.close()) fail_errno(close_err, IoKind::Other, "close of " + name);
  return load_le16(record, kDailyTurnsOffset);
}

void reset_turns(PlayerFile& players, Console& console, DailyState& state, std::size_t records_per_batch) {
  const auto batch_records = static_cast<std::int64_t>(records_per_batch);
  std::vector<std::uint8_t> batch(records_per_batch * kRecordSize);
  std::vector<std::uint8_t> original(batch.size());
  for (;;) {
    // The operator sees how far the pass got, also while it waits for a lock.
    console.flush();
    BatchLock lock(players, state.next_record, batch_records);
    // Read under the lock, so a change the game made while we waited is kept.
    const std::size_t got = players.read_block(state.next_record, batch);
    if (got == 0) {
      lock.release();
      return;
    }
    std::copy_n(batch.begin(), got, original.begin());
    const std::size_t whole = got / kRecordSize;
    reset_batch(players, console, state, batch, original, whole);
    lock.release();
    if (got % kRecordSize != 0) fail(code::kReadPastEnd, where_record("read", state.next_record, players.name()));
  }
}

}  // namespace varnholt

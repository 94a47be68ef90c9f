#include "player_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <numeric>
#include <thread>

#include "data_files.h"
#include "failure.h"
#include "record_lock.h"
#include "scratch_dir.h"

namespace varnholt::testing {
namespace {


std::vector<std::uint8_t> counting_bytes(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{7});
  return bytes;
}

// What the file held before a write, from record `first` on.
std::span<const std::uint8_t> as_before(const std::vector<std::uint8_t>& bytes, RecordIndex first) {
  return std::span(bytes).subspan(static_cast<std::size_t>(offset_of(first)));
}

// A record change as the tools make one: lock, read afresh, change, write
// with the record as read, flush, unlock.
UserRecord change_record(PlayerFile& file, RecordIndex index, const std::function<void(UserRecord&)>& change) {
  PlayerFile::Lock held = file.lock(index, 1, LockKind::Write);
  const UserRecord before = file.read(index);
  UserRecord record = before;
  change(record);
  file.write_block(index, record.bytes(), before.bytes());
  file.sync();
  held.release();
  return record;
}

int code_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const RuntimeError& error) {
    return error.code();
  }
  return 0;
}

TEST(PlayerFileOpen, MissingFileIsUnopenableAndNotCreated) {
  ScratchDir dir;
  EXPECT_THROW(PlayerFile::open(dir.game(), Access::ReadWrite), PlayerFileUnopenable);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / kPlayerFileName));
}

TEST(PlayerFileOpen, ADirectoryInItsPlaceIsUnopenable) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.path() / kPlayerFileName);
  EXPECT_THROW(PlayerFile::open(dir.game(), Access::ReadWrite), PlayerFileUnopenable);
}

// A file only its owner's account may read: it opens for reading, and
// where the account cannot write to it (not root), only for reading.
TEST(PlayerFileOpen, AReadOnlyFileOpensForReading) {
  ScratchDir dir;
  const auto bytes = counting_bytes(2 * kRecordSize);
  dir.write(kPlayerFileName, bytes, 0444);
  const PlayerFile file = PlayerFile::open(dir.game(), Access::ReadOnly);
  const UserRecord second = file.read(1);
  EXPECT_TRUE(std::equal(second.bytes().begin(), second.bytes().end(), bytes.begin() + kRecordSize));
  if (::access(dir.file(kPlayerFileName).c_str(), W_OK) != 0) {
    EXPECT_THROW(PlayerFile::open(dir.game(), Access::ReadWrite), PlayerFileUnopenable);
  }
}

TEST(PlayerFileCount, CountsWholeRecordsAndAPartialOneAfterThemStillReads) {
  const struct {
    std::size_t size;
    std::int64_t count;
  } cases[] = {{0, 0}, {127, 0}, {128, 1}, {300, 2}, {384, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    ScratchDir dir;
    dir.write(kPlayerFileName, counting_bytes(c.size));
    PlayerFile file = PlayerFile::open(dir.game(), Access::ReadWrite);
    EXPECT_EQ(file.record_count(), c.count);
    // A partial record after the last whole one is not the end: a pass meets
    // its bytes and reports it.
    const PassEnd end = file.for_each_batch(c.count, BatchLock::None, [](RecordBatch&) { return Pass::Continue; });
    EXPECT_EQ(end.next, c.count);
    EXPECT_EQ(end.partial, c.size % kRecordSize != 0);
  }
}

TEST(PlayerFileRead, ThreeHundredBytesHoldTwoRecordsAndTheThirdReadFailsWith100) {
  ScratchDir dir;
  const auto bytes = counting_bytes(300);
  dir.write(kPlayerFileName, bytes);
  PlayerFile file = PlayerFile::open(dir.game(), Access::ReadWrite);
  const UserRecord second = file.read(1);
  EXPECT_TRUE(std::equal(second.bytes().begin(), second.bytes().end(), bytes.begin() + 128));
  try {
    file.read(2);
    FAIL() << "the partial third record was read";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.code(), 100);
    EXPECT_EQ(error.where(), "read of record 2 in Varnholt.dat");
  }
}

TEST(PlayerFileRead, ReadingPastTheEndFailsWith100) {
  ScratchDir dir;
  dir.write(kPlayerFileName, "");
  PlayerFile file = PlayerFile::open(dir.game(), Access::ReadWrite);
  EXPECT_EQ(code_of([&] { file.read(0); }), 100);
}

TEST(PlayerFileWrite, ARecordReadAndWrittenBackLeavesTheFileByteForByte) {
  ScratchDir dir;
  const auto bytes = counting_bytes(3 * kRecordSize);
  dir.write(kPlayerFileName, bytes);
  PlayerFile file = PlayerFile::open(dir.game(), Access::ReadWrite);
  for (RecordIndex i = 0; i < 3; ++i) change_record(file, i, [](UserRecord&) {});
  const PassEnd end = file.for_each_batch(0, BatchLock::Write, [&](RecordBatch& batch) {
    EXPECT_EQ(batch.size(), 3u);
    file.write_block(batch.first(), batch.bytes(batch.size()), batch.as_read(batch.size()));
    return Pass::Continue;
  });
  EXPECT_EQ(end.next, 3);
  file.close();
  EXPECT_EQ(dir.read(kPlayerFileName), bytes);
}

TEST(PlayerFileWrite, WritesReplaceOnlyTheirOwnRecord) {
  ScratchDir dir;
  auto bytes = counting_bytes(3 * kRecordSize);
  dir.write(kPlayerFileName, bytes);
  PlayerFile file = PlayerFile::open(dir.game(), Access::ReadWrite);
  UserRecord record;
  record.set(Field("Money"), -1);
  file.write_block(1, record.bytes(), as_before(bytes, 1));
  file.close();
  std::copy(record.bytes().begin(), record.bytes().end(), bytes.begin() + 128);
  EXPECT_EQ(dir.read(kPlayerFileName), bytes);
}

TEST(PlayerFileChange, ChangesOneFieldOfTheStoredRecordAndKeepsTheRest) {
  ScratchDir dir;
  auto bytes = counting_bytes(2 * kRecordSize);
  dir.write(kPlayerFileName, bytes);
  PlayerFile file = PlayerFile::open(dir.game(), Access::ReadWrite);
  const UserRecord written = change_record(file, 1, [](UserRecord& r) { r.set(Field("Dragons"), 77); });
  EXPECT_EQ(written.get(Field("Dragons")), 77);
  file.close();
  const auto after = dir.read(kPlayerFileName);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i >= 128 + 60 && i < 128 + 64) continue;
    EXPECT_EQ(after[i], bytes[i]) << "byte " << i;
  }
  EXPECT_EQ(after[128 + 60], 77);
}

TEST(PlayerFileChange, ARecordPastTheEndIsNotAppended) {
  ScratchDir dir;
  dir.write(kPlayerFileName, counting_bytes(kRecordSize));
  PlayerFile file = PlayerFile::open(dir.game(), Access::ReadWrite);
  EXPECT_EQ(code_of([&] { change_record(file, 1, [](UserRecord&) {}); }), 100);
  // Nor by a write of it alone, without the read before it.
  const UserRecord record;
  EXPECT_EQ(code_of([&] { file.write_block(1, record.bytes(), record.bytes()); }), 100);
  EXPECT_EQ(std::filesystem::file_size(dir.path() / kPlayerFileName), kRecordSize);
}

// The game cuts the file short while a batch of records is held: the write
// that follows puts back only the records still inside the file and never
// grows it again.
TEST(PlayerFileWrite, AFileCutShortUnderTheWriteIsNotGrownBack) {
  constexpr RecordIndex kFirst = 2;
  constexpr std::size_t kRecords = 4;  // records 2 to 5 of a file of 8
  const struct {
    const char* what;
    std::size_t cut_to;          // bytes; the whole 8 records when not cut
    std::size_t written;         // records of the write that reach the file
    std::string where;           // of the code 100; empty: no failure
  } cases[] = {
      {"cut inside the written records", 4 * kRecordSize, 2,
       "write of record 4 in Varnholt.dat (the file now ends before it)"},
      {"cut inside a written record", 4 * kRecordSize + 50, 2,
       "write of record 4 in Varnholt.dat (the file now ends before it)"},
      {"cut to where the write begins", 2 * kRecordSize, 0,
       "write of record 2 in Varnholt.dat (the file now ends before it)"},
      {"cut before the write begins", 1 * kRecordSize, 0,
       "write of record 2 in Varnholt.dat (the file now ends before it)"},
      {"cut right after the written records", 6 * kRecordSize, kRecords, ""},
      {"not cut", 8 * kRecordSize, kRecords, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const auto bytes = counting_bytes(8 * kRecordSize);
    dir.write(kPlayerFileName, bytes);
    PlayerFile file = PlayerFile::open(dir.game(), Access::ReadWrite);
    std::filesystem::resize_file(dir.file(kPlayerFileName), c.cut_to);  // the game, meanwhile

    const std::vector<std::uint8_t> batch(kRecords * kRecordSize, 0xEE);
    std::string where;
    try {
      file.write_block(kFirst, batch, as_before(bytes, kFirst));
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.code(), 100);
      where = error.where();
    }
    file.close();
    EXPECT_EQ(where, c.where);

    auto expected = bytes;
    expected.resize(c.cut_to);
    if (c.written > 0) std::fill_n(expected.begin() + offset_of(kFirst), c.written * kRecordSize, 0xEE);
    EXPECT_EQ(dir.read(kPlayerFileName), expected) << "the file's length or its records";
  }
}

// Every whole record once, in file order, in batches that follow on from
// each other; then whether a partial record ends the file, and code 100 for
// it where the caller asks.
TEST(PlayerFileBatches, EveryWholeRecordOnceThenAPartialOneReported) {
  constexpr std::size_t kBatch = kRecordsPerBatch;
  const struct {
    std::size_t records;
    std::size_t extra;  // bytes of a partial record after them
    RecordIndex first = 0;
  } cases[] = {
      {0, 0},         {0, 50},           {1, 0},          {2, 44},      {kBatch, 0},
      {kBatch, 1},    {kBatch + 1, 0},   {2 * kBatch + 1, 127},          {5, 0, 3},
      {5, 9, 3},      {5, 0, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.records) + " records and " + std::to_string(c.extra) + " bytes from record " +
                 std::to_string(c.first));
    ScratchDir dir;
    const auto bytes = counting_bytes(c.records * kRecordSize + c.extra);
    dir.write(kPlayerFileName, bytes);
    const PlayerFile file = PlayerFile::open(dir.game(), Access::ReadOnly);
    const auto whole = static_cast<RecordIndex>(c.records);
    RecordIndex expected = c.first;
    const PassEnd end = file.for_each_batch(c.first, BatchLock::Read, [&](RecordBatch& batch) {
      EXPECT_EQ(batch.first(), expected) << "a batch does not follow on from the one before";
      EXPECT_GT(batch.size(), 0u) << "an empty batch was handed out";
      EXPECT_LE(batch.size(), kBatch);
      for (std::size_t i = 0; i < batch.size(); ++i) {
        const UserRecord record = batch.copy_of(i);
        EXPECT_TRUE(std::equal(record.bytes().begin(), record.bytes().end(), bytes.begin() + offset_of(batch.index(i))))
            << "record " << batch.index(i);
      }
      expected += static_cast<RecordIndex>(batch.size());
      return Pass::Continue;
    });
    const RecordIndex last = std::max(whole, c.first);
    EXPECT_EQ(expected, last) << "records visited";
    EXPECT_EQ(end.next, last);
    const bool partial = c.extra != 0 && c.first <= whole;
    EXPECT_EQ(end.partial, partial);
    EXPECT_FALSE(end.stopped);
    std::string where;
    try {
      file.fail_if_partial(end);
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.code(), 100);
      where = error.where();
    }
    EXPECT_EQ(where, partial ? "read of record " + std::to_string(c.records) + " in Varnholt.dat" : "");
  }
}

TEST(PlayerFileBatches, AVisitThatSaysStopEndsThePass) {
  ScratchDir dir;
  dir.write(kPlayerFileName, counting_bytes((2 * kRecordsPerBatch + 5) * kRecordSize + 10));
  const PlayerFile file = PlayerFile::open(dir.game(), Access::ReadOnly);
  std::size_t visits = 0;
  const PassEnd end = file.for_each_batch(0, BatchLock::Read, [&](RecordBatch&) {
    return ++visits == 2 ? Pass::Stop : Pass::Continue;
  });
  EXPECT_EQ(visits, 2u);
  EXPECT_TRUE(end.stopped);
  EXPECT_FALSE(end.partial) << "the partial record lies beyond the batches read";
  EXPECT_EQ(end.next, static_cast<RecordIndex>(2 * kRecordsPerBatch));
}

// Another open file description (the game, the other tool) asks for a lock of
// `type` on record `index`: whether it would be granted.
bool granted_elsewhere(const ScratchDir& dir, RecordIndex index, short type) {
  int err = 0;
  const File other = File::open(dir.file(kPlayerFileName).string(), O_RDWR, 0, err);
  EXPECT_TRUE(other.is_open()) << err;
  struct flock probe {};
  probe.l_type = type;
  probe.l_whence = SEEK_SET;
  probe.l_start = static_cast<off_t>(offset_of(index));
  probe.l_len = static_cast<off_t>(kRecordSize);
  EXPECT_EQ(::fcntl(other.fd(), F_OFD_GETLK, &probe), 0);
  return probe.l_type == F_UNLCK;
}

struct Admits {
  bool reader;
  bool writer;
};

void expect_record_admits(const ScratchDir& dir, RecordIndex index, Admits admits) {
  EXPECT_EQ(granted_elsewhere(dir, index, F_RDLCK), admits.reader) << "a reader of record " << index;
  EXPECT_EQ(granted_elsewhere(dir, index, F_WRLCK), admits.writer) << "a writer of record " << index;
}

TEST(PlayerFileLocks, AReadLockLetsReadersInAndKeepsWritersOut) {
  const struct {
    LockKind kind;
    Admits held;
  } cases[] = {{LockKind::Read, {true, false}}, {LockKind::Write, {false, false}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind == LockKind::Read ? "read lock" : "write lock");
    ScratchDir dir;
    dir.write(kPlayerFileName, counting_bytes(3 * kRecordSize));
    const PlayerFile file = PlayerFile::open(dir.game(), Access::ReadWrite);
    PlayerFile::Lock held = file.lock(1, 1, c.kind);
    expect_record_admits(dir, 1, c.held);
    expect_record_admits(dir, 0, {true, true});
    expect_record_admits(dir, 2, {true, true});
    held.release();
    expect_record_admits(dir, 1, {true, true});
  }
}

// A write batch is held alone while it is visited, so that its records are
// changed and written back before anyone else reads them; a read batch is
// let go once read, so that a slow visit never holds up the game; a
// stretch's batch stays shared through its visit.
TEST(PlayerFileLocks, ABatchIsHeldThroughItsVisitOnlyWhereItsLockSaysSo) {
  const struct {
    const char* what;
    BatchLock lock;
    Admits during_visit;
  } cases[] = {
      {"read", BatchLock::Read, {true, true}},
      {"read stretch", BatchLock::ReadStretch, {true, false}},
      {"write", BatchLock::Write, {false, false}},
      {"none", BatchLock::None, {true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const auto bytes = counting_bytes(3 * kRecordSize);
    dir.write(kPlayerFileName, bytes);
    const PlayerFile file = PlayerFile::open(dir.game(), Access::ReadWrite);
    file.for_each_batch(0, c.lock, [&](RecordBatch& batch) {
      expect_record_admits(dir, 2, c.during_visit);
      // Changed in place, the records as read stay at hand for a torn write.
      batch.record(0).set(Field("Money"), -5);
      EXPECT_EQ(batch.copy_of(0).get(Field("Money")), -5);
      if (c.lock == BatchLock::Write) {
        EXPECT_TRUE(std::ranges::equal(batch.as_read(1), std::span(bytes).first(kRecordSize)));
      }
      return Pass::Continue;
    });
    expect_record_admits(dir, 2, {true, true});
    EXPECT_EQ(dir.read(kPlayerFileName), bytes) << "the batch reader wrote";
  }
}

// A batch read on its own for a pass that holds several: under a write lock
// handed back held, on that batch's records alone, until it is let go; a
// read lock is let go once the batch is read. The bytes read count a
// partial record at the end.
TEST(PlayerFileLocks, ABatchReadOnItsOwnIsHeldWhereItsLockSaysSo) {
  const struct {
    const char* what;
    BatchLock lock;
    Admits while_held;
  } cases[] = {
      {"write", BatchLock::Write, {false, false}},
      {"read", BatchLock::Read, {true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    // A batch from record 1 and two records past it, the last a partial one.
    const auto bytes = counting_bytes((kRecordsPerBatch + 2) * kRecordSize + 50);
    dir.write(kPlayerFileName, bytes);
    const PlayerFile file = PlayerFile::open(dir.game(), Access::ReadWrite);
    RecordBatch batch(RecordBatch::AsRead::NotKept);
    std::size_t got = 0;
    std::optional<PlayerFile::Lock> held = file.read_batch(1, c.lock, batch, got);
    EXPECT_EQ(held.has_value(), c.lock == BatchLock::Write);
    EXPECT_EQ(got, kRecordsPerBatch * kRecordSize);
    EXPECT_EQ(batch.first(), 1);
    EXPECT_EQ(batch.size(), kRecordsPerBatch);
    EXPECT_TRUE(std::ranges::equal(batch.bytes(batch.size()),
                                   std::span(bytes).subspan(kRecordSize, kRecordsPerBatch * kRecordSize)));
    expect_record_admits(dir, 1, c.while_held);
    expect_record_admits(dir, kRecordsPerBatch, c.while_held);
    expect_record_admits(dir, 0, {true, true});
    expect_record_admits(dir, kRecordsPerBatch + 1, {true, true});
    if (held) held->release();
    expect_record_admits(dir, 1, {true, true});
    // The last batch: one whole record and the partial one after it.
    const std::optional<PlayerFile::Lock> last = file.read_batch(kRecordsPerBatch + 1, c.lock, batch, got);
    EXPECT_EQ(got, kRecordSize + 50);
    EXPECT_EQ(batch.size(), 1u);
    expect_record_admits(dir, kRecordsPerBatch + 1, c.while_held);
  }
}

// Whichever lock another program holds on a record, a pass waits for it only
// where the two cannot be shared, and a pass without locks never waits.
TEST(PlayerFileLocks, APassWaitsOnlyForALockInItsWay) {
  const struct {
    const char* what;
    BatchLock pass;
    LockKind held;
    bool waits;
  } cases[] = {
      {"read pass, a reader holds", BatchLock::Read, LockKind::Read, false},
      {"read pass, a writer holds", BatchLock::Read, LockKind::Write, true},
      {"read stretch pass, a reader holds", BatchLock::ReadStretch, LockKind::Read, false},
      {"read stretch pass, a writer holds", BatchLock::ReadStretch, LockKind::Write, true},
      {"write pass, a reader holds", BatchLock::Write, LockKind::Read, true},
      {"write pass, a writer holds", BatchLock::Write, LockKind::Write, true},
      {"pass without locks, a writer holds", BatchLock::None, LockKind::Write, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.write(kPlayerFileName, counting_bytes(3 * kRecordSize));
    int err = 0;
    const File other = File::open(dir.file(kPlayerFileName).string(), O_RDWR, 0, err);
    ASSERT_TRUE(other.is_open()) << err;
    ASSERT_EQ(other.try_lock(offset_of(1), kRecordSize, c.held), 0);
    struct stat st {};
    ASSERT_EQ(::fstat(other.fd(), &st), 0);

    const PlayerFile file = PlayerFile::open(dir.game(), Access::ReadWrite);
    std::atomic<bool> done = false;
    std::thread pass([&] {
      file.for_each_batch(0, c.pass, [](RecordBatch&) { return Pass::Continue; });
      done = true;
    });
    if (c.waits) {
      EXPECT_TRUE(wait_until([&] { return someone_waits_for_lock(st.st_ino); }))
          << "the pass did not wait";
      EXPECT_FALSE(done);
    } else {
      EXPECT_TRUE(wait_until([&] { return done.load(); })) << "the pass waited";
    }
    EXPECT_EQ(other.unlock(offset_of(1), kRecordSize), 0);
    pass.join();
    EXPECT_TRUE(done);
  }
}

// A stretch pass reads and visits every batch under a read lock on all of
// its records, across the stretches of a file longer than one, and lets go
// of the last however the pass ends: at the file's end inside a stretch or
// on its boundary, or stopped by a visit.
TEST(PlayerFileLocks, AStretchPassHoldsEveryBatchItVisitsAndNothingAfter) {
  constexpr std::size_t kStretch = kBatchesPerStretch * kRecordsPerBatch;
  const struct {
    const char* what;
    std::size_t records;
    std::size_t stop_at_visit;  // 0: never
  } cases[] = {
      {"two stretches and a batch and a partial one", 2 * kStretch + kRecordsPerBatch + 3, 0},
      {"just one stretch", kStretch, 0},
      {"stopped inside the second stretch", 2 * kStretch, kBatchesPerStretch + 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.write(kPlayerFileName, counting_bytes(c.records * kRecordSize + 50));
    const PlayerFile file = PlayerFile::open(dir.game(), Access::ReadOnly);
    std::size_t visits = 0;
    RecordIndex expected = 0;
    const PassEnd end = file.for_each_batch(0, BatchLock::ReadStretch, [&](RecordBatch& batch) {
      EXPECT_EQ(batch.first(), expected) << "a batch does not follow on from the one before";
      expected += static_cast<RecordIndex>(batch.size());
      expect_record_admits(dir, batch.first(), {true, false});
      expect_record_admits(dir, batch.index(batch.size() - 1), {true, false});
      // One lock a stretch: its last record is held from its first batch on.
      const auto stretch = static_cast<RecordIndex>(kStretch);
      const RecordIndex stretch_end = std::min((batch.first() / stretch + 1) * stretch, static_cast<RecordIndex>(c.records));
      expect_record_admits(dir, stretch_end - 1, {true, false});
      return ++visits == c.stop_at_visit ? Pass::Stop : Pass::Continue;
    });
    const std::size_t visited = c.stop_at_visit != 0 ? c.stop_at_visit * kRecordsPerBatch : c.records;
    EXPECT_EQ(end.next, static_cast<RecordIndex>(visited));
    EXPECT_EQ(end.stopped, c.stop_at_visit != 0);
    for (const std::size_t record : {std::size_t{0}, visited - 1, visited, c.records})
      expect_record_admits(dir, static_cast<RecordIndex>(record), {true, true});
  }
}

TEST(PlayerFileNames, TheFileIsFoundWithoutRegardToCaseAndErrorsNameIt) {
  ScratchDir dir;
  dir.write("VARNHOLT.DAT", "");
  PlayerFile file = PlayerFile::open(dir.game(), Access::ReadWrite);
  EXPECT_EQ(file.name(), "VARNHOLT.DAT");
  try {
    file.read(0);
    FAIL();
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.where(), "read of record 0 in VARNHOLT.DAT");
  }
}

TEST(DataFileNames, ExactSpellingWinsThenTheFirstInByteOrder) {
  const struct {
    std::vector<std::string> present;
    std::string found;
  } cases[] = {
      {{}, "Varnholt.dat"},
      {{"varnholt.dat"}, "varnholt.dat"},
      {{"VARNHOLT.DAT", "varnholt.dat"}, "VARNHOLT.DAT"},
      {{"varnholt.DAT", "Varnholt.DAT", "VARNHOLT.dat"}, "VARNHOLT.dat"},
      {{"VARNHOLT.DAT", "Varnholt.dat"}, "Varnholt.dat"},
      {{"Varnholt.dat.bak", "xVarnholt.dat"}, "Varnholt.dat"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    for (const auto& name : c.present) dir.write(name, "");
    EXPECT_EQ(dir.game().find(kPlayerFileName), c.found);
  }
}

TEST(DataFileNames, OnlyAsciiLettersFoldCase) {
  EXPECT_TRUE(same_name_ignoring_case("TODAYS.NWS", "Todays.nws"));
  EXPECT_FALSE(same_name_ignoring_case("Todays.nws", "Todays.nw"));
  EXPECT_FALSE(same_name_ignoring_case("\x82", "\x90"));  // é and É of the code page stay apart
}

}  // namespace
}  // namespace varnholt::testing

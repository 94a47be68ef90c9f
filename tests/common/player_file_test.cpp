#include "player_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <numeric>

#include "data_files.h"
#include "failure.h"
#include "scratch_dir.h"

namespace varnholt {
namespace {

using testing::ScratchDir;

std::vector<std::uint8_t> counting_bytes(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{7});
  return bytes;
}

// What the file held before a write, record by record.
PlayerFile::OriginalRecord as_before(const std::vector<std::uint8_t>& bytes) {
  return [&bytes](RecordIndex index) {
    UserRecord record;
    std::copy_n(bytes.begin() + offset_of(index), kRecordSize, record.bytes().begin());
    return record;
  };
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
  EXPECT_THROW(PlayerFile::open(dir.game()), PlayerFileUnopenable);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / kPlayerFileName));
}

TEST(PlayerFileOpen, ADirectoryInItsPlaceIsUnopenable) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.path() / kPlayerFileName);
  EXPECT_THROW(PlayerFile::open(dir.game()), PlayerFileUnopenable);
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
    PlayerFile file = PlayerFile::open(dir.game());
    EXPECT_EQ(file.record_count(), c.count);
    // A partial record after the last whole one is not the end: a pass meets
    // its bytes and reports it.
    std::vector<std::uint8_t> rest(kRecordSize);
    EXPECT_EQ(file.read_block(c.count, rest), c.size % kRecordSize);
  }
}

TEST(PlayerFileRead, ThreeHundredBytesHoldTwoRecordsAndTheThirdReadFailsWith100) {
  ScratchDir dir;
  const auto bytes = counting_bytes(300);
  dir.write(kPlayerFileName, bytes);
  PlayerFile file = PlayerFile::open(dir.game());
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
  PlayerFile file = PlayerFile::open(dir.game());
  EXPECT_EQ(code_of([&] { file.read(0); }), 100);
}

TEST(PlayerFileWrite, ARecordReadAndWrittenBackLeavesTheFileByteForByte) {
  ScratchDir dir;
  const auto bytes = counting_bytes(3 * kRecordSize);
  dir.write(kPlayerFileName, bytes);
  PlayerFile file = PlayerFile::open(dir.game());
  for (RecordIndex i = 0; i < 3; ++i) file.update(i, [](UserRecord&) {});
  std::vector<std::uint8_t> batch(bytes.size());
  ASSERT_EQ(file.read_block(0, batch), batch.size());
  file.write_block(0, batch, as_before(bytes));
  file.close();
  EXPECT_EQ(dir.read(kPlayerFileName), bytes);
}

TEST(PlayerFileWrite, WritesReplaceOnlyTheirOwnRecord) {
  ScratchDir dir;
  auto bytes = counting_bytes(3 * kRecordSize);
  dir.write(kPlayerFileName, bytes);
  PlayerFile file = PlayerFile::open(dir.game());
  UserRecord record;
  record.set(Field("Money"), -1);
  file.write_block(1, record.bytes(), as_before(bytes));
  file.close();
  std::copy(record.bytes().begin(), record.bytes().end(), bytes.begin() + 128);
  EXPECT_EQ(dir.read(kPlayerFileName), bytes);
}

TEST(PlayerFileUpdate, ChangesOneFieldOfTheStoredRecordAndKeepsTheRest) {
  ScratchDir dir;
  auto bytes = counting_bytes(2 * kRecordSize);
  dir.write(kPlayerFileName, bytes);
  PlayerFile file = PlayerFile::open(dir.game());
  const UserRecord written = file.update(1, [](UserRecord& r) { r.set(Field("Dragons"), 77); });
  EXPECT_EQ(written.get(Field("Dragons")), 77);
  file.close();
  const auto after = dir.read(kPlayerFileName);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i >= 128 + 60 && i < 128 + 64) continue;
    EXPECT_EQ(after[i], bytes[i]) << "byte " << i;
  }
  EXPECT_EQ(after[128 + 60], 77);
}

TEST(PlayerFileUpdate, ARecordPastTheEndIsNotAppended) {
  ScratchDir dir;
  dir.write(kPlayerFileName, counting_bytes(kRecordSize));
  PlayerFile file = PlayerFile::open(dir.game());
  EXPECT_EQ(code_of([&] { file.update(1, [](UserRecord&) {}); }), 100);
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
    PlayerFile file = PlayerFile::open(dir.game());
    std::filesystem::resize_file(dir.file(kPlayerFileName), c.cut_to);  // the game, meanwhile

    const std::vector<std::uint8_t> batch(kRecords * kRecordSize, 0xEE);
    std::string where;
    try {
      file.write_block(kFirst, batch, as_before(bytes));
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

TEST(PlayerFileNames, TheFileIsFoundWithoutRegardToCaseAndErrorsNameIt) {
  ScratchDir dir;
  dir.write("VARNHOLT.DAT", "");
  PlayerFile file = PlayerFile::open(dir.game());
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
}  // namespace varnholt

/*
 * Exercises the editor's key loop from the first screen to the closing cursor move. Each test
 * writes a player file, types a list of chunks that ends with ESC, and then compares the recorded
 * terminal writes, the final editor state and the bytes on disk. Paging is judged by the names on
 * the screens drawn, where the first screen counts before any key is typed. Because a redraw is a
 * single write, the position of a write in the list tells which key caused it.
 */
#include "editor_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor_fixture.h"
#include "record_screen.h"

namespace varnholt::testing {
namespace {

// Cursor to the top left, then erase the whole display; every drawn screen is recognised by this
// pair.
const std::string kClear = "\x1b[H\x1b[2J";
// The screen ends with the position row, then the cursor goes back after the prompt.
const std::string kPromptThenPosition = std::string(kCommandPrompt) + "\x1b[25;1HRecord ";
// Row 19, column 28: where typing continues once the position row has been drawn.
const std::string kBackToPrompt = "\x1b[19;28H";
// The last write of every run: the screen stays, the cursor goes below it.
const std::string kBelowScreen = "\x1b[25;1H\r\n";

// Both halves matter: the position row must directly follow the prompt, and nothing may be written
// after the cursor returns.
bool waits_after_prompt(const std::string& write) {
  return write.find(kPromptThenPosition) != std::string::npos && write.ends_with(kBackToPrompt);
}

// One step past either end lands on the other: of 3 records, 3 gives 0 and -1 gives 2. A count of
// 0 gives 0. The counts of 40000 and 2^40 would expose an index narrowed to 16 or 32 bits.
TEST(RangeStep, WrapsAtBothEndsOfAnyCount) {
  struct Case {
    RecordIndex index;
    std::int64_t count;
    RecordIndex expected;
  };
  const std::vector<Case> cases = {
      {0, 3, 0},     {2, 3, 2},         {3, 3, 0},         {-1, 3, 2},        {0, 1, 0},
      {1, 1, 0},     {-1, 1, 0},        {0, 0, 0},         {-1, 40000, 39999}, {40000, 40000, 0},
      {32767, 40000, 32767}, {32768, 40000, 32768}, {-1, std::int64_t{1} << 40, (std::int64_t{1} << 40) - 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wrap_into_range(c.index, c.count), c.expected) << "index " << c.index << " of " << c.count;
}

class EditorLoopTest : public ::testing::Test {
 protected:
  // Names follow the index, Player0, Player1 and so on, so a drawn name tells which record was
  // read.
  void write_records(int count) {
    std::vector<UserRecord> records;
    for (int i = 0; i < count; ++i) records.push_back(sample_record("Player" + std::to_string(i)));
    file_.write(records);
  }
  ScratchPlayerFile file_;
};

TEST_F(EditorLoopTest, PagingWrapsAndRedrawsFromTheFile) {
  struct Case {
    const char* name;
    int records;
    std::deque<std::string> keys;  // ESC is added
    std::vector<std::string> drawn;
  };
  // The drawn list is one longer than the keys, for the first screen. In the last case, + goes to
  // 1, - to 0, - wraps to 2 and + wraps back to 0.
  const std::vector<Case> cases = {
      {"one record, plus", 1, {"+"}, {"Player0", "Player0"}},
      {"one record, minus", 1, {"-"}, {"Player0", "Player0"}},
      {"three, forward past the end", 3, {"+", "+", "+"}, {"Player0", "Player1", "Player2", "Player0"}},
      {"three, back from record 0", 3, {"-", "-"}, {"Player0", "Player2", "Player1"}},
      {"back and forth", 3, {"+", "-", "-", "+"}, {"Player0", "Player1", "Player0", "Player2", "Player0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_records(c.records);
    auto keys = c.keys;
    // Without the closing ESC the script would run out of keys while the loop still waits for a
    // command.
    keys.push_back(kEsc);
    const EditorRun run = file_.run(keys);
    EXPECT_EQ(run.code, 0) << run.where;
    EXPECT_EQ(run.names_drawn(), c.drawn);
  }
}

TEST_F(EditorLoopTest, EveryRedrawIsOneTerminalWriteThatStartsWithTheEchoedKey) {
  write_records(3);
  const EditorRun run = file_.run({"+", "-", kEsc});
  ASSERT_EQ(run.code, 0) << run.where;
  // The first screen, one redraw for each of the two paging keys, and the closing cursor move.
  ASSERT_EQ(run.writes.size(), 4u);
  EXPECT_EQ(run.writes[0].rfind(kClear, 0), 0u);
  // rfind with position 0 matches only at the very start, so the echo must come first in the
  // write, with the clear right behind it.
  EXPECT_EQ(run.writes[1].rfind("+" + kClear, 0), 0u);
  EXPECT_EQ(run.writes[2].rfind("-" + kClear, 0), 0u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(waits_after_prompt(run.writes[i])) << run.writes[i];
  EXPECT_EQ(run.writes[3], kBelowScreen);
}

TEST_F(EditorLoopTest, LowerAndUpperCaseLettersActAlikeAndEchoUpperCase) {
  write_records(1);
  for (const std::string key : {"b", "B"}) {
    // The answer must follow the command key, because an ESC at the number prompt only clears the
    // typed text and would not end the run.
    const EditorRun run = file_.run({key, "77\r", kEsc});
    ASSERT_EQ(run.code, 0) << run.where;
    ASSERT_GE(run.writes.size(), 2u);
    EXPECT_EQ(run.writes[1].rfind("B\x1b[20;1HEnter The User's Money: ", 0), 0u) << key;
    EXPECT_EQ(file_.record(0).get(Field("Money")), 77) << key;
  }
}

TEST_F(EditorLoopTest, KeysOutsideTheCommandSetProduceNothing) {
  write_records(2);
  // Each key comes alone; none may echo, ring or redraw.
  const EditorRun run = file_.run({"Z", "Q", "1", "q", "z", "[", "]", "?", "\r", " ", "\x7f", "\a", kEsc});
  EXPECT_EQ(run.code, 0) << run.where;
  // Twelve ignored keys add no write at all: only the first screen and the closing cursor move
  // remain.
  ASSERT_EQ(run.writes.size(), 2u);
  EXPECT_EQ(run.writes[1], kBelowScreen);
  EXPECT_EQ(run.names_drawn(), std::vector<std::string>{"Player0"});
  EXPECT_EQ(run.writes[0].find('\a'), std::string::npos);
}

// A key without a character arrives as 0 and its scan code; the 0 is dropped
// and the scan code read as a key, as operators of the game's console know.
TEST_F(EditorLoopTest, CursorAndFunctionKeysActAsTheLetterOfTheirScanCode) {
  struct Case {
    const char* name;
    std::string sequence;
    std::string starts;  // what the write after the first screen starts with
  };
  // The up arrow has scan code 72, which is the character H, so it opens the Dragons prompt; the
  // other rows follow the same rule.
  const std::vector<Case> cases = {
      {"up arrow is H", "\x1b[A", "H\x1b[20;1HEnter The User's Dragons: "},
      {"left arrow is K", "\x1b[D", "K\x1b[20;1HEnter The User's Soldiers:"},
      {"down arrow is P", "\x1b[B", "P\x1b[20;1HEnter The User's Market / Trade Zones:"},
      {"F7 is A", "\x1b[18~", "A\x1b[20;1HEnter The User Name: "},
      {"F10 is D", "\x1b[21~", "D\x1b[20;1HEnter The User's Population: "},
  };
  write_records(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The 3 completes whichever prompt opened, as a number or as a name, so that ESC is read as a
    // command again.
    const EditorRun run = file_.run({c.sequence, "3\r", kEsc});
    EXPECT_EQ(run.code, 0) << run.where;
    ASSERT_GE(run.writes.size(), 2u);
    EXPECT_EQ(run.writes[1].rfind(c.starts, 0), 0u) << run.writes[1];
  }
}

TEST_F(EditorLoopTest, AltXPagesBack) {
  write_records(3);
  // Both bytes come in one chunk, so the ESC is not taken as a key by itself. Alt+X has scan code
  // 45, the character -, which wraps from record 0 to record 2.
  const EditorRun run = file_.run({"\x1bx", kEsc});
  EXPECT_EQ(run.code, 0) << run.where;
  EXPECT_EQ(run.names_drawn(), (std::vector<std::string>{"Player0", "Player2"}));
}

// ESC is not echoed and the screen stays as drawn; the cursor goes to the
// start of the row below it, where the shell's prompt comes.
TEST_F(EditorLoopTest, EscapeQuitsWithoutEchoLeavingTheCursorBelowTheScreen) {
  write_records(1);
  const std::string before = file_.bytes();
  const EditorRun run = file_.run({kEsc});
  EXPECT_EQ(run.code, 0) << run.where;
  EXPECT_TRUE(run.state.quit);
  // A second screen would mean that ESC had been read as some other key first.
  EXPECT_EQ(run.names_drawn().size(), 1u) << "ESC was not the command that ended the first key wait";
  ASSERT_EQ(run.writes.size(), 2u);
  EXPECT_TRUE(waits_after_prompt(run.writes[0]));
  EXPECT_EQ(run.writes[1], kBelowScreen);
  EXPECT_EQ(file_.bytes(), before);
}

TEST_F(EditorLoopTest, EmptyFileFailsWithCode100BeforeAnythingIsDrawn) {
  file_.write_bytes("");
  const EditorRun run = file_.run({kEsc});
  EXPECT_EQ(run.code, 100);
  EXPECT_EQ(run.where, "read of record 0 in Varnholt.dat");
  // Not even the closing cursor move is written when the first read fails.
  EXPECT_TRUE(run.writes.empty());
}

TEST_F(EditorLoopTest, PartialRecordAtTheEndIsNeverShown) {
  const UserRecord whole = sample_record("Whole");
  std::string bytes(whole.bytes().begin(), whole.bytes().end());
  // These 100 bytes do not fill a record, so the count stays 1 and both paging keys wrap back to
  // record 0.
  bytes += std::string(100, 'x');
  file_.write_bytes(bytes);
  const EditorRun run = file_.run({"+", "-", kEsc});
  EXPECT_EQ(run.code, 0) << run.where;
  EXPECT_EQ(run.names_drawn(), (std::vector<std::string>{"Whole", "Whole", "Whole"}));
}

// The record count is not capped at 16 bits: a file of 40,000 players pages
// from record 0 straight back to the last one.
TEST_F(EditorLoopTest, EveryRecordOfALargeFileIsReachable) {
  constexpr int kRecords = 40000;
  std::string bytes(static_cast<std::size_t>(kRecords) * kRecordSize, '\0');
  // Only these records get a name. 32767 and 32768 sit on either side of the signed 16-bit limit,
  // so paging that stopped there would show in the drawn names.
  for (const int index : {0, 32767, 32768, kRecords - 1}) {
    const UserRecord r = sample_record("Record" + std::to_string(index));
    std::copy(r.bytes().begin(), r.bytes().end(), bytes.begin() + offset_of(index));
  }
  file_.write_bytes(bytes);
  const EditorRun run = file_.run({"-", "+", kEsc});
  EXPECT_EQ(run.code, 0) << run.where;
  EXPECT_EQ(run.names_drawn(), (std::vector<std::string>{"Record0", "Record39999", "Record0"}));
  EXPECT_EQ(run.state.count, kRecords);
}

TEST_F(EditorLoopTest, AnEditRedrawsTheSameRecordWithTheNewValueAndScore) {
  write_records(3);
  const EditorRun run = file_.run({"+", "B", "5000\r", kEsc});
  ASSERT_EQ(run.code, 0) << run.where;
  EXPECT_EQ(run.names_drawn(), (std::vector<std::string>{"Player0", "Player1", "Player1"}));
  EXPECT_EQ(run.state.index, 1);
  const UserRecord stored = file_.record(1);
  EXPECT_EQ(stored.get(Field("Money")), 5000);
  // The editor's copy in memory must match the file in every byte, not just in the edited field.
  EXPECT_EQ(run.state.record, stored);
  std::string rows;
  // The expected screen is built from the record on disk, so its score comes from the new value
  // too.
  for (const std::string& row : record_screen(stored).rows) rows += (rows.empty() ? "" : "\r\n") + row;
  ASSERT_EQ(run.writes.back(), kBelowScreen);
  // The write before the closing move is the redraw; the search allows other output ahead of the
  // clear sequence.
  EXPECT_NE(run.writes[run.writes.size() - 2].find(kClear + rows), std::string::npos);
}

}  // namespace
}  // namespace varnholt::testing

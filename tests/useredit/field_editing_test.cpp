#include "field_editing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "editor_fixture.h"
#include "le_bytes.h"
#include "player_file.h"
#include "record_lock.h"

namespace varnholt::testing {
namespace {

constexpr RecordIndex kEdited = 1;  // the middle record of three; the keys page there first

class FieldEditingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_.write({sample_record("Alice"), sample_record("Roberta"), sample_record("Carol")});
    original_ = file_.bytes();
  }

  // Pages to the middle record, presses `key`, types `lines` and leaves.
  EditorRun edit(char key, std::deque<std::string> lines, BeforeChunk before = {}, bool utf8 = false) {
    std::deque<std::string> keys = {"+", std::string(1, key)};
    keys.insert(keys.end(), lines.begin(), lines.end());
    keys.push_back(kEsc);
    return file_.run(keys, std::move(before), utf8);
  }

  // Every byte of the file outside [from, from + size) of the edited record
  // is as it was.
  void expect_only_changed(std::size_t from, std::size_t size) const {
    const std::string now = file_.bytes();
    ASSERT_EQ(now.size(), original_.size());
    const auto start = static_cast<std::size_t>(offset_of(kEdited)) + from;
    for (std::size_t i = 0; i < now.size(); ++i) {
      if (i >= start && i < start + size) continue;
      ASSERT_EQ(now[i], original_[i]) << "byte " << i << " changed";
    }
  }

  ScratchPlayerFile file_;
  std::string original_;
};

struct NumberCase {
  const char* name;
  char key;
  std::deque<std::string> typed;       // chunks; each line ends with Enter
  std::optional<std::int32_t> stored;  // nothing: invalid, failure 106
};

const std::string k31Zeros(31, '0');

const std::vector<NumberCase> kNumberCases = {
    {"plain decimal", 'B', {"5000\r"}, 5000},
    {"blanks before, word after", 'B', {"   -42 gold\r"}, -42},
    {"hex", 'B', {"$1F\r"}, 31},
    {"negated hex", 'B', {"-$10\r"}, -16},
    {"lower-case hex", 'B', {"$7fffffff\r"}, INT_MAX},
    {"hex all ones is -1", 'B', {"$FFFFFFFF\r"}, -1},
    {"hex nine digits", 'B', {"$100000000\r"}, std::nullopt},
    {"hex leading zeros do not count", 'B', {"$000000001\r"}, 1},
    {"hex zero", 'B', {"$0\r"}, 0},
    {"negated lowest pattern", 'B', {"-$80000000\r"}, INT_MIN},
    {"negated all ones", 'B', {"-$FFFFFFFF\r"}, 1},
    {"plus sign", 'B', {"+17\r"}, 17},
    {"minus zero", 'B', {"-0\r"}, 0},
    {"largest", 'B', {"2147483647\r"}, INT_MAX},
    {"smallest", 'B', {"-2147483648\r"}, INT_MIN},
    {"one past largest", 'B', {"2147483648\r"}, std::nullopt},
    {"one past smallest", 'B', {"-2147483649\r"}, std::nullopt},
    {"far out of range", 'B', {"99999999999999999999\r"}, std::nullopt},
    {"decimal leading zeros", 'B', {"0000000000000042\r"}, 42},
    {"digits then letters", 'B', {"12abc\r"}, std::nullopt},
    {"lone plus", 'B', {"+\r"}, std::nullopt},
    {"lone minus", 'B', {"-\r"}, std::nullopt},
    {"lone dollar", 'B', {"$\r"}, std::nullopt},
    {"sign and dollar", 'B', {"+$\r"}, std::nullopt},
    {"two signs", 'B', {"--5\r"}, std::nullopt},
    {"sign after", 'B', {"5-\r"}, std::nullopt},
    {"dollar after sign twice", 'B', {"$-5\r"}, std::nullopt},
    {"hex letter without dollar", 'B', {"1F\r"}, std::nullopt},
    {"non-hex after dollar", 'B', {"$1G\r"}, std::nullopt},
    {"decimal point", 'B', {"1.5\r"}, std::nullopt},
    {"code page 437 letter", 'B', {"5\xc3\xa9\r"}, std::nullopt},
    // The token stops at 32 characters and the rest of the line goes.
    {"33 characters: the last is dropped", 'B', {k31Zeros + "12\r"}, 1},
    {"33 characters: 32 of them out of range", 'B', {"1" + k31Zeros + "0\r"}, std::nullopt},
    {"empty lines wait for a number", 'B', {"\r", "\r", "7\r"}, 7},
    {"blank lines wait for a number", 'B', {"   \r", "  8\r"}, 8},
    {"tabs before the number", 'B', {"\t \t9\r"}, 9},
    {"rest of the line discarded", 'B', {"5 6 junk\r"}, 5},
    {"ESC clears the typed text, the edit goes on", 'B', {"12", kEsc, "34\r"}, 34},
    {"backspace", 'B', {"19\b8\r"}, 18},
    // 16-bit holdings keep the low 16 bits, with no range check.
    {"castles 40000", 'L', {"40000\r"}, -25536},
    {"castles 65535", 'L', {"65535\r"}, -1},
    {"castles -1", 'L', {"-1\r"}, -1},
    {"castles out of 32-bit range", 'L', {"4294967296\r"}, std::nullopt},
    {"turns left 70000", 'M', {"70000\r"}, 4464},
    {"turns left $10001", 'M', {"$10001\r"}, 1},
    {"turns left -32768", 'M', {"-32768\r"}, -32768},
};

TEST_F(FieldEditingTest, NumberEntryStoresTheValueOrFailsWith106AndLeavesTheFile) {
  for (const NumberCase& c : kNumberCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const EditorRun run = edit(c.key, c.typed);
    const Field field = *field_with_letter(c.key)->number();
    if (!c.stored) {
      EXPECT_EQ(run.code, 106);
      EXPECT_EQ(file_.bytes(), original_);
      continue;
    }
    ASSERT_EQ(run.code, 0) << run.where;
    EXPECT_EQ(file_.record(kEdited).get(field), *c.stored);
    expect_only_changed(field.row().offset, field.row().width);
  }
}

// The token is reported as the screen showed it while it was typed: code
// page 437 letters as their glyphs in a UTF-8 locale, as "?" in any other.
TEST_F(FieldEditingTest, AnInvalidNumberIsReportedWithTheHoldingRecordAndToken) {
  const struct {
    const char* name;
    std::string typed;
    bool utf8;
    std::string token;
  } cases[] = {
      {"letters", "12abc\r", false, "12abc"},
      {"e acute, UTF-8", "12\xc3\xa9\r", true, "12\xc3\xa9"},
      {"e acute and a box corner, UTF-8", "\xc3\xa9\xe2\x95\x94$1\r", true, "\xc3\xa9\xe2\x95\x94$1"},
      {"e acute, not UTF-8", "12\xc3\xa9\r", false, "12?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const EditorRun run = edit('B', {c.typed}, {}, c.utf8);
    EXPECT_EQ(run.code, 106);
    EXPECT_EQ(run.where, "number entry for Money of record 1 (\"" + c.token + "\" is not a number)");
  }
}

// Each command asks with its own prompt on row 20, the answer echoed right
// after it, and writes its own field and nothing else.
TEST_F(FieldEditingTest, EachCommandPromptsOnRow20AndWritesOnlyItsField) {
  struct Case {
    char key;
    std::string prompt;
    std::optional<Field> field;
  };
  const std::vector<Case> cases = {
      {'A', "Enter The User Name: ", std::nullopt},
      {'B', "Enter The User's Money: ", Field("Money")},
      {'C', "Enter The User's Food: ", Field("Food")},
      {'D', "Enter The User's Population: ", Field("Population")},
      {'E', "Enter The User's Knights: ", Field("Knights")},
      {'F', "Enter The User's Sneakers: ", Field("Sneakers")},
      {'G', "Enter The User's Catapults: ", Field("Catapults")},
      {'H', "Enter The User's Dragons: ", Field("Dragons")},
      {'I', "Enter The User's Thieves: ", Field("Thieves")},
      {'J', "Enter The User's Reapers:", Field("Reapers")},
      {'K', "Enter The User's Soldiers:", Field("Soldiers")},
      {'L', "Enter The User's Castles:", Field("Castles")},
      {'M', "Enter The User's Turns Left:", Field("TurnsLeft")},
      {'N', "Enter The User's Agricultural Zones:", Field("AgriculturalZones")},
      {'O', "Enter The User's Industrial Zones: ", Field("IndustrialZones")},
      {'P', "Enter The User's Market / Trade Zones:", Field("MarketTradeZones")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.key));
    SetUp();
    const EditorRun run = edit(c.key, {"1234\r"});
    ASSERT_EQ(run.code, 0) << run.where;
    // Screen 0, "+" and screen 1, then the prompt: on the terminal before the first key of the answer.
    ASSERT_GE(run.writes.size(), 3u);
    const std::string prompt = std::string(1, c.key) + "\x1b[20;1H" + c.prompt;
    EXPECT_EQ(run.writes[2], prompt);
    EXPECT_NE(run.output().find(prompt + "1234\r\n\x1b[H\x1b[2J"), std::string::npos);
    if (c.field) {
      EXPECT_EQ(file_.record(kEdited).get(*c.field), 1234);
      expect_only_changed(c.field->row().offset, c.field->row().width);
    } else {
      EXPECT_EQ(file_.record(kEdited).user().text(), "1234");
      expect_only_changed(kUserOffset, 1 + kNameCapacity);
    }
  }
}

TEST_F(FieldEditingTest, NameEntryReplacesOnlyTheLengthAndTheTypedCharacters) {
  struct Case {
    const char* name;
    std::string typed;
    std::string stored_name;
    std::string field_after;  // the whole 31-byte field; "" when only the name is checked
    bool utf8 = false;
  };
  const std::string old_tail(reinterpret_cast<const char*>(sample_record("Roberta").bytes().data()) + 8, 23);
  const std::vector<Case> cases = {
      {"shorter name over a longer one", "Bob\r", "Bob", std::string("\x03") + "Boberta" + old_tail},
      {"empty line", "\r", "", std::string("\x00", 1) + "Roberta" + old_tail},
      {"35 characters keep 30", std::string(30, 'x') + "yyyyy\r", std::string(30, 'x'), "\x1e" + std::string(30, 'x')},
      {"blanks are part of a name", "  Sir Lancelot  \r", "  Sir Lancelot  ", ""},
      {"typed accent stored as code page 437", "Ren\xc3\xa9\r", "Ren\x82", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const EditorRun run = edit('A', {c.typed}, {}, c.utf8);
    ASSERT_EQ(run.code, 0) << run.where;
    const UserRecord stored = file_.record(kEdited);
    EXPECT_EQ(stored.user().text(), c.stored_name);
    if (!c.field_after.empty()) {
      const std::string field(reinterpret_cast<const char*>(stored.bytes().data()), 1 + kNameCapacity);
      EXPECT_EQ(field, c.field_after);
    }
    expect_only_changed(kUserOffset, 1 + kNameCapacity);
  }
}

// The game may change the record while the operator sits at the prompt: its
// change is kept, and the edit takes the record's lock and lets go of it.
TEST_F(FieldEditingTest, AnotherProgramsChangeToTheRecordSurvivesTheEdit) {
  const int game = ::open(file_.path().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(game, 0);
  struct flock range {};
  range.l_whence = SEEK_SET;
  range.l_start = offset_of(kEdited);
  range.l_len = static_cast<off_t>(kRecordSize);
  bool unlocked_after_edit = false;

  // Chunks: "+", "B", "5000\r", ESC. Before the answer, the game changes
  // Food under the lock; before ESC, the record must be free again.
  const EditorRun run = edit('B', {"5000\r"}, [&](std::size_t typed) {
    if (typed == 2) {
      range.l_type = F_WRLCK;
      ASSERT_EQ(::fcntl(game, F_OFD_SETLKW, &range), 0);
      std::uint8_t food[4];
      store_le32(food, 0, 777);
      ASSERT_EQ(::pwrite(game, food, 4, offset_of(kEdited) + static_cast<off_t>(record_field("Food").offset)), 4);
      range.l_type = F_UNLCK;
      ASSERT_EQ(::fcntl(game, F_OFD_SETLK, &range), 0);
    }
    if (typed == 3) {
      range.l_type = F_WRLCK;
      unlocked_after_edit = ::fcntl(game, F_OFD_SETLK, &range) == 0;
      range.l_type = F_UNLCK;
      ::fcntl(game, F_OFD_SETLK, &range);
    }
  });
  ::close(game);
  ASSERT_EQ(run.code, 0) << run.where;
  const UserRecord stored = file_.record(kEdited);
  EXPECT_EQ(stored.get(Field("Money")), 5000);
  EXPECT_EQ(stored.get(Field("Food")), 777);
  EXPECT_TRUE(unlocked_after_edit);
}

// The game holds the record when the operator presses Enter: the edit waits
// for the lock, then reads the record afresh, so that what the game wrote
// while holding it is kept beside the operator's value.
TEST_F(FieldEditingTest, AnEditWaitsForTheRecordTheGameHoldsAndKeepsWhatItWrote) {
  std::optional<RecordLock> game;
  std::thread game_at_work;
  bool edit_waited = false;
  // Chunks: "+", "B", "5000\r", ESC. Before the answer the game takes the
  // record; once the edit waits for it, the game changes Food and lets go.
  const EditorRun run = edit('B', {"5000\r"}, [&](std::size_t typed) {
    if (typed != 2) return;
    game.emplace(file_.path(), kEdited);
    game_at_work = std::thread([&] {
      edit_waited = wait_until([&] { return someone_waits_for_lock(game->inode()); });
      std::uint8_t food[4];
      store_le32(food, 0, 777);
      EXPECT_EQ(::pwrite(game->fd(), food, 4, offset_of(kEdited) + static_cast<off_t>(record_field("Food").offset)), 4);
      game->release();
    });
  });
  game_at_work.join();
  ASSERT_EQ(run.code, 0) << run.where;
  EXPECT_TRUE(edit_waited) << "the edit did not wait for the record's lock";
  const UserRecord stored = file_.record(kEdited);
  EXPECT_EQ(stored.get(Field("Money")), 5000);
  EXPECT_EQ(stored.get(Field("Food")), 777);
}

}  // namespace
}  // namespace varnholt::testing

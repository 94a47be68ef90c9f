// useredit.log after --set: one tab-separated line per changed field,
// appended to what is there, and a change that stands when the journal
// cannot take it. (The journal after an edit on the screen is in the
// end-to-end tests.)
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "change_journal.h"
#include "cp437.h"
#include "file.h"
#include "game_directory.h"
#include "record_fields.h"
#include "scratch_dir.h"
#include "start_up.h"
#include "terminal.h"
#include "tool_process.h"
#include "user_record.h"

namespace varnholt::testing {
namespace {

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, from)) {
    parts.push_back(text.substr(from, at - from));
    from = at + 1;
  }
  parts.push_back(text.substr(from));
  return parts;
}

struct TwoPlayerGame {
  ScratchDir dir;
  explicit TwoPlayerGame(std::string_view first = "Aldric") {
    std::string file;
    for (const std::string_view name : {first, std::string_view("Bj\x94rn")}) {
      UserRecord record;
      record.set_user(name);
      record.set(Field("Money"), 100);
      record.set(Field("Castles"), 3);
      file.append(record.bytes().begin(), record.bytes().end());
    }
    dir.write("Varnholt.dat", file);
  }
  ToolResult set(std::vector<std::string> args) const {
    args.insert(args.begin(), "--set");
    return run_tool({USEREDIT_PATH, args, dir.path(), {"TZ=UTC-2"}});
  }
  std::int32_t money(std::size_t index) const {
    const std::string file = dir.read_string("Varnholt.dat");
    UserRecord::Bytes raw{};
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(index * kRecordSize), kRecordSize, raw.begin());
    return UserRecord(raw).get(Field("Money"));
  }
};

TEST(ChangeJournal, SetAppendsOneTabSeparatedLinePerField) {
  TwoPlayerGame game;
  game.dir.write("useredit.log", "an earlier line, kept as it was\n", 0640);
  const ToolResult run = game.set({"1", "Money=5000", "L=70000", "User=Bj\u00f6rn II"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");

  const std::string log = game.dir.read_string("useredit.log");
  ASSERT_TRUE(log.starts_with("an earlier line, kept as it was\n")) << log;
  EXPECT_EQ(game.dir.mode("useredit.log"), 0640u) << "an existing journal keeps its permissions";
  std::vector<std::string> lines = split(log, '\n');
  ASSERT_EQ(lines.back(), "") << "the last line ends with a line feed";
  lines.pop_back();
  ASSERT_EQ(lines.size(), 4u);
  const std::vector<std::vector<std::string>> expected = {
      {"1", "Bj\u00f6rn", "Money", "100", "5000"},
      {"1", "Bj\u00f6rn", "Castles", "3", "4464"},
      {"1", "Bj\u00f6rn", "User", "Bj\u00f6rn", "Bj\u00f6rn II"},
  };
  const std::regex iso8601(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+02:00)");
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(lines[i + 1]);
    const std::vector<std::string> fields = split(lines[i + 1], '\t');
    ASSERT_EQ(fields.size(), 7u);
    EXPECT_TRUE(std::regex_match(fields[0], iso8601)) << fields[0];
    EXPECT_FALSE(fields[1].empty()) << "the login name";
    EXPECT_EQ(std::vector<std::string>(fields.begin() + 2, fields.end()), expected[i]);
  }
}

// A pass over the whole file builds its lines one change at a time in the
// batch's buffer: the same text as lines() for players whose names hold
// every byte 0x00-0xFF, are empty or full, for the edges of the record
// numbers and of the values the fields hold, added after what is there.
TEST(ChangeJournal, ALineAddedToABatchIsTheLineOfLines) {
  std::vector<std::string> players = {"", std::string(kNameCapacity, '\xFF'), "Sir\tBj\norn"};
  for (std::size_t first = 0; first < 256; first += kNameCapacity) {
    std::string name;
    for (std::size_t byte = first; byte < first + kNameCapacity && byte < 256; ++byte) name += static_cast<char>(byte);
    players.push_back(name);
  }
  const std::vector<RecordIndex> indexes = {0, 1, 999999, 2147483647, 2147483648, 9223372036854775807};
  const std::vector<std::pair<std::string, std::string>> values = {
      {"0", "-1"}, {"-2147483648", "2147483647"}, {"-32768", "32767"}, {"", "\u263a\u25cb\u25d9"}};
  const GameDirectory nowhere;
  const ChangeJournal journal("operator", nowhere);
  const std::string time = "2026-12-18T01:20:00+01:00";
  for (const std::string& player : players) {
    for (const RecordIndex index : indexes) {
      std::string added = "earlier lines\n";
      std::vector<FieldChange> changes;
      for (const auto& [old_text, new_text] : values) {
        for (const std::string_view field : {"Money", "Castles", "User"}) {
          changes.push_back({find_record_field(field), old_text, new_text});
          journal.append_line(added, time, index, player, *changes.back().field, old_text, new_text);
        }
      }
      EXPECT_EQ(added, "earlier lines\n" + journal.lines(time, index, player, changes)) << index;
    }
  }
}

// A line is its fields joined by tabs, whatever their lengths (a field is
// written in one or two stores or a copy, by its length) and whatever the
// record's number: the name as each byte's glyph, the number in decimal.
TEST(ChangeJournal, ALineIsItsFieldsJoinedByTabs) {
  std::string every_byte;
  for (unsigned byte = 0; byte < 256; ++byte) every_byte += static_cast<char>(byte);
  const GameDirectory nowhere;
  const std::vector<RecordIndex> indexes = {0, 9, 10, 99999999, 100000000, 2147483647, 2147483648, 9223372036854775807};
  for (std::size_t length = 0; length <= 20; ++length) {
    const std::string text = std::string("0123456789abcdefghijk").substr(0, length);
    const ChangeJournal journal(text, nowhere);
    const std::string player = every_byte.substr(length * 12, length);
    std::string glyphs;
    for (const char byte : player) glyphs += glyph_for_terminal(static_cast<std::uint8_t>(byte), true);
    for (const RecordIndex index : indexes) {
      std::string line;
      journal.append_line(line, text, index, player, *find_record_field("Money"), text, text + "!");
      EXPECT_EQ(line, text + "\t" + text + "\t" + std::to_string(index) + "\t" + glyphs + "\tMoney\t" + text + "\t" +
                          text + "!\n")
          << length << " " << index;
    }
  }
}

// The game stores any byte in a name. A tab or a line feed in one reaches
// the journal as its code page 437 glyph, so it can neither split a field
// nor end a line: the player's name and the old name keep to their fields.
TEST(ChangeJournal, ATabOrLineFeedInANameStaysInsideItsField) {
  TwoPlayerGame game("Sir\tBj\norn");
  const ToolResult run = game.set({"0", "Money=5", "User=Bjorn"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines = split(game.dir.read_string("useredit.log"), '\n');
  ASSERT_EQ(lines.back(), "");
  lines.pop_back();
  ASSERT_EQ(lines.size(), 2u);
  const std::string shown = "Sir\u25cbBj\u25d9orn";  // 0x09 is ○, 0x0A is ◙
  const std::vector<std::vector<std::string>> expected = {
      {"0", shown, "Money", "100", "5"},
      {"0", shown, "User", shown, "Bjorn"},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    const std::vector<std::string> fields = split(lines[i], '\t');
    ASSERT_EQ(fields.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(fields.begin() + 2, fields.end()), expected[i]);
  }
}

TEST(ChangeJournal, ChangeStandsWhenTheJournalCannotBeWritten) {
  struct Case {
    const char* what;
    void (*spoil)(const ScratchDir&);
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"a directory in its place", [](const ScratchDir& d) { d.make_dir("useredit.log"); },
       "cannot open useredit.log: a directory, not a regular file"},
      {"a link in its place", [](const ScratchDir& d) { std::filesystem::create_symlink(d.file("elsewhere"), d.file("useredit.log")); },
       "cannot open useredit.log: a symbolic link, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TwoPlayerGame game;
    c.spoil(game.dir);
    const ToolResult run = game.set({"aldric", "Money=7"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Money: 100 -> 7\n");
    EXPECT_EQ(run.err, std::string("useredit: the change is made, but ") + c.reason + "\n");
    EXPECT_EQ(game.money(0), 7);
    EXPECT_FALSE(game.dir.exists("elsewhere")) << "the journal followed a link";
  }
}

// Appends `changes` of record 7 to the journal in `dir`, in a child started
// as the tools start (SIGXFSZ ignored) under a file-size limit of `limit`
// bytes, as `ulimit -f` sets it. What append said, or "" when all went well.
std::string append_under_limit(const std::filesystem::path& dir, rlim_t limit, const std::vector<FieldChange>& changes) {
  const auto append = [&] {
    secure_standard_descriptors();
    int err = 0;
    const GameDirectory game = GameDirectory::open_for_test(dir.string(), err);
    if (!game.is_open()) return 126;
    const auto why = ChangeJournal("operator", game).append(7, "Aldric", changes);
    return write_all(STDOUT_FILENO, why.value_or("")) ? 0 : 125;
  };
  const ToolResult run = run_tool({.file_size_limit = limit, .body = append}, std::chrono::seconds(30));
  if (run.status != 0) return "the child ended with status " + std::to_string(run.status);
  return run.out;
}

// A journal whose write stops part-way, as on a full disk or at a file-size
// limit, is cut back to where the write began: no line is left cut short for
// the next entry to be glued onto. The lines of one change go in whole or
// not at all.
TEST(ChangeJournal, AWriteCutShortIsTakenBack) {
  constexpr rlim_t kLimit = 64 * 1024;
  const std::vector<FieldChange> changes = {{find_record_field("Money"), "100", "5000"},
                                            {find_record_field("Castles"), "3", "4"}};
  // The lines as append writes them: its time stamp always has this length.
  ScratchDir unused;
  const std::string text = ChangeJournal("operator", unused.game()).lines("2026-12-18T01:20:00+01:00", 7, "Aldric", changes);
  const std::size_t first_line = text.find('\n') + 1;
  const struct {
    const char* what;
    std::size_t room;  // bytes left below the limit
    bool written;
  } cases[] = {
      {"the first line cut short", 10, false},
      {"the second line cut short", first_line + 10, false},
      {"no room at all", 0, false},
      {"room for both", text.size(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::string before;  // earlier lines, up to `room` below the limit
    while (before.size() < kLimit - c.room) {
      before += std::string(std::min<std::size_t>(63, kLimit - c.room - before.size() - 1), 'x') + '\n';
    }
    dir.write("useredit.log", before);

    const std::string said = append_under_limit(dir.path(), kLimit, changes);
    const std::string after = dir.read_string("useredit.log");
    if (!c.written) {
      EXPECT_EQ(said, "cannot write useredit.log: File too large");
      EXPECT_TRUE(after == before) << "the journal is not as it was: " << after.size() << " bytes, were "
                                   << before.size() << "; it ends in " << after.substr(after.size() - 80);
      continue;
    }
    EXPECT_EQ(said, "");
    ASSERT_TRUE(after.starts_with(before));
    const std::vector<std::string> lines = split(after.substr(before.size()), '\n');
    ASSERT_EQ(lines.size(), 3u) << "two lines, each ended by a line feed";
    EXPECT_EQ(split(lines[0], '\t').size(), 7u) << lines[0];
    EXPECT_EQ(split(lines[1], '\t').size(), 7u) << lines[1];
  }
}

TEST(ChangeJournal, NothingIsJournalledWhenNothingChanged) {
  TwoPlayerGame game;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"0", "Money=12abc"}, {"nobody", "Money=1"}, {"0", "Gold=1"}}) {
    game.set(args);
  }
  EXPECT_FALSE(game.dir.exists("useredit.log"));
}

}  // namespace
}  // namespace varnholt::testing

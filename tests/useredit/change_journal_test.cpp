// useredit.log after --set: one tab-separated line per changed field,
// appended to what is there, and a change that stands when the journal
// cannot take it. (The journal after an edit on the screen is in the
// end-to-end tests.)
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "scratch_dir.h"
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

struct Game {
  ScratchDir dir;
  explicit Game(std::string_view first = "Aldric") {
    std::string file;
    for (const std::string_view name : {first, std::string_view("Bj\x94rn")}) {
      UserRecord record;
      record.set_user(name);
      record.set(Field::Money, 100);
      record.set(Field::Castles, 3);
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
    return UserRecord(raw).get(Field::Money);
  }
};

TEST(ChangeJournal, SetAppendsOneTabSeparatedLinePerField) {
  Game game;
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

// The game stores any byte in a name. A tab or a line feed in one reaches
// the journal as its code page 437 glyph, so it can neither split a field
// nor end a line: the player's name and the old name keep to their fields.
TEST(ChangeJournal, ATabOrLineFeedInANameStaysInsideItsField) {
  Game game("Sir\tBj\norn");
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
    Game game;
    c.spoil(game.dir);
    const ToolResult run = game.set({"aldric", "Money=7"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Money: 100 -> 7\n");
    EXPECT_EQ(run.err, std::string("useredit: the change is made, but ") + c.reason + "\n");
    EXPECT_EQ(game.money(0), 7);
    EXPECT_FALSE(game.dir.exists("elsewhere")) << "the journal followed a link";
  }
}

TEST(ChangeJournal, NothingIsJournalledWhenNothingChanged) {
  Game game;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"0", "Money=12abc"}, {"nobody", "Money=1"}, {"0", "Gold=1"}}) {
    game.set(args);
  }
  EXPECT_FALSE(game.dir.exists("useredit.log"));
}

}  // namespace
}  // namespace varnholt::testing

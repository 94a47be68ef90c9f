// useredit on a real pseudo-terminal: what the operator sees, what the keys
// do, how the run ends, and what reaches Varnholt.dat.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "key_decoder.h"
#include "le_bytes.h"
#include "player_file.h"
#include "pty_harness.h"
#include "record_lock.h"
#include "scratch_dir.h"
#include "user_record.h"

namespace varnholt::testing {
namespace {

const std::string kPrompt = "[ABCDEFGHIJKLMNOP-+[ESC]]? ";
const std::pair<int, int> kAtPrompt{28, 19};  // (column, row) just after the prompt
constexpr ExitStatus kStatus0{true, 0, 0};
constexpr ExitStatus kStatus1{true, 1, 0};
constexpr ExitStatus kStatus100{true, 100, 0};
constexpr ExitStatus kStatus106{true, 106, 0};
constexpr ExitStatus kStatus255{true, 255, 0};

UserRecord player(const std::string& name, const std::vector<std::pair<Field, std::int32_t>>& values = {}) {
  UserRecord record;
  record.set_user(name);
  record.set_alt_name(name + "'s heir");
  for (const auto& [field, value] : values) record.set(field, value);
  return record;
}

std::string file_of(const std::vector<UserRecord>& records) {
  std::string bytes;
  for (const auto& r : records) bytes.append(r.bytes().begin(), r.bytes().end());
  return bytes;
}

std::vector<UserRecord> numbered_players(int count) {
  std::vector<UserRecord> records;
  for (int i = 0; i < count; ++i) records.push_back(player("Player" + std::to_string(i), {{Field("Money"), i * 100}}));
  return records;
}

std::size_t clears_in(const std::string& raw) {
  std::size_t n = 0;
  for (auto at = raw.find("\x1b[2J"); at != std::string::npos; at = raw.find("\x1b[2J", at + 1)) ++n;
  return n;
}

class UsereditE2e : public ::testing::Test {
 protected:
  void write_players(const std::vector<UserRecord>& records) { dir_.write("Varnholt.dat", file_of(records)); }

  std::unique_ptr<PtySession> start() {
    PtySession::Options options;
    options.argv = {USEREDIT_PATH};
    options.cwd = dir_.path().string();
    return std::make_unique<PtySession>(options);
  }

  // Starts the editor and waits for the first record screen.
  std::unique_ptr<PtySession> start_at_prompt() {
    auto s = start();
    EXPECT_TRUE(wait_for_screen(*s, 1));
    return s;
  }

  // Waits until the editor has drawn its `n`th screen and waits at the prompt.
  static bool wait_for_screen(PtySession& s, std::size_t n) {
    return s.wait_for([n](const PtySession& p) {
      return clears_in(p.raw_output()) == n && p.row(19) == kPrompt.substr(0, kPrompt.size() - 1) &&
             p.cursor() == kAtPrompt;
    });
  }

  UserRecord stored(RecordIndex index) const {
    const std::string all = dir_.read_string("Varnholt.dat");
    UserRecord::Bytes raw{};
    std::copy_n(all.begin() + offset_of(index), kRecordSize, raw.begin());
    return UserRecord(raw);
  }

  ScratchDir dir_;
};

// --- The record screen ---------------------------------------------------------

TEST_F(UsereditE2e, ScreenShowsEveryFieldTheScoreAndWaitsAfterThePrompt) {
  write_players({player("Aldric", {{Field("Money"), 1000}, {Field("Food"), 500}, {Field("Knights"), 2}, {Field("Castles"), 1},
                                   {Field("Population"), 250}, {Field("TurnsLeft"), 30}})});
  auto s = start_at_prompt();
  const std::vector<std::string> rows = {
      "A) User: Aldric    (Aldric's heir)",
      "B) Money: 1000",
      "C) Food: 500",
      "D) Population: 250",
      "E) Knights: 2",
      "F) Sneakers: 0",
      "G) Catapults: 0",
      "H) Dragons: 0",
      "I) Thieves: 0",
      "J) Reapers: 0",
      "K) Soldiers: 0",
      "L) Castles: 1",
      "M) TurnsLeft: 30",
      "N) Agricultural Zones: 0",
      "O) Industrial Zones: 0",
      "P) Market / Trade Zones: 0",
      "Score: 14500",
      "",
      "[ABCDEFGHIJKLMNOP-+[ESC]]?",
      "",
  };
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(s->row(static_cast<int>(i) + 1), rows[i]) << "row " << i + 1;
  EXPECT_EQ(s->cursor(), kAtPrompt);
}

TEST_F(UsereditE2e, ScoreWrapsAt32BitsAndANegativeCastleCosts10000) {
  struct Case {
    const char* name;
    UserRecord record;
    int row;
    std::string shown;
    std::string score;
  };
  const std::vector<Case> cases = {
      {"market zones", player("Merchant", {{Field("MarketTradeZones"), 5000}}), 16, "P) Market / Trade Zones: 5000",
       "Score: -1794967296"},
      {"castles -1", player("Ruined", {{Field("Money"), 25000}, {Field("Castles"), -1}}), 12, "L) Castles: -1",
       "Score: 15000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_players({c.record});
    auto s = start_at_prompt();
    EXPECT_EQ(s->row(c.row), c.shown);
    EXPECT_EQ(s->row(17), c.score);
  }
}

// --- Keys -----------------------------------------------------------------------

TEST_F(UsereditE2e, PagingWrapsAtBothEnds) {
  struct Case {
    const char* name;
    int records;
    std::vector<std::string> keys;
    std::vector<std::string> names;  // shown after each key
  };
  const std::vector<Case> cases = {
      {"one record forward", 1, {"+"}, {"Player0"}},
      {"one record back", 1, {"-"}, {"Player0"}},
      {"three forward past the end", 3, {"+", "+", "+"}, {"Player1", "Player2", "Player0"}},
      {"three back from the first", 3, {"-", "-"}, {"Player2", "Player1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_players(numbered_players(c.records));
    auto s = start_at_prompt();
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      s->send(c.keys[i]);
      ASSERT_TRUE(wait_for_screen(*s, i + 2)) << "after key " << i << ":\n" << s->screen();
      EXPECT_EQ(s->row(1), "A) User: " + c.names[i] + "    (" + c.names[i] + "'s heir)");
    }
  }
}

TEST_F(UsereditE2e, LowerAndUpperCaseLettersBothEchoUpperCase) {
  write_players(numbered_players(1));
  for (const std::string key : {"b", "B"}) {
    SCOPED_TRACE(key);
    auto s = start_at_prompt();
    s->send(key);
    ASSERT_TRUE(s->wait_for_text("Enter The User's Money:"));
    EXPECT_EQ(s->row(19), kPrompt + "B");
    EXPECT_EQ(s->row(20), "Enter The User's Money:");
    EXPECT_EQ(s->cursor(), std::make_pair(25, 20));
    s->send("4242\r");
    ASSERT_TRUE(wait_for_screen(*s, 2));
    EXPECT_EQ(s->row(2), "B) Money: 4242");
    s->send("\x1b");
    EXPECT_EQ(s->wait_exit(), kStatus0);
  }
}

// Ignored keys write nothing at all: the "+" typed after them is the very
// next thing on the terminal.
TEST_F(UsereditE2e, IgnoredKeysNeitherEchoNorRedraw) {
  write_players(numbered_players(2));
  auto s = start_at_prompt();
  const std::size_t drawn = s->raw_output().size();
  s->send("Z");
  s->send("Q");
  s->send("1");
  s->send("+");
  ASSERT_TRUE(wait_for_screen(*s, 2));
  EXPECT_EQ(s->raw_output().substr(drawn, 8), "+\x1b[H\x1b[2J");
  EXPECT_EQ(s->row(1), "A) User: Player1    (Player1's heir)");
  EXPECT_EQ(s->bells(), 0);
}

// The up arrow reaches the editor as 0 and scan code 72, which is "H".
TEST_F(UsereditE2e, UpArrowStartsTheDragonsEdit) {
  write_players(numbered_players(1));
  auto s = start_at_prompt();
  s->send("\x1b[A");
  ASSERT_TRUE(s->wait_for_text("Enter The User's Dragons:"));
  EXPECT_EQ(s->row(19), kPrompt + "H");
  s->send("9\r");
  ASSERT_TRUE(wait_for_screen(*s, 2));
  EXPECT_EQ(s->row(8), "H) Dragons: 9");
}

// The screen stays; the cursor goes to the start of a fresh row below it,
// which in a window of 25 rows scrolls the screen up by one.
TEST_F(UsereditE2e, EscapeEndsWithStatus0AndLeavesTheScreenAsDrawn) {
  write_players(numbered_players(1));
  auto s = start_at_prompt();
  std::vector<std::string> drawn;
  for (int r = 1; r <= 25; ++r) drawn.push_back(s->row(r));
  const std::size_t bytes = s->raw_output().size();
  s->send("\x1b");
  EXPECT_EQ(s->wait_exit(), kStatus0);
  for (int r = 1; r <= 24; ++r) EXPECT_EQ(s->row(r), drawn[static_cast<std::size_t>(r)]) << "row " << r;
  EXPECT_EQ(s->row(25), "");
  EXPECT_EQ(s->cursor(), std::make_pair(1, 25));
  EXPECT_EQ(s->raw_output().substr(bytes), "\x1b[25;1H\r\n\x1b[?2004l")
      << "nothing but the step below the screen and pastes no longer marked";
}

TEST_F(UsereditE2e, EveryRecordOfA40000RecordFileIsReachable) {
  constexpr int kRecords = 40000;
  std::string bytes(static_cast<std::size_t>(kRecords) * kRecordSize, '\0');
  const UserRecord last = player("Last of Forty Thousand", {{Field("Dragons"), 39999}});
  std::copy(last.bytes().begin(), last.bytes().end(), bytes.begin() + offset_of(kRecords - 1));
  dir_.write("Varnholt.dat", bytes);
  auto s = start_at_prompt();
  s->send("-");
  ASSERT_TRUE(wait_for_screen(*s, 2));
  EXPECT_EQ(s->row(1), "A) User: Last of Forty Thousand    (Last of Forty Thousand's heir)");
  EXPECT_EQ(s->row(8), "H) Dragons: 39999");
  s->send("+");
  ASSERT_TRUE(wait_for_screen(*s, 3));
  EXPECT_EQ(s->row(1), "A) User:     ()");
}

// --- Editing --------------------------------------------------------------------

TEST_F(UsereditE2e, AnInvalidNumberEndsWith106AndLeavesTheFile) {
  write_players(numbered_players(2));
  const std::string before = dir_.read_string("Varnholt.dat");
  auto s = start_at_prompt();
  s->send("+");
  ASSERT_TRUE(wait_for_screen(*s, 2));
  s->send("b");
  ASSERT_TRUE(s->wait_for_text("Enter The User's Money:"));
  s->send("12abc\r");
  EXPECT_EQ(s->wait_exit(), kStatus106);
  // The report starts below the screen, which scrolls up by its two rows and
  // the one it starts on.
  EXPECT_EQ(s->row(23) + s->row(24), "Runtime error 106 at number entry for Money of record 1 (\"12abc\" is not a number)")
      << s->screen();
  EXPECT_EQ(s->row(17), "Enter The User's Money: 12abc");
  EXPECT_EQ(s->row(22), "Record 1 of 2 records, numbered from 0");
  EXPECT_EQ(dir_.read_string("Varnholt.dat"), before);
}

TEST_F(UsereditE2e, NameEntryKeepsTheOldBytesBehindTheNewLength) {
  struct Case {
    const char* name;
    std::string typed;
    std::string shown;
    std::string field;  // the stored 31 bytes
  };
  const std::string tail(23, '\0');
  const std::vector<Case> cases = {
      {"Bob over Roberta", "Bob", "Bob", std::string("\x03") + "Boberta" + tail},
      {"empty line", "", "", std::string(1, '\0') + "Roberta" + tail},
      {"35 characters keep 30", "abcdefghijklmnopqrstuvwxyz123456789", "abcdefghijklmnopqrstuvwxyz1234",
       "\x1e" "abcdefghijklmnopqrstuvwxyz1234"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UserRecord roberta = player("Roberta", {{Field("Money"), 5}});
    roberta.set_alt_name("Heir");
    write_players({roberta});
    auto s = start_at_prompt();
    s->send("a");
    ASSERT_TRUE(s->wait_for_text("Enter The User Name:"));
    s->send(c.typed + "\r");
    ASSERT_TRUE(wait_for_screen(*s, 2));
    EXPECT_EQ(s->row(1), "A) User: " + c.shown + "    (Heir)");
    const UserRecord after = stored(0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.bytes().data()), 1 + kNameCapacity), c.field);
    UserRecord expected_rest = after;
    std::copy_n(roberta.bytes().begin(), 1 + kNameCapacity, expected_rest.bytes().begin());
    EXPECT_EQ(expected_rest, roberta) << "a byte outside the name changed";
  }
}

// The game holds the record's lock and changes another field while the
// operator finishes typing: the editor waits for the lock, re-reads the
// record and writes only Money, so the game's Food survives.
TEST_F(UsereditE2e, TheGamesChangeToAnotherFieldSurvivesAnEdit) {
  constexpr RecordIndex kRecord = 1;
  write_players(numbered_players(3));
  auto s = start_at_prompt();
  s->send("+");
  ASSERT_TRUE(wait_for_screen(*s, 2));
  s->send("B");
  ASSERT_TRUE(s->wait_for_text("Enter The User's Money:"));

  const int game = ::open(dir_.file("Varnholt.dat").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(game, 0);
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = offset_of(kRecord);
  range.l_len = static_cast<off_t>(kRecordSize);
  ASSERT_EQ(::fcntl(game, F_OFD_SETLKW, &range), 0);

  s->send("5000\r");
  ASSERT_TRUE(s->wait_for_text("Enter The User's Money: 5000"));
  std::uint8_t food[4];
  store_le32(food, 0, 777);
  const auto food_at = offset_of(kRecord) + static_cast<off_t>(record_field("Food").offset);
  ASSERT_EQ(::pwrite(game, food, sizeof food, food_at), static_cast<ssize_t>(sizeof food));
  range.l_type = F_UNLCK;
  ASSERT_EQ(::fcntl(game, F_OFD_SETLK, &range), 0);
  ASSERT_EQ(::close(game), 0);

  ASSERT_TRUE(wait_for_screen(*s, 3));
  EXPECT_EQ(s->row(2), "B) Money: 5000");
  EXPECT_EQ(s->row(3), "C) Food: 777");
  const UserRecord after = stored(kRecord);
  EXPECT_EQ(after.get(Field("Money")), 5000);
  EXPECT_EQ(after.get(Field("Food")), 777);
  s->send("\x1b");
  EXPECT_EQ(s->wait_exit(), kStatus0);
}

// --- How a run ends -------------------------------------------------------------

TEST_F(UsereditE2e, EmptyFileFailsWithCode100BeforeAnythingIsDrawn) {
  dir_.write("Varnholt.dat", "");
  auto s = start();
  EXPECT_EQ(s->wait_exit(), kStatus100);
  EXPECT_EQ(s->row(1), "Runtime error 100 at read of record 0 in Varnholt.dat");
  EXPECT_EQ(clears_in(s->raw_output()), 0u);
  EXPECT_EQ(s->raw_output().find("User"), std::string::npos);
}

TEST_F(UsereditE2e, UnopenableFileRingsAndSaysSoWithStatus1) {
  enum class Setup { Missing, Directory, ReadOnly };
  struct Case {
    const char* name;
    Setup setup;
  };
  const std::vector<Case> cases = {{"missing", Setup::Missing}, {"a directory", Setup::Directory}, {"read-only", Setup::ReadOnly}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const auto path = dir.file("Varnholt.dat");
    if (c.setup == Setup::Directory) std::filesystem::create_directory(path);
    if (c.setup == Setup::ReadOnly) {
      dir.write("Varnholt.dat", file_of(numbered_players(1)));
      ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
      if (::access(path.c_str(), W_OK) == 0) continue;  // root may write to it anyway
    }
    PtySession::Options options;
    options.argv = {USEREDIT_PATH};
    options.cwd = dir.path().string();
    PtySession s(options);
    EXPECT_EQ(s.wait_exit(), kStatus1);
    EXPECT_EQ(s.bells(), 1);
    EXPECT_EQ(s.row(2), "Error opening Varnholt.dat!");
    EXPECT_TRUE(s.raw_output().ends_with("\a\n\rError opening Varnholt.dat!")) << "no line end after it";
    EXPECT_FALSE(c.setup == Setup::Missing && dir.exists("Varnholt.dat")) << "the file must not be created";
  }
}

// -C names the game's directory: the editor started elsewhere shows and
// changes the players there.
TEST_F(UsereditE2e, DirectoryOptionEditsTheGameThere) {
  write_players(numbered_players(2));
  ScratchDir elsewhere;
  PtySession::Options options;
  options.argv = {USEREDIT_PATH, "-C", dir_.path().string()};
  options.cwd = elsewhere.path().string();
  PtySession s(options);
  ASSERT_TRUE(wait_for_screen(s, 1)) << s.screen();
  EXPECT_EQ(s.row(1), "A) User: Player0    (Player0's heir)");
  s.send("B");
  ASSERT_TRUE(s.wait_for_text("Enter The User's Money:"));
  s.send("777\r");
  ASSERT_TRUE(wait_for_screen(s, 2)) << s.screen();
  s.send("\x1b");
  EXPECT_EQ(s.wait_exit(), kStatus0);
  EXPECT_EQ(stored(0).get(Field("Money")), 777);
  EXPECT_TRUE(elsewhere.names().empty());
}

// Every edit on the screen goes to useredit.log once it is on disk; when the
// journal cannot take it, the edit stands and row 21 says so.
TEST_F(UsereditE2e, EditsAreJournalledAndAJournalThatCannotBeWrittenIsShown) {
  write_players(numbered_players(2));
  auto s = start_at_prompt();
  s->send("+");
  ASSERT_TRUE(wait_for_screen(*s, 2));
  s->send("B");
  ASSERT_TRUE(s->wait_for_text("Enter The User's Money:"));
  s->send("777\r");
  ASSERT_TRUE(wait_for_screen(*s, 3)) << s->screen();
  const std::string log = dir_.read_string("useredit.log");
  EXPECT_TRUE(log.ends_with("\t1\tPlayer1\tMoney\t100\t777\n")) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
  EXPECT_EQ(s->row(21), "");

  std::filesystem::remove(dir_.file("useredit.log"));
  dir_.make_dir("useredit.log");
  s->send("A");
  ASSERT_TRUE(s->wait_for_text("Enter The User Name:"));
  s->send("Brand\r");
  ASSERT_TRUE(wait_for_screen(*s, 4)) << s->screen();
  EXPECT_EQ(s->row(21), "Saved, but cannot open useredit.log: a directory, not a regular file");
  EXPECT_EQ(s->row(1), "A) User: Brand    (Player1's heir)");
  EXPECT_EQ(s->cursor(), kAtPrompt);
  s->send("\x1b");
  EXPECT_EQ(s->wait_exit(), kStatus0);
  EXPECT_EQ(std::string(stored(1).user().text()), "Brand");
}

TEST_F(UsereditE2e, CtrlCDuringAnEditEndsWith255AndLeavesTheRecord) {
  write_players(numbered_players(2));
  const std::string before = dir_.read_string("Varnholt.dat");
  auto s = start_at_prompt();
  s->send("C");
  ASSERT_TRUE(s->wait_for_text("Enter The User's Food:"));
  s->send("123");
  ASSERT_TRUE(s->wait_for_text("Enter The User's Food: 123"));
  s->send("\x03");
  EXPECT_EQ(s->wait_exit(), kStatus255);
  EXPECT_NE(s->screen().find("^C"), std::string::npos);
  EXPECT_EQ(dir_.read_string("Varnholt.dat"), before);
}

// The shell ignores nothing: it traps Ctrl-C so that it outlives the editor
// and records the terminal modes after it.
TEST_F(UsereditE2e, TerminalModesAreRestoredHoweverTheRunEnds) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> keys;  // typed once the first screen shows; none for a failure at the start
    int status;
  };
  const std::vector<Case> cases = {
      {"escape", file_of(numbered_players(1)), {"\x1b"}, 0},
      {"failure", "", {}, 100},
      {"invalid number", file_of(numbered_players(1)), {"B", "x\r"}, 106},
      {"Ctrl-C", file_of(numbered_players(1)), {"B", "\x03"}, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.write("Varnholt.dat", c.file);
    std::filesystem::remove(dir_.file("after"));
    PtySession::Options options;
    options.argv = {"/bin/sh", "-c",
                    "trap : INT; stty -g > before; " + shell_quote(USEREDIT_PATH) +
                        "; echo $? > status; stty -g > after"};
    options.cwd = dir_.path().string();
    PtySession s(options);
    if (!c.keys.empty()) {
      ASSERT_TRUE(wait_for_screen(s, 1));
    }
    for (const auto& key : c.keys) {
      s.send(key);
      if (key == "B") {
        ASSERT_TRUE(s.wait_for_text("Enter The User's Money:"));
      }
    }
    ASSERT_EQ(s.wait_exit(), kStatus0);
    EXPECT_EQ(dir_.read_string("status"), std::to_string(c.status) + "\n");
    EXPECT_EQ(dir_.read_string("after"), dir_.read_string("before"));
  }
}

// The shell's prompt after the editor starts at column 1 of a row of its own
// below the editor's 25 rows (below the report of a failure), and the rows
// the editor drew stay as they were: in a taller window where they stood, in
// a window of 25 scrolled up to make room.
TEST_F(UsereditE2e, TheShellsPromptStartsBelowTheScreenHoweverTheRunEnds) {
  const std::string report = "Runtime error 106 at number entry for Money of record 0 (\"12abc\" is not a number)";
  struct Case {
    const char* name;
    std::vector<std::string> keys;  // typed once the first screen shows
    std::string row19;
    std::string row20;
    std::string report;  // below the screen; empty for none
  };
  const std::string prompt = kPrompt.substr(0, kPrompt.size() - 1);
  const std::vector<Case> cases = {
      {"Esc", {"\x1b"}, prompt, "", ""},
      {"Ctrl-C in an entry", {"B", "123", "\x03"}, kPrompt + "B", "Enter The User's Money: 123^C", ""},
      {"a failure", {"B", "12abc\r"}, kPrompt + "B", "Enter The User's Money: 12abc", report},
  };
  write_players(numbered_players(1));
  for (const int window_rows : {30, 25}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " in a window of " + std::to_string(window_rows) + " rows");
      PtySession::Options options;
      options.argv = {"/bin/sh", "-c", "trap : INT; " + shell_quote(USEREDIT_PATH) + "; printf 'shell$ '"};
      options.cwd = dir_.path().string();
      options.rows = window_rows;
      PtySession s(options);
      ASSERT_TRUE(wait_for_screen(s, 1));
      std::vector<std::string> editor_rows(26);  // [1] to [25], as the editor left them
      for (int r = 1; r <= 25; ++r) editor_rows[static_cast<std::size_t>(r)] = s.row(r);
      editor_rows[19] = c.row19;
      editor_rows[20] = c.row20;
      for (const auto& key : c.keys) {
        s.send(key);
        if (key == "B") {
          ASSERT_TRUE(s.wait_for_text("Enter The User's Money:"));
        } else if (key == "123") {
          ASSERT_TRUE(s.wait_for_text("Enter The User's Money: 123"));
        }
      }
      ASSERT_EQ(s.wait_exit(), kStatus0);
      // Counted as if the window went on below row 25: where the shell's prompt
      // is, and how far the window scrolled to show it.
      const int report_rows = c.report.empty() ? 0 : 2;
      const int prompt_row = 26 + report_rows;
      const int scrolled = std::max(0, prompt_row - window_rows);
      EXPECT_EQ(s.row(prompt_row - scrolled), "shell$") << s.screen();
      EXPECT_EQ(s.cursor(), std::make_pair(8, prompt_row - scrolled));
      for (int r = 1 + scrolled; r <= 25; ++r) {
        EXPECT_EQ(s.row(r - scrolled), editor_rows[static_cast<std::size_t>(r)]) << "the editor's row " << r;
      }
      if (report_rows > 0) {
        EXPECT_EQ(s.row(26 - scrolled) + s.row(27 - scrolled), c.report);
      }
    }
  }
}

// The report of a number that is not one shows what was typed as the screen
// showed it: a code page 437 letter as itself in a UTF-8 locale, as "?" in
// any other.
TEST_F(UsereditE2e, AFailuresReportShowsTypedLettersAsTheScreenDid) {
  const std::vector<std::pair<std::string, std::string>> cases = {{"C.UTF-8", "12\xc3\xa9"}, {"C", "12?"}};
  write_players(numbered_players(1));
  for (const auto& [locale, shown] : cases) {
    SCOPED_TRACE(locale);
    PtySession::Options options;
    options.argv = {USEREDIT_PATH};
    options.cwd = dir_.path().string();
    options.extra_env = {"LC_ALL=" + locale, "LANG=" + locale};
    options.rows = 30;
    PtySession s(options);
    ASSERT_TRUE(wait_for_screen(s, 1));
    s.send("B");
    ASSERT_TRUE(s.wait_for_text("Enter The User's Money:"));
    s.send("12\xc3\xa9");
    ASSERT_TRUE(s.wait_for_text("Enter The User's Money: " + shown)) << s.screen();
    s.send("\r");
    EXPECT_EQ(s.wait_exit(), kStatus106);
    EXPECT_EQ(s.row(26) + s.row(27), "Runtime error 106 at number entry for Money of record 0 (\"" + shown +
                                         "\" is not a number)")
        << s.screen();
  }
}

// --- Go to, find and the position row ----------------------------------------------

TEST_F(UsereditE2e, GoToAndFindMoveToTheRecordOrSaySoOnRow21) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> commands;  // key and the line typed after its prompt
    std::string shown;                                           // the player shown at the end
    std::string note;                                            // row 21 at the end
  };
  const std::vector<Case> cases = {
      {"go to found", {{"#", "2"}}, "Player2", ""},
      {"go to with blanks", {{"#", " 3 "}}, "Player3", ""},
      {"go to a record number as a list writes it", {{"#", "02.0"}}, "Player2", ""},
      {"go to a fraction that is not whole", {{"#", "2.5"}}, "Player0", "no such record"},
      {"go to past the last", {{"#", "5"}}, "Player0", "no such record"},
      {"go to not a number", {{"#", "-1"}}, "Player0", "no such record"},
      {"go to empty cancels", {{"#", ""}}, "Player0", ""},
      {"find found, any case", {{"/", "pLAYER2"}}, "Player2", ""},
      {"find in the second name", {{"/", "r3's H"}}, "Player3", ""},
      {"find wraps past the last", {{"#", "3"}, {"/", "player1"}}, "Player1", ""},
      {"find the current one last", {{"#", "2"}, {"/", "player2"}}, "Player2", ""},
      {"find starts after the current one", {{"#", "1"}, {"/", "player"}}, "Player2", ""},
      {"find not found", {{"#", "1"}, {"/", "nobody"}}, "Player1", "not found"},
      {"find empty cancels", {{"#", "1"}, {"/", ""}}, "Player1", ""},
      {"code page 437 capitals", {{"/", "\xc3\x89L\xc3\x84"}}, "Ren\xc3\xa9" "e \xc3\xa9l\xc3\xa4", ""},
  };
  std::vector<UserRecord> records = numbered_players(4);
  records.push_back(player("Ren\x82" "e \x82l\x84"));  // René él ä in code page 437
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_players(records);
    auto s = start_at_prompt();
    std::size_t screens = 1;
    for (const auto& [key, typed] : c.commands) {
      s->send(key);
      ASSERT_TRUE(s->wait_for_text(key == "#" ? "Go to record:" : "Find player:"));
      EXPECT_EQ(s->row(19), kPrompt + key);
      s->send(typed + "\r");
      ASSERT_TRUE(wait_for_screen(*s, ++screens)) << s->screen();
    }
    EXPECT_TRUE(s->row(1).starts_with("A) User: " + c.shown + "    (")) << s->row(1);
    EXPECT_EQ(s->row(20), "");
    EXPECT_EQ(s->row(21), c.note);
    s->send("\x1b");
    EXPECT_EQ(s->wait_exit(), kStatus0);
  }
}

TEST_F(UsereditE2e, PositionRowFollowsPaging) {
  struct Case {
    int records;
    std::string first;                                        // row 25 at the start
    std::vector<std::pair<std::string, std::string>> steps;  // a key and row 25 after it
  };
  const std::vector<Case> cases = {
      {3, "Record 0 of 3 records, numbered from 0",
       {{"-", "Record 2 of 3 records, numbered from 0"},
        {"+", "Record 0 of 3 records, numbered from 0"},
        {"+", "Record 1 of 3 records, numbered from 0"}}},
      {1, "Record 0 of 1 record, numbered from 0", {{"+", "Record 0 of 1 record, numbered from 0"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    write_players(numbered_players(c.records));
    auto s = start_at_prompt();
    EXPECT_EQ(s->row(25), c.first);
    std::size_t screens = 1;
    for (const auto& [key, position] : c.steps) {
      s->send(key);
      ASSERT_TRUE(wait_for_screen(*s, ++screens));
      EXPECT_EQ(s->row(25), position) << "after " << key;
      EXPECT_EQ(s->row(20), "");
    }
  }
}

// --- Keys with Alt, pastes ---------------------------------------------------------

// Alt and a key that is not a letter, ESC before a whole sequence (rxvt) and
// a paste: none quits, echoes or redraws at the key wait.
TEST_F(UsereditE2e, AltWithNonLettersAndPastesDoNothingAtTheKeyWait) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"Alt-+", "\x1b+"},        {"Alt-Enter", "\x1b\r"},      {"Alt-Backspace", "\x1b\x7f"},
      {"Alt-space", "\x1b "},    {"Alt-,", "\x1b,"},           {"Alt-~", "\x1b~"},
      {"Alt-]", "\x1b]"},        {"Alt-Tab", "\x1b\t"},        {"Alt-H (35, #)", "\x1bh"},
      {"Alt-V (47, /)", "\x1bv"}, {"rxvt Alt-Up", "\x1b\x1b[A"}, {"paste", "\x1b[200~b5000\r#1\r\x1b[201~"},
  };
  write_players(numbered_players(2));
  for (const auto& [name, keys] : cases) {
    SCOPED_TRACE(name);
    auto s = start_at_prompt();
    const std::size_t drawn = s->raw_output().size();
    s->send(keys);
    s->send("+");
    ASSERT_TRUE(wait_for_screen(*s, 2)) << s->screen();
    EXPECT_EQ(s->raw_output().substr(drawn, 8), "+\x1b[H\x1b[2J");
    EXPECT_EQ(s->row(1), "A) User: Player1    (Player1's heir)");
  }
}

TEST_F(UsereditE2e, AltKeysWithAPcCodeActAsIt) {
  struct Case {
    const char* name;
    std::string keys;
    std::string expect;  // text that shows once it has acted
    int row;
  };
  const std::vector<Case> cases = {
      {"xterm eight-bit Alt-X pages back", "\xc3\xb8", "A) User: Player2    (Player2's heir)", 1},
      {"ESC x pages back", "\x1bx", "A) User: Player2    (Player2's heir)", 1},
      {"rxvt Alt-F1 is 104, h", "\x1b\x1b[11~", "Enter The User's Dragons:", 20},
  };
  write_players(numbered_players(3));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = start_at_prompt();
    s->send(c.keys);
    ASSERT_TRUE(s->wait_for([&](const PtySession& p) { return p.row(c.row) == c.expect; })) << s->screen();
  }
}

// Alt-Esc comes as ESC ESC in one write; it is told from Esc pressed twice
// by the ESC wait, so the test lets that wait pass before the next key, by
// waiting for an end of the run, or an erasing of the entry, that must not
// come. A lone Esc still quits.
TEST_F(UsereditE2e, AltEscNeitherQuitsNorClearsButALoneEscStillQuits) {
  constexpr auto kLongAfterTheEscWait = 10 * KeyDecoder::kEscapeWait;
  write_players(numbered_players(2));
  auto s = start_at_prompt();
  const std::size_t drawn = s->raw_output().size();
  s->send("\x1b\x1b");
  ASSERT_TRUE(s->wait_until_taken());
  EXPECT_EQ(s->wait_exit(kLongAfterTheEscWait), std::nullopt) << "Alt-Esc quit the editor";
  EXPECT_EQ(s->raw_output().size(), drawn) << "Alt-Esc wrote something";
  EXPECT_EQ(s->row(1), "A) User: Player0    (Player0's heir)");
  s->send("+");
  ASSERT_TRUE(wait_for_screen(*s, 2)) << s->screen();
  EXPECT_EQ(s->row(1), "A) User: Player1    (Player1's heir)");

  s->send("B");
  ASSERT_TRUE(s->wait_for_text("Enter The User's Money:"));
  s->send("12");
  ASSERT_TRUE(s->wait_for_text("Enter The User's Money: 12"));
  s->send("\x1b\x1b");
  ASSERT_TRUE(s->wait_until_taken());
  EXPECT_FALSE(s->wait_for([](const PtySession& p) { return p.row(20) != "Enter The User's Money: 12"; },
                           kLongAfterTheEscWait))
      << "Alt-Esc cleared the entry";
  s->send("\r");
  ASSERT_TRUE(wait_for_screen(*s, 3)) << s->screen();
  EXPECT_EQ(stored(1).get(Field("Money")), 12);

  s->send("\x1b");
  EXPECT_EQ(s->wait_exit(), kStatus0);
}

// In an entry, Alt keys neither clear nor end the line; a paste is typed up
// to the line's limit, its line ends and tabs ending it in a number and blanks
// in a name; an eight-bit character is typed.
TEST_F(UsereditE2e, AltKeysAndPastesInAnEntry) {
  struct Case {
    const char* name;
    std::string command;
    std::string keys;  // Enter follows
    std::string stored;
  };
  const std::vector<Case> cases = {
      {"rxvt Alt-F1", "B", "777\x1b\x1b[11~" "1", "7771"},
      {"rxvt Alt-Up", "B", "77\x1b\x1b[A" "8", "778"},
      {"Alt-Enter and Alt-Backspace", "B", "5\x1b\r\x1b\x7f" "6", "56"},
      {"paste", "B", "\x1b[200~-1234\x1b[201~", "-1234"},
      // Two lines or two cells pasted into a number: the first is typed, never 1234.
      {"paste of two lines", "B", "\x1b[200~12\r34\r\x1b[201~", "12"},
      {"paste of two CR LF lines", "B", "\x1b[200~12\r\n34\r\n\x1b[201~", "12"},
      {"paste of two cells", "B", "\x1b[200~12\t34\x1b[201~", "12"},
      {"paste into a name", "A", "\x1b[200~Sir \xc3\x89mile\r\n\x1b[201~", "Sir \x90mile"},
      {"paste of a two-line name", "A", "\x1b[200~Sir \xc3\x89mile\rof Varnholt\r\x1b[201~", "Sir \x90mile of Varnholt"},
      {"paste past the limit", "A", "\x1b[200~" + std::string(200, 'n') + "\x1b[201~", std::string(30, 'n')},
      {"eight-bit character typed", "A", "Ren\xc3\xa9", "Ren\x82"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_players(numbered_players(1));
    auto s = start_at_prompt();
    s->send(c.command);
    ASSERT_TRUE(s->wait_for_text("Enter The User"));
    s->send(c.keys);
    s->send("\r");
    ASSERT_TRUE(wait_for_screen(*s, 2)) << s->screen();
    const UserRecord after = stored(0);
    if (c.command == "B") {
      EXPECT_EQ(std::to_string(after.get(Field("Money"))), c.stored);
    } else {
      EXPECT_EQ(after.user().text(), c.stored);
    }
  }
}

// --- Erasing in an entry -------------------------------------------------------------

TEST_F(UsereditE2e, ErasingLeavesExactlyTheLineLeftOnTheScreen) {
  const std::string typed(100, 'x');
  struct Case {
    const char* name;
    std::string keys;
    std::string left;
  };
  const std::vector<Case> cases = {
      {"ESC", "\x1b", ""},
      {"Ctrl-A", "\x01", ""},
      {"Backspace 30 times", std::string(30, '\x7f'), std::string(70, 'x')},
      {"Ctrl-S 45 times", std::string(45, '\x13'), std::string(55, 'x')},
      {"Ctrl-S once, then typing", "\x13" "y", std::string(99, 'x') + "y"},
  };
  write_players(numbered_players(1));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = start_at_prompt();
    s->send("A");
    ASSERT_TRUE(s->wait_for_text("Enter The User Name:"));
    s->send(typed);
    ASSERT_TRUE(s->wait_for([](const PtySession& p) { return p.row(21).size() == 41; })) << s->screen();
    s->send(c.keys);
    const std::string line = "Enter The User Name: " + c.left;
    std::string row20 = line.substr(0, 80);
    while (row20.ends_with(' ')) row20.pop_back();  // rows are read without trailing blanks
    const std::string row21 = line.size() > 80 ? line.substr(80) : "";
    ASSERT_TRUE(s->wait_for([&](const PtySession& p) { return p.row(20) == row20 && p.row(21) == row21; }))
        << s->screen();
    const int end = static_cast<int>(line.size());
    EXPECT_EQ(s->cursor(), std::make_pair(end % 80 + 1, 20 + end / 80));
    s->send("\r");
    ASSERT_TRUE(wait_for_screen(*s, 2));
    EXPECT_EQ(stored(0).user().text(), c.left.substr(0, 30));
  }
}

// --- Resizing, small terminals, Ctrl-Z ---------------------------------------------------

TEST_F(UsereditE2e, ASmallTerminalShowsANoteUntilItIsLargeEnough) {
  write_players(numbered_players(2));
  auto s = start_at_prompt();
  s->resize(20, 60);
  ASSERT_TRUE(s->wait_for([](const PtySession& p) {
    return p.screen().find("is 60 by 20).") != std::string::npos;
  })) << s->screen();
  EXPECT_EQ(s->screen().find("User"), std::string::npos);
  s->send("+");  // dropped while the record cannot be shown
  ASSERT_TRUE(s->wait_until_taken());
  s->resize(25, 80);
  ASSERT_TRUE(s->wait_for([](const PtySession& p) {
    return p.row(1) == "A) User: Player0    (Player0's heir)" && p.cursor() == kAtPrompt;
  })) << s->screen();
  s->send("\x1b");
  EXPECT_EQ(s->wait_exit(), kStatus0);
}

TEST_F(UsereditE2e, StartedIn40By10TheRecordComesWhenLargeEnoughAndEscStillQuits) {
  write_players(numbered_players(2));
  for (const bool grow : {true, false}) {
    SCOPED_TRACE(grow ? "grown" : "ESC while small");
    PtySession::Options options;
    options.argv = {USEREDIT_PATH};
    options.cwd = dir_.path().string();
    options.rows = 10;
    options.cols = 40;
    PtySession s(options);
    ASSERT_TRUE(s.wait_for_text("(it is 40 by 10).")) << s.screen();
    EXPECT_EQ(s.row(1), "Make it 80 by 25 (it is 40 by 10).");
    if (grow) {
      s.resize(25, 80);
      ASSERT_TRUE(s.wait_for([](const PtySession& p) { return p.row(19) == kPrompt.substr(0, kPrompt.size() - 1); }))
          << s.screen();
      EXPECT_EQ(s.row(1), "A) User: Player0    (Player0's heir)");
    }
    s.send("\x1b");
    EXPECT_EQ(s.wait_exit(), kStatus0);
  }
}

// In a window a little too small the size note is one whole row, worded to
// fit; Esc leaves the cursor at the start of the row below it.
TEST_F(UsereditE2e, TheSizeNoteIsWholeInAWindowALittleTooNarrow) {
  const struct {
    int columns;
    int rows;
    std::string note;
  } cases[] = {
      {79, 25, "Please make the terminal at least 80 columns by 25 rows (it is 79 by 25)."},
      {70, 24, "Please make the terminal at least 80 by 25 (it is 70 by 24)."},
      {60, 25, "Please make the terminal at least 80 by 25 (it is 60 by 25)."},
  };
  write_players(numbered_players(1));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " by " + std::to_string(c.rows));
    PtySession::Options options;
    options.argv = {USEREDIT_PATH};
    options.cwd = dir_.path().string();
    options.rows = c.rows;
    options.cols = c.columns;
    PtySession s(options);
    ASSERT_TRUE(s.wait_for([&](const PtySession& p) { return p.row(1) == c.note; })) << s.screen();
    EXPECT_EQ(s.row(2), "");
    s.send("\x1b");
    EXPECT_EQ(s.wait_exit(), kStatus0);
    EXPECT_EQ(s.row(1), c.note);
    EXPECT_EQ(s.cursor(), std::make_pair(1, 2));
  }
}

// b, 7, Ctrl-Z, fg, 8, Enter: 78 is stored and the screen showed 7 after fg.
// On Ctrl-Z the cursor goes below the screen, as at every way out, so the
// shell's lines start under it.
// The shell records the modes while the editor is stopped: its own, and
// pastes unmarked.
TEST_F(UsereditE2e, CtrlZThenFgGivesTheShellItsModesThenRedrawsTheOpenEntry) {
  write_players(numbered_players(1));
  PtySession::Options options;
  options.argv = {"/bin/bash", "-c",
                  "set -m; stty -g > before; " + shell_quote(USEREDIT_PATH) + "; stty -g > stopped; touch ready; fg; echo $? > status"};
  options.cwd = dir_.path().string();
  PtySession s(options);
  ASSERT_TRUE(wait_for_screen(s, 1));
  s.send("b");
  ASSERT_TRUE(s.wait_for_text("Enter The User's Money:"));
  s.send("7");
  ASSERT_TRUE(s.wait_for_text("Enter The User's Money: 7"));
  const std::size_t before_stop = s.raw_output().size();
  s.send("\x1a");
  ASSERT_TRUE(s.wait_for([&](const PtySession&) { return dir_.exists("ready"); })) << s.screen();
  EXPECT_EQ(dir_.read_string("stopped"), dir_.read_string("before"));
  // The shell has the terminal now: a paste into it must not come wrapped in
  // the markers only the editor understands.
  ASSERT_TRUE(s.wait_for([](const PtySession& p) { return p.raw_output().find("Stopped") != std::string::npos; }))
      << "bash did not say the job stopped";
  const std::size_t stopped = s.raw_output().find("Stopped");
  // Before the shell writes a word, the cursor goes to the start of a row
  // below the frozen screen, so the shell's lines land under it.
  EXPECT_EQ(s.raw_output().substr(before_stop, 9), "\x1b[25;1H\r\n") << "Ctrl-Z left the cursor on the screen";
  EXPECT_GT(stopped, before_stop);
  const std::size_t last_marking = s.raw_output().rfind("\x1b[?2004", stopped);
  ASSERT_NE(last_marking, std::string::npos);
  EXPECT_EQ(s.raw_output().substr(last_marking, 8), "\x1b[?2004l") << "pastes still marked while the editor is stopped";
  ASSERT_TRUE(s.wait_for([](const PtySession& p) {
    return p.row(20) == "Enter The User's Money: 7" && p.cursor() == std::make_pair(26, 20) &&
           p.row(1) == "A) User: Player0    (Player0's heir)";
  })) << s.screen();
  const termios modes = s.modes();
  EXPECT_EQ(modes.c_lflag & (ICANON | ECHO), 0u) << "the editor's modes again after fg";
  EXPECT_NE(s.raw_output().find("\x1b[?2004h", stopped), std::string::npos) << "pastes marked again after fg";
  EXPECT_EQ(modes.c_iflag & IXON, 0u);
  s.send("8\r");
  ASSERT_TRUE(s.wait_for_text("B) Money: 78"));
  EXPECT_EQ(stored(0).get(Field("Money")), 78);
  s.send("\x1b");
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(dir_.read_string("status"), "0\n");
}

// Ctrl-S is an erasing key, not a stop of the output (IXON off); keys typed
// before the editor starts are kept (no flush of the input on the switch).
TEST_F(UsereditE2e, CtrlSErasesAndKeysTypedAheadAreKept) {
  write_players(numbered_players(3));
  PtySession::Options options;
  options.argv = {"/bin/sh", "-c", "read -r line; exec " + shell_quote(USEREDIT_PATH)};
  options.cwd = dir_.path().string();
  PtySession s(options);
  s.send("go\r+A");  // "+" and "A" wait in the terminal while the shell reads its line
  ASSERT_TRUE(s.wait_for_text("Enter The User Name:")) << s.screen();
  EXPECT_EQ(s.row(1), "A) User: Player1    (Player1's heir)");
  s.send("ab\x13" "c\r");
  ASSERT_TRUE(s.wait_for_text("A) User: ac    (")) << s.screen();
  EXPECT_EQ(stored(1).user().text(), "ac");
}

// The process a shell runs in the foreground: its only child.
pid_t child_of(pid_t shell) {
  std::ifstream in("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children");
  pid_t pid = 0;
  return in >> pid ? pid : 0;
}

// How many typed bytes wait in the terminal the shell was started on, read
// by nobody yet.
int typed_and_unread(pid_t shell) {
  std::array<char, 256> slave{};
  const std::string link = "/proc/" + std::to_string(shell) + "/fd/0";
  const ssize_t n = ::readlink(link.c_str(), slave.data(), slave.size() - 1);
  if (n <= 0) return -1;
  const int fd = ::open(slave.data(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  // A poll hands the line discipline whatever is still on its way to it.
  pollfd p{fd, POLLIN, 0};
  int queued = -1;
  if (::poll(&p, 1, 0) < 0 || ::ioctl(fd, FIONREAD, &queued) != 0) queued = -1;
  ::close(fd);
  return queued;
}

// Keys typed while the editor is busy. Ctrl-C drops every one of them, so
// that none reaches the shell as a command; a run that ends by itself (here
// on a number that is not one) gives the shell the keys it did not read, as
// any program that gives the terminal back does. The editor is held stopped
// while the keys are typed, so that all of them wait in the terminal when it
// goes on: more than it reads at once.
TEST_F(UsereditE2e, KeysTypedAheadReachTheShellUnlessCtrlCDropsThem) {
  struct Case {
    const char* name;
    std::string command;  // typed at the key wait, with the prompt it shows
    std::string prompt;
    std::string ahead;  // typed while the editor is stopped; all but a Ctrl-C waits in the terminal
    std::string status;
    bool reach_the_shell;
  };
  const std::string keys(300, 'y');
  const std::vector<Case> cases = {
      {"Ctrl-C", "", "", "\x03" + keys, "255\n", false},
      {"a number that is not one", "B", "Enter The User's Money:", "x\r" + keys, "106\n", true},
  };
  write_players(numbered_players(1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* file : {"status", "left", "done"}) std::filesystem::remove(dir_.file(file));
    PtySession::Options options;
    options.argv = {"/bin/sh", "-c",
                    "trap : INT; " + shell_quote(USEREDIT_PATH) +
                        "; echo $? > status; stty -icanon min 0 time 0; dd bs=4096 count=1 of=left 2>/dev/null; "
                        "touch done"};
    options.cwd = dir_.path().string();
    PtySession s(options);
    ASSERT_TRUE(wait_for_screen(s, 1));
    if (!c.command.empty()) {
      s.send(c.command);
      ASSERT_TRUE(s.wait_for_text(c.prompt));
    }
    const pid_t editor = child_of(s.pid());
    ASSERT_GT(editor, 0);
    ASSERT_EQ(::kill(editor, SIGSTOP), 0);
    s.send(c.ahead);
    const int waiting = static_cast<int>(c.ahead.size()) - (c.ahead.front() == '\x03' ? 1 : 0);
    ASSERT_TRUE(s.wait_for([&](const PtySession&) { return typed_and_unread(s.pid()) == waiting; }))
        << typed_and_unread(s.pid()) << " keys wait";
    ASSERT_EQ(::kill(editor, SIGCONT), 0);
    ASSERT_TRUE(s.wait_for([&](const PtySession&) { return dir_.exists("done"); })) << s.screen();
    EXPECT_EQ(dir_.read_string("status"), c.status);
    const std::string left = dir_.read_string("left");
    if (c.reach_the_shell) {
      EXPECT_FALSE(left.empty()) << "the keys typed ahead were dropped";
      EXPECT_EQ(left, std::string(left.size(), 'y'));
    } else {
      EXPECT_EQ(left, "") << left.size() << " keys typed ahead reached the shell";
    }
  }
}

// --- Lock waits ---------------------------------------------------------------------------

TEST_F(UsereditE2e, AHeldRecordLockShowsANoteUntilTheWriteIsDone) {
  write_players(numbered_players(2));
  auto s = start_at_prompt();
  s->send("B");
  ASSERT_TRUE(s->wait_for_text("Enter The User's Money:"));
  RecordLock game(dir_.file("Varnholt.dat"), 0);
  s->send("5000\r");
  ASSERT_TRUE(s->wait_for([](const PtySession& p) {
    return p.row(21) == "Another program is using this player's record; waiting. Ctrl-C gives up.";
  })) << s->screen();
  EXPECT_EQ(s->row(20), "Enter The User's Money: 5000") << "Enter echoed before the wait";
  EXPECT_EQ(stored(0).get(Field("Money")), 0);
  game.release();
  ASSERT_TRUE(wait_for_screen(*s, 2));
  EXPECT_EQ(s->row(21), "");
  EXPECT_EQ(s->row(2), "B) Money: 5000");
}

// A workbook is a ZIP archive, not text: on the operator's terminal it is
// refused before the player file is opened, and nothing reaches the screen
// but the reason.
TEST_F(UsereditE2e, WorkbookListIsRefusedOnATerminal) {
  write_players(numbered_players(2));
  PtySession::Options options;
  options.argv = {USEREDIT_PATH, "--list", "--format=xlsx"};
  options.cwd = dir_.path().string();
  PtySession s(options);
  EXPECT_EQ(s.wait_exit(), (ExitStatus{true, 64, 0}));
  EXPECT_NE(s.raw_output().find("--format=xlsx writes a workbook, not text"), std::string::npos) << s.raw_output();
  EXPECT_EQ(s.raw_output().find("PK"), std::string::npos);
}

}  // namespace
}  // namespace varnholt::testing

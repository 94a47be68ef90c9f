// The operator's way back in: a list taken with --list, edited by a
// spreadsheet or a script, applied with --apply (with or without --base).
// What a spreadsheet makes of a name is no rename unless --rename asks for
// it; a cell that shows what the record holds changes nothing; a record
// number is a number in whatever form it comes; inputs as real files are
// (other separators, empty rows, no rows at all, endless lines) are read or
// refused soundly; a merge or a revert run again changes nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "bulk_fixture.h"
#include "dir_snapshot.h"
#include "file.h"
#include "game_fixture.h"
#include "record_lock.h"
#include "scratch_dir.h"
#include "tool_process.h"
#include "user_record.h"

namespace varnholt::testing {
namespace {

// Players whose names a spreadsheet reads as something else, each with
// what --list shows for it and what a spreadsheet with its default
// settings saves in its place.
struct SpreadsheetName {
  const char* what;
  std::string stored;  // code page 437
  std::string listed;  // UTF-8
  std::string saved;
};

const std::vector<SpreadsheetName>& spreadsheet_names() {
  static const std::vector<SpreadsheetName> names = {
      {"leading zeros", "007", "007", "7"},
      {"a formula", "=1+2", "=1+2", "3"},
      {"an exponent", "1e5", "1e5", "100000"},
      {"a plus sign", "+5", "+5", "5"},
      {"glyphs another character set lacks", "\xB0\xB1\xB2", "\u2591\u2592\u2593", "???"},
      {"a fraction read as a date", "1/2", "1/2", "2027-01-02"},
  };
  return names;
}

struct RoundTripGame {
  ScratchDir dir;
  std::vector<UserRecord> players;
  explicit RoundTripGame(std::vector<UserRecord> records) : players(std::move(records)) {
    dir.write("Varnholt.dat", file_of(players));
  }
  ToolResult useredit(std::vector<std::string> args) const { return run_tool({USEREDIT_PATH, std::move(args), dir.path()}); }
  std::string list(const char* format = "--format=csv") const {
    const ToolResult run = useredit({"--list", format});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
  }
  std::string file() const { return dir.read_string("Varnholt.dat"); }
};

std::vector<UserRecord> spreadsheet_players() {
  std::vector<UserRecord> players;
  for (const SpreadsheetName& name : spreadsheet_names())
    players.push_back(player(name.stored, "Alt", static_cast<unsigned>(players.size())));
  return players;
}

// The cells of one line of a CSV list whose cells hold no comma or quote.
std::vector<std::string> csv_cells(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t at = 0;
  for (std::size_t comma; (comma = line.find(',', at)) != std::string::npos; at = comma + 1)
    cells.push_back(line.substr(at, comma - at));
  cells.push_back(line.substr(at));
  return cells;
}

std::string csv_line(const std::vector<std::string>& cells) {
  std::string line;
  for (const std::string& cell : cells) line += (line.empty() ? "" : ",") + cell;
  return line + "\r\n";
}

// `list` with column `column` of row `record` set to `value`.
std::string with_cell(const std::string& list, std::size_t record, std::size_t column, const std::string& value) {
  std::vector<std::string> lines = text_lines(list);
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> cells = csv_cells(line);
    if (i == record + 1) cells.at(column) = value;
    out += csv_line(cells);
  }
  return out;
}

constexpr std::size_t kUserCell = 1;
constexpr std::size_t kMoneyCell = 3;
constexpr std::size_t kFoodCell = 4;
constexpr std::size_t kDragonsCell = 9;

TEST(UsereditRoundTrip, WhatASpreadsheetMadeOfANameIsKeptUnlessRenamingAndTheRowsOtherChangesAreMade) {
  const auto& names = spreadsheet_names();
  struct Mode {
    const char* what;
    bool base;
    bool rename;
  };
  for (const Mode mode : {Mode{"a list", false, false}, Mode{"a merge", true, false},
                          Mode{"a list, renaming", false, true}, Mode{"a merge, renaming", true, true}}) {
    SCOPED_TRACE(mode.what);
    RoundTripGame game(spreadsheet_players());
    const std::string base = game.list();
    std::string mine = base;
    std::string shown;
    for (std::size_t i = 0; i < names.size(); ++i) {
      mine = with_cell(with_cell(mine, i, kUserCell, names[i].saved), i, kMoneyCell, std::to_string(5000 + i));
      if (mode.rename) shown += "Record " + std::to_string(i) + " User: " + names[i].listed + " -> " + names[i].saved + "\n";
      shown += "Record " + std::to_string(i) + " Money: " + std::to_string(game.players[i].get(Field("Money"))) + " -> " +
               std::to_string(5000 + i) + "\n";
    }
    game.dir.write("base.csv", base);
    game.dir.write("mine.csv", mine);
    std::vector<std::string> args = {"--apply", "mine.csv"};
    if (mode.base) args.insert(args.end(), {"--base", "base.csv"});
    if (mode.rename) args.push_back("--rename");
    const ToolResult run = game.useredit(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, shown);
    if (mode.rename) {
      EXPECT_EQ(run.err, "");
    } else {
      std::string told = "useredit: 6 names differ from the record's and were left as it is; the first 5:\n";
      for (std::size_t i = 0; i < 5; ++i) {
        told += "useredit: mine.csv line " + std::to_string(i + 2) + ": record " + std::to_string(i) + " User is \"" +
                names[i].listed + "\", the file has \"" + names[i].saved + "\"; kept\n";
      }
      told += "useredit: --rename applies them; a spreadsheet keeps names as they are when the User and AltName "
              "columns are imported as Text\n";
      EXPECT_EQ(run.err, told);
    }
    std::vector<UserRecord> expected = game.players;
    for (std::size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i].what);
      expected[i].set(Field("Money"), static_cast<std::int32_t>(5000 + i));
      if (mode.rename) expected[i].set_user(names[i].saved);
      EXPECT_TRUE(record_at(game.file(), i) == expected[i]);
    }
    EXPECT_EQ(journal_entries(game.dir).size(), text_lines(shown).size());
  }
}

// "+=" and "-=" are read only in a number's column: in User they are part
// of the name, which a list gives back as it is and --rename can set.
TEST(UsereditRoundTrip, RelativeTextIsANameInANamesColumn) {
  struct Case {
    const char* what;
    std::string input;
    std::vector<std::string> options;
    std::string out;
    std::string err;  // a part of it; empty: none at all
  };
  const std::vector<Case> cases = {
      {"every row of the list with more dragons, as jq writes it",
       "[{\"Index\":0,\"User\":\"-=Xx Slayer xX=-\",\"Dragons\":\"+=5\"},{\"Index\":1,\"User\":\"Bob\",\"Dragons\":113}]",
       {}, "Record 0 Dragons: 6 -> 11\nRecord 1 Dragons: 106 -> 113\n", ""},
      {"a name that begins with +=, renaming", "{\"Index\":1,\"User\":\"+=Bob\"}", {"--rename"},
       "Record 1 User: Bob -> +=Bob\n", ""},
      {"the same without --rename", "{\"Index\":1,\"User\":\"+=Bob\"}", {}, "",
       "record 1 User is \"Bob\", the file has \"+=Bob\"; kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RoundTripGame game({player("-=Xx Slayer xX=-", "", 0), player("Bob", "", 1)});
    const std::string list = game.list("--format=json");
    game.dir.write("list.json", list);
    const ToolResult back = game.useredit({"--apply", "list.json"});
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.out + back.err, "") << "the list applied back";
    game.dir.write("changes", c.input);
    std::vector<std::string> args = {"--apply", "changes"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolResult run = game.useredit(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
    if (c.err.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
  }
}

// Bytes the list cannot show as they are: a NUL inside a name (shown as a
// blank), a length byte past 30 (30 characters shown), a control byte (its
// picture). Applied back in any way, the list rewrites none of them.
TEST(UsereditRoundTrip, AnUntouchedListOfOddBytesChangesNoByte) {
  std::vector<UserRecord> players = {player("Al", "x", 0), player("", "", 1), player("\x01 smile", "", 2)};
  put_name(players[0], kUserOffset, 5, std::string("Al\0ic", 5));
  put_name(players[1], kUserOffset, 200, std::string(30, 'L'));
  put_name(players[1], kAltNameOffset, 255, std::string(30, 'a'));
  struct Mode {
    const char* format;
    std::vector<std::string> options;
  };
  const std::vector<Mode> modes = {{"--format=csv", {}},
                                   {"--format=json", {}},
                                   {"--format=csv", {"--rename"}},
                                   {"--format=csv", {"--base", "list"}},
                                   {"--format=json", {"--base", "list", "--rename"}}};
  for (const Mode& mode : modes) {
    SCOPED_TRACE(std::string(mode.format) + (mode.options.empty() ? "" : " " + mode.options.front()));
    RoundTripGame game(players);
    game.dir.write("list", game.list(mode.format));
    const std::string before = game.file();
    std::vector<std::string> args = {"--apply", "list"};
    args.insert(args.end(), mode.options.begin(), mode.options.end());
    const ToolResult run = game.useredit(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(game.file() == before) << "a byte was rewritten";
    EXPECT_FALSE(game.dir.exists("useredit.log"));
  }
}

std::vector<UserRecord> ten_players() {
  std::vector<UserRecord> players;
  for (unsigned i = 0; i < 10; ++i) players.push_back(player("Player " + std::to_string(i), "", i));
  return players;
}

// 7, 07, 7.0 and JSON's 7.0 are all record 7, in every mode; a whole JSON
// number is a number for a field too.
TEST(UsereditRoundTrip, ARecordNumberIsANumberInEveryMode) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;  // "changes"
    int status;
    std::string out;  // or a part of standard error when the status is not 0
  };
  const std::string base = "Index,Money\r\n7,700\r\n";
  const std::vector<Case> cases = {
      {"leading zeros", {"--apply", "changes"}, "Index,Money\n07,1\n", 0, "Record 7 Money: 700 -> 1\n"},
      {"a whole fraction", {"--apply", "changes"}, "Index,Money\n7.0,1\n", 0, "Record 7 Money: 700 -> 1\n"},
      {"blanks around", {"--apply", "changes"}, "Index,Money\n 7 , 1 \n", 0, "Record 7 Money: 700 -> 1\n"},
      {"JSON whole numbers with a fraction and an exponent", {"--apply", "changes"},
       "[{\"Index\":7.0,\"Money\":1e2}]", 0, "Record 7 Money: 700 -> 100\n"},
      {"leading zeros against the original's 7", {"--apply", "changes", "--base", "base.csv"}, "Index,Money\n07,1\n", 0,
       "Record 7 Money: 700 -> 1\n"},
      {"JSON 7.0 against the original's 7", {"--apply", "changes", "--base", "base.csv"},
       "{\"Index\":7.0,\"Money\":1}", 0, "Record 7 Money: 700 -> 1\n"},
      {"--set", {"--set", "07", "Money=1.0"}, "", 0, "Money: 700 -> 1\n"},
      {"--show", {"--show", "7.0"}, "", 0, "Player 7"},
      {"7.5 is no record", {"--apply", "changes"}, "Index,Money\n7.5,1\n", 65, "Index '7.5' is not a record number"},
      {"7.5 is no number", {"--apply", "changes"}, "{\"Index\":7,\"Money\":7.5}", 106,
       "Runtime error 106 at value of Money (\"7.5\" is not a number)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RoundTripGame game(ten_players());
    game.dir.write("base.csv", base);
    game.dir.write("changes", c.input);
    const ToolResult run = game.useredit(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status == 0 && c.args.front() != "--show") {
      EXPECT_EQ(run.out, c.out);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(record_at(game.file(), 7).get(Field("Money")), c.out.ends_with("100\n") ? 100 : 1);
    } else {
      EXPECT_NE((run.out + run.err).find(c.out), std::string::npos) << run.out << run.err;
    }
  }
}

// How spreadsheets in many places save: a semicolon or a tab between the
// cells, blanks around a number, and (Excel) an empty row at the end.
TEST(UsereditRoundTrip, ReadsTheSeparatorsAndEmptyRowsOfRealSpreadsheets) {
  struct Case {
    const char* what;
    std::string mine;
  };
  const std::vector<Case> cases = {
      {"an empty row at the end", "Index,Money,Food\r\n1,5,101\r\n,,\r\n"},
      {"semicolons", "Index;Money;Food\r\n1;5;101\r\n"},
      {"tabs", "Index\tMoney\tFood\r\n1\t5\t101\r\n"},
      {"semicolons, a quoted header and an empty row", "\"Index\";\"Money\";Food\r\n1; 5 ;101\r\n;;\r\n"},
  };
  for (const Case& c : cases) {
    for (const bool merge : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (merge ? ", merged" : ""));
      RoundTripGame game(ten_players());
      game.dir.write("base.csv", "Index,Money,Food\r\n1,100,101\r\n");
      game.dir.write("mine.csv", c.mine);
      std::vector<std::string> args = {"--apply", "mine.csv"};
      if (merge) args.insert(args.end(), {"--base", "base.csv"});
      const ToolResult run = game.useredit(args);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, merge ? "Record 1 Money: 100 -> 5\n" : "Record 1 Money: 100 -> 5\n");
      EXPECT_EQ(run.err, "");
    }
  }
}

TEST(UsereditRoundTrip, InputWithNoRowsIsSaidAndInputThatIsNotRowsIsRefused) {
  struct Case {
    const char* what;
    std::string input;
    int status;
    std::string err;  // a part of it
  };
  const std::string nothing = "useredit: changes holds no rows; nothing changed\n";
  const std::vector<Case> cases = {
      {"an empty file", "", 0, nothing},
      {"a byte order mark alone", "\xEF\xBB\xBF", 0, nothing},
      {"an empty JSON array", "[]\n", 0, nothing},
      {"an empty JSON object", "{}\n", 0, nothing},
      {"a header alone", "Index,Money\r\n", 0, nothing},
      {"a header and empty rows", "Index,Money\r\n,\r\n,\r\n", 0, nothing},
      {"JSON null", "null\n", 65, "changes line 1: not a list"},
      {"JSON null in an array", "[null]\n", 65, "changes line 1: not a list: each row must be a JSON object, not null"},
      {"an array in the array", "[[]]\n", 65, "changes line 1: not a list: each row must be a JSON object, not an array"},
      {"a number in the array", "[{\"Index\":1},5]\n", 65, "not a list: each row must be a JSON object, not a number"},
      {"a header of no known column", "Indx,Mony\r\n", 65,
       "changes line 1: not a list: no column of its header (Indx, Mony) is Index, User or a field of the record"},
      {"the same with rows", "Indx,Mony\r\n1,5\r\n", 65, "not a list: no column of its header"},
      {"UTF-16", std::string("\xFF\xFEI\0n\0d\0e\0x\0\r\0\n\0", 16), 65,
       "changes line 1: UTF-16 text, not UTF-8: save it again as CSV with the character set UTF-8"},
      {"UTF-16 without its mark", std::string("I\0n\0d\0e\0x\0\r\0\n\0", 14), 65, "UTF-16 text, not UTF-8"},
      {"a row naming no record, with nothing else", "Index\r\n99\r\n", 65,
       "changes line 2: no record 99: Varnholt.dat holds 10 records"},
      {"a row naming no player, with nothing else", "User\r\nNobody\r\n", 65, "changes line 2: no player is named 'Nobody'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RoundTripGame game(ten_players());
    game.dir.write("changes", c.input);
    const std::string before = game.file();
    const ToolResult run = game.useredit({"--apply", "changes"});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, "");
    if (c.status == 0) {
      EXPECT_EQ(run.err, c.err);
    } else {
      EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
    EXPECT_TRUE(game.file() == before);
  }
  RoundTripGame game(ten_players());
  game.dir.write("useredit.log", "");
  const ToolResult revert = game.useredit({"--revert", "useredit.log"});
  EXPECT_EQ(revert.status, 0);
  EXPECT_EQ(revert.err, "useredit: useredit.log holds no journal lines; nothing changed\n");
}

TEST(UsereditRoundTrip, AMergeRefusesAColumnItsOriginalLacksAndAnOriginalListingARecordTwice) {
  struct Case {
    const char* what;
    std::string base;
    std::string mine;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"a column the original lacks", "Index,Money\r\n1,100\r\n2,200\r\n", "Index,Money,Food\r\n1,100,4242\r\n2,5,4242\r\n",
       "useredit: mine.csv line 2: Food is not a column of base.csv: a merge changes only what its original lists\n"
       "useredit: 1 row is wrong; nothing was changed\n"},
      {"a record listed twice", "Index,Money\r\n1,100\r\n01,100\r\n", "Index,Money\r\n1,5\r\n",
       "useredit: base.csv line 3: record 1 is listed twice, on lines 2 and 3\n"
       "useredit: 1 row is wrong; nothing was changed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RoundTripGame game(ten_players());
    game.dir.write("base.csv", c.base);
    game.dir.write("mine.csv", c.mine);
    const std::string before = game.file();
    const ToolResult run = game.useredit({"--apply", "mine.csv", "--base", "base.csv"});
    EXPECT_EQ(run.status, 65);
    EXPECT_EQ(run.err, c.err);
    EXPECT_TRUE(game.file() == before);
  }
}

// A retry after an interruption, or by mistake, finds every change made and
// reports none of them as a conflict.
TEST(UsereditRoundTrip, AMergeOrARevertRunAgainChangesNothingAndReportsNoConflict) {
  RoundTripGame game(ten_players());
  const std::string base = game.list();
  game.dir.write("base.csv", base);
  game.dir.write("mine.csv", with_cell(with_cell(base, 2, kMoneyCell, "123456"), 3, kMoneyCell, "7"));
  const std::vector<std::string> merge = {"--apply", "mine.csv", "--base", "base.csv"};
  const ToolResult first = game.useredit(merge);
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "Record 2 Money: 200 -> 123456\nRecord 3 Money: 300 -> 7\n");
  const ToolResult again = game.useredit(merge);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out + again.err, "");

  game.dir.write("lines", game.dir.read_string("useredit.log"));
  const ToolResult undone = game.useredit({"--revert", "lines"});
  EXPECT_EQ(undone.status, 0) << undone.err;
  EXPECT_EQ(undone.out, "Record 2 Money: 123456 -> 200\nRecord 3 Money: 7 -> 300\n");
  const ToolResult undone_again = game.useredit({"--revert", "lines"});
  EXPECT_EQ(undone_again.status, 0) << undone_again.err;
  EXPECT_EQ(undone_again.out + undone_again.err, "");
  EXPECT_TRUE(game.file() == file_of(game.players));
}

// A revert that undoes a rename and then two changes made before it names
// the player in each journal line as the record was named just before it.
TEST(UsereditRoundTrip, ARevertJournalsThePlayersNameJustBeforeEachChange) {
  RoundTripGame game(ten_players());
  for (const std::vector<std::string>& set : {std::vector<std::string>{"--set", "0", "Money=5"},
                                              {"--set", "0", "Food=6"}, {"--set", "0", "User=\u00c9ric"}}) {
    ASSERT_EQ(game.useredit(set).status, 0);
  }
  game.dir.write("lines", game.dir.read_string("useredit.log"));
  const ToolResult run = game.useredit({"--revert", "lines"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> journal = journal_entries(game.dir);
  ASSERT_EQ(journal.size(), 6u);
  const std::vector<std::string> undoing(journal.begin() + 3, journal.end());
  const std::vector<std::string> expected = {"0\t\u00c9ric\tUser\t\u00c9ric\tPlayer 0", "0\tPlayer 0\tFood\t6\t1",
                                             "0\tPlayer 0\tMoney\t5\t0"};
  EXPECT_EQ(undoing, expected);
}

// The path of the program the run started, once it is running it.
bool runs_useredit(pid_t pid) {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  return !error && exe.filename() == "useredit";
}

// Ctrl-C, SIGTERM and SIGQUIT end a run that waits for its input, with
// nothing changed, as they end it anywhere else.
TEST(UsereditRoundTrip, AStopSignalEndsARunWhileItWaitsForInput) {
  struct Case {
    int signal;
    int status;
  };
  for (const Case c : {Case{SIGINT, 255}, Case{SIGTERM, 128 + SIGTERM}, Case{SIGQUIT, 128 + SIGQUIT}}) {
    SCOPED_TRACE(strsignal(c.signal));
    RoundTripGame game(ten_players());
    ASSERT_EQ(::mkfifo(game.dir.file("rows").c_str(), 0600), 0);
    // Held open for writing by the test, so the run's read waits, never ends.
    int err = 0;
    const File writer = File::open(game.dir.file("rows"), O_RDWR | O_CLOEXEC, 0, err);
    ASSERT_TRUE(writer.is_open());
    const std::string rows = "Index,Money\n0,5\n";
    ASSERT_EQ(::write(writer.fd(), rows.data(), rows.size()), static_cast<ssize_t>(rows.size()));
    ToolProcess run({"/bin/sh", {"-c", "exec \"$0\" --apply - <rows", USEREDIT_PATH}, game.dir.path()});
    ASSERT_TRUE(wait_until([&] { return runs_useredit(run.pid()) && process_state(run.pid()) == 'S'; }));
    run.signal(c.signal);
    const ToolResult& result = run.finish(std::nullopt, std::chrono::seconds(20));
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(game.file() == file_of(game.players));
    EXPECT_FALSE(game.dir.exists("useredit.log"));
  }
}

// A child that feeds useredit --apply `head` and then `fill` without end
// (or `head` alone when `fill` is empty) and prints what the run took: its
// peak resident size in KiB, the bytes it was fed, its exit status.
int feed_useredit(const std::string& head, char fill) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return 1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipe_ends[0], STDIN_FILENO);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    ::execl(USEREDIT_PATH, "useredit", "--apply", "-", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_ends[0]);
  ::signal(SIGPIPE, SIG_IGN);
  std::uint64_t fed = 0;
  const auto feed = [&](const std::string& bytes) {
    const ssize_t put = ::write(pipe_ends[1], bytes.data(), bytes.size());
    if (put > 0) fed += static_cast<std::uint64_t>(put);
    return put == static_cast<ssize_t>(bytes.size());
  };
  constexpr std::uint64_t kEnough = std::uint64_t{1} << 30;  // a run still reading by then has no bound
  if (feed(head) && fill != '\0') {
    const std::string piece(64 * 1024, fill);
    while (fed < kEnough && feed(piece)) {
    }
  }
  ::close(pipe_ends[1]);
  int status = 0;
  struct rusage usage {};
  if (::wait4(child, &status, 0, &usage) != child) return 1;
  std::printf("%ld %llu %d\n", usage.ru_maxrss, static_cast<unsigned long long>(fed),
              WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  // The body ends by _exit: what it printed must be out first.
  std::fflush(stdout);
  return 0;
}

struct Fed {
  long peak_kib = 0;
  unsigned long long bytes = 0;
  int status = -1;
  std::string err;
};

Fed fed_run(const ScratchDir& dir, const std::string& head, char fill) {
  const ToolResult run = run_tool({.cwd = dir.path(), .body = [&] { return feed_useredit(head, fill); }});
  Fed fed;
  fed.err = run.err;
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(std::sscanf(run.out.c_str(), "%ld %llu %d", &fed.peak_kib, &fed.bytes, &fed.status), 3) << run.out;
  return fed;
}

// A line or a cell with no end is refused where it passes the longest a
// row can be: the run stops reading and holds no more than a small run does.
TEST(UsereditRoundTrip, AnEndlessLineOrCellIsRefusedAtOnceInBoundedMemory) {
  struct Case {
    const char* what;
    std::string head;
    char fill;
  };
  const std::vector<Case> cases = {
      {"a CSV line", "Index,User\n0,", 'x'},
      {"a quoted CSV cell of many lines", "Index,User\n0,\"", '\n'},
      {"a JSON string", "[{\"Index\":0,\"User\":\"", 'x'},
      {"a JSON number", "[{\"Index\":0,\"Money\":1", '0'},
  };
  RoundTripGame game(ten_players());
  const Fed small = fed_run(game.dir, "Index,Money\n0,0\n", '\0');
  ASSERT_EQ(small.status, 0) << small.err;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Fed fed = fed_run(game.dir, c.head, c.fill);
    EXPECT_EQ(fed.status, 65) << fed.err;
    EXPECT_NE(fed.err.find("longer than any row of a list (over 8 KiB); nothing after it was read"), std::string::npos)
        << fed.err;
    EXPECT_LT(fed.err.size(), 300u) << "the line is not quoted whole";
    EXPECT_LT(fed.bytes, 16ull << 20) << "it went on reading";
    EXPECT_LT(fed.peak_kib, small.peak_kib + 16 * 1024) << "it held what it read";
  }
  EXPECT_TRUE(game.file() == file_of(game.players));
}

// Reports quote only a short piece of what they were given, escaped as
// every report escapes outside text, and never a library's own words.
TEST(UsereditRoundTrip, ReportsQuoteAShortEscapedPieceInTheirOwnWords) {
  struct Case {
    const char* what;
    std::string input;
    std::vector<std::string> options;
    std::string err;      // a part of it
    std::string not_err;  // never in it
  };
  const std::string long_name(5000, 'n');
  const std::vector<Case> cases = {
      {"a number too large for JSON", "[{\"Index\":0,\"Money\":1e999}]", {}, "line 1: not JSON: number overflow", "json.exception"},
      {"a stray quote in CSV", "Index,User\n0,a\"b\n", {}, "line 2: not CSV: a double quote inside a cell that is not quoted",
       "strict"},
      {"a long name to rename to", "Index,User\n0," + long_name + "\n", {"--rename"},
       "'" + std::string(40, 'n') + "...' cannot be a User name", long_name},
      {"a long column", "Index," + long_name + "\n0,1\n", {}, "no field is named '" + std::string(40, 'n') + "...'",
       long_name},
      {"a long name to choose by", "User,Money\n" + long_name + ",1\n", {}, "no player is named '" + std::string(40, 'n') + "...'",
       long_name},
      {"a control byte in an Index", "Index,Money\n\x1b[2J,1\n", {}, "Index '\\x1b[2J' is not a record number", "\x1b"},
      {"a number with a blank inside", "Index,Money\n0,5 000\n", {}, "(\"5 000\" is not a number)", "?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RoundTripGame game(ten_players());
    game.dir.write("changes", c.input);
    std::vector<std::string> args = {"--apply", "changes"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolResult run = game.useredit(args);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(c.not_err), std::string::npos) << run.err;
    for (const std::string& line : text_lines(run.err)) EXPECT_LT(line.size(), 300u) << line;
  }
}

// The full path of `program` where PATH finds it; empty when it is not installed.
std::string installed(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', at), dirs.size());
    const std::filesystem::path candidate = std::filesystem::path(dirs.substr(at, end - at)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "";
}

// The list saved again by a real spreadsheet program with its default
// settings, untouched and with three cells edited, merged back.
TEST(UsereditRoundTrip, AListSavedByASpreadsheetProgramChangesExactlyWhatWasEdited) {
  struct Saver {
    const char* program;
    // The arguments that save the CSV file `name` of `dir` again, as
    // saved/`name`, with a profile of the test's own.
    std::function<std::vector<std::string>(const ScratchDir&, const std::string&)> args;
  };
  const std::vector<Saver> savers = {
      {"soffice",
       [](const ScratchDir& dir, const std::string& name) {
         return std::vector<std::string>{"-env:UserInstallation=file://" + dir.file("profile").string(), "--headless",
                                         "--convert-to", "csv", "--outdir", dir.file("saved").string(),
                                         dir.file(name).string()};
       }},
      {"ssconvert",
       [](const ScratchDir& dir, const std::string& name) {
         return std::vector<std::string>{dir.file(name).string(), dir.file("saved/" + name).string()};
       }},
  };
  std::vector<UserRecord> players = spreadsheet_players();
  players.push_back(player("Bj\x94rn", "Alt", 6));
  players.push_back(player("1,000", "Alt", 7));
  bool ran = false;
  for (const Saver& saver : savers) {
    const std::string program = installed(saver.program);
    if (program.empty()) continue;
    SCOPED_TRACE(saver.program);
    ran = true;
    RoundTripGame game(players);
    const std::string base = game.list();
    game.dir.write("base.csv", base);
    game.dir.write("mine.csv",
                   with_cell(with_cell(with_cell(base, 1, kMoneyCell, "5000"), 3, kFoodCell, "42"), 6, kDragonsCell, "9"));
    game.dir.make_dir("saved");
    for (const std::string name : {"base.csv", "mine.csv"}) {
      const ToolResult saved = run_tool({.program = program, .args = saver.args(game.dir, name), .cwd = game.dir.path(),
                                         .env = {"HOME=" + game.dir.path().string()}});
      ASSERT_EQ(saved.status, 0) << saved.out << saved.err;
    }
    const ToolResult untouched = game.useredit({"--apply", "saved/base.csv", "--base", "base.csv"});
    EXPECT_EQ(untouched.status, 0) << untouched.err;
    EXPECT_EQ(untouched.out, "");
    EXPECT_TRUE(game.file() == file_of(game.players));
    const ToolResult edited = game.useredit({"--apply", "saved/mine.csv", "--base", "base.csv"});
    EXPECT_EQ(edited.status, 0) << edited.err;
    EXPECT_EQ(edited.out, "Record 1 Money: 100 -> 5000\nRecord 3 Food: 301 -> 42\nRecord 6 Dragons: 606 -> 9\n");
    std::vector<UserRecord> expected = game.players;
    expected[1].set(Field("Money"), 5000);
    expected[3].set(Field("Food"), 42);
    expected[6].set(Field("Dragons"), 9);
    EXPECT_TRUE(game.file() == file_of(expected));
  }
  if (!ran) GTEST_SKIP() << "no spreadsheet program is installed";
}

}  // namespace
}  // namespace varnholt::testing

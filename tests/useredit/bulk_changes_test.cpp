// Changes of many records at once, run as a script runs them: relative
// changes with --set, --apply of a list in each format, --apply --base of an
// edited copy of a list, and --revert of journal lines. Every row is checked
// before anything is written, and a change that rests on a value the game has
// since changed is a conflict, left undone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "bulk_fixture.h"
#include "dir_snapshot.h"
#include "record_lock.h"
#include "game_fixture.h"
#include "player_file.h"
#include "scratch_dir.h"
#include "tool_process.h"
#include "user_record.h"

namespace varnholt::testing {
namespace {

// Aldric (0), Bob (1), Twin (2) and TWIN (3), whom a name cannot tell apart,
// and Björn (4), stored in code page 437.
struct TwinNamesGame {
  ScratchDir dir;
  // The tests below count on the values this gives: record 1 holds Money 100, Food 101, Dragons
  // 106 and Castles 110, record 3 holds Castles 310 and record 4 Money 400. The escape \x94 ends
  // before the 'r', which is no hexadecimal digit.
  std::vector<UserRecord> players = {player("Aldric", "Al", 0), player("Bob", "", 1), player("Twin", "", 2),
                                     player("TWIN", "", 3), player("Bj\x94rn", "", 4)};
  TwinNamesGame() { dir.write("Varnholt.dat", file_of(players)); }
  // The run starts in the scratch directory, so the tool finds Varnholt.dat there and the tests
  // can name their lists without a path.
  ToolResult useredit(std::vector<std::string> args) const { return run_tool({USEREDIT_PATH, std::move(args), dir.path()}); }
  UserRecord record(std::size_t index) const { return record_at(dir.read_string("Varnholt.dat"), index); }
  // What the game does meanwhile: a field of a record set behind the tools' back.
  void game_sets(std::size_t index, Field field, std::int32_t value) {
    // `players` changes too, so expect_file takes the game's value as the starting point. The
    // whole file is rewritten from `players`, which wipes out whatever a tool has written: call
    // this before the tool changes anything.
    players[index].set(field, value);
    dir.write("Varnholt.dat", file_of(players));
  }
};

// A change the file must show afterwards: record, field, value.
struct Stored {
  std::size_t record;
  Field field;
  std::int32_t value;
};

// Every record as `game` laid it out, but for `stored`.
void expect_file(const TwinNamesGame& game, const std::vector<Stored>& stored) {
  // Works on a copy, so `players` keeps describing the file as the game left it.
  std::vector<UserRecord> expected = game.players;
  for (const Stored& s : stored) expected[s.record].set(s.field, s.value);
  const std::string file = game.dir.read_string("Varnholt.dat");
  // A file that grew or shrank stops the check here, before records are read from it by index.
  ASSERT_EQ(file.size(), expected.size() * kRecordSize);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(record_at(file, i) == expected[i]) << "record " << i << " holds more or less than its changes";
  }
}

// Each case runs --set on a new game and checks status, output, the whole file and the journal. A
// command line with one bad change must store none of its changes, not even those that fit.
TEST(UsereditSetRelative, AddsToTheValueReadAfreshAndRefusesASumOutOfRange) {
  struct Case {
    const char* what;
    std::vector<std::string> args;  // after --set
    int status;
    std::string out;
    std::string err;  // a part of it
    std::vector<Stored> stored = {};
  };
  const std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  // The edges are exact: Castles 110 + 32657 is 32767 and fits, one more does not. An amount may
  // be hexadecimal, so $10 adds 16 and Dragons goes from 106 to 122, while $80000000 stands for
  // -2147483648 and takes Money from 100 to -2147483548. Taking -2147483648 away from 0 gives
  // 2147483648, one more than 32 bits hold, so the sum must be worked out in a wider type.
  const std::vector<Case> cases = {
      {"add and take", {"1", "Dragons+=5", "Money-=30"}, 0, "Dragons: 106 -> 111\nMoney: 100 -> 70\n", "",
       {{1, Field("Dragons"), 111}, {1, Field("Money"), 70}}},
      {"by letter, in hexadecimal, by name", {"bob", "h+=$10", "b-=-1"}, 0, "Dragons: 106 -> 122\nMoney: 100 -> 101\n",
       "", {{1, Field("Dragons"), 122}, {1, Field("Money"), 101}}},
      {"below zero is a number like any other", {"0", "Food-=5"}, 0, "Food: 1 -> -4\n", "", {{0, Field("Food"), -4}}},
      {"16-bit up to its top", {"1", "Castles+=32657"}, 0, "Castles: 110 -> 32767\n", "",
       {{1, Field("Castles"), 32767}}},
      {"16-bit past its top", {"1", "Castles+=32658"}, 65, "", "Castles 110 + 32658 is 32768, outside what Castles holds (-32768 to 32767)"},
      {"16-bit past its bottom", {"1", "TurnsLeft-=32880"}, 65, "", "outside what TurnsLeft holds (-32768 to 32767)"},
      {"32-bit past its top, after a change that fits", {"1", "Food+=1", "Money+=" + std::to_string(kMax)}, 65, "",
       "Money 100 + 2147483647 is 2147483747, outside"},
      {"one field twice", {"0", "Money-=$FFFFFFFF", "Money-=2147483647"}, 64, "", "Money is given twice"},
      {"taking away the lowest number", {"0", "Money-=-2147483648"}, 65, "", "Money 0 + 2147483648 is 2147483648"},
      {"adding $80000000 adds the lowest number", {"1", "Money+=$80000000"}, 0, "Money: 100 -> -2147483548\n", "",
       {{1, Field("Money"), -2147483548}}},
      {"a name cannot be added to", {"0", "User+=x"}, 64, "", "User is a name"},
      {"an amount that is not a number", {"0", "Money+=5x"}, 106, "", "Runtime error 106 at value of Money (\"5x\""},
      {"no amount", {"0", "Money-="}, 106, "", "Runtime error 106"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TwinNamesGame game;
    std::vector<std::string> args = {"--set"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolResult run = game.useredit(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, c.out);
    // An empty `err` asks for silence. The find below cannot check that, as an empty string is
    // found in any text.
    if (c.err.empty()) {
      EXPECT_EQ(run.err, "");
    }
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    // A refused case lists nothing in `stored`, so this demands a file without any change.
    expect_file(game, c.stored);
    // A refused run must not even create the journal.
    if (c.status != 0) {
      EXPECT_FALSE(game.dir.exists("useredit.log"));
    }
  }
}

// The same changes, written in each way --apply reads: record 1 gets 5
// dragons more and record 4 (chosen by name) 100 money less and a new name.
TEST(UsereditApply, ReadsEachInputFormat) {
  const std::string out = "Record 1 Dragons: 106 -> 111\nRecord 4 Money: 400 -> 300\nRecord 4 User: Bj\u00f6rn -> Bj\u00f6rn, the Bold\n";
  struct Case {
    const char* what;
    std::string input;
    std::vector<std::string> format = {};
  };
  const std::vector<Case> cases = {
      {"a JSON array, as --list writes it",
       "[\n{\"Index\":1,\"Dragons\":\"+=5\"},\n{\"User\":\"bj\u00f6rn\",\"Money\":\"-=100\",\"Food\":null,\"NewName\":null}\n]\n"},
      {"one JSON object a line, as jq -c writes them",
       "{\"Index\":1,\"Dragons\":\"+=5\",\"User\":\"Bob\"}\n\n{\"User\":\"BJ\u00d6RN\",\"Money\":300}\n"},
      {"JSON objects over several lines", "{\n  \"Index\": 1,\n  \"Dragons\": 111\n}\n{\n  \"User\": \"Bj\u00f6rn\",\n  \"Money\": \"-=$64\"\n}\n"},
      {"CSV with a header row; empty cells change nothing",
       "Index,User,Dragons,Money\r\n1,Bob,+=5,\r\n,Bj\u00f6rn,,300\r\n"},
      {"CSV as a spreadsheet saves it, after a byte order mark",
       "\xEF\xBB\xBFIndex,User,Dragons,Money\r\n1,Bob,111,\r\n4,Bj\u00f6rn,,300\r\n"},
      {"CSV forced, with a quoted cell", "Dragons,User,Money\n111,\"Bob\",\n\"+=0\",\"Bj\u00f6rn\",\"-=100\"\n", {"--format=csv"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TwinNamesGame game;
    // The rename rides along in its own row where the record is chosen by index.
    const std::string rename = c.input.find("Index,") == 0 || c.input.find("Index,") == 3
                                   ? "Index,User\r\n4,\"Bj\u00f6rn, the Bold\"\r\n"
                               : c.input.starts_with("Dragons") ? "Index,User\n4,\"Bj\u00f6rn, the Bold\"\n"
                                                                : "{\"Index\":4,\"User\":\"Bj\u00f6rn, the Bold\"}\n";
    game.dir.write("changes", c.input);
    game.dir.write("rename", rename);
    std::vector<std::string> args = {"--apply", "changes"};
    args.insert(args.end(), c.format.begin(), c.format.end());
    const ToolResult first = game.useredit(args);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    const ToolResult second = game.useredit({"--apply", "--rename", "rename"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(first.out + second.out, out);
    game.players[4].set_user("Bj\x94rn, the Bold");
    expect_file(game, {{1, Field("Dragons"), 111}, {4, Field("Money"), 300}});
  }
}

// A list as --list wrote it changes nothing when applied back, and a list
// read from standard input is the same as one read from a file.
TEST(UsereditApply, AListAppliedBackChangesNothingAndStandardInputIsRead) {
  for (const char* format : {"--format=json", "--format=csv"}) {
    SCOPED_TRACE(format);
    TwinNamesGame game;
    const ToolResult list = game.useredit({"--list", format});
    ASSERT_EQ(list.status, 0);
    game.dir.write("list", list.out);
    // A run's standard input is /dev/null, so a shell does the redirecting; in its script "$0" is
    // the tool's path, the first argument after the script. The list is read once with "-" and
    // once with no name at all, and && lets a failure of either show in the status.
    const ToolResult run = run_tool({"/bin/sh", {"-c", "\"$0\" --apply - <list && \"$0\" --apply <list", USEREDIT_PATH},
                                     game.dir.path()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    expect_file(game, {});
    // Values that are already held leave no trace, not even an empty journal.
    EXPECT_FALSE(game.dir.exists("useredit.log"));
  }
}

TEST(UsereditApply, AnyBadRowChangesNothingAndEveryBadRowIsListed) {
  struct Case {
    const char* what;
    std::string input;
    int status;
    std::vector<std::string> complaints;  // each a part of standard error, in this order
    std::vector<std::string> options = {};
  };
  const std::vector<Case> cases = {
      {"a field the record does not have", "Index,Gold\n0,5\n", 64, {"line 2: no field is named 'Gold'"}},
      {"a field that cannot be set", "{\"Index\":0,\"Reserved35\":1}\n", 64, {"line 1: no field is named 'Reserved35'"}},
      {"a number that is not one", "Index,Money\n0,5\n1,12abc\n", 106,
       {"line 3: Runtime error 106 at value of Money (\"12abc\" is not a number)"}},
      {"a sum out of range", "Index,Castles\n0,+=10\n1,+=40000\n", 65,
       {"line 3: record 1: Castles 110 + 40000 is 40110, outside what Castles holds"}},
      {"a sum out of range after an earlier row's change", "Index,Money\n1,+=2147483000\n1,+=1000\n", 65,
       {"line 3: record 1: Money 2147483100 + 1000"}},
      {"taking away the lowest number: an amount past 32 bits, shown whole", "Index,Money\n1,-=-2147483648\n", 65,
       {"line 2: record 1: Money 100 + 2147483648 is 2147483748, outside what Money holds"}},
      {"no such record", "Index,Money\n5,1\n", 65, {"line 2: no record 5: Varnholt.dat holds 5 records"}},
      {"an index that is not one", "{\"Index\":-1,\"Money\":1}", 65, {"line 1: Index '-1' is not a record number"}},
      {"no player of the name", "User,Money\nAldrik,1\n", 65, {"line 2: no player is named 'Aldrik'"}},
      {"a name two players bear", "User,Money\ntwin,1\n", 65, {"line 2: 2 players are named 'twin' (records 2, 3)"}},
      {"no Index and no User", "Money\n1\n", 64, {"line 2: the row has neither an Index nor a User"}},
      {"a Score that is not the record's", "Index,Money,Score\n0,5,1\n", 65, {"line 2: Score cannot be set"}},
      {"an AltName that is not the record's, renaming", "Index,AltName\n0,Alfred\n", 65,
       {"line 2: AltName cannot be set: the row says 'Alfred', record 0 holds 'Al'"}, {"--rename"}},
      {"a name too long", "Index,User\n0," + std::string(31, 'x') + "\n", 65, {"line 2: '", "at most 30"}, {"--rename"}},
      {"a name code page 437 cannot write", "Index,User\n0,\xe2\x82\xac\n", 65, {"line 2: '\xe2\x82\xac' cannot be a User name"},
       {"--rename"}},
      {"a field twice in a row", "{\"Index\":0,\"Money\":1,\"money\":2}", 64, {"line 1: Money is given twice"}},
      {"not JSON", "[\n{\"Index\":0,\"Money\":1},\n{\"Index\":1 \"Money\":2}\n]\n", 64, {"line 3: not JSON"}},
      {"not JSON, with a control byte shown", "{\"Index\":0,\"Money\":\x1b[2J}\n", 64, {"line 1: not JSON", "last read: '\"Money\":<U+001B>'"}},
      {"a JSON value that is an array", "{\"Index\":0,\"Money\":[1]}\n", 64, {"line 1: the value of Money is an array"}},
      {"not CSV", "Index,User\n0,\"Al\"x\n", 64, {"line 2: not CSV"}},
      {"more cells than columns", "Index,Money\n0,1,2\n", 64, {"line 2: more cells than the header's 2 columns"}},
      {"an empty User", "User,Money\n,5\n", 64, {"line 2: the row has neither an Index nor a User"}},
      {"a row of several changes, reported once", "Index,Money,Food\n7,1,2\n", 65,
       {"line 2: no record 7", "1 row is wrong"}},
      {"the status of the first bad row by line, not of the first found", "Index,Money\n7,1\n1,12abc\n", 65,
       {"line 2: no record 7", "line 3: Runtime error 106"}},
      {"a column named by an editor's key", "Index,b\n0,5\n", 64, {"line 2: no field is named 'b'"}},
      {"an unknown column, reported once for all its rows", "Index,Gold\n0,5\n1,6\n", 64,
       {"line 2: no field is named 'Gold'", "1 row is wrong"}},
      {"an index of more digits than any record number", "Index,Money\n18446744073709551617,1\n", 65,
       {"line 2: Index '18446744073709551617' is not a record number"}},
      {"a CSV that ends inside a quoted cell", "Index,User\n0,\"Aldric\n", 64, {"not CSV"}},
      {"a JSON true", "{\"Index\":0,\"Money\":true}\n", 64, {"line 1: the value of Money is true or false"}},
      {"a JSON false", "{\"Index\":0,\"Money\":false}\n", 64, {"line 1: the value of Money is true or false"}},
      {"a row named by the line it starts on, its last cell over two", "Index,Money,User\n0,12abc,\"A\nB\"\n", 106,
       {"line 2: Runtime error 106"}},
      {"several bad rows, the first kind's status", "Index,Money\n0,1\n1,x\n7,1\n0,+=2147483647\n", 106,
       {"line 3: Runtime error 106", "line 4: no record 7", "line 5: record 0: Money", "3 rows are wrong; nothing was changed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TwinNamesGame game;
    game.dir.write("changes", c.input);
    age_entries(game.dir.path());
    const DirSnapshot before = snapshot_of(game.dir.path());
    std::vector<std::string> args = {"--apply", "changes"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolResult run = game.useredit(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, "");
    std::size_t at = 0;
    for (const std::string& complaint : c.complaints) {
      at = run.err.find(complaint, at);
      EXPECT_NE(at, std::string::npos) << "no '" << complaint << "' in order in:\n" << run.err;
      if (at == std::string::npos) break;
    }
    EXPECT_TRUE(run.err.starts_with("useredit: changes line ")) << run.err;
    const DirSnapshot after = snapshot_of(game.dir.path());
    EXPECT_TRUE(before == after) << differences(before, after);
  }
}

// Each line names the player as the record was named just before its change.
TEST(UsereditApply, OneJournalLinePerChangedFieldAndNoneForAValueAlreadyHeld) {
  TwinNamesGame game;
  game.dir.write("changes", "Index,User,Money,Food,Castles\n0,Aldric,5,1,\n2,Twain,,,+=1\n");
  const ToolResult run = game.useredit({"--apply", "--rename", "changes"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Record 0 Money: 0 -> 5\nRecord 2 User: Twin -> Twain\nRecord 2 Castles: 210 -> 211\n");
  const std::vector<std::string> expected = {"0\tAldric\tMoney\t0\t5", "2\tTwin\tUser\tTwin\tTwain",
                                             "2\tTwain\tCastles\t210\t211"};
  EXPECT_EQ(journal_entries(game.dir), expected);
}

// When the list of changes cannot be shown (its reader has gone), or the
// journal cannot be written, every change is still made and the operator is
// told so on standard error.
TEST(UsereditApply, EveryChangeIsMadeWhenItsReaderHasGoneOrTheJournalCannotBeWritten) {
  constexpr std::size_t kPlayers = 5000;  // lines for more than a pipe holds
  std::vector<UserRecord> players;
  std::string rows = "Index,Food\n";
  for (std::size_t i = 0; i < kPlayers; ++i) {
    players.push_back(player("Player " + std::to_string(i), "", static_cast<unsigned>(i % 200)));
    rows += std::to_string(i) + ",+=1\n";
  }
  struct Case {
    const char* what;
    std::string command;
    std::string err;
    bool journalled;
  };
  const std::vector<Case> cases = {
      {"the reader has gone", "\"$0\" --apply changes | head -c 10 >/dev/null",
       "useredit: standard output could not be written (Broken pipe): every change was made, not every one shown\n",
       true},
      {"the journal is a directory", "mkdir useredit.log && \"$0\" --apply -q changes",
       "useredit: the changes are made, but cannot open useredit.log: ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.write("Varnholt.dat", file_of(players));
    dir.write("changes", rows);
    const ToolResult run = run_tool({"/bin/sh", {"-c", c.command, USEREDIT_PATH}, dir.path()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.err.starts_with(c.err)) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "told once: " << run.err;
    const std::string file = dir.read_string("Varnholt.dat");
    std::size_t unchanged = 0;
    for (std::size_t i = 0; i < kPlayers; ++i) {
      UserRecord expected = players[i];
      expected.set(Field("Food"), players[i].get(Field("Food")) + 1);
      if (!(record_at(file, i) == expected)) ++unchanged;
    }
    EXPECT_EQ(unchanged, 0u);
    if (c.journalled) {
      EXPECT_EQ(text_lines(dir.read_string("useredit.log")).size(), kPlayers);
    }
  }
}

TEST(UsereditApply, DryRunAndQuiet) {
  const std::string input = "Index,Money,Food\n0,5,\n1,+=1,-=1\n";
  const std::string shown = "Record 0 Money: 0 -> 5\nRecord 1 Money: 100 -> 101\nRecord 1 Food: 101 -> 100\n";
  {
    SCOPED_TRACE("--dry-run shows the changes and writes nothing");
    TwinNamesGame game;
    game.dir.write("changes", input);
    age_entries(game.dir.path());
    const DirSnapshot before = snapshot_of(game.dir.path());
    const ToolResult run = game.useredit({"--apply", "--dry-run", "changes"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, shown);
    const DirSnapshot after = snapshot_of(game.dir.path());
    EXPECT_TRUE(before == after) << differences(before, after);
  }
  {
    SCOPED_TRACE("--dry-run needs only to read the player file");
    TwinNamesGame game;
    game.dir.write("changes", input);
    ASSERT_EQ(::chmod(game.dir.file("Varnholt.dat").c_str(), 0444), 0);
    // Root may write any file: the run is made by an account that may not.
    const bool as_nobody = ::geteuid() == 0;
    if (as_nobody) {
      ASSERT_EQ(::chmod(game.dir.path().c_str(), 0755), 0);
    }
    const ToolResult run = run_tool({.program = USEREDIT_PATH, .args = {"--apply", "--dry-run", "changes"},
                                     .cwd = game.dir.path(), .as_nobody = as_nobody});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, shown);
    expect_file(game, {});
  }
  {
    SCOPED_TRACE("-q makes the changes and shows none");
    TwinNamesGame game;
    game.dir.write("changes", input);
    const ToolResult run = game.useredit({"--apply", "-q", "changes"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    expect_file(game, {{0, Field("Money"), 5}, {1, Field("Money"), 101}, {1, Field("Food"), 100}});
    EXPECT_EQ(journal_entries(game.dir).size(), 3u);
  }
}

// A list taken before the game moved on, edited, and merged back against
// the list it was taken as.
TEST(UsereditMerge, OnlyEditedCellsChangeAndOnlyWhereTheGameLeftThemAsListed) {
  struct Case {
    const char* what;
    Stored game_change;        // the game's, after the list was taken
    int status;
    std::string out;
    std::string err;           // a part of it
    std::vector<Stored> stored;  // the file afterwards, the game's change among them
  };
  // The operator edits record 1's Money to 5000 and record 3's Castles to 9.
  const std::vector<Case> cases = {
      {"the game changed a cell nobody edited", {2, Field("Money"), 777}, 0,
       "Record 1 Money: 100 -> 5000\nRecord 3 Castles: 310 -> 9\n", "",
       {{2, Field("Money"), 777}, {1, Field("Money"), 5000}, {3, Field("Castles"), 9}}},
      {"the game changed the edited cell", {1, Field("Money"), 150}, 79, "Record 3 Castles: 310 -> 9\n",
       "conflict, mine.csv line 3: record 1 Money was 100, is now 150, wanted 5000; not changed",
       {{1, Field("Money"), 150}, {3, Field("Castles"), 9}}},
      {"the game changed another field of an edited record", {1, Field("Food"), 42}, 0,
       "Record 1 Money: 100 -> 5000\nRecord 3 Castles: 310 -> 9\n", "",
       {{1, Field("Food"), 42}, {1, Field("Money"), 5000}, {3, Field("Castles"), 9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TwinNamesGame game;
    // The base is the tool's own listing, taken before the game's change below.
    const std::string base = game.useredit({"--list", "--format=csv"}).out;
    game.dir.write("base.csv", base);
    std::string mine = base;
    const auto edit = [&](const std::string& from, const std::string& to) {
      const std::size_t at = mine.find(from);
      // Without this check a text that is not found would leave the copy unedited, and the case
      // would no longer test a merge.
      ASSERT_NE(at, std::string::npos) << from;
      mine.replace(at, from.size(), to);
    };
    // The line break, index and name are part of the search, so only the start of record 1's row
    // fits.
    edit("\r\n1,Bob,,100,", "\r\n1,Bob,,5000,");
    // Castles is found by its value together with that of the next cell, 311, which stays as it
    // is.
    edit(",310,311,", ",9,311,");
    game.dir.write("mine.csv", mine);
    // Has to come after the listing: made earlier, the change would be in the base too and nothing
    // could conflict.
    game.game_sets(c.game_change.record, c.game_change.field, c.game_change.value);
    const ToolResult run = game.useredit({"--apply", "mine.csv", "--base", "base.csv"});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    expect_file(game, c.stored);
  }
}

// The game holds record 1 while the merge starts and changes both the cell
// the operator edited and another one: the merge waits, reads what the game
// wrote, and leaves the game's value where it conflicts with the edit.
TEST(UsereditMerge, WaitsForARecordTheGameHoldsAndMergesAgainstWhatItWrote) {
  TwinNamesGame game;
  game.dir.write("base.csv", "Index,Money,Food,Dragons\n1,100,101,106\n");
  // Money is edited to a fixed value and Dragons by a relative one, while Food is as in the base.
  // That gives one cell for each outcome: a conflict, a sum on the new value, and no change.
  game.dir.write("mine.csv", "Index,Money,Food,Dragons\n1,5000,101,+=1\n");
  RecordLock held(game.dir.file("Varnholt.dat"), 1);
  ToolResult run;
  // The tool runs in a thread because the call returns only when the tool has ended, and the tool
  // cannot end before this thread releases the record. `run` is read only after the join.
  std::thread tool([&] { run = game.useredit({"--apply", "mine.csv", "--base", "base.csv"}); });
  // Kept for a check after the join: leaving the test now would destroy a thread not yet joined,
  // which ends the whole test program.
  const bool waited = wait_until([&] { return someone_waits_for_lock(held.inode()); });
  UserRecord changed = game.players[1];
  changed.set(Field("Money"), 150);
  changed.set(Field("Food"), 4242);
  changed.set(Field("Dragons"), 200);
  // Record 1 starts one record length into the file. It is written while the lock is still held,
  // so the waiting tool can only see the finished record.
  EXPECT_EQ(::pwrite(held.fd(), changed.bytes().data(), kRecordSize, static_cast<off_t>(kRecordSize)),
            static_cast<ssize_t>(kRecordSize));
  held.release();
  tool.join();
  EXPECT_TRUE(waited) << "it did not wait for the record";
  EXPECT_EQ(run.status, 79) << run.err;
  // A relative change has no fixed value to conflict with: it adds 1 to the 200 the game wrote,
  // not to the 106 of the base.
  EXPECT_EQ(run.out, "Record 1 Dragons: 200 -> 201\n");
  EXPECT_NE(run.err.find("record 1 Money was 100, is now 150, wanted 5000; not changed"), std::string::npos) << run.err;
  // The game's record becomes the starting point, so Money 150 and Food 4242 must still be there
  // and only Dragons may differ.
  game.players[1] = changed;
  expect_file(game, {{1, Field("Dragons"), 201}});
}

// A row of the edited list finds its original by what the cells stand for:
// a number however it is written, a name only one original row bears.
TEST(UsereditMerge, RowsAreMatchedAndComparedByWhatTheyStandFor) {
  struct Case {
    const char* what;
    std::string base;
    std::string mine;
    int status;
    std::string err;  // a part of it
  };
  const std::vector<Case> cases = {
      {"a number written with leading zeros is no edit", "Index,Money\n1,0100\n", "Index,Money\n1,100\n", 0, ""},
      {"a name two original rows bear finds neither", "User,Money\nTwin,200\nTWIN,300\n", "User,Money\ntwin,7\n", 65,
       "mine.csv line 2: the row's record (User 'twin') is not in base.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TwinNamesGame game;
    game.dir.write("base.csv", c.base);
    game.dir.write("mine.csv", c.mine);
    // The game moves record 1 on: an edit of it would be a conflict.
    game.game_sets(1, Field("Money"), 150);
    const ToolResult run = game.useredit({"--apply", "mine.csv", "--base", "base.csv"});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    expect_file(game, {});
  }
}

TEST(UsereditMerge, BadRowsAreListedFileByFile) {
  TwinNamesGame game;
  game.dir.write("base.csv", "Index,Money\n0,0\n1,100\n2,200,9\n");
  game.dir.write("mine.csv", "Index,Money\n0,1\nq,1\n");
  const ToolResult run = game.useredit({"--apply", "mine.csv", "--base", "base.csv"});
  EXPECT_EQ(run.status, 64);
  EXPECT_EQ(run.err, "useredit: base.csv line 4: more cells than the header's 2 columns\n"
                     "useredit: mine.csv line 3: Index 'q' is not a record number\n"
                     "useredit: 2 rows are wrong; nothing was changed\n");
  expect_file(game, {});
}

TEST(UsereditMerge, AnEditedScoreIsABadRowAndAnUntouchedOneIsIgnored) {
  TwinNamesGame game;
  const std::string base = "Index,Money,Score\n0,0,1\n1,100,2\n";
  game.dir.write("base.csv", base);
  game.dir.write("mine.csv", "Index,Money,Score\n0,7,1\n1,100,3\n");
  const ToolResult run = game.useredit({"--apply", "mine.csv", "--base", "base.csv"});
  EXPECT_EQ(run.status, 65);
  EXPECT_NE(run.err.find("mine.csv line 3: Score cannot be set: the row says '3', record 1 holds '77400601'"), std::string::npos)
      << run.err;
  expect_file(game, {});
}

// Journal lines as useredit.log holds them, fed back: each field goes back
// to the line's old value, newest line first.
TEST(UsereditRevert, UndoesLinesNewestFirstAndLeavesAFieldThatMovedOn) {
  struct Case {
    const char* what;
    std::vector<std::string> sets;  // --set runs that write the journal
    Stored game_change;             // after them; record 4's Reapers to itself changes nothing
    int status;
    std::string out;
    std::string err;
    std::vector<Stored> stored;
  };
  const std::vector<Case> cases = {
      {"lines in order, one field twice, a name", {"0 Money=5 Food=6", "0 Money+=10", "2 Castles=-1", "0 User=\u00c9ric"},
       {4, Field("Reapers"), 408}, 0,
       "Record 0 User: \u00c9ric -> Aldric\nRecord 0 Money: 15 -> 5\nRecord 0 Food: 6 -> 1\nRecord 0 Money: 5 -> 0\n"
       "Record 2 Castles: -1 -> 210\n",
       "", {}},
      {"a field the game moved on since", {"0 Money=5 Food=6", "1 Dragons+=1"}, {0, Field("Food"), 60}, 79,
       "Record 0 Money: 5 -> 0\nRecord 1 Dragons: 107 -> 106\n",
       "conflict, standard input line 2: record 0 Food was 6, is now 60, wanted 1; not changed",
       {{0, Field("Food"), 60}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TwinNamesGame game;
    for (const std::string& set : c.sets) {
      std::vector<std::string> args = {"--set"};
      for (std::size_t at = 0, end; at != std::string::npos; at = end == std::string::npos ? end : end + 1) {
        end = set.find(' ', at);
        args.push_back(set.substr(at, end == std::string::npos ? end : end - at));
      }
      ASSERT_EQ(game.useredit(args).status, 0);
    }
    // The game's change, with every other byte as the sets left it.
    UserRecord changed = game.record(c.game_change.record);
    changed.set(c.game_change.field, c.game_change.value);
    std::string file = game.dir.read_string("Varnholt.dat");
    file.replace(c.game_change.record * kRecordSize, kRecordSize,
                 std::string(changed.bytes().begin(), changed.bytes().end()));
    game.dir.write("Varnholt.dat", file);
    const std::size_t journal_lines = journal_entries(game.dir).size();
    const ToolResult run = run_tool({"/bin/sh", {"-c", "\"$0\" --revert - <useredit.log", USEREDIT_PATH}, game.dir.path()});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    expect_file(game, c.stored);
    // The undoing is journalled too, one line a field it changed.
    EXPECT_EQ(journal_entries(game.dir).size(), journal_lines + text_lines(c.out).size());
  }
}

// Many lines of one field of two records, undone newest first: each finds
// the value the one after it left, in the order the journal has them.
TEST(UsereditRevert, ManyChangesOfOneFieldAreUndoneInTheirOrder) {
  TwinNamesGame game;
  for (int n = 1; n <= 20; ++n) {
    for (const char* record : {"1", "2"}) ASSERT_EQ(game.useredit({"--set", record, "Money=" + std::to_string(n)}).status, 0);
  }
  const ToolResult run = game.useredit({"--revert", "useredit.log"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(text_lines(run.out).size(), 40u);
  expect_file(game, {});
}

// A sum out of range in the first record of a batch is found before anything
// is written, whatever the batch before it holds.
TEST(UsereditApply, ASumOutOfRangeAtABatchsFirstRecordIsABadRow) {
  ScratchDir dir;
  std::vector<UserRecord> players;
  for (unsigned i = 0; i <= kRecordsPerBatch + 1; ++i) players.push_back(player("Player " + std::to_string(i), "", i));
  players[kRecordsPerBatch].set(Field("Money"), 2147483647);
  dir.write("Varnholt.dat", file_of(players));
  // The pass's first batch starts at the first change, record 0.
  dir.write("changes", "Index,Money\n0,+=1\n" + std::to_string(kRecordsPerBatch) + ",+=1\n");
  const std::string before = dir.read_string("Varnholt.dat");
  const ToolResult run = run_tool({USEREDIT_PATH, {"--apply", "changes"}, dir.path()});
  EXPECT_EQ(run.status, 65) << run.err;
  EXPECT_NE(run.err.find("line 3: record " + std::to_string(kRecordsPerBatch) + ": Money 2147483647 + 1"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(dir.read_string("Varnholt.dat") == before) << "a record was written";
}

// An empty User names nobody, not the record of an empty slot.
TEST(UsereditApply, AnEmptyUserIsNoPlayersName) {
  TwinNamesGame game;
  game.players[4].set_user("");
  game.dir.write("Varnholt.dat", file_of(game.players));
  game.dir.write("changes", "{\"User\":\"\",\"Money\":5}\n");
  const ToolResult run = game.useredit({"--apply", "changes"});
  EXPECT_NE(run.status, 0);
  EXPECT_TRUE(run.err.starts_with("useredit: changes line 1: ")) << run.err;
  expect_file(game, {});
}

TEST(UsereditRevert, ALineThatIsNoJournalLineChangesNothing) {
  TwinNamesGame game;
  game.dir.write("lines", "t\tanna\t0\tAldric\tMoney\t0\t5\nt\tanna\t0\tAldric\tMoney\t5\nt\tanna\t9\tX\tMoney\t0\t5\n"
                          "t\tanna\t0\tAldric\tGold\t0\t5\nt\tanna\t0\tAldric\tMoney\t0\t5\tmore\n");
  const ToolResult run = game.useredit({"--revert", "lines"});
  EXPECT_EQ(run.status, 64);
  EXPECT_NE(run.err.find("lines line 2: not a line of useredit.log: 6 fields"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("lines line 3: no record 9"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("lines line 4: no field is named 'Gold'"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("lines line 5: not a line of useredit.log: 8 fields"), std::string::npos) << run.err;
  expect_file(game, {});
}

// Lines as an operator may hand them over, copied through a Windows editor
// or with blank lines between: every one is read, and undone.
TEST(UsereditRevert, LinesEndedByCrLfOrWithBlankLinesBetweenAreAllUndone) {
  TwinNamesGame game;
  ASSERT_EQ(game.useredit({"--set", "0", "Money=5"}).status, 0);
  ASSERT_EQ(game.useredit({"--set", "1", "Dragons=111"}).status, 0);
  game.dir.write("lines", "t\tanna\t0\tAldric\tMoney\t0\t5\r\n\r\n\nt\tanna\t1\tBob\tDragons\t106\t111\r\n");
  const ToolResult run = game.useredit({"--revert", "lines"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Record 0 Money: 5 -> 0\nRecord 1 Dragons: 111 -> 106\n");
  expect_file(game, {});
}

// A journal a crash or a kill left ending in a line cut short: its fields
// are all there but the last one is cut ("1000" left as "10"), so nothing can
// trust it. An append takes it off first, so the journal ends whole again
// and the new line is not glued onto it, and says so; a revert undoes every
// whole line and says which line it left undone.
TEST(UsereditJournal, ACutLastLineIsTakenOffBeforeAnAppendAndLeftUndoneByARevert) {
  const std::string cut = "2027-01-03T10:17:29+00:00\tanna\t1\tBob\tMoney\t103\t10";
  const std::string taken_off = "it was taken off: '2027-01-03T10:17:29+00:00\\tanna\\t1\\tBob\\tMoney\\t103\\t10'";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> said;  // on standard error, each
    std::vector<Stored> stored;
    std::vector<std::string> changes;  // the journal's lines afterwards: record, player, field, old, new
  };
  const std::vector<Case> cases = {
      {"--set", {"--set", "2", "Castles=7"}, {taken_off}, {{0, Field("Money"), 5}, {2, Field("Castles"), 7}},
       {"0\tAldric\tMoney\t0\t5", "2\tTwin\tCastles\t210\t7"}},
      {"--apply", {"--apply", "changes.csv"}, {taken_off}, {{0, Field("Money"), 5}, {2, Field("Castles"), 7}},
       {"0\tAldric\tMoney\t0\t5", "2\tTwin\tCastles\t210\t7"}},
      {"--revert", {"--revert", "journal"},
       {"journal line 2 is cut short (no line feed at its end), as a run that stopped part-way leaves it; it is left undone",
        taken_off},
       {}, {"0\tAldric\tMoney\t0\t5", "0\tAldric\tMoney\t5\t0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TwinNamesGame game;
    ASSERT_EQ(game.useredit({"--set", "0", "Money=5"}).status, 0);
    game.dir.write("useredit.log", game.dir.read_string("useredit.log") + cut);
    game.dir.write("journal", game.dir.read_string("useredit.log"));
    game.dir.write("changes.csv", "Index,Castles\n2,7\n");
    const ToolResult run = game.useredit(c.args);
    EXPECT_EQ(run.status, 0) << run.err;
    for (const std::string& said : c.said) EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
    expect_file(game, c.stored);
    const std::string journal = game.dir.read_string("useredit.log");
    EXPECT_TRUE(journal.ends_with("\n")) << journal;
    EXPECT_EQ(journal_entries(game.dir), c.changes);
  }
}

TEST(UsereditApply, WrongArgumentsAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* complaint;
  };
  // Some of these are wrong by themselves and some only in combination, such as two lists that
  // would both come from standard input, which can be read just once. A list that cannot be read
  // counts as a usage error too.
  const std::vector<Case> cases = {
      {{"--apply", "a", "b"}, "unexpected argument 'b'"},
      {{"--apply", "--format=table"}, "unknown format 'table' for --apply"},
      {{"--revert", "--format=csv"}, "--format goes with --list or --apply"},
      {{"--revert", "--base", "x"}, "--base goes with --apply"},
      {{"--apply", "--revert"}, "only one of"},
      {{"--apply", "missing.csv"}, "cannot read 'missing.csv'"},
      {{"--apply", "-", "--base", "-"}, "cannot both read standard input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.complaint);
    TwinNamesGame game;
    // Standard input is /dev/null in these runs, so a command line wrongly accepted would read an
    // empty list and fail the checks below instead of hanging.
    const ToolResult run = game.useredit(c.args);
    EXPECT_EQ(run.status, 64);
    EXPECT_NE(run.err.find(c.complaint), std::string::npos) << run.err;
    expect_file(game, {});
  }
}

}  // namespace
}  // namespace varnholt::testing

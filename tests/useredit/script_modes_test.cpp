// useredit --list, --show and --set run as a script runs them, without a
// terminal, on player files built byte by byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dir_snapshot.h"
#include "game_fixture.h"
#include "le_bytes.h"
#include "program.h"
#include "record_choice.h"
#include "record_listing.h"
#include "record_lock.h"
#include "scratch_dir.h"
#include "tool_process.h"
#include "user_record.h"

namespace varnholt::testing {
namespace {

using nlohmann::json;

// Names as a list must show them: control bytes as their pictures, code
// page 437 letters as themselves, a comma and a double quote for CSV's
// quoting, and a length byte of 200 cut to 30 characters.
struct OddGame {
  ScratchDir dir;
  // players, users and alts run in parallel: entry i of each belongs to record i, and
  // expected_rows reads all three with one index. A player added to one must be added to the
  // others.
  std::vector<UserRecord> players;
  std::vector<std::string> users;  // as UTF-8
  std::vector<std::string> alts;

  // The last argument of player picks the numbers. The tests below expect player 3 to hold Money
  // 300, Food 301 and so on in field order up to 314 MarketTradeZones. The edits to single records
  // have to come before the write at the end, since that is when the file gets its bytes.
  OddGame() {
    players.push_back(player("Aldric", "Al", 1));
    players.push_back(player("\x01\x1b[2J\r\n\x07", "say \"hi\", then", 2));
    players.push_back(player("Bj\x94rn \x82mile \xc9\xcd\xbb", "\xe0\xe1", 3));
    UserRecord long_name = player(std::string(30, 'X'), "", 4);
    // Changes the length byte alone, after the name has been filled with thirty letters, so the
    // list still has exactly thirty to show.
    long_name.bytes()[kUserOffset] = 200;
    players.push_back(long_name);
    // The smallest 32-bit number and a negative 16-bit one, so that both widths are listed with
    // their sign.
    players[0].set(Field("Money"), std::numeric_limits<std::int32_t>::min());
    players[0].set(Field("Castles"), -1);
    // Byte by byte, the second name is 0x01 as a smiling face, ESC as a left arrow, "[2J" as it
    // stands, then CR, LF and BEL as a note, an inverse circle and a bullet.
    users = {"Aldric", "\u263a\u2190[2J\u266a\u25d9\u2022", "Bj\u00f6rn \u00e9mile \u2554\u2550\u2557", std::string(30, 'X')};
    alts = {"Al", "say \"hi\", then", "\u03b1\u00df", ""};
    dir.write("Varnholt.dat", file_of(players));
  }
  ToolResult useredit(std::vector<std::string> args) const {
    return run_tool({USEREDIT_PATH, std::move(args), dir.path()});
  }
};

// The numbers stand at places 3 to 17, between the two names and the Score, and in the order of
// kNumberFields. The loops below that start at 3 and stop before 18 depend on this.
const std::vector<std::string> kColumns = {
    "Index",    "User",    "AltName",  "Money",    "Food",      "Population",        "Knights",
    "Sneakers", "Catapults", "Dragons", "Thieves", "Reapers",   "Soldiers",          "Castles",
    "TurnsLeft", "AgriculturalZones", "IndustrialZones", "MarketTradeZones", "Score"};

// Every row as the list should hold it, as text.
std::vector<std::vector<std::string>> expected_rows(const OddGame& game) {
  // A row has 18 cells, one fewer than kColumns, because the Score is left out; tests that compare
  // whole rows have to drop it first.
  std::vector<std::vector<std::string>> rows;
  for (std::size_t i = 0; i < game.players.size(); ++i) {
    const UserRecord& r = game.players[i];
    std::vector<std::string> row = {std::to_string(i), game.users[i], game.alts[i]};
    for (std::size_t f = 0; f < 15; ++f) row.push_back(std::to_string(r.get(kNumberFields[f])));
    rows.push_back(row);
  }
  return rows;
}

TEST(UsereditList, JsonIsOneArrayOfObjectsThatAParserReadsBack) {
  OddGame game;
  const ToolResult run = game.useredit({"--list", "--format=json"});
  // Stops here if the tool failed, since parsing its broken or empty output would throw and hide
  // the tool's own message.
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // ordered_json keeps the keys as they were written. The plain json type sorts them by name, and
  // the check of the columns' order would then fail.
  const auto list = nlohmann::ordered_json::parse(run.out);
  ASSERT_TRUE(list.is_array());
  ASSERT_EQ(list.size(), game.players.size());
  const auto rows = expected_rows(game);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& object = list[i];
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, kColumns);  // in the columns' order
    EXPECT_EQ(object["Index"].get<std::int64_t>(), static_cast<std::int64_t>(i));
    EXPECT_EQ(object["User"].get<std::string>(), rows[i][1]);
    EXPECT_EQ(object["AltName"].get<std::string>(), rows[i][2]);
    // The numbers are turned back into text because expected_rows holds text. Reading them with
    // get also makes the test fail if the list wrote them as JSON strings.
    for (std::size_t f = 3; f < 18; ++f) EXPECT_EQ(std::to_string(object[kColumns[f]].get<std::int64_t>()), rows[i][f]);
  }
  // With Money -2147483648 and a castle of -1 the score wraps.
  EXPECT_EQ(list[0]["Castles"].get<int>(), -1);
  EXPECT_EQ(list[0]["Money"].get<std::int64_t>(), -2147483648LL);
}

// Python's csv module is the independent reader here; without python3 the
// CSV is only checked by hand.
bool have_python() { return std::system("python3 -c 'import csv' >/dev/null 2>&1") == 0; }

TEST(UsereditList, CsvIsRfc4180ThatPythonsCsvModuleReadsBack) {
  OddGame game;
  const ToolResult run = game.useredit({"--list", "--format=csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  // CR LF after every row, and no other line end.
  std::size_t crlf = 0;
  for (std::size_t at = run.out.find('\n'); at != std::string::npos; at = run.out.find('\n', at + 1)) {
    EXPECT_EQ(run.out[at - 1], '\r') << "bare LF at " << at;
    ++crlf;
  }
  // The second player's name holds a CR and an LF. They are listed as pictures and so end no line:
  // four players and the header give five.
  EXPECT_EQ(crlf, game.players.size() + 1);
  // The comma and the quotes put the cell in quotes, and each quote inside it is doubled.
  EXPECT_NE(run.out.find("\"say \"\"hi\"\", then\""), std::string::npos) << run.out;
  // Comes after the checks made by hand, so those still count where python3 is missing; the skip
  // leaves the test at this point.
  if (!have_python()) GTEST_SKIP() << "python3 with its csv module is not installed: CSV not parsed back";

  game.dir.write("list.csv", run.out);
  // strict=True makes the reader raise an error on bad quoting instead of guessing, which shows as
  // a status other than 0. newline='' hands the line ends to the csv module untouched. The rows
  // come back as JSON so that no second CSV reader is needed here.
  const ToolResult parsed = run_tool(
      {"/usr/bin/env",
       {"python3", "-c",
        "import csv, json, sys\n"
        "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
        "    print(json.dumps(list(csv.reader(f, strict=True))))\n",
        "list.csv"},
       game.dir.path()});
  ASSERT_EQ(parsed.status, 0) << parsed.err;
  const auto rows = json::parse(parsed.out).get<std::vector<std::vector<std::string>>>();
  ASSERT_EQ(rows.size(), game.players.size() + 1);
  EXPECT_EQ(rows[0], kColumns);
  const auto expected = expected_rows(game);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Row 0 of the CSV is the header, so player i is at i + 1. The last cell, the Score, is cut
    // off to match expected_rows.
    std::vector<std::string> without_score(rows[i + 1].begin(), rows[i + 1].end() - 1);
    EXPECT_EQ(without_score, expected[i]) << "row " << i;
  }
  // Money -2147483648 + Food 101 + 100 * Soldiers 109 + 1000 * Thieves 107 +
  // 1500 * Knights 103 + 2000 * Sneakers 104 + 4000 * Catapults 105 + 6000 *
  // Dragons 106 + 8000 * Reapers 108 + 10000 * Castles -1 + 50000 * 112 +
  // 100000 * 113 + 500000 * 114, modulo 2^32.
  EXPECT_EQ(rows[1].back(), "-2071193147");
}

// The lines of `text`, each ended by `end`, without their ends.
std::vector<std::string> lines_of(const std::string& text, std::string_view end) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t stop = text.find(end, at);
    // Text behind the last `end` is dropped: "a\nb" gives just "a". A list whose last line is not
    // ended therefore comes out one line short, and the callers' checks of the line count fail.
    if (stop == std::string::npos) break;
    lines.push_back(text.substr(at, stop - at));
    at = stop + end.size();
  }
  return lines;
}

// Counts what a terminal shows: one column per UTF-8 character.
std::size_t columns_of(std::string_view text) {
  std::size_t n = 0;
  // Bytes of the form 10xxxxxx continue a character and are not counted. The letter ö is C3 B6: C3
  // counts and B6 does not, so it is one column.
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

TEST(UsereditList, TableIsAlignedWithNamesAsGlyphs) {
  OddGame game;
  // Run twice, as the table is also the format used when none is given.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--list"}, {"--list", "--format=table"}}) {
    const ToolResult run = game.useredit(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = lines_of(run.out, "\n");
    ASSERT_EQ(lines.size(), game.players.size() + 1);
    EXPECT_TRUE(lines[0].starts_with("Index  User ")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("MarketTradeZones        Score")) << lines[0];
    for (std::size_t i = 1; i < lines.size(); ++i) {
      // The index is set to the right in the five columns of its heading: four blanks, one digit,
      // then the two blanks between columns.
      EXPECT_TRUE(lines[i].starts_with("    " + std::to_string(i - 1) + "  ")) << "numbered from 0: " << lines[i];
      // Compared in columns and not in bytes, because the glyphs in the names take two or three
      // bytes each and lines of equal width differ in size.
      EXPECT_EQ(columns_of(lines[i]), columns_of(lines[0])) << lines[i];
      EXPECT_NE(lines[i].find(game.users[i - 1]), std::string::npos) << lines[i];
      EXPECT_EQ(lines[i].find('\x1b'), std::string::npos);
    }
  }
}

// The Index column is as wide as the last index, not the count: with
// 100,000 players the last is 99999, five digits, as wide as the heading.
TEST(UsereditList, TheIndexColumnIsAsWideAsTheLastIndex) {
  ScratchDir dir;
  dir.write("Varnholt.dat", std::string(100000 * kRecordSize, '\0'));
  const ToolResult run = run_tool({USEREDIT_PATH, {"--list"}, dir.path()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("Index  User ")) << run.out.substr(0, 40);
  EXPECT_NE(run.out.find("\n99999  "), std::string::npos);
}

TEST(UsereditList, EmptyFileAndPartialRecord) {
  ScratchDir dir;
  dir.write("Varnholt.dat", "");
  // Starts the tool anew on each call, so the same lambda sees the file as it is at that moment,
  // also after it is written again below.
  const auto run = [&](const char* format) { return run_tool({USEREDIT_PATH, {"--list", format}, dir.path()}); };
  EXPECT_EQ(run("--format=json").out, "[]\n");
  // The first CR LF is also the end of the output, so there is one line.
  EXPECT_EQ(run("--format=csv").out.find("\r\n") + 2, run("--format=csv").out.size()) << "the header alone";

  // Two whole records and 44 bytes more: both listed, the JSON closed, then code 100.
  dir.write("Varnholt.dat", file_of({player("One", "", 1), player("Two", "", 2)}) + std::string(44, 'z'));
  const ToolResult partial = run("--format=json");
  EXPECT_EQ(partial.status, 100);
  // The whole records must come out as JSON that still parses, although the run ends in an error.
  // The message names record 2, the first one that could not be read whole, counted from 0.
  EXPECT_EQ(json::parse(partial.out).size(), 2u);
  EXPECT_EQ(partial.err, "useredit: Runtime error 100 at read of record 2 in Varnholt.dat\n");
}

// One player more than the list reads at a time: the last one comes from a
// second read, in every format.
TEST(UsereditList, GoesOnPastTheFirstBatchOfRecords) {
  ScratchDir dir;
  std::vector<UserRecord> players;
  // Runs up to and including kRecordsPerBatch, so the last player's index is kRecordsPerBatch
  // itself, the first record of the second read.
  for (unsigned i = 0; i <= kRecordsPerBatch; ++i) players.push_back(player("Player " + std::to_string(i), "", i));
  dir.write("Varnholt.dat", file_of(players));
  const std::string last = std::to_string(kRecordsPerBatch);
  struct Case {
    const char* format;
    std::string line_end;
    std::string last_row;  // how the last row starts
  };
  // The table case expects a single blank before the index. With the index column five wide, that
  // holds while kRecordsPerBatch has four digits; another size needs other blanks here.
  const std::vector<Case> cases = {
      {"--format=table", "\n", " " + last + "  Player " + last + " "},
      {"--format=csv", "\r\n", last + ",Player " + last + ","},
      {"--format=json", "\n", "{\"Index\":" + last + ",\"User\":\"Player " + last + "\","},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const ToolResult run = run_tool({USEREDIT_PATH, {"--list", c.format}, dir.path()});
    ASSERT_EQ(run.status, 0) << run.err;
    // A header row or JSON's opening bracket, a row per player, and JSON's
    // closing bracket.
    const bool is_json = c.format == std::string("--format=json");
    const std::vector<std::string> lines = lines_of(run.out, c.line_end);
    ASSERT_EQ(lines.size(), players.size() + (is_json ? 2 : 1));
    // In JSON the last line is the closing bracket, so the last player is one line further up.
    const std::string& last_row = lines[lines.size() - (is_json ? 2 : 1)];
    EXPECT_TRUE(last_row.starts_with(c.last_row)) << last_row;
  }
}

// The reason and the directory are named, as when -C cannot enter it.
TEST(UsereditList, MissingPlayerFileIsStatus1OnStandardErrorWithReasonAndDirectory) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--list"}, {"--show", "0"}}) {
    SCOPED_TRACE(args.front());
    ScratchDir dir;
    const ToolResult run = run_tool({USEREDIT_PATH, args, dir.path()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "useredit: Error opening Varnholt.dat! In the game's directory '" +
                           std::filesystem::canonical(dir.path()).string() + "': No such file or directory\n");
    EXPECT_FALSE(dir.exists("Varnholt.dat"));
  }
}

TEST(UsereditShow, RowsOneToSeventeenAsPlainText) {
  OddGame game;
  // Player 3 holds 300 to 314 in field order, and the score is made from these with the usual
  // weights; Market / Trade Zones alone give 314 * 500000 = 157000000 of it.
  const std::string rows =
      "A) User: Bj\u00f6rn \u00e9mile \u2554\u2550\u2557    (\u03b1\u00df)\n"
      "B) Money: 300\nC) Food: 301\nD) Population: 302\nE) Knights: 303\nF) Sneakers: 304\n"
      "G) Catapults: 305\nH) Dragons: 306\nI) Thieves: 307\nJ) Reapers: 308\nK) Soldiers: 309\n"
      "L) Castles: 310\nM) TurnsLeft: 311\nN) Agricultural Zones: 312\nO) Industrial Zones: 313\n"
      "P) Market / Trade Zones: 314\nScore: 213921001\n";
  // Code page 437 letters fold as A to Z do: É and é are one letter.
  for (const char* record : {"2", "bj\u00f6rn \u00c9mile \u2554\u2550\u2557", "BJ\u00f6RN \u00e9MILE \u2554\u2550\u2557"}) {
    SCOPED_TRACE(record);
    const ToolResult run = game.useredit({"--show", record});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, rows);
  }
  const ToolResult controls = game.useredit({"--show", "1"});
  EXPECT_TRUE(controls.out.starts_with("A) User: \u263a\u2190[2J\u266a\u25d9\u2022    (say \"hi\", then)\n"))
      << controls.out;
  // The ESC in the name must have become an arrow; a raw one would clear the screen of whoever
  // runs --show.
  EXPECT_EQ(controls.out.find('\x1b'), std::string::npos);
}

// RECORD as a name, for --show and --set alike: matched whole, with the
// code page 437 letters in either case as find matches them, typed in UTF-8
// and compared with the stored code page 437 bytes.
TEST(UsereditRecordChoice, NamesMatchWholeWithCodePage437LettersInEitherCase) {
  ScratchDir dir;
  // Records 5 and 6 differ just in the case of their first letter, Ä and ä, so "äon" fits both and
  // must choose neither. Record 4 starts with a capital sigma, found by typing the small one.
  dir.write("Varnholt.dat", file_of({player("BJ\x99RN", "", 0), player("\x8Erger", "", 1), player("\x90mile", "", 2),
                                     player("Aldric", "", 3), player("\xE4tella", "", 4), player("\x8Eon", "", 5),
                                     player("\x84on", "", 6)}));
  const PlayerFile players = PlayerFile::open(dir.game(), Access::ReadOnly);
  // "bjorn" fails because o and ö are different letters, and "björ" because it is just a part of
  // the name.
  const struct {
    const char* typed;
    std::optional<RecordIndex> chosen;  // nothing: no such player, or several
  } cases[] = {
      {"bj\u00f6rn", 0},   {"BJ\u00d6RN", 0},     {"Bj\u00f6Rn", 0},  {"\u00e4rger", 1}, {"\u00c4RGER", 1},
      {"\u00e9mile", 2},   {"\u00c9MILE", 2},     {"aldric", 3},      {"ALDRIC", 3},     {"\u03c3tella", 4},
      {"bjorn", {}},       {"bj\u00f6r", {}},     {"\u00e4on", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    std::optional<RecordIndex> chosen;
    // A DataError leaves `chosen` empty, which is what the rows with {} expect. An exception of
    // another type is not caught and fails the test.
    try {
      chosen = choose_record(players, c.typed);
    } catch (const DataError&) {
    }
    EXPECT_EQ(chosen, c.chosen);
  }
}

// --- --set ------------------------------------------------------------------

struct SetCase {
  const char* what;
  std::vector<std::string> args;  // after --set
  // 0 when the change was made, 64 for a command that is put together wrongly, 65 for one that
  // fits no record or holds a name that cannot be stored, and 106 for a value that is not a
  // number.
  int status;
  std::string out;
  std::string err;                                          // a part of it
  std::vector<std::pair<Field, std::int32_t>> stored = {};  // record 0 afterwards; nothing else changes
  // Cases that give neither this nor `stored` expect record 0 to be just as it was, which is how
  // the refused commands are checked.
  std::string user_bytes = "Aldric";                        // record 0's name afterwards
};

TEST(UsereditSet, ValuesAreCheckedFirstThenSetAsTheEditorSetsThem) {
  const std::vector<SetCase> cases = {
      {"a number by field name", {"0", "Money=5000"}, 0, "Money: 100 -> 5000\n", "", {{Field("Money"), 5000}}},
      {"name in any case, by User", {"aldric", "money=-42", "FOOD=7"}, 0, "Money: 100 -> -42\nFood: 101 -> 7\n", "",
       {{Field("Money"), -42}, {Field("Food"), 7}}},
      {"hexadecimal, by letter", {"0", "b=$1F", "c=-$10", "D=$FFFFFFFF"}, 0,
       "Money: 100 -> 31\nFood: 101 -> -16\nPopulation: 102 -> -1\n", "",
       {{Field("Money"), 31}, {Field("Food"), -16}, {Field("Population"), -1}}},
      {"16-bit fields keep the low bits", {"0", "Castles=40000", "TurnsLeft=70000"}, 0,
       "Castles: 110 -> -25536\nTurnsLeft: 111 -> 4464\n", "", {{Field("Castles"), -25536}, {Field("TurnsLeft"), 4464}}},
      {"65535 castles are -1", {"0", "l=65535"}, 0, "Castles: 110 -> -1\n", "", {{Field("Castles"), -1}}},
      {"the widest numbers", {"0", "Knights=-2147483648", "Soldiers=2147483647"}, 0,
       "Knights: 103 -> -2147483648\nSoldiers: 109 -> 2147483647\n", "",
       {{Field("Knights"), std::numeric_limits<std::int32_t>::min()}, {Field("Soldiers"), 2147483647}}},
      {"a name in UTF-8, shorter than the old", {"0", "User=\u00c9ric"}, 0, "User: Aldric -> \u00c9ric\n", "", {},
       "\x90ric"},
      {"an empty name", {"0", "a="}, 0, "User: Aldric -> \n", "", {}, ""},
      {"an invalid number", {"0", "Money=5", "Food=12abc"}, 106, "",
       "useredit: Runtime error 106 at value of Food (\"12abc\" is not a number)\n"},
      {"a number out of range", {"0", "Money=2147483648"}, 106, "", "Runtime error 106"},
      {"a ninth hex digit", {"0", "Money=$1FFFFFFFF"}, 106, "", "Runtime error 106"},
      {"an unknown field", {"0", "Gold=5"}, 64, "", "no field is named 'Gold'"},
      {"no equals sign", {"0", "Money"}, 64, "", "'Money' is not FIELD=VALUE"},
      {"AltName", {"0", "AltName=x"}, 64, "", "AltName cannot be set"},
      {"a field twice", {"0", "Money=1", "b=2"}, 64, "", "Money is given twice"},
      {"no assignment", {"0"}, 64, "", "FIELD=VALUE"},
      {"a name as long as a name can be", {"0", "User=" + std::string(30, 'x')}, 0,
       "User: Aldric -> " + std::string(30, 'x') + "\n", "", {}, std::string(30, 'x')},
      {"a name too long", {"0", "User=" + std::string(31, 'x')}, 65, "", "at most 30"},
      {"taken and added to exactly the ends of a field", {"0", "Castles-=32878", "TurnsLeft+=32656"}, 0,
       "Castles: 110 -> -32768\nTurnsLeft: 111 -> 32767\n", "",
       {{Field("Castles"), -32768}, {Field("TurnsLeft"), 32767}}},
      {"one past the lowest", {"0", "Castles-=32879"}, 65, "", "outside what Castles holds"},
      {"a name the code page cannot write", {"0", "User=\u0141ukasz"}, 65, "", "code page 437"},
      {"a name with a control character", {"0", "User=a\tb"}, 65, "", "control character"},
      {"an ambiguous name", {"twin", "Money=1"}, 65, "",
       "2 players are named 'twin'; give the record's index instead:\n  record 2: Twin\n  record 3: TWIN\n"},
      {"no such name", {"Aldrik", "Money=1"}, 65, "", "no player is named 'Aldrik'\n"},
      {"a name that is part of others", {"Al", "Money=1"}, 65, "", "names that contain it:\n  record 0: Aldric\n"},
      {"no such index", {"4", "Money=1"}, 65, "", "no record 4: Varnholt.dat holds 4 records (0 to 3)"},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::vector<UserRecord> players = {player("Aldric", "Al", 1), player("Bob", "", 2), player("Twin", "", 3),
                                             player("TWIN", "", 4)};
    std::vector<UserRecord> with_base = players;
    for (std::size_t f = 0; f < 15; ++f) with_base[0].set(kNumberFields[f], static_cast<std::int32_t>(100 + f));
    dir.write("Varnholt.dat", file_of(with_base));
    std::vector<std::string> args = {"--set"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolResult run = run_tool({USEREDIT_PATH, args, dir.path()});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    if (c.err.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
    UserRecord expected = with_base[0];
    for (const auto& [field, value] : c.stored) expected.set(field, value);
    expected.set_user(c.user_bytes);
    const std::string after = dir.read_string("Varnholt.dat");
    EXPECT_TRUE(record_at(after, 0) == expected) << "record 0 holds more or less than the change";
    EXPECT_EQ(after.substr(kRecordSize), file_of(with_base).substr(kRecordSize)) << "another record changed";
  }
}

// The game holds record 1 while it renames its player from Rob to Bob and
// gives him more Food. Every mode waits for the record, whether it names it
// by index or looks the name up, and then sees what the game wrote: a lookup
// made without the lock finds no Bob, a read made before it shows Rob, and a
// change made on such a read writes Rob's old Food back.
TEST(UsereditModes, WaitForARecordTheGameHoldsAndSeeWhatItWrote) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string out;  // a part of it
    std::int32_t money = 200;  // record 1's afterwards
  };
  const std::string shown = "A) User: Bob    ()\nB) Money: 200\nC) Food: 4242\n";
  const std::vector<Case> cases = {
      {"--list", {"--list", "--format=csv"}, "\r\n1,Bob,,200,4242,"},
      {"--show by name", {"--show", "bob"}, shown},
      {"--show by index", {"--show", "1"}, shown},
      {"--set by name", {"--set", "bob", "Money=1000"}, "Money: 200 -> 1000\n", 1000},
      {"--set by index", {"--set", "1", "Money=1000"}, "Money: 200 -> 1000\n", 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.write("Varnholt.dat", file_of({player("Aldric", "", 1), player("Rob", "", 2)}));
    // Taken before the tool is started, so the tool cannot get to the record first.
    RecordLock game(dir.file("Varnholt.dat"), 1);
    ToolResult run;
    // The thread fills `run`, so nothing may read it before the join. Until then the test uses
    // EXPECT and no ASSERT: an early return would destroy a thread not yet joined, and that ends
    // the whole program.
    std::thread tool([&] { run = run_tool({USEREDIT_PATH, c.args, dir.path()}); });
    const bool waited = wait_until([&] { return someone_waits_for_lock(game.inode()); });
    // Starts from the record as it is in the file, so that the name and the Food are the only
    // things changed.
    UserRecord held = record_at(dir.read_string("Varnholt.dat"), 1);
    held.set_user("Bob");
    held.set(Field("Food"), 4242);
    EXPECT_EQ(::pwrite(game.fd(), held.bytes().data(), kRecordSize, static_cast<off_t>(kRecordSize)),
              static_cast<ssize_t>(kRecordSize));
    // Let go after the write is done. The other way round, the tool could read the record while it
    // still says Rob.
    game.release();
    tool.join();
    EXPECT_TRUE(waited) << "it did not wait for the record";
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    const UserRecord after = record_at(dir.read_string("Varnholt.dat"), 1);
    EXPECT_EQ(std::string(after.user().text()), "Bob");
    EXPECT_EQ(after.get(Field("Food")), 4242);
    // For --set this is the new value next to the game's new Food, so both changes must have
    // survived; for the other modes it is still 200.
    EXPECT_EQ(after.get(Field("Money")), c.money);
  }
}

// A player file the account may only read: --list and --show open it only
// for reading and work as ever; --set cannot open it for writing and says so.
TEST(UsereditModes, AReadOnlyPlayerFileIsListedAndShownButNotSet) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // a part of it
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--list", "--format=csv"}, 0, "\r\n1,Rob,,200,201,", ""},
      {{"--list"}, 0, "  Rob  ", ""},
      {{"--show", "1"}, 0, "A) User: Rob    ()\nB) Money: 200\n", ""},
      {{"--show", "rob"}, 0, "A) User: Rob    ()\nB) Money: 200\n", ""},
      {{"--set", "1", "Money=5"}, 1, "", "useredit: Error opening Varnholt.dat! In the game's directory '{dir}': Permission denied\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    ScratchDir dir;
    const std::string players = file_of({player("Aldric", "", 1), player("Rob", "", 2)});
    dir.write("Varnholt.dat", players);
    make_read_only_for_the_tools(dir.path(), "Varnholt.dat");
    const ToolResult run = run_tool({USEREDIT_PATH, c.args, dir.path()});
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.out.empty()) {
      EXPECT_EQ(run.out, "");
    } else {
      EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    }
    std::string err = c.err;
    if (const std::size_t at = err.find("{dir}"); at != std::string::npos)
      err.replace(at, 5, std::filesystem::canonical(dir.path()).string());
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(dir.read_string("Varnholt.dat"), players);
  }
}

TEST(UsereditModes, WrongCombinationsAreUsageErrorsAndTouchNothing) {
  struct Case {
    std::vector<std::string> args;
    const char* complaint;
  };
  // Each row breaks one rule: two modes at once, --format without --list, an unknown format, an
  // argument too many, or a missing value.
  const std::vector<Case> cases = {
      {{"--list", "--show", "0"}, "only one of"},
      {{"--show", "0", "--set", "0", "Money=1"}, "only one of"},
      {{"--format=csv"}, "--format goes with --list"},
      {{"--show", "0", "--format=csv"}, "--format goes with --list"},
      {{"--list", "--format=xml"}, "unknown format 'xml'"},
      {{"--list", "extra"}, "unexpected argument 'extra'"},
      {{"--show", "0", "Money=1"}, "unexpected argument 'Money=1'"},
      {{"--show"}, "'--show' needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    OddGame game;
    // Done before the first snapshot, so that what it changes is part of both snapshots and is not
    // taken for the tool's doing.
    age_entries(game.dir.path());
    const DirSnapshot before = snapshot_of(game.dir.path());
    const ToolResult run = game.useredit(c.args);
    EXPECT_EQ(run.status, 64);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.complaint), std::string::npos) << run.err;
    const DirSnapshot after = snapshot_of(game.dir.path());
    // Compares the directory as a whole, so a file made or changed on the way to the usage error
    // counts as well, not just a change to the player file.
    EXPECT_TRUE(before == after) << differences(before, after);
  }
}

}  // namespace
}  // namespace varnholt::testing

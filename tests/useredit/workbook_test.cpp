// The list as a workbook and back: useredit --list --format=xlsx read by an
// independent reader (Python's openpyxl) and by useredit --apply itself;
// workbooks of openpyxl's and of LibreOffice's own making applied; and
// workbooks that are not what they claim refused with nothing changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dir_snapshot.h"
#include "game_fixture.h"
#include "scratch_dir.h"
#include "tool_process.h"
#include "user_record.h"

namespace varnholt::testing {
namespace {

using nlohmann::json;

constexpr const char* kPython = "/usr/bin/python3";  // Debian's, where python3-openpyxl lives

// The interpreter is the one kPython names, and the two must change together: a python3 found
// elsewhere says nothing about the modules this one has. The result is 0 only when the shell
// started, found the interpreter and the import succeeded, so a machine without Python counts as
// one without openpyxl and the tests that ask here skip.
bool have_openpyxl() { return std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") == 0; }

// Names that hold every byte 0x00-0xFF between them, 30 to a name, and the
// numbers' edges: the lowest and highest 32-bit values, the 16-bit ones in
// Castles and TurnsLeft, and zero.
struct EveryByteGame {
  ScratchDir dir;
  // What Varnholt.dat holds at the start, in file order: the index here is the record number
  // useredit prints. Tests copy it, set the same fields in the copy and compare that with the file
  // afterwards, so any change to a player must be made before the file is written at the
  // constructor's end.
  std::vector<UserRecord> players;

  EveryByteGame() {
    // Steps of 30 from 0 to 240 make nine players, records 0 to 8. Tests count on that number:
    // their sheets' rows, and the records they name, go no further than record 8.
    for (unsigned first = 0; first < 256; first += 30) {
      std::string name;
      // The upper bound is cut at 256 so that the last name holds the 16 bytes 240 to 255; without
      // the cut the cast to char would wrap and begin again at byte 0.
      for (unsigned b = first; b < std::min(first + 30, 256u); ++b) name += static_cast<char>(b);
      // The number given to player() spreads the fields' values by record, as the expected lines
      // below show: record 2 starts with Money 200 and Dragons 206, record 3 with Population 302
      // and Soldiers 309. A value under the wrong record or column therefore shows as a different
      // number.
      UserRecord p = player("", "", first / 30);
      // The length goes in as a number of its own beside the text, since the first name contains
      // byte 0 and could not be measured by looking for an end.
      put_name(p, kUserOffset, static_cast<std::uint8_t>(name.size()), name);
      // The second name is the first one backwards, so a reader or writer that swapped the two
      // columns would not go unnoticed.
      put_name(p, kAltNameOffset, static_cast<std::uint8_t>(name.size()), std::string(name.rbegin(), name.rend()));
      players.push_back(p);
    }
    // Records 0 and 1 take opposite edges: Castles is -32768 in one and 32767 in the other,
    // TurnsLeft the reverse. Later tests rely on these starting values, for example "Record 1
    // Money: 0 -> 7" and "Record 0 Money: -2147483648 -> 1234".
    players[0].set(Field("Money"), std::numeric_limits<std::int32_t>::min());
    players[0].set(Field("Food"), std::numeric_limits<std::int32_t>::max());
    players[0].set(Field("Castles"), -32768);
    players[0].set(Field("TurnsLeft"), 32767);
    players[1].set(Field("Money"), 0);
    players[1].set(Field("Castles"), 32767);
    players[1].set(Field("TurnsLeft"), -32768);
    dir.write("Varnholt.dat", file_of(players));
  }
  // The tool runs with the game's directory as its working directory, so file names in the
  // arguments are relative to it and no -C is needed.
  ToolResult useredit(std::vector<std::string> args) const { return run_tool({USEREDIT_PATH, std::move(args), dir.path()}); }
  // The list in `format` into `name` of the game's directory.
  void list_into(const std::string& name, const std::string& format) const {
    // A failed ASSERT leaves only this helper, not the test that called it: the test goes on
    // without the file, and its next step fails as well. The first failure reported is the one to
    // read.
    const ToolResult run = useredit({"--list", "--format=" + format});
    ASSERT_EQ(run.status, 0) << run.err;
    // Standard output is the whole file, also for a workbook, whose ZIP bytes pass through the
    // string unchanged, zero bytes included.
    dir.write(name, run.out);
  }
  ToolResult python(const std::string& script, std::vector<std::string> args = {}) const {
    // With -c, Python puts "-c" in sys.argv[0], so the caller's first argument arrives as
    // sys.argv[1]. The script runs in the game's directory and can open and save workbooks there
    // by their bare names.
    args.insert(args.begin(), {"-c", script});
    return run_tool({kPython, std::move(args), dir.path()});
  }
};

// The workbook's sheet as openpyxl reads it: its cells with their Python
// types, the header's boldness, the frozen pane, the filter and the widths.
constexpr const char* kReadSheet = R"(
import json, sys, openpyxl
sheet = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
rows = [[{"type": type(c.value).__name__, "value": c.value} for c in row] for row in sheet.iter_rows()]
print(json.dumps({
    "rows": rows,
    "bold": all(c.font.b for c in sheet[1]),
    "frozen": sheet.freeze_panes,
    "filter": sheet.auto_filter.ref,
    "widths": [sheet.column_dimensions[openpyxl.utils.get_column_letter(i + 1)].width for i in range(len(rows[0]))],
    "sheets": len(sheet.parent.worksheets)}))
)";

// What a spreadsheet counts a text's width in: its characters.
std::size_t characters_of(std::string_view utf8) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives one per
  // character. "é" is C3 A9: C3 & C0 is C0 and counts, A9 & C0 is 80 and does not, so the result
  // is 1 where size() would say 2.
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The JSON list is the yardstick here: the same players are listed once as a workbook and once as
// JSON, and each cell openpyxl reads is held against the JSON value of the same record and key.
TEST(UsereditWorkbook, ListHoldsTheListsCellsWithTheirTypesAsOpenpyxlReadsThem) {
  if (!have_openpyxl()) GTEST_SKIP() << "python3-openpyxl is not installed";
  EveryByteGame game;
  game.list_into("players.xlsx", "xlsx");
  game.list_into("players.json", "json");
  // The ordered kind of JSON keeps the keys as the file has them. The plain kind sorts them by
  // name, and the comparison with the sheet's column order below would then fail.
  const auto list = nlohmann::ordered_json::parse(game.dir.read_string("players.json"));
  const ToolResult read = game.python(kReadSheet, {"players.xlsx"});
  ASSERT_EQ(read.status, 0) << read.err;
  const auto sheet = json::parse(read.out);
  EXPECT_EQ(sheet["sheets"], 1);
  EXPECT_TRUE(sheet["bold"].get<bool>());
  // Freezing at A2 keeps everything above row 2 in view, which is the header row alone.
  EXPECT_EQ(sheet["frozen"], "A2");
  // S is the 19th letter, so the filter spans 19 columns; with nine players it must read A1:S10. A
  // column added to the list moves this letter, and also the cell names such as J4 or M5 that the
  // editing tests use.
  EXPECT_EQ(sheet["filter"], "A1:S" + std::to_string(game.players.size() + 1));
  const auto& rows = sheet["rows"];
  ASSERT_EQ(rows.size(), game.players.size() + 1);
  std::size_t column = 0;
  // The keys come from record 0, and so does the type expected of the whole column: where its
  // value is a string, every row must hold text, otherwise a whole number.
  for (const auto& [key, value] : list[0].items()) {
    SCOPED_TRACE(key);
    EXPECT_EQ(rows[0][column]["value"], key) << "the list's columns in the list's order";
    // Wide enough for its heading and its widest cell, and not much more.
    std::size_t widest = key.size();
    for (std::size_t i = 0; i < game.players.size(); ++i) {
      const auto& cell = list[i][key];
      // A number is as wide as its JSON text, minus sign included: -2147483648 counts 11. A name
      // is measured in characters, because its non-ASCII glyphs take several bytes each in UTF-8
      // and size() would ask for too wide a column.
      widest = std::max(widest, cell.is_string() ? characters_of(cell.get<std::string>()) : cell.dump().size());
    }
    EXPECT_GE(sheet["widths"][column].get<double>(), static_cast<double>(widest));
    EXPECT_LE(sheet["widths"][column].get<double>(), static_cast<double>(widest + 4));
    for (std::size_t i = 0; i < game.players.size(); ++i) {
      const auto& cell = rows[i + 1][column];
      // openpyxl gives a cell back as int, float, bool or str, so this also catches a number that
      // was written as text or with a fraction, which a comparison of values alone could let pass.
      EXPECT_EQ(cell["type"], value.is_string() ? "str" : "int") << "row " << i;
      EXPECT_EQ(cell["value"], list[i][key]) << "row " << i;
    }
    ++column;
  }
  // The loop saw only the columns the list has; this shows that the sheet has none beyond them.
  EXPECT_EQ(column, rows[0].size());
}

// A sheet holds 1,048,575 players under its header; one more is refused
// before a byte is written. The file is sparse: no test waits for it.
TEST(UsereditWorkbook, ListOfMorePlayersThanASheetHoldsIsRefused) {
  ScratchDir dir;
  dir.write("Varnholt.dat", "");
  // A sheet has 1,048,576 rows and the header takes one of them, so this is exactly one player too
  // many. Growing the file fills it with zero bytes, and the number of players in the message
  // follows from its size alone.
  std::filesystem::resize_file(dir.file("Varnholt.dat"), 1'048'576ull * kRecordSize);
  const ToolResult too_many = run_tool({USEREDIT_PATH, {"--list", "--format=xlsx"}, dir.path()});
  EXPECT_EQ(too_many.status, 65);
  EXPECT_EQ(too_many.out, "");
  EXPECT_NE(too_many.err.find("1048576 players, more than the 1048575 a workbook's sheet holds"), std::string::npos)
      << too_many.err;
}

// What an apply printed and changed, and the status it ended with.
struct Applied {
  int status;
  std::string out;
  std::string err;
};

// Puts --apply in front, so callers give only the workbook and further options. Unless these
// include -n the run writes to Varnholt.dat, and a second call on the same game starts from what
// the first one left.
Applied applied(const EveryByteGame& game, std::vector<std::string> args) {
  args.insert(args.begin(), "--apply");
  const ToolResult run = game.useredit(args);
  return {run.status, run.out, run.err};
}

// With --base, only cells that differ between the file and its base are changes. Pairing two
// formats of one list therefore compares their readers: a glyph or number that one of them read
// differently would turn up as a line of output or as a complaint.
TEST(UsereditWorkbook, AppliedAgainstTheListItCameFromInAnyFormatChangesNothing) {
  EveryByteGame game;
  game.list_into("players.xlsx", "xlsx");
  game.list_into("players.csv", "csv");
  game.list_into("players.json", "json");
  const std::string before = game.dir.read_string("Varnholt.dat");
  // Every cell the workbook holds reads as the same cell of the CSV and the
  // JSON list: each name's glyphs, each number at its edges, the score.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"players.xlsx", "--base", "players.csv"},
           {"players.csv", "--base", "players.xlsx"},
           {"players.xlsx", "--base", "players.json"},
           {"players.xlsx", "--base", "players.xlsx"},
           {"--format=xlsx", "players.xlsx", "--base", "players.xlsx"}}) {
    SCOPED_TRACE(args[0] + " " + args[2]);
    const Applied run = applied(game, args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
  }
  EXPECT_EQ(game.dir.read_string("Varnholt.dat"), before);
  // A run that changes nothing must not leave a journal behind either.
  EXPECT_FALSE(game.dir.exists("useredit.log"));
}

// openpyxl edits the program's workbook: cells set to the numbers' edges,
// as numbers and as text, applied against the workbook it came from.
TEST(UsereditWorkbook, EditedByOpenpyxlAppliesExactlyTheEditedCells) {
  if (!have_openpyxl()) GTEST_SKIP() << "python3-openpyxl is not installed";
  EveryByteGame game;
  game.list_into("base.xlsx", "xlsx");
  // Row 1 holds the headings, so record n is in row n + 2: J4 is Dragons of record 2. Each edit
  // takes another form: plain numbers at the 32-bit and 16-bit edges, a text that adds to the
  // present value, a float without a fraction, and a number where a name belongs.
  const ToolResult edit = game.python(R"(
import sys, openpyxl
book = openpyxl.load_workbook("base.xlsx")
sheet = book.worksheets[0]
sheet["D2"] = 2147483647      # Money of record 0, from the lowest to the highest
sheet["E2"] = -2147483648     # Food of record 0
sheet["N3"] = -32768          # Castles of record 1
sheet["J4"] = "+=5"           # Dragons of record 2, added to
sheet["F5"] = 7.0             # Population of record 3: a whole number
sheet["B6"] = 7               # User of record 4, made a number: a name only with --rename
book.save("mine.xlsx")
)");
  ASSERT_EQ(edit.status, 0) << edit.err;
  const Applied run = applied(game, {"mine.xlsx", "--base", "base.xlsx"});
  // The name that was kept is only reported on standard error; the run still succeeds and applies
  // the other five cells.
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "Record 0 Money: -2147483648 -> 2147483647\n"
            "Record 0 Food: 2147483647 -> -2147483648\n"
            "Record 1 Castles: 32767 -> -32768\n"
            "Record 2 Dragons: 206 -> 211\n"
            "Record 3 Population: 302 -> 7\n");
  // Checked in two parts, leaving out the present name between them: record 4's name is made of
  // the bytes 120 to 149, and how these are shown is not this test's business.
  EXPECT_NE(run.err.find("mine.xlsx line 6: record 4 User is \""), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("the file has \"7\"; kept"), std::string::npos) << run.err;
  // Again with --rename: what is made already stays (the added dragons are
  // added again, as asked), and the name changes.
  const Applied renamed = applied(game, {"mine.xlsx", "--base", "base.xlsx", "--rename"});
  ASSERT_EQ(renamed.status, 0) << renamed.err;
  // The plain numbers from the first run are in the file already and print nothing more. "+=5" is
  // relative to what the file holds now and not to the base, so it counts again, 211 to 216, which
  // is also why 216 is expected in the record below.
  EXPECT_TRUE(renamed.out.starts_with("Record 2 Dragons: 211 -> 216\nRecord 4 User: ")) << renamed.out;
  EXPECT_TRUE(renamed.out.ends_with(" -> 7\n")) << renamed.out;
  EXPECT_EQ(std::count(renamed.out.begin(), renamed.out.end(), '\n'), 2) << renamed.out;
  EXPECT_EQ(record_at(game.dir.read_string("Varnholt.dat"), 4).user().text(), "7");
  std::vector<UserRecord> expected = game.players;
  expected[0].set(Field("Money"), 2147483647);
  expected[0].set(Field("Food"), -2147483648);
  expected[1].set(Field("Castles"), -32768);
  expected[2].set(Field("Dragons"), 216);
  expected[3].set(Field("Population"), 7);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (i == 4) continue;  // renamed, above
    EXPECT_TRUE(record_at(game.dir.read_string("Varnholt.dat"), i) == expected[i]) << "record " << i;
  }
}

// A workbook of openpyxl's making (its texts inline), then given what other
// spreadsheets write: a table of shared texts, an inline text of rich runs
// with a phonetic guide, a formula with its cached number and one with its
// cached text, an empty row, a row of empty cells.
TEST(UsereditWorkbook, WorkbookOfAnotherWriterApplies) {
  if (!have_openpyxl()) GTEST_SKIP() << "python3-openpyxl is not installed";
  EveryByteGame game;
  // The workbook is first saved with marker texts such as INLINE, whose cells are then replaced by
  // XML that openpyxl would not write itself. Each replacement asserts that its old text is there,
  // so an openpyxl that writes its cells differently fails this script at once, and the test
  // cannot pass on a workbook that was never patched.
  const ToolResult made = game.python(R"(
import zipfile, openpyxl
book = openpyxl.Workbook()
sheet = book.active
sheet.append(["Index", "Money", "Dragons", "TurnsLeft"])
sheet.append([0, 1234, "+=2", None])
sheet.append([1, "INLINE", None, None])
sheet.append([2, "FORMULA", "TEXTFORMULA", None])
book.save("plain.xlsx")
inline = lambda place, text: '<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (place, text)
SHARED = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings'
patches = {
    "xl/worksheets/sheet1.xml": {
        inline("C2", "+=2"): '<c r="C2" t="s"><v>1</v></c>',
        inline("B3", "INLINE"):
            '<c r="B3" t="inlineStr"><is><r><t>7</t></r><r><t>7</t></r><rPh sb="0" eb="1"><t>9</t></rPh></is></c>',
        inline("B4", "FORMULA"): '<c r="B4"><f>2*3</f><v>6</v></c>',
        inline("C4", "TEXTFORMULA"): '<c r="C4" t="str"><f>"+="&amp;"5"</f><v>+=5</v></c>',
        '</row></sheetData>': '</row><row r="5"/><row r="6"><c r="A6" s="0"/><c r="B6"/></row></sheetData>',
    },
    "xl/_rels/workbook.xml.rels": {
        '</Relationships>': '<Relationship Id="rIdText" Type="%s" Target="/xl/sharedStrings.xml"/></Relationships>' % SHARED,
    },
    "[Content_Types].xml": {
        '</Types>': '<Override PartName="/xl/sharedStrings.xml" ContentType='
                    '"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>',
    },
}
with zipfile.ZipFile("plain.xlsx") as plain, zipfile.ZipFile("theirs.xlsx", "w", zipfile.ZIP_DEFLATED) as theirs:
    # A shared text of rich runs, after one the sheet does not use.
    theirs.writestr("xl/sharedStrings.xml", '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
                    'count="2" uniqueCount="2"><si><t>unused</t></si><si><r><t>+=</t></r><r><t>2</t></r></si></sst>')
    for item in plain.infolist():
        data = plain.read(item.filename).decode()
        for old, new in patches.get(item.filename, {}).items():
            assert old in data, (old, data)
            data = data.replace(old, new)
        theirs.writestr(item, data)
)");
  ASSERT_EQ(made.status, 0) << made.err;
  const Applied run = applied(game, {"theirs.xlsx"});
  ASSERT_EQ(run.status, 0) << run.err;
  // No --base here, so every filled cell counts. Shared text 1 is the runs "+=" and "2", taking
  // Dragons from 6 to 8. The inline runs "7" and "7" join to 77, and the phonetic "9" is left out.
  // The formulas give their saved results, 6 and "+=5". The empty TurnsLeft cells and the empty
  // rows change nothing, which is why no line speaks of them.
  EXPECT_EQ(run.out,
            "Record 0 Money: -2147483648 -> 1234\n"
            "Record 0 Dragons: 6 -> 8\n"
            "Record 1 Money: 0 -> 77\n"
            "Record 2 Money: 200 -> 6\n"
            "Record 2 Dragons: 206 -> 211\n");
}

// A number cell as the sheet's XML may hold it, against what its row then
// does: a whole number becomes its digits, however the sheet wrote it
// (leading zeros, the sign of zero, an exponent, a fraction of nothing);
// anything else reaches the field's reader as it stands, or is no number.
struct NumberCell {
  const char* xml;       // the text of the Money cell's <v>
  const char* expected;  // the line of the dry run's plan, or of the refusal
};

// The workbook of openpyxl's making with one row a case, record 1 onwards,
// each case's text put into the Money cell's XML as it stands.
void write_number_cells(const EveryByteGame& game, const std::vector<NumberCell>& cases) {
  // All cases travel as one argument, parted by the control character 0x1F, which none of the
  // number texts contains.
  std::string texts;
  for (const NumberCell& c : cases) texts += std::string(texts.empty() ? "" : "\x1f") + c.xml;
  // openpyxl would write the numbers in its own form, "007" as 7. So each row is saved with a
  // placeholder, 900000 + i, and the case's text takes its place in the sheet's XML afterwards;
  // the assert stops the script if a placeholder is not found as written.
  const ToolResult made = game.python(R"(
import sys, zipfile, openpyxl
texts = sys.argv[1].split("\x1f")
book = openpyxl.Workbook()
sheet = book.active
sheet.append(["Index", "Money"])
for i, _ in enumerate(texts):
    sheet.append([i + 1, 900000 + i])
book.save("plain.xlsx")
with zipfile.ZipFile("plain.xlsx") as plain, zipfile.ZipFile("numbers.xlsx", "w", zipfile.ZIP_DEFLATED) as out:
    for item in plain.infolist():
        data = plain.read(item.filename).decode()
        if item.filename == "xl/worksheets/sheet1.xml":
            for i, text in enumerate(texts):
                old = "<v>%d</v>" % (900000 + i)
                assert old in data, (old, data)
                data = data.replace(old, "<v>%s</v>" % text)
        out.writestr(item, data)
)",
                                      {texts});
  ASSERT_EQ(made.status, 0) << made.err;
}

TEST(UsereditWorkbook, NumberCellsAreReadAsTheListWritesNumbers) {
  if (!have_openpyxl()) GTEST_SKIP() << "python3-openpyxl is not installed";
  EveryByteGame game;
  // The position in this table decides the record: the first entry is record 1, whose Money the
  // fixture set to 0, and the others start at 100 times their record number. A case put in the
  // middle shifts the expected lines of all those after it.
  const std::vector<NumberCell> whole = {
      {"007", "Record 1 Money: 0 -> 7"},
      {"-0", "Record 2 Money: 200 -> 0"},
      {"1E5", "Record 3 Money: 300 -> 100000"},
      {"-00042", "Record 4 Money: 400 -> -42"},
      {"1.5E1", "Record 5 Money: 500 -> 15"},
      {"000", "Record 6 Money: 600 -> 0"},
      {"2147483647.0", "Record 7 Money: 700 -> 2147483647"},
      {"-2147483648", "Record 8 Money: 800 -> -2147483648"},
  };
  write_number_cells(game, whole);
  // The dry run prints the plan and leaves the players alone, so the refusals below start from the
  // same game.
  const Applied run = applied(game, {"-n", "numbers.xlsx"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::string plan;
  for (const NumberCell& c : whole) plan += std::string(c.expected) + "\n";
  EXPECT_EQ(run.out, plan);

  const std::vector<NumberCell> refused = {
      {"+7", "line 2: the value of Money is '+7', not a number"},
      {"-", "line 3: the value of Money is '-', not a number"},
      {"0x1", "line 4: the value of Money is '0x1', not a number"},
      {"2.5", "line 5: Runtime error 106 at value of Money (\"2.5\" is not a number)"},
      {"1234567890123456", "line 6: Runtime error 106 at value of Money (\"1234567890123456\" is not a number)"},
      {"1e999", "line 7: the value of Money is '1e999', not a number"},
  };
  write_number_cells(game, refused);
  const std::string before = game.dir.read_string("Varnholt.dat");
  // Run without -n, so the unchanged player file at the end is the refusal's doing and not a dry
  // run's. Each expected message is searched for in one output: all the bad rows must be reported,
  // not just the first.
  const Applied bad = applied(game, {"numbers.xlsx"});
  EXPECT_NE(bad.status, 0);
  for (const NumberCell& c : refused) EXPECT_NE(bad.err.find(c.expected), std::string::npos) << c.xml << "\n" << bad.err;
  EXPECT_EQ(game.dir.read_string("Varnholt.dat"), before);
}

// A spreadsheet opens and saves the program's workbook, then a copy with
// three cells edited: applied with --base, nothing changes but those three.
// Each spreadsheet runs headless with its home (and LibreOffice its profile)
// in the scratch directory: it runs as whoever runs the suite, root or
// nobody, and touches nothing of theirs.
struct Spreadsheet {
  const char* name;
  const char* program;
  // Gives the command line that opens `from`, a file in the game's directory, and saves it as a
  // workbook under the same name in the directory `to`. The caller looks for the result at that
  // path, so a new entry must keep to it however its program names its output.
  std::vector<std::string> (*save)(const ScratchDir& dir, const std::string& from, const std::string& to);
};

const Spreadsheet kSpreadsheets[] = {
    {"LibreOffice", "soffice",
     [](const ScratchDir& dir, const std::string& from, const std::string& to) {
       // --convert-to names what it writes after what it read: "to" is a directory.
       return std::vector<std::string>{"soffice", "-env:UserInstallation=file://" + dir.file("profile").string(),
                                       "--headless", "--norestore", "--convert-to", "xlsx", "--outdir", to, from};
     }},
    {"Gnumeric", "ssconvert",
     [](const ScratchDir&, const std::string& from, const std::string& to) {
       // ssconvert is told the full name of its output, unlike soffice, so the path is put
       // together here to end up where LibreOffice's file does.
       return std::vector<std::string>{"ssconvert", from, to + "/" + from};
     }},
};

TEST(UsereditWorkbook, SpreadsheetsSaveOfTheListAppliesOnlyTheEditedCells) {
  if (!have_openpyxl()) GTEST_SKIP() << "python3-openpyxl is not installed";
  // Becomes true once one of the programs is found. A missing program is passed over without a
  // word, and the test reports itself as skipped only when both are missing.
  bool any = false;
  for (const Spreadsheet& spreadsheet : kSpreadsheets) {
    SCOPED_TRACE(spreadsheet.name);
    if (std::system(("command -v " + std::string(spreadsheet.program) + " >/dev/null 2>&1").c_str()) != 0) continue;
    any = true;
    EveryByteGame game;
    game.list_into("listed.xlsx", "xlsx");
    const auto save = [&](const std::string& name) {
      std::vector<std::string> args = spreadsheet.save(game.dir, name, "saved");
      // env takes leading NAME=value arguments as settings for the program after them, so HOME
      // must come before the spreadsheet's own command line.
      args.insert(args.begin(), "HOME=" + game.dir.path().string());
      game.dir.make_dir("saved");
      const ToolResult run = run_tool({"/usr/bin/env", args, game.dir.path()});
      ASSERT_EQ(run.status, 0) << run.out << run.err;
      // The exit status alone does not show that a file was written, so its presence is checked
      // too. As both ASSERTs leave only this lambda, the test itself runs on after a failure.
      ASSERT_TRUE(game.dir.exists("saved/" + name)) << run.out << run.err;
    };
    save("listed.xlsx");
    // The edits go into the copy the spreadsheet saved, and that is saved by the spreadsheet once
    // more: what gets applied has passed through the spreadsheet, openpyxl and the spreadsheet
    // again.
    const ToolResult edit = game.python(R"(
import openpyxl
book = openpyxl.load_workbook("saved/listed.xlsx")
sheet = book.worksheets[0]
sheet["J2"] = 99          # Dragons of record 0
sheet["M5"] = 12345       # Soldiers of record 3
sheet["E9"] = -1          # Food of record 7
book.save("edited.xlsx")
)");
    ASSERT_EQ(edit.status, 0) << edit.err;
    save("edited.xlsx");

    // Here the base is useredit's own workbook, so any cell the spreadsheet altered on opening and
    // saving would count as an edit. This run is not a dry one; the next check starts from the
    // original players only because it changes nothing.
    const Applied untouched = applied(game, {"saved/listed.xlsx", "--base", "listed.xlsx"});
    EXPECT_EQ(untouched.status, 0) << untouched.err;
    EXPECT_EQ(untouched.out, "") << "the spreadsheet's save of the list holds every cell as the list does";
    const Applied run = applied(game, {"saved/edited.xlsx", "--base", "saved/listed.xlsx"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "Record 0 Dragons: 6 -> 99\n"
              "Record 3 Soldiers: 309 -> 12345\n"
              "Record 7 Food: 701 -> -1\n");
    std::vector<UserRecord> expected = game.players;
    expected[0].set(Field("Dragons"), 99);
    expected[3].set(Field("Soldiers"), 12345);
    expected[7].set(Field("Food"), -1);
    // Compares the whole file, so the names with their unusual bytes and all the fields that
    // nobody edited are covered as well.
    EXPECT_EQ(game.dir.read_string("Varnholt.dat"), file_of(expected));
  }
  if (!any) GTEST_SKIP() << "neither LibreOffice (soffice) nor Gnumeric (ssconvert) is installed";
}

// Workbooks that are not what they claim, each refused with its reason and
// nothing changed: no record, no journal line.
TEST(UsereditWorkbook, BadWorkbooksAreRefusedAndNothingChanges) {
  if (!have_openpyxl()) GTEST_SKIP() << "python3-openpyxl is not installed";
  struct Case {
    const char* what;
    // Runs right after the helpers as part of the same script, and must leave bad.xlsx in the
    // game's directory.
    const char* make;  // Python making bad.xlsx, with the helpers below at hand
    int status;
    std::string err;   // a part of standard error
    // Most cases just name the workbook; a case lists its own arguments only where it needs an
    // option as well.
    std::vector<std::string> args = {"bad.xlsx"};
  };
  // sheet() writes the smallest package the reader accepts: a workbook, its relationships and one
  // sheet, with shared texts and styles only on request and no content types part. stored() does
  // not compress, and the checksum case needs that: it finds "<v>5</v>" in the archive's raw bytes
  // and changes the digit there.
  const char* const kHelpers = R"(
import zipfile, openpyxl
def stored(parts):
    with zipfile.ZipFile("bad.xlsx", "w") as z:
        for name, text in parts.items():
            z.writestr(name, text)
RELS = '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">%s</Relationships>'
def link(id, kind, target):
    return '<Relationship Id="%s" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/%s" Target="%s"/>' % (id, kind, target)
BOOK = '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="P" sheetId="1" r:id="rId1"/></sheets></workbook>'
def sheet(rows, shared=None, styles=None):
    links = link("rId1", "worksheet", "worksheets/sheet1.xml")
    parts = {"xl/worksheets/sheet1.xml": '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>' + rows + '</sheetData></worksheet>'}
    if shared:
        links += link("rId2", "sharedStrings", "sharedStrings.xml")
        parts["xl/sharedStrings.xml"] = shared
    if styles:
        links += link("rId3", "styles", "styles.xml")
        parts["xl/styles.xml"] = styles
    parts.update({"xl/workbook.xml": BOOK, "xl/_rels/workbook.xml.rels": RELS % links})
    stored(parts)
HEAD = '<row r="1"><c r="A1" t="inlineStr"><is><t>Index</t></is></c><c r="B1" t="inlineStr"><is><t>Money</t></is></c></row>'
)";
  const std::vector<Case> cases = {
      {"not a ZIP archive, told so", "open('bad.xlsx', 'w').write('Index,Money\\r\\n0,5\\r\\n')", 64,
       "bad.xlsx: not a workbook that --apply reads: it is not a ZIP archive", {"--format=xlsx", "bad.xlsx"}},
      {"a ZIP archive's start and nothing else", "open('bad.xlsx', 'wb').write(b'PK\\x03\\x04' + bytes(200))", 64,
       "it is not a ZIP archive"},
      {"a ZIP archive without a sheet", "stored({'[Content_Types].xml': '<Types/>'})", 64,
       "bad.xlsx: not a workbook that --apply reads: it has no xl/workbook.xml"},
      {"a workbook that names no sheet",
       "stored({'xl/workbook.xml': '<workbook><sheets/></workbook>', 'xl/_rels/workbook.xml.rels': RELS % ''})", 64,
       "xl/workbook.xml names no sheet"},
      {"a sheet whose XML is not a sheet",
       "stored({'xl/workbook.xml': BOOK, 'xl/_rels/workbook.xml.rels': RELS % link('rId1', 'worksheet', 'worksheets/sheet1.xml'), "
       "'xl/worksheets/sheet1.xml': '<chartsheet/>'})",
       64, "xl/worksheets/sheet1.xml is not what a workbook holds there: its XML is <chartsheet>, not <worksheet>"},
      {"a sheet that is not XML", "sheet(HEAD + '<row r=\"2\"><c r=\"A2\"><v>0</v></c')", 64,
       "xl/worksheets/sheet1.xml is not XML:"},
      {"a document type that could inflate the sheet",
       "stored({'xl/workbook.xml': '<!DOCTYPE w [<!ENTITY a \"aaaa\">]><workbook/>'})", 64,
       "xl/workbook.xml: it holds a document type declaration"},
      {"true or false in a number column", "sheet(HEAD + '<row r=\"2\"><c r=\"A2\"><v>0</v></c><c r=\"B2\" t=\"b\"><v>1</v></c></row>')",
       64, "bad.xlsx line 2: the value of Money is true or false, not a number or text"},
      {"an error value", "sheet(HEAD + '<row r=\"7\"><c r=\"A7\"><v>0</v></c><c r=\"B7\" t=\"e\"><v>#DIV/0!</v></c></row>')",
       64, "bad.xlsx line 7: the value of Money is the error #DIV/0!, not a number or text"},
      {"a formula saved without its value", "sheet(HEAD + '<row r=\"2\"><c r=\"A2\"><v>0</v></c><c r=\"B2\"><f>1+2</f></c></row>')",
       64, "bad.xlsx line 2: the formula in Money was saved without its value"},
      {"a number that is not whole", "sheet(HEAD + '<row r=\"2\"><c r=\"A2\"><v>0</v></c><c r=\"B2\"><v>7.5</v></c></row>')",
       106, "Runtime error 106 at value of Money (\"7.5\""},
      {"a cell under no heading", "sheet(HEAD + '<row r=\"2\"><c r=\"A2\"><v>0</v></c><c r=\"D2\"><v>5</v></c></row>')",
       64, "bad.xlsx line 2: cell D has no heading in the first row"},
      {"a shared text the table does not have",
       "sheet(HEAD + '<row r=\"2\"><c r=\"A2\"><v>0</v></c><c r=\"B2\" t=\"s\"><v>3</v></c></row>', '<sst><si><t>5</t></si></sst>')",
       64, "bad.xlsx line 2: cell B refers to a shared text the workbook does not have"},
      {"a huge table of shared texts, by its count",
       "sheet(HEAD, '<sst uniqueCount=\"99999999\"><si><t>5</t></si></sst>')", 64,
       "the workbook's table of shared texts is larger than a list"},
      {"a huge shared text", "sheet(HEAD, '<sst><si><t>' + 'x' * 5000 + '</t></si></sst>')", 64,
       "a shared text of the workbook is longer than any cell of a list"},
      {"a huge cell", "sheet(HEAD + '<row r=\"2\"><c r=\"A2\"><v>0</v></c><c r=\"B2\" t=\"inlineStr\"><is><t>' + '9' * 5000 + '</t></is></c></row>')",
       64, "bad.xlsx line 2: cell B is longer than any cell of a list"},
      {"a tag that never ends, which a small archive inflates to megabytes",
       "sheet(HEAD + '<row r=\"2\"><c r=\"A2\" x=\"' + 'A' * 3000000 + '\"/></row>')", 64,
       "xl/worksheets/sheet1.xml holds a tag or a comment longer than any a workbook has (1 MiB)"},
      {"a sheet whose bytes are not those its checksum was made of (one digit changed in the archive)",
       "sheet(HEAD + '<row r=\"2\"><c r=\"A2\"><v>0</v></c><c r=\"B2\"><v>5</v></c></row>'); "
       "d = open('bad.xlsx', 'rb').read(); assert d.count(b'<v>5</v>') == 1; "
       "open('bad.xlsx', 'wb').write(d.replace(b'<v>5</v>', b'<v>6</v>'))",
       64, "bad.xlsx: not a workbook that --apply reads: xl/worksheets/sheet1.xml in the archive is damaged"},
      {"rows out of order", "sheet(HEAD + '<row r=\"3\"><c r=\"A3\"><v>0</v></c></row><row r=\"2\"><c r=\"A2\"><v>1</v></c></row>')",
       64, "bad.xlsx line 3: the next row is numbered 2, out of order"},
      {"a date, as a spreadsheet stores 1/2 typed into a number's cell",
       "import datetime; b = openpyxl.Workbook(); b.active.append(['Index', 'Money']); "
       "b.active.append([0, datetime.date(2027, 1, 2)]); b.save('bad.xlsx')",
       64, "bad.xlsx line 2: the value of Money is a date or a time, not a number"},
      {"a time in a format of the workbook's own, beside a number whose format only quotes a d",
       "sheet(HEAD + '<row r=\"2\"><c r=\"A2\" s=\"2\"><v>0</v></c><c r=\"B2\" s=\"1\"><v>0.5</v></c></row>', "
       "styles='<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"[$-409]h:mm AM/PM\"/>"
       "<numFmt numFmtId=\"165\" formatCode=\"&quot;day&quot;\\\\d 0_d;[Red]-0\"/></numFmts>"
       "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/></cellXfs></styleSheet>')",
       64, "bad.xlsx line 2: the value of Money is a date or a time, not a number"},
      {"headings none of which is a list's column",
       "sheet('<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Indx</t></is></c><c r=\"B1\" t=\"inlineStr\">"
       "<is><t>Mony</t></is></c></row><row r=\"2\"><c r=\"A2\"><v>0</v></c><c r=\"B2\"><v>5</v></c></row>')",
       65, "bad.xlsx line 1: not a list: no column of its header (Indx, Mony)"},
      {"a good row after a bad one changes nothing either",
       "sheet(HEAD + '<row r=\"2\"><c r=\"A2\"><v>0</v></c><c r=\"B2\"><v>5</v></c></row>"
       "<row r=\"3\"><c r=\"A3\"><v>1</v></c><c r=\"B3\" t=\"b\"><v>0</v></c></row>')",
       64, "bad.xlsx line 3: the value of Money is true or false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A game for each case, so no earlier bad.xlsx or changed record can reach the next one.
    EveryByteGame game;
    const ToolResult made = game.python(std::string(kHelpers) + c.make);
    ASSERT_EQ(made.status, 0) << made.err;
    // Taken after the script has run, so bad.xlsx itself is part of both snapshots and only what
    // useredit does can make them differ, a new journal included.
    const DirSnapshot before = snapshot_of(game.dir.path());
    const Applied run = applied(game, c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    const DirSnapshot after = snapshot_of(game.dir.path());
    EXPECT_TRUE(after == before) << differences(before, after);
  }
}

// A sheet of many rows, one to a line, each setting its player's Money, in
// the forms a sheet's XML may take: tags with a prefix; in later rows (or in
// all), the text of a row's end tag in a comment, a formula's CDATA and an
// instruction, and an empty row after the last; in another encoding than
// UTF-8. Each applies as the plain sheet does. A tag out of place in a late
// row, and after the rows, is told at its own line.
TEST(UsereditWorkbook, EveryFormOfTheSheetsXmlReadsAsThePlainOne) {
  // Several checks below spell out numbers that follow from this one, such as "Record 19999" and
  // 519999 (500000 + 19999), and must change with it.
  constexpr int kPlayers = 20000;  // a sheet of some megabytes, read in many runs
  ScratchDir dir;
  dir.write("Varnholt.dat", file_of(numbered_players(kPlayers)));
  // Needs only Python's standard library, so there is no skip for a missing openpyxl. Record i has
  // Money 500000 + i in the row numbered i + 2. From tricks_from on, rows carry their own end tag
  // as text in a comment, in CDATA and in an instruction: a reader that cut the sheet at the next
  // "</row>" without regard to these would split a row in the wrong place.
  const ToolResult made = run_tool({kPython, {"-c", R"(
import sys, zipfile
N = int(sys.argv[1])
LINKS = ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" '
         'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" '
         'Target="worksheets/sheet1.xml"/></Relationships>')
BOOK = ('<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
        'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
        '<sheets><sheet name="P" sheetId="1" r:id="rId1"/></sheets></workbook>')
def book(name, p="", tricks_from=N, encoding="UTF-8", bad_row=None, bad_tail=False):
    t = lambda name: p + name
    xmlns = 'xmlns%s="http://schemas.openxmlformats.org/spreadsheetml/2006/main"' % (":" + p[:-1] if p else "")
    rows = ['<{row} r="1"><{c} r="A1" t="inlineStr"><{is}><{t}>Index</{t}></{is}></{c}><{c} r="B1" t="inlineStr">'
            '<{is}><{t}>Money</{t}></{is}></{c}></{row}>'.format(row=t("row"), c=t("c"), t=t("t"), **{"is": t("is")})]
    for i in range(N):
        n = i + 2
        trick = i >= tricks_from
        money = '<{f}><![CDATA["</{row}>"]]></{f}>'.format(f=t("f"), row=t("row")) if trick else ""
        rows.append('<{row} r="{n}"><{c} r="A{n}"><{v}>{i}</{v}></{c}>{comment}'
                    '<{c} r="B{n}">{money}<{v}>{m}</{v}>{bad}</{c}></{row}>{pi}'.format(
                        row=t("row"), c=t("c"), v=t("v"), n=n, i=i, m=500000 + i, money=money,
                        comment="<!-- </%s> -->" % t("row") if trick else "",
                        bad="</x>" if i == bad_row else "", pi="<?mark </%s>?>" % t("row") if trick else ""))
    if tricks_from < N:
        rows.append('<%s r="%d"/><!-- the end -->' % (t("row"), N + 2))
    xml = ('<?xml version="1.0" encoding="%s"?>\n<%s %s><%s>\n' % (encoding, t("worksheet"), xmlns, t("sheetData")) +
           "\n".join(rows) + "\n</%s>%s</%s>" % (t("sheetData"), "<x>" if bad_tail else "", t("worksheet")))
    with zipfile.ZipFile(name, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("xl/workbook.xml", BOOK)
        z.writestr("xl/_rels/workbook.xml.rels", LINKS)
        z.writestr("xl/worksheets/sheet1.xml", xml.encode(encoding))
book("plain.xlsx")
book("prefixed.xlsx", p="x:")
book("late.xlsx", tricks_from=N * 2 // 3)
book("prefixed-late.xlsx", p="x:", tricks_from=N * 2 // 3)
book("everywhere.xlsx", tricks_from=0)
book("latin1.xlsx", encoding="ISO-8859-1", tricks_from=N // 2)
book("utf16.xlsx", encoding="UTF-16", tricks_from=N // 2)
book("bad-row.xlsx", bad_row=N * 3 // 4)
book("bad-tail.xlsx", bad_tail=True)
)", std::to_string(kPlayers)}, dir.path()});
  ASSERT_EQ(made.status, 0) << made.err;
  const auto apply = [&](const std::string& name) {
    // A dry run, so every workbook is planned against the same untouched players and the outputs
    // can be compared. Were the first one written, the others would find its values in place and
    // print nothing.
    return run_tool({USEREDIT_PATH, {"--apply", "-n", name}, dir.path()});
  };
  const ToolResult plain = apply("plain.xlsx");
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(std::count(plain.out.begin(), plain.out.end(), '\n'), kPlayers);
  EXPECT_TRUE(plain.out.starts_with("Record 0 Money: ")) << plain.out.substr(0, 200);
  EXPECT_NE(plain.out.find(" -> 500000\nRecord 1 Money: "), std::string::npos) << plain.out.substr(0, 200);
  EXPECT_NE(plain.out.find("\nRecord 19999 Money: "), std::string::npos);
  EXPECT_TRUE(plain.out.ends_with(" -> 519999\n")) << plain.out.substr(plain.out.size() - 200);
  for (const char* name :
       {"prefixed.xlsx", "late.xlsx", "prefixed-late.xlsx", "everywhere.xlsx", "latin1.xlsx", "utf16.xlsx"}) {
    SCOPED_TRACE(name);
    const ToolResult run = apply(name);
    EXPECT_EQ(run.status, 0) << run.err;
    // Compared as a truth value so that a difference prints the first 200 characters and not two
    // plans of 20,000 lines.
    EXPECT_TRUE(run.out == plain.out) << run.out.substr(0, 200);
  }
  // Line 3 holds the headings, line 4 the row of record 0.
  const struct {
    const char* name;
    int line;
  } bad[] = {{"bad-row.xlsx", kPlayers * 3 / 4 + 4}, {"bad-tail.xlsx", kPlayers + 4}};
  for (const auto& b : bad) {
    SCOPED_TRACE(b.name);
    const ToolResult run = apply(b.name);
    EXPECT_EQ(run.status, 64);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("xl/worksheets/sheet1.xml is not XML: mismatched tag at its line " + std::to_string(b.line)),
              std::string::npos)
        << run.err;
  }
}

TEST(UsereditWorkbook, AWorkbookThroughAPipeIsRefusedAndFromStandardInputFileIsRead) {
  EveryByteGame game;
  game.list_into("players.xlsx", "xlsx");
  const std::string path = game.dir.file("players.xlsx").string();
  // After -c and its script, sh takes the next arguments as $0 and $1, here the workbook and the
  // tool, so the paths need no quoting of their own. A pipeline ends with its last command's
  // status, which is useredit's. A ZIP archive has its directory at the end, and a pipe cannot be
  // read from there.
  const ToolResult piped = run_tool({"/bin/sh", {"-c", "cat \"$0\" | \"$1\" --apply -", path, USEREDIT_PATH}, game.dir.path()});
  EXPECT_EQ(piped.status, 64);
  EXPECT_NE(piped.err.find("standard input: not a workbook that --apply reads: it does not come from a file"),
            std::string::npos)
      << piped.err;
  // Standard input is now the file itself, which can be read at any place. It is also its own
  // base, so a workbook read correctly gives an empty plan.
  const ToolResult redirected =
      run_tool({"/bin/sh", {"-c", "\"$1\" --apply -n - --base \"$0\" < \"$0\"", path, USEREDIT_PATH}, game.dir.path()});
  EXPECT_EQ(redirected.status, 0) << redirected.err;
  EXPECT_EQ(redirected.out, "");
}

}  // namespace
}  // namespace varnholt::testing

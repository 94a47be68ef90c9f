// The short ways through the rows of a bulk run against the long ones they
// stand for: JSON objects read straight from the bytes at hand against the
// JSON parser reading a byte at a time (an input read in one byte at a time
// never holds a whole object, so the parser reads all of it), and the
// reversal that puts a journal undone newest first in file order against a
// stable sort.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "change_input.h"
#include "change_plan.h"

namespace varnholt::testing {
namespace {

// `text` as a file to read from its start.
int memory_file(const std::string& text) {
  const int fd = ::memfd_create("input", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

// Every row and the fault `text` reads to, as one text, read in `room` bytes at a time.
std::string rows_read(const std::string& text, std::size_t room, InputFormat format = InputFormat::Json) {
  const int fd = memory_file(text);
  InputBytes input(fd, "rows.json", room);
  std::string seen;
  RowSink sink;
  sink.row = [&](InputRow& row) {
    seen += "line " + std::to_string(row.line) + ":";
    for (const InputCell& cell : row.cells) seen += " [" + cell.column + "]=[" + cell.text + "]";
    if (!row.fault.empty()) seen += " fault: " + row.fault;
    seen += "\n";
  };
  sink.columns = [&](const std::vector<std::string>& columns) -> std::optional<std::string> {
    for (const std::string& column : columns) seen += "column [" + column + "]\n";
    return std::nullopt;
  };
  const auto fault = read_rows(input, format, sink);
  if (fault) seen += "stopped at line " + std::to_string(fault->line) + " (" + std::to_string(fault->status) + "): " +
                     fault->why + "\n";
  ::close(fd);
  return seen;
}

// Rooms that put the edge of what is read in at every place of a short row
// (the rows below are some 20 to 40 bytes), and one that holds the input whole.
const std::vector<std::size_t> kRooms = {64 * 1024, 7, 16, 20, 27, 28, 29, 30, 31, 32, 33, 37, 41};

// Many rows of different lengths, so that the edges of any room fall inside
// rows, between them and on their line ends.
// Each row: `before`, a number, `middle`, some letters, `after`.
std::string rows_of_every_length(const std::string& head, const std::string& before, const std::string& middle,
                                 const std::string& after) {
  std::string text = head;
  for (std::size_t i = 0; i < 40; ++i)
    text += before + std::to_string(i * 37 % 1000) + middle + std::string(i % 7, 'x') + after;
  return text;
}

TEST(JsonRows, AFlatObjectReadAtOnceGivesWhatTheParserGives) {
  std::string many_cells = "{";
  for (int i = 0; i < 70; ++i) many_cells += (i ? ",\"c" : "\"c") + std::to_string(i) + "\":" + std::to_string(i);
  many_cells += "}\n";
  const std::string long_text = "{\"User\":\"" + std::string(9000, 'a') + "\"}\n";
  const std::string near_longest = "{\"User\":\"" + std::string(kLongestInputPiece - 12, 'b') + "\"}\n";
  const std::vector<std::string> cases = {
      "{\"Index\":1,\"Dragons\":\"+=1\"}\n{\"Index\":2,\"Dragons\":5}\n",
      "{\"Index\":0,\"Gold\":-7,\"Turns\":-0}\r\n\r\n{ \"Index\" : 3 ,\t\"User\" : \"Ada Lovelace\" }\n",
      "{}\n{\"Index\":4}   {\"Index\":5}\n",
      "{\"Gold\":123456789012345678,\"Turns\":1234567890123456789,\"Score\":99999999999999999999}\n",
      "{\"Gold\":1.0,\"Turns\":1e5,\"Score\":2.5,\"Bank\":-3E2}\n",
      "{\"Gold\":01}\n",
      "{\"Gold\":-}\n",
      "{\"Gold\":12x}\n",
      "{\"User\":\"caf\xC3\xA9\",\"AltName\":\"a\\\"b\\\\c\\u0041\"}\n",
      "{\"User\":\"\xFF\"}\n",
      "{\"User\":\"a\x01z\"}\n",
      "{\"User\":\"a\x7Fz\"}\n",
      "{\"Index\":1,\"Gold\":{\"a\":1}}\n{\"Index\":2,\"Gold\":[1,2]}\n",
      "{\"Index\":1,\"Gold\":null,\"Turns\":true,\"Bank\":false}\n",
      "{\"Index\":1,\"Index\":2}\n",
      "{\"Index\":1,\n\"Gold\":2}\n{\"Index\":3}\n",
      "[{\"Index\":1},{\"Index\":2}]\n{\"Index\":3}\n",
      "5\n", "\"x\"\n", "null\n", "[1]\n",
      "{\"Index\":1,}\n", "{\"Index\" 1}\n", "{\"Index\":1\n", "{\"Index\":1", "{\"Index",
      "{\"Index\":1}x\n", "{\"Index\":1}}\n",
      "{\"Index\":-0,\"Gold\":-12,\"Turns\":0,\"Bank\":\"-0\"}\n",
      many_cells, long_text, near_longest,
      rows_of_every_length("", "{\"Index\":", ",\"Dragons\":\"+=1\",\"User\":\"", "\"}\n"),
      rows_of_every_length("", "{ \"Index\" : ", " , \"User\":\"Ada", "\" }\r\n\n"),
      rows_of_every_length("", "{\"Index\":", ",\"User\":\"caf\xC3\xA9", "\"}\n"),
  };
  for (const std::string& text : cases) {
    const std::string whole = rows_read(text, 1);
    for (const std::size_t room : kRooms) EXPECT_EQ(rows_read(text, room), whole) << room << ": " << text.substr(0, 200);
  }
  // And what they both give is the rows, not only the same nothing.
  EXPECT_EQ(rows_read(cases[0], 64 * 1024), "line 1: [Index]=[1] [Dragons]=[+=1]\nline 2: [Index]=[2] [Dragons]=[5]\n");
}

// Blanks between rows are held nowhere, so any number of them is read past;
// inside a row they count towards its length as any byte does.
TEST(JsonRows, BlanksBetweenRowsAreNoPartOfAnyRowHoweverMany) {
  const std::string row = "{\"Index\":1,\"Dragons\":\"+=1\"}";
  const std::string many = std::string(kLongestInputPiece + 100, ' ');
  const std::string cells = " [Index]=[1] [Dragons]=[+=1]\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {row + "\n" + std::string(kLongestInputPiece + 100, '\n') + row + "\n",
       "line 1:" + cells + "line " + std::to_string(kLongestInputPiece + 102) + ":" + cells},
      {many + row + many + row + many, "line 1:" + cells + "line 1:" + cells},
      {"[" + row + "," + many + row + "]\n",
       "line 1:" + cells + "stopped at line 1 (65): longer than any row of a list (over 8 KiB); nothing after it was "
                           "read\n"},
  };
  for (const auto& [text, rows] : cases) {
    for (const std::size_t room : kRooms) EXPECT_EQ(rows_read(text, room), rows) << room;
    EXPECT_EQ(rows_read(text, 1), rows);
  }
}

TEST(CsvRows, APlainRowSplitAtOnceGivesWhatLibcsvGives) {
  const std::string header = "Index,Dragons,User\r\n";
  const std::vector<std::string> cases = {
      header + "1,+=1,Ada\r\n2,-=3,Bo b\r\n",
      "Index,Gold\n0,5\n\n1,6\n\r\n2,7",
      header + "1,,\r\n,,\r\n3\r\n4,5,6,7,8\r\n",
      header + "1,2,\"Ada, \"\"the\"\" one\"\r\n2,3,Bo\r\n",
      header + "1,2,\"two\r\nlines\"\r\n2,3,after\r\n3,4,\"\r\n\"\r\n",
      header + "1,2,a\rb\r\n2,3,c\r\r\n",
      header + "1,2,a\"b\r\n2,3,c\r\n",
      header + "1,2,\"a\"b\r\n",
      header + "1,2,\"open\r\n",
      "Index;Gold;User\n1;2;a,b\n2;3;\"c;d\"\n",
      "Index\tGold\tUser\n1\t2\tAda Lovelace\n",
      header + std::string("1,2,a\0b\r\n", 9),
      header + "1,2,caf\xC3\xA9\r\n",
      header + "1,2," + std::string(9000, 'x') + "\r\n2,3,y\r\n",
      header + "1,2," + std::string(kLongestInputPiece - 6, 'x') + "\n2,3,y\n",
      header + "1,2," + std::string(kLongestInputPiece - 5, 'x') + "\n2,3,y\n",
      rows_of_every_length(header, "", ",+=1,Ada", "\r\n"),
      rows_of_every_length(header, "", ",\"+=1\",Ada", "\n"),
  };
  for (const std::string& text : cases) {
    const std::string whole = rows_read(text, 1, InputFormat::Csv);
    for (const std::size_t room : kRooms)
      EXPECT_EQ(rows_read(text, room, InputFormat::Csv), whole) << room << ": " << text.substr(0, 200);
  }
  EXPECT_EQ(rows_read(cases[0], 64 * 1024, InputFormat::Csv),
            "column [Index]\ncolumn [Dragons]\ncolumn [User]\nline 2: [Index]=[1] [Dragons]=[+=1] [User]=[Ada]\n"
            "line 3: [Index]=[2] [Dragons]=[-=3] [User]=[Bo b]\n");
}

// Every line of a journal and what it reads to, read in `room` bytes at a
// time: a line wholly read in is looked at where it lies, any other is
// gathered first.
std::string journal_read(const std::string& text, std::size_t room) {
  const int fd = memory_file(text);
  InputBytes input(fd, "useredit.log", room);
  std::string seen;
  read_journal_lines(input, [&](JournalLine& line) {
    seen += "line " + std::to_string(line.line) + (line.cut_short ? " cut short" : "") + ": [" +
            std::string(line.record) + "] [" + std::string(line.field) + "] [" + std::string(line.old_value) +
            "] [" + std::string(line.new_value) + "]" + (line.fault.empty() ? "" : " fault: " + line.fault) + "\n";
  });
  ::close(fd);
  return seen;
}

TEST(JournalLines, ReadTheSameWhereverWhatIsReadInEnds) {
  const std::string stamp = "2027-01-03T12:00:00+01:00\tada\t";
  std::string lines;
  for (std::size_t i = 0; i < 30; ++i)
    lines += stamp + std::to_string(i * 37) + "\t" + std::string(i % 9, '\xC3') + "\tDragons\t" +
             std::to_string(i) + "\t" + std::to_string(i + 1) + (i % 4 == 0 ? "\r\n" : "\n") + (i % 5 == 0 ? "\n" : "");
  const std::vector<std::string> cases = {
      lines,
      lines + stamp + "7\tBo\tGold\t1\t2\tmore\n" + stamp + "8\tBo\n" + "\t\t\t\t\t\t\n",
      lines + stamp + "9\tBo\tGold\t1\t",
      lines + stamp + std::string(kLongestInputPiece, 'x') + "\n" + stamp + "9\tBo\tGold\t1\t2\n",
      lines + stamp + std::string(kLongestInputPiece - stamp.size() - 1, 'x') + "\n",
  };
  for (const std::string& text : cases) {
    const std::string whole = journal_read(text, 1);
    for (const std::size_t room : kRooms) EXPECT_EQ(journal_read(text, room), whole) << room;
  }
  EXPECT_EQ(journal_read(cases[1], 64 * 1024).substr(journal_read(lines, 64 * 1024).size()),
            "line 37: [7] [Gold] [1] [2] fault: not a line of useredit.log: 8 fields separated by tabs, not 7\n"
            "line 38: [8] [] [] [] fault: not a line of useredit.log: 4 fields separated by tabs, not 7\n"
            "line 39: [] [] [] []\n");
  EXPECT_EQ(journal_read(cases[2], 64 * 1024).substr(journal_read(lines, 64 * 1024).size()),
            "line 37 cut short: [] [] [] []\n");
}

TEST(ChangeOrder, FileOrderIsWhatAStableSortByRecordGives) {
  const std::vector<std::vector<RecordIndex>> cases = {
      {},           {7},          {1, 2, 3, 9},      {9, 3, 2, 1},    {9, 9, 3, 3, 3, 1},
      {5, 5, 5, 5}, {3, 1, 2},    {1, 1, 2, 2, 0},   {4, 4, 2, 7, 1}, {2, 1, 1, 1, 0, 0},
  };
  for (const auto& records : cases) {
    std::vector<PlannedChange> changes;
    for (const RecordIndex record : records) {
      PlannedChange change;
      change.record = record;
      change.line = static_cast<std::uint32_t>(changes.size() + 1);
      changes.push_back(change);
    }
    std::vector<PlannedChange> sorted = changes;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const PlannedChange& a, const PlannedChange& b) { return a.record < b.record; });
    sort_by_record(changes);
    const auto order = [](const std::vector<PlannedChange>& c) {
      std::vector<std::pair<RecordIndex, std::uint32_t>> o;
      for (const PlannedChange& change : c) o.emplace_back(change.record, change.line);
      return o;
    };
    EXPECT_EQ(order(changes), order(sorted)) << ::testing::PrintToString(records);
  }
}

}  // namespace
}  // namespace varnholt::testing

// What --apply and --revert read from outside, through the one reader of a
// cell: any bytes, as a list (JSON or CSV, whichever they look like) and as
// journal lines. Nothing may end the program but the reports it makes of a
// bad row (UsageError, DataError, a numbered failure); no row holds more
// cells than a list has, and no cell more than the longest piece read; the
// rows are the same however much of the input is read in at a time.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "change_input.h"
#include "failure.h"
#include "field_assignment.h"
#include "finding.h"
#include "number_entry.h"

namespace {

using varnholt::fuzz::escaped;
using varnholt::fuzz::finding;

// The bytes as a file to read from its start, as --apply reads one.
int input_of(const std::uint8_t* data, std::size_t size) {
  const int fd = ::memfd_create("input", MFD_CLOEXEC);
  if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size) || ::lseek(fd, 0, SEEK_SET) != 0)
    finding("no memory file for the input");
  return fd;
}

// Reads the cell as its column's cell, alone and against itself as the
// original's: any report a bad row makes is fine, anything else is not.
void read_as_cell(const varnholt::InputCell& cell) {
  const auto column = varnholt::list_column(cell.column);
  if (!column) return;
  const varnholt::Listed listed{cell.text, "original"};
  try {
    static_cast<void>(varnholt::read_record_number(cell.text));
    static_cast<void>(varnholt::read_cell(*column, cell.text, nullptr));
    static_cast<void>(varnholt::read_cell(*column, cell.text, &listed));
  } catch (const varnholt::UsageError&) {
  } catch (const varnholt::DataError&) {
  } catch (const varnholt::RuntimeError&) {
  }
}

void take_row(const varnholt::InputRow& row) {
  constexpr std::size_t kMostCells = 64;
  if (row.cells.size() > kMostCells) finding("a row of " + std::to_string(row.cells.size()) + " cells");
  for (const varnholt::InputCell& cell : row.cells) {
    if (cell.text.size() > varnholt::kLongestInputPiece + 1)
      finding("a cell of " + std::to_string(cell.text.size()) + " bytes: " + escaped(cell.text.substr(0, 40)));
    read_as_cell(cell);
  }
}

// Every row and the fault the input reads to, as one text, read in `room`
// bytes at a time: read in a byte at a time, no row is ever held whole, so
// the JSON parser and libcsv read all of it, where otherwise the rows they
// share are read straight from the bytes at hand.
std::string rows_read(int fd, std::size_t room, std::optional<varnholt::InputFormat> format) {
  if (::lseek(fd, 0, SEEK_SET) != 0) finding("no rewind of the input");
  varnholt::InputBytes rows(fd, "input", room);
  std::string seen;
  const varnholt::RowSink sink{[](const std::vector<std::string>&) { return std::optional<std::string>(); },
                               [&](varnholt::InputRow& row) {
                                 take_row(row);
                                 seen += std::to_string(row.line) + ":" + row.fault;
                                 for (const varnholt::InputCell& cell : row.cells)
                                   seen += "\x1F" + cell.column + "\x1E" + cell.text;
                                 seen += "\n";
                               }};
  if (const auto fault = varnholt::read_rows(rows, format, sink))
    seen += std::to_string(fault->line) + " " + std::to_string(fault->status) + " " + fault->why;
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const int list = input_of(data, size);
    constexpr std::size_t kRoom = 64 * 1024;
    static_cast<void>(rows_read(list, kRoom, std::nullopt));
    // As each format: a workbook is told by its first bytes, which a byte's room cannot hold.
    for (const auto format : {varnholt::InputFormat::Json, varnholt::InputFormat::Csv}) {
      if (rows_read(list, kRoom, format) != rows_read(list, 1, format))
        finding("rows read at once differ from rows read a byte at a time");
    }
    ::close(list);
    const int journal = input_of(data, size);
    varnholt::InputBytes lines(journal, "journal");
    varnholt::read_journal_lines(lines, [](varnholt::JournalLine& line) {
      if (line.fault.empty()) static_cast<void>(varnholt::read_record_number(line.record));
    });
    ::close(journal);
  } catch (const std::exception& error) {
    finding(std::string("the input ended the program: ") + error.what());
  }
  return 0;
}

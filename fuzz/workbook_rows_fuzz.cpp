// Any bytes as a workbook for --apply: written to a file of their own and
// read as read_workbook_rows reads a saved .xlsx.
//
// Checked: reading ends (no hang, no crash, nothing undefined) in rows or in
// a fault with its reason; every row comes after the row of headings (a
// spreadsheet numbers rows from 1, so from 2 on) or is a faulty row with its
// reason; every cell is under a heading, holds something, and no more than
// the longest cell worth reading; a cell that is a number holds the digits
// of a whole number, with a minus sign perhaps, or the number as the sheet
// wrote it when it is not whole.
#include <sys/mman.h>
#include <unistd.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "finding.h"
#include "workbook_rows.h"

namespace {

using varnholt::fuzz::escaped;
using varnholt::fuzz::finding;

bool whole_number(std::string_view text) {
  if (text.starts_with('-')) text.remove_prefix(1);
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos &&
         (text.size() == 1 || text[0] != '0');
}

bool a_number(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

void check_row(const varnholt::InputRow& row) {
  if (row.line < 2) finding("a row numbered " + std::to_string(row.line) + " after the headings");
  if (!row.fault.empty()) return;
  if (row.cells.empty()) finding("a row of no cells was handed on, row " + std::to_string(row.line));
  for (const varnholt::InputCell& cell : row.cells) {
    if (cell.column.empty() || cell.value.empty())
      finding("an empty heading or cell: \"" + escaped(cell.column) + "\" = \"" + escaped(cell.value) + "\"");
    if (cell.value.size() > varnholt::kLongestCell)
      finding("a cell of " + std::to_string(cell.value.size()) + " bytes");
    if (!cell.is_text && !whole_number(cell.value) && !a_number(cell.value))
      finding("a number cell holds \"" + escaped(cell.value) + "\"");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = memfd_create("workbook", MFD_CLOEXEC);
  if (fd < 0) finding("memfd_create failed");
  for (std::size_t at = 0; at < size;) {
    const ssize_t put = ::write(fd, data + at, size - at);
    if (put <= 0) finding("the workbook could not be written to its file");
    at += static_cast<std::size_t>(put);
  }
  const auto fault = varnholt::read_workbook_rows(fd, check_row);
  if (fault && fault->why.empty()) finding("a fault without its reason");
  ::close(fd);
  return 0;
}

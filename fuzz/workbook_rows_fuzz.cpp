// Any bytes as a workbook for --apply: written to a file of their own and
// read as read_workbook_rows reads a saved .xlsx.
//
// Checked: reading ends (no hang, no crash, nothing undefined) in rows or in
// a fault with its reason; every row comes after the row of headings (a
// spreadsheet numbers rows from 1, so from 2 on) or is a faulty row with its
// reason; every cell is under a heading, holds something, and no more than
// the longest cell worth reading; the headings come once, before any row.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "finding.h"
#include "workbook_rows.h"

namespace {

using varnholt::fuzz::escaped;
using varnholt::fuzz::finding;

void check_row(const varnholt::InputRow& row) {
  if (row.line < 2) finding("a row numbered " + std::to_string(row.line) + " after the headings");
  if (!row.fault.empty()) return;
  if (row.cells.empty()) finding("a row of no cells was handed on, row " + std::to_string(row.line));
  for (const varnholt::InputCell& cell : row.cells) {
    if (cell.column.empty() || cell.text.empty())
      finding("an empty heading or cell: \"" + escaped(cell.column) + "\" = \"" + escaped(cell.text) + "\"");
    if (cell.text.size() > varnholt::kLongestCell) finding("a cell of " + std::to_string(cell.text.size()) + " bytes");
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
  bool headings = false;
  varnholt::RowSink sink;
  sink.columns = [&](const std::vector<std::string>&) -> std::optional<std::string> {
    if (headings) finding("the headings came twice");
    headings = true;
    return std::nullopt;
  };
  sink.row = [&](varnholt::InputRow& row) {
    if (!headings) finding("a row before the headings");
    check_row(row);
  };
  const auto fault = varnholt::read_workbook_rows(fd, sink);
  if (fault && fault->why.empty()) finding("a fault without its reason");
  ::close(fd);
  return 0;
}

#include "list_workbook.h"

#include <fcntl.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cp437.h"
#include "failure.h"
#include "file.h"
#include "record_fields.h"
#include "record_listing.h"
#include "signals.h"
#include "user_record.h"

namespace varnholt {

namespace {

// Index, the list's columns, Score.
constexpr std::size_t kColumns = kListColumnCount + 2;
constexpr std::string_view kWhere = "write of the workbook";

struct CloseWorkbook {
  void operator()(lxw_workbook* workbook) const { workbook_close(workbook); }
};

[[noreturn]] void fail_workbook(lxw_error error) {
  fail(code::kWriteFault, std::string(kWhere) + " (" + lxw_strerror(error) + ")");
}

void check(lxw_error error) {
  if (error != LXW_NO_ERROR) fail_workbook(error);
}

// Where the workbook is put together: a file of the temporary directory
// that has no name, so that nothing is left behind whatever becomes of the
// run, reached by the library through the descriptor's own path.
struct Scratch {
  std::string dir;
  File file;
  std::string path;

  Scratch() {
    const char* tmpdir = std::getenv("TMPDIR");
    dir = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
    int err = 0;
    file = File::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600, err);
    if (!file.is_open()) fail_errno(err, IoKind::Write, std::string(kWhere) + " to a file in " + dir);
    path = "/proc/self/fd/" + std::to_string(file.fd());
  }
};

// Width in characters of what a cell shows.
std::size_t shown_width(double number) { return std::to_string(static_cast<std::int64_t>(number)).size(); }

class SheetWriter {
 public:
  explicit SheetWriter(const Scratch& scratch) {
    // Rows go to the sheet as they come, never held: a million players cost
    // no more memory than ten.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char*>(scratch.dir.c_str());
    workbook_.reset(workbook_new_opt(scratch.path.c_str(), &options));
    if (!workbook_) fail(code::kWriteFault, std::string(kWhere) + " to " + scratch.dir);
    sheet_ = workbook_add_worksheet(workbook_.get(), "Players");
    bold_ = workbook_add_format(workbook_.get());
    if (sheet_ == nullptr || bold_ == nullptr) fail(code::kWriteFault, std::string(kWhere));
    format_set_bold(bold_);
    header();
  }

  void row(RecordIndex index, std::span<const std::uint8_t, kRecordSize> record) {
    ++row_;
    lxw_col_t column = 0;
    number(column++, static_cast<double>(index));
    for (const RecordField& field : kListColumns) {
      if (const auto handle = field.number()) {
        number(column++, field_of(record, *handle));
      } else {
        const std::size_t offset = field.offset;
        const std::size_t length = std::min<std::size_t>(record[offset], kNameCapacity);
        glyphs_.clear();
        append_glyphs(glyphs_, {reinterpret_cast<const char*>(record.data() + offset + 1), length}, true);
        text(column++, glyphs_, length, nullptr);
      }
    }
    number(column, score_of(record));
  }

  // Freezes the header, filters the rows, sets each column's width and
  // closes the workbook, checked.
  void finish() {
    worksheet_freeze_panes(sheet_, 1, 0);
    check(worksheet_autofilter(sheet_, 0, 0, row_, kColumns - 1));
    for (lxw_col_t column = 0; column < kColumns; ++column) {
      // A character's room more than the widest cell, for the filter's button.
      check(worksheet_set_column(sheet_, column, column, static_cast<double>(widths_[column] + 2), nullptr));
    }
    const lxw_error closed = workbook_close(workbook_.release());
    if (closed != LXW_NO_ERROR) fail_workbook(closed);
  }

 private:
  void header() {
    lxw_col_t column = 0;
    text(column++, kIndexColumn, kIndexColumn.size(), bold_);
    for (const RecordField& field : kListColumns) text(column++, field.name, field.name.size(), bold_);
    text(column, kListScoreColumn, kListScoreColumn.size(), bold_);
  }
  void number(lxw_col_t column, double value) {
    check(worksheet_write_number(sheet_, row_, column, value, nullptr));
    widths_[column] = std::max(widths_[column], shown_width(value));
  }
  void text(lxw_col_t column, std::string_view value, std::size_t shown, lxw_format* format) {
    const std::string copy(value);  // the library takes C strings
    check(worksheet_write_string(sheet_, row_, column, copy.c_str(), format));
    widths_[column] = std::max(widths_[column], shown);
  }

  std::unique_ptr<lxw_workbook, CloseWorkbook> workbook_;
  lxw_worksheet* sheet_ = nullptr;
  lxw_format* bold_ = nullptr;
  lxw_row_t row_ = 0;
  std::array<std::size_t, kColumns> widths_{};
  std::string glyphs_;
};

// The finished workbook, from the start of `scratch` to `out`.
void send(const File& scratch, int out) {
  std::vector<std::uint8_t> buffer(1 << 16);
  for (std::int64_t at = 0;;) {
    std::size_t got = 0;
    if (const int err = scratch.read_at(buffer, at, got)) fail_errno(err, IoKind::Read, "read of the workbook");
    if (got == 0) return;
    if (!write_all(out, {reinterpret_cast<const char*>(buffer.data()), got}))
      fail_errno(errno, IoKind::Write, "write of the list to standard output");
    at += static_cast<std::int64_t>(got);
  }
}

[[noreturn]] void refuse_size(std::int64_t players) {
  throw DataError("the player file holds " + std::to_string(players) + " players, more than the " +
                  std::to_string(kWorkbookMostPlayers) + " a workbook's sheet holds: list it as csv or json");
}

}  // namespace

void list_workbook(const PlayerFile& players, int out) {
  if (const std::int64_t count = players.record_count(); count > kWorkbookMostPlayers) refuse_size(count);
  const Scratch scratch;
  SheetWriter sheet(scratch);
  const PassEnd end = players.for_each_batch(0, BatchLock::Read, [&](RecordBatch& batch) {
    act_on_stop_signals();
    // The game may have added players since they were counted.
    if (batch.index(batch.size()) > kWorkbookMostPlayers) refuse_size(batch.index(batch.size()));
    const std::span<const std::uint8_t> records = batch.bytes(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i)
      sheet.row(batch.index(i), records.subspan(i * kRecordSize).first<kRecordSize>());
    return Pass::Continue;
  });
  sheet.finish();
  send(scratch.file, out);
  players.fail_if_partial(end);
}

}  // namespace varnholt

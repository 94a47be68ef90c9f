#pragma once
// What --apply and --revert read: the rows of a list as --list writes it
// (JSON or CSV, perhaps edited in a spreadsheet or by jq), and the lines of
// the change journal. Read as a stream, a piece at a time, so that a list of
// a million players never sits in memory whole; every row keeps the number of
// the line it starts on, for the reports.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "failure.h"

namespace varnholt {

// No valid row of a list, line of a list or line of the journal comes near
// this: a longer one is refused where it is found, and nothing more is read,
// so that no input can make the program hold more than this of it at once.
inline constexpr std::size_t kLongestInputPiece = 8 * 1024;

// The bytes of an input file or standard input, read as they are needed,
// counting lines. Ctrl-C, SIGTERM and SIGQUIT are acted on while it waits.
class InputBytes {
 public:
  // `room`: how much is read in at a time.
  explicit InputBytes(int fd, std::string name, std::size_t room = 64 * 1024)
      : fd_(fd), name_(std::move(name)), buffer_(room) {}
  // The byte at hand; nothing at the end of the input, or once more than
  // kLongestInputPiece bytes were read since the last mark().
  std::optional<char> peek();
  // Past the byte at hand.
  void advance();
  // Starts a new piece: a row, a cell, a JSON value.
  void mark() { marked_ = taken_; }
  // A piece was longer than kLongestInputPiece: the input reads as ended.
  bool too_long() const { return too_long_; }
  // The line the byte at hand lies on, from 1.
  std::uint64_t line() const { return line_; }
  // The next line with its line end, if any; empty at the end of the input.
  // A line longer than kLongestInputPiece comes back cut short, too_long() set.
  // The text lasts until the input is read again.
  std::string_view next_line();
  // Past blanks and line ends, which belong to no piece; the first other
  // byte, which starts one (as mark() does), or nothing at the end.
  std::optional<char> skip_white_space();
  const std::string& name() const { return name_; }
  // The bytes read in and not yet passed, perhaps none: what a reader may
  // look at whole before it takes them.
  std::string_view read_in() const { return {buffer_.data() + at_, size_ - at_}; }
  // Past the first `count` bytes of read_in(), counting their lines.
  void take(std::size_t count);
  // The same for bytes known to hold one line end, their last, or none.
  void take_line(std::size_t count);
  void take_within_line(std::size_t count);
  // The input starts with `bytes`: asked before anything is read past.
  bool begins_with(std::string_view bytes);
  int fd() const { return fd_; }

 private:
  bool fill();
  // Reads what comes into `at`, up to `room` bytes; 0 at the end.
  std::size_t read_into(char* at, std::size_t room);
  int fd_;
  std::string name_;
  std::vector<char> buffer_;
  std::size_t at_ = 0;
  std::size_t size_ = 0;
  bool ended_ = false;
  bool too_long_ = false;
  std::uint64_t line_ = 1;
  std::uint64_t taken_ = 0;   // bytes passed so far
  std::uint64_t marked_ = 0;  // taken_ at the last mark()
  std::string line_text_;
};

enum class InputFormat { Json, Csv, Xlsx };

// "json", "csv" or "xlsx" exactly; nothing for anything else.
std::optional<InputFormat> input_format_named(std::string_view name);

// One cell of a row: the column's name and its text as the input has it (a
// JSON number as its digits, a whole one without a fraction). An empty cell
// is there with empty text; a JSON null is not there at all.
struct InputCell {
  std::string column;
  std::string text;
};

// A row of a list, whatever format it came in: its cells and the line (or
// the spreadsheet's row) it starts on. Every source of rows makes these, and
// one reader makes them into changes.
struct InputRow {
  std::uint64_t line = 0;
  std::vector<InputCell> cells;
  // Why the row cannot be read (a JSON array or object as a value, a CSV row
  // with more cells than the header); empty when it can.
  std::string fault;
  // Every cell empty, as a spreadsheet's trailing row ",,,,": no row at all.
  bool is_blank() const;
};

// What reading an input ended in: nothing when the whole input was read,
// else the line where it stopped, why, and the status it calls for: 64 for
// text that is not JSON or CSV, 65 for an input that is not rows of a list
// (a JSON null, UTF-16 text, a line longer than any row).
struct InputFault {
  std::uint64_t line = 0;
  std::string why;
  int status = kUsageStatus;
};

// Where a source hands what it reads.
struct RowSink {
  // The names of the columns, where the input names them before its rows (a
  // CSV header): why they cannot be a list's columns, or nothing.
  std::function<std::optional<std::string>(const std::vector<std::string>&)> columns;
  std::function<void(InputRow&)> row;
};

// Hands every row of `input` to `sink`, in order. The format is `forced`, or
// else a workbook when the input is a ZIP archive (workbook_rows.h), JSON
// when the first thing in it is "[" or "{" and CSV with a header row
// otherwise; CSV cells are separated by the first comma,
// semicolon or tab of the header. JSON is an array of objects, or objects
// one after the other (one a line, as jq -c writes them).
std::optional<InputFault> read_rows(InputBytes& input, std::optional<InputFormat> forced, const RowSink& sink);

// A line of useredit.log: time, login, record, player, field, old, new.
// Its fields are the line's own text, there while it is being taken: a
// revert reads a million of them.
struct JournalLine {
  std::uint64_t line = 0;
  std::string_view record;
  std::string_view field;
  std::string_view old_value;
  std::string_view new_value;
  std::string fault;  // why it is no journal line; empty when it is one
  // The input's last line, with no line feed at its end: what a run that
  // stopped in the middle of writing the journal leaves, its fields cut
  // anywhere. Its fields are not read (they are empty).
  bool cut_short = false;
};

// Hands every line of `input` that is not empty to `take`, in order.
void read_journal_lines(InputBytes& input, const std::function<void(JournalLine&)>& take);

}  // namespace varnholt

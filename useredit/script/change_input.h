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

namespace varnholt {

// The bytes of an input file or standard input, read as they are needed,
// counting lines.
class InputBytes {
 public:
  explicit InputBytes(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  // The byte at hand; nothing at the end of the input.
  std::optional<char> peek();
  // Past the byte at hand.
  void advance();
  // The line the byte at hand lies on, from 1.
  std::uint64_t line() const { return line_; }
  // The next line with its line end, if any; empty at the end of the input.
  std::string_view next_line();
  // Past blanks and line ends; the first other byte, or nothing at the end.
  std::optional<char> skip_white_space();
  const std::string& name() const { return name_; }
  // The input starts with `bytes`: asked before anything is read past.
  bool begins_with(std::string_view bytes);
  int fd() const { return fd_; }

 private:
  bool fill();
  int fd_;
  std::string name_;
  std::vector<char> buffer_ = std::vector<char>(64 * 1024);
  std::size_t at_ = 0;
  std::size_t size_ = 0;
  bool ended_ = false;
  std::uint64_t line_ = 1;
  std::string line_text_;
};

enum class InputFormat { Json, Csv, Xlsx };

// "json", "csv" or "xlsx" exactly; nothing for anything else.
std::optional<InputFormat> input_format_named(std::string_view name);

// One cell of a row: the column's name and its value as text (a JSON number
// as its digits). A cell that is absent, null or empty is not there at all.
struct InputCell {
  std::string column;
  std::string value;
  bool is_text = false;  // a JSON string, not a number
};

struct InputRow {
  std::uint64_t line = 0;
  std::vector<InputCell> cells;
  // Why the row cannot be read (a JSON array or object as a value, a CSV row
  // with more cells than the header); empty when it can.
  std::string fault;
};

// What reading an input ended in: nothing when the whole input was read,
// else the line where it stopped and why (it is not JSON or not CSV).
struct InputFault {
  std::uint64_t line = 0;
  std::string why;
};

// Hands every row of `input` to `take`, in order. The format is `forced`, or
// else a workbook when the input is a ZIP archive (workbook_rows.h), JSON
// when the first thing in it is "[" or "{" and CSV with a header row
// otherwise. JSON is an array of objects, or objects one after the other
// (one a line, as jq -c writes them).
std::optional<InputFault> read_rows(InputBytes& input, std::optional<InputFormat> forced,
                                    const std::function<void(InputRow&)>& take);

// A line of useredit.log: time, login, record, player, field, old, new.
struct JournalLine {
  std::uint64_t line = 0;
  std::string record;
  std::string field;
  std::string old_value;
  std::string new_value;
  std::string fault;  // why it is no journal line; empty when it is one
  // The input's last line, with no line feed at its end: what a run that
  // stopped in the middle of writing the journal leaves, its fields cut
  // anywhere. Its fields are not read.
  bool cut_short = false;
};

// Hands every line of `input` that is not empty to `take`, in order.
void read_journal_lines(InputBytes& input, const std::function<void(JournalLine&)>& take);

}  // namespace varnholt

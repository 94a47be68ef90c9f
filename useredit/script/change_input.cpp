#include "change_input.h"

#include <csv.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>

#include "failure.h"
#include "signals.h"
#include "workbook_rows.h"

namespace varnholt {

std::size_t InputBytes::read_into(char* at, std::size_t room) {
  for (;;) {
    // A stop signal ends the run while it waits for input as anywhere else
    // (nothing has been changed yet): a wait a signal must end, so not
    // retry_on_eintr.
    act_on_stop_signals();
    const ssize_t got = ::read(fd_, at, room);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail_errno(errno, IoKind::Read, "read of " + name_);
    ended_ = got == 0;
    return static_cast<std::size_t>(got);
  }
}

bool InputBytes::fill() {
  if (ended_) return false;
  size_ = read_into(buffer_.data(), buffer_.size());
  at_ = 0;
  return !ended_;
}

std::optional<char> InputBytes::peek() {
  if (taken_ - marked_ > kLongestInputPiece) {
    too_long_ = true;
    return std::nullopt;
  }
  if (at_ == size_ && !fill()) return std::nullopt;
  return buffer_[at_];
}

void InputBytes::advance() {
  if (at_ == size_ && !fill()) return;
  if (buffer_[at_] == '\n') ++line_;
  ++at_;
  ++taken_;
}

void InputBytes::take(std::size_t count) {
  // Most of what is taken is a row on one line: one look for a line end.
  const char* const end = buffer_.data() + at_ + count;
  for (const char* at = buffer_.data() + at_;; ++at) {
    at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    if (at == nullptr) break;
    ++line_;
  }
  at_ += count;
  taken_ += count;
}

void InputBytes::take_line(std::size_t count) {
  take_within_line(count);
  ++line_;
}

void InputBytes::take_within_line(std::size_t count) {
  at_ += count;
  taken_ += count;
}

std::string_view InputBytes::next_line() {
  mark();
  // A line read in whole is looked at where it lies.
  if (const char* start = buffer_.data() + at_;
      const auto* end = static_cast<const char*>(std::memchr(start, '\n', std::min(size_ - at_, kLongestInputPiece)))) {
    const auto size = static_cast<std::size_t>(end - start) + 1;
    at_ += size;
    taken_ += size;
    ++line_;
    return {start, size};
  }
  line_text_.clear();
  while (at_ < size_ || fill()) {
    const char* start = buffer_.data() + at_;
    const auto* end = static_cast<const char*>(std::memchr(start, '\n', size_ - at_));
    std::size_t size = end == nullptr ? size_ - at_ : static_cast<std::size_t>(end - start) + 1;
    if (line_text_.size() + size > kLongestInputPiece) {
      // Cut short where it passes the longest a line can be: what follows
      // is never read.
      size = kLongestInputPiece + 1 - line_text_.size();
      too_long_ = true;
      end = nullptr;
    }
    line_text_.append(start, size);
    at_ += size;
    taken_ += size;
    if (too_long_) break;
    if (end == nullptr) continue;
    ++line_;
    break;
  }
  return line_text_;
}

bool InputBytes::begins_with(std::string_view bytes) {
  while (size_ - at_ < bytes.size() && !ended_) {
    // Short reads of a pipe: gather the first few bytes at the front.
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(at_), buffer_.begin() + static_cast<std::ptrdiff_t>(size_),
              buffer_.begin());
    size_ -= at_;
    at_ = 0;
    size_ += read_into(buffer_.data() + size_, buffer_.size() - size_);
  }
  return std::string_view(buffer_.data() + at_, size_ - at_).starts_with(bytes);
}

std::optional<char> InputBytes::skip_white_space() {
  // Blanks between values are held nowhere, so they are no part of a piece
  // however many they are: what follows them starts one.
  for (;;) {
    for (; at_ < size_; ++at_, ++taken_) {
      const char c = buffer_[at_];
      if (c == '\n') {
        ++line_;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        mark();
        return c;
      }
    }
    if (!fill()) return std::nullopt;
  }
}

std::optional<InputFormat> input_format_named(std::string_view name) {
  if (name == "json") return InputFormat::Json;
  if (name == "csv") return InputFormat::Csv;
  if (name == "xlsx") return InputFormat::Xlsx;
  return std::nullopt;
}

namespace {

// The input as the JSON parser reads it: one byte at a time, every copy of
// the iterator sharing the one position, so that the parser can be started
// again where the last value ended.
class InputIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  InputIterator() = default;
  explicit InputIterator(InputBytes& input) : input_(&input) {}
  // Valid only before the end, where peek() has a byte to give.
  char operator*() const { return *input_->peek(); }
  InputIterator& operator++() {
    input_->advance();
    return *this;
  }
  InputIterator operator++(int) {
    InputIterator before = *this;
    input_->advance();
    return before;
  }
  // Equal when both are at the end or neither is, which is enough for a loop that runs up to the
  // default-built iterator.
  bool operator==(const InputIterator& other) const { return at_end() == other.at_end(); }

 private:
  bool at_end() const { return input_ == nullptr || !input_->peek(); }
  InputBytes* input_ = nullptr;
};

using Json = nlohmann::json;

// `text` into `kept`, the string of a cell the row before left, in the room
// it has: emptied and added to, at half the cost of an assign, which also
// minds a text lying inside the string itself (input never does).
void refill(std::string& kept, std::string_view text) {
  kept.clear();
  kept.append(text);
}

// The most cells a row of a list can have: its columns, each once.
constexpr std::size_t kMostCells = 64;

InputFault too_long(const InputBytes& input) {
  return {input.line(),
          "longer than any row of a list (over " + std::to_string(kLongestInputPiece / 1024) +
              " KiB); nothing after it was read",
          kDataErrorStatus};
}

// A whole JSON number as its digits (7.0 and 1e5 are 7 and 100000), any
// other as it was written.
std::string json_number_text(double value, const std::string& text) {
  constexpr double kExact = 9007199254740992.0;  // 2^53: every whole number below is exact
  if (std::nearbyint(value) != value || std::fabs(value) >= kExact) return text;
  return std::to_string(static_cast<std::int64_t>(value));
}

// Builds a row from each object of the top level or of a top-level array;
// a value that is itself an object or an array makes its row faulty, and
// anything but an object where a row belongs is no list at all.
class RowsFromJson {
 public:
  RowsFromJson(InputBytes& input, const RowSink& sink) : input_(input), sink_(sink) {}

  // A null cell is no cell.
  bool null() { return row_depth_ != 0 || not_a_row("null"); }
  bool boolean(bool) { return fault_value("true or false"); }
  bool number_integer(Json::number_integer_t n) { return value(std::to_string(n), "a number"); }
  bool number_unsigned(Json::number_unsigned_t n) { return value(std::to_string(n), "a number"); }
  bool number_float(Json::number_float_t n, const Json::string_t& text) {
    return value(json_number_text(n, text), "a number");
  }
  bool string(Json::string_t& text) { return value(text, "text"); }
  bool binary(Json::binary_t&) { return fault_value("binary"); }
  bool start_object(std::size_t) {
    input_.mark();
    if (depth_ == 0 || (depth_ == 1 && in_array_)) {
      begin_row(input_.line());
      row_depth_ = depth_ + 1;
    } else if (depth_ == row_depth_) {
      fault_value("an object");
    }
    ++depth_;
    return true;
  }
  bool key(Json::string_t& name) {
    input_.mark();
    if (depth_ == row_depth_) column_ = std::move(name);
    return true;
  }
  bool end_object() {
    input_.mark();
    if (--depth_ + 1 == row_depth_) {
      end_row();
      row_depth_ = 0;
    }
    return true;
  }
  bool start_array(std::size_t) {
    input_.mark();
    if (depth_ == 0) {
      in_array_ = true;
    } else if (row_depth_ == 0) {
      return not_a_row("an array");
    } else if (depth_ == row_depth_) {
      fault_value("an array");
    }
    ++depth_;
    return true;
  }
  bool end_array() {
    input_.mark();
    --depth_;
    if (depth_ == 0) in_array_ = false;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    if (input_.too_long()) {
      fault_ = too_long(input_);
      return false;
    }
    // "[json.exception.parse_error.101] parse error at line 1, column 9:
    // syntax error ..." names the library's own exception and counts lines
    // from where this value began: keep only the words after the place.
    std::string why = error.what();
    if (const auto bracket = why.find("] "); why.starts_with("[") && bracket != std::string::npos)
      why.erase(0, bracket + 2);
    if (const auto colon = why.find(": "); why.starts_with("parse error") && colon != std::string::npos)
      why.erase(0, colon + 2);
    // The words quote what was read: shown as visible() shows outside text.
    fault_ = InputFault{input_.line(), "not JSON: " + visible(excerpt(why, 160))};
    return false;
  }

  std::optional<InputFault> fault() const { return fault_; }

  // A row as the events above make it, for a reader that finds its cells
  // itself: begun, its cells in order, ended and handed on.
  void begin_row(std::uint64_t line) {
    cells_ = 0;
    row_.fault.clear();
    row_.line = line;
  }
  void add_cell(std::string_view column, std::string_view text) {
    if (cells_ == kMostCells) return cell_fault(column, "one cell more than a row of a list has");
    // Into the cell the row before left, where it has one: its room is kept,
    // and mostly its column's name, the same row after row.
    if (cells_ < row_.cells.size()) {
      InputCell& cell = row_.cells[cells_];
      if (cell.column != column) refill(cell.column, column);
      refill(cell.text, text);
    } else {
      row_.cells.push_back({std::string(column), std::string(text)});
    }
    ++cells_;
  }
  void end_row() {
    row_.cells.resize(cells_);
    sink_.row(row_);
  }

 private:
  bool in_row() const { return row_depth_ != 0 && depth_ == row_depth_; }
  bool value(std::string_view text, std::string_view what) {
    input_.mark();
    if (row_depth_ == 0) return not_a_row(what);
    // Inside an object or array that made the row faulty already.
    if (in_row()) add_cell(column_, text);
    return true;
  }
  bool fault_value(std::string_view what) {
    input_.mark();
    if (row_depth_ == 0) return not_a_row(what);
    if (in_row()) cell_fault(column_, what);
    return true;
  }
  void cell_fault(std::string_view column, std::string_view what) {
    if (row_.fault.empty())
      row_.fault = "the value of " + visible(excerpt(column)) + " is " + std::string(what) + ", not a number or text";
  }
  // Where a row belongs there is something else: this is no list.
  bool not_a_row(std::string_view what) {
    fault_ = InputFault{input_.line(), "not a list: each row must be a JSON object, not " + std::string(what),
                        kDataErrorStatus};
    return false;
  }

  InputBytes& input_;
  const RowSink& sink_;
  InputRow row_;
  std::size_t cells_ = 0;  // of row_, the rest of its cells kept for their room
  std::string column_;
  std::size_t depth_ = 0;
  std::size_t row_depth_ = 0;
  bool in_array_ = false;
  std::optional<InputFault> fault_;
};

// The row of JSON lines as jq -c and --list write it: one object on one
// line, its keys and texts plain ASCII, its numbers whole. Read straight
// from the bytes at hand, a million of them an input, where the parser reads
// a byte at a time; the rows are handed just what the parser hands them for
// the same bytes. Anything else (an escape, a byte past ASCII, a fraction, a
// value of its own, a line end inside, an object longer than any row or not
// wholly read in yet) is left to the parser, from where it begins.
class FlatObject {
 public:
  // Whether `bytes` begin with such an object: then its cells are scanned.
  bool scan(std::string_view bytes) {
    bytes_ = bytes.substr(0, kLongestInputPiece);
    at_ = 0;
    cells_.clear();
    if (!take('{')) return false;
    blanks();
    if (take('}')) return true;
    for (;;) {
      Cell cell;
      if (!text(cell.key)) return false;
      blanks();
      if (!take(':')) return false;
      blanks();
      if (!value(cell)) return false;
      cells_.push_back(cell);
      blanks();
      if (take('}')) return true;
      if (!take(',')) return false;
      blanks();
    }
  }
  std::size_t size() const { return at_; }
  // The row of the object scanned, starting on `line`, as the parser's
  // events make it: a number's text is its digits (whole, with no leading
  // zero, as the parser gives them back), but the number -0 is "0".
  void hand_to(RowsFromJson& rows, std::uint64_t line) const {
    rows.begin_row(line);
    for (const Cell& cell : cells_) rows.add_cell(cell.key, cell.is_number && cell.value == "-0" ? "0" : cell.value);
    rows.end_row();
  }

 private:
  struct Cell {
    std::string_view key;
    std::string_view value;
    bool is_number = false;
  };
  // Digits enough for any number of a record, few enough that the parser
  // reads any of them as a whole number and gives back the same digits.
  static constexpr std::size_t kMostDigits = 18;

  bool take(char c) {
    if (at_ == bytes_.size() || bytes_[at_] != c) return false;
    ++at_;
    return true;
  }
  // JSON's white space but the line end.
  void blanks() {
    // Mostly there is none: any byte past the space is none with one look.
    while (at_ < bytes_.size() && static_cast<unsigned char>(bytes_[at_]) <= ' ' &&
           (bytes_[at_] == ' ' || bytes_[at_] == '\t' || bytes_[at_] == '\r'))
      ++at_;
  }
  // Printable ASCII but the quote and the backslash: text that stands for itself.
  static constexpr auto kPlain = [] {
    std::array<bool, 256> plain{};
    for (unsigned c = 0x20; c <= 0x7E; ++c) plain[c] = c != '"' && c != '\\';
    return plain;
  }();
  bool text(std::string_view& out) {
    if (!take('"')) return false;
    const std::size_t start = at_;
    while (at_ < bytes_.size() && kPlain[static_cast<unsigned char>(bytes_[at_])]) ++at_;
    // Anything but the closing quote (an escape, a control byte, a byte past
    // ASCII, the end of what is read in) is the parser's.
    out = bytes_.substr(start, at_ - start);
    return take('"');
  }
  bool value(Cell& cell) {
    if (at_ < bytes_.size() && bytes_[at_] == '"') return text(cell.value);
    const std::size_t start = at_;
    take('-');
    const std::size_t digits = at_;
    while (at_ < bytes_.size() && bytes_[at_] >= '0' && bytes_[at_] <= '9') ++at_;
    const std::size_t count = at_ - digits;
    // JSON writes no leading zero; a fraction or an exponent is the parser's.
    if (count == 0 || count > kMostDigits || (count > 1 && bytes_[digits] == '0')) return false;
    if (at_ < bytes_.size() && (bytes_[at_] == '.' || bytes_[at_] == 'e' || bytes_[at_] == 'E')) return false;
    cell.value = bytes_.substr(start, at_ - start);
    cell.is_number = true;
    return true;
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
  std::vector<Cell> cells_;
};

std::optional<InputFault> read_json_rows(InputBytes& input, const RowSink& sink) {
  RowsFromJson rows(input, sink);
  FlatObject flat;
  // One value after the other: an array of objects, or objects one a line.
  while (input.skip_white_space()) {
    input.mark();
    if (flat.scan(input.read_in())) {
      flat.hand_to(rows, input.line());
      // A flat object holds no line end: its blanks are the line's, its texts plain.
      input.take_within_line(flat.size());
      continue;
    }
    Json::sax_parse(InputIterator(input), InputIterator(), &rows, nlohmann::detail::input_format_t::json, false);
    if (rows.fault()) return rows.fault();
  }
  return std::nullopt;
}

// The rows of a CSV input as libcsv hands over their fields; the first row
// names the columns.
class RowsFromCsv {
 public:
  explicit RowsFromCsv(const RowSink& sink) : sink_(sink) {}

  static void field_ends(void* text, std::size_t size, void* self) {
    static_cast<RowsFromCsv*>(self)->field(std::string_view(static_cast<const char*>(text), size));
  }
  static void row_ends(int, void* self) { static_cast<RowsFromCsv*>(self)->row_done(); }
  // The line being read: a row's line is where its first field ends, which
  // is where it starts unless that field holds a line end.
  std::uint64_t line = 0;
  // Why the header is no list's, once it was read.
  std::optional<InputFault> fault;

 private:
  void field(std::string_view text) {
    if (cells_ == 0) row_.line = line;
    const std::size_t column = cells_++;
    if (!header_done_) {
      if (header_.size() < kMostCells) header_.emplace_back(text);
      return;
    }
    if (column >= header_.size()) {
      if (row_.fault.empty())
        row_.fault = "more cells than the header's " + std::to_string(header_.size()) + " columns";
      return;
    }
    // Into the cell the row before left, where it has one: its room is
    // kept, and its column's name, the same in the same place of every row
    // (a sink may take a row's cells away whole, never change one).
    if (column < row_.cells.size()) {
      refill(row_.cells[column].text, text);
    } else {
      row_.cells.push_back({header_[column], std::string(text)});
    }
  }
  void row_done() {
    if (fault) return;
    if (header_done_) {
      row_.cells.resize(std::min(cells_, header_.size()));
      sink_.row(row_);
    } else if (const auto why = sink_.columns ? sink_.columns(header_) : std::nullopt) {
      fault = InputFault{row_.line, *why, kDataErrorStatus};
    }
    header_done_ = true;
    // Emptied, not replaced, the cells kept for the next row to fill: a
    // million rows need not cost a million allocations.
    row_.fault.clear();
    cells_ = 0;
  }

  const RowSink& sink_;
  std::vector<std::string> header_;
  bool header_done_ = false;
  InputRow row_;
  std::size_t cells_ = 0;
};

struct CsvParser {
  csv_parser parser{};
  CsvParser() {
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) throw std::bad_alloc();
    // A name may begin or end with blanks: keep them.
    csv_set_space_func(&parser, [](unsigned char) { return 0; });
  }
  ~CsvParser() { csv_free(&parser); }
  CsvParser(const CsvParser&) = delete;
  CsvParser& operator=(const CsvParser&) = delete;
  // In the list's own words: the library's are about its strict mode.
  std::string why() {
    if (csv_error(&parser) == CSV_EPARSE)
      return "not CSV: a double quote inside a cell that is not quoted, or text after a quoted cell's closing quote";
    return "not CSV: a cell too long";
  }
};

// The separator of the cells: the first comma, semicolon or tab of the
// header row outside quotes (a spreadsheet saves with ";" or a tab where the
// decimal point is a comma), a comma when it has none of them.
char separator_of(std::string_view header) {
  bool quoted = false;
  for (const char c : header) {
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == ',' || c == ';' || c == '\t')) return c;
  }
  return ',';
}

InputFault utf16(std::uint64_t line) {
  return {line, "UTF-16 text, not UTF-8: save it again as CSV with the character set UTF-8", kDataErrorStatus};
}

// The row of a list as --list and spreadsheets write it: on one line, read
// in whole, with no quote and no carriage return but one before its line
// feed. Its cells are split at the separator straight from the bytes at
// hand and handed over as libcsv hands them for the same bytes; whether it
// was such a row. Any other row, or one after a quoted cell that runs on
// over its line end, is left to libcsv.
bool read_plain_row(CsvParser& csv, RowsFromCsv& rows, InputBytes& input) {
  if (csv.parser.quoted != 0 || csv.parser.entry_pos != 0) return false;
  const std::string_view bytes = input.read_in().substr(0, kLongestInputPiece);
  // One look along the row, short as most are, for its line end and for
  // anything that would make it no plain row.
  const char* const begin = bytes.data();
  const char* const limit = begin + bytes.size();
  const char* at = begin;
  while (at != limit && *at != '\n' && *at != '"' && *at != '\r') ++at;
  const char* const cells_end = at;
  if (at != limit && *at == '\r') ++at;
  // An empty line is no row to libcsv.
  if (at == limit || *at != '\n' || cells_end == begin) return false;
  const char separator = static_cast<char>(csv_get_delim(&csv.parser));
  for (const char* cell = begin;;) {
    const char* stop = cell;
    while (stop != cells_end && *stop != separator) ++stop;
    RowsFromCsv::field_ends(const_cast<char*>(cell), static_cast<std::size_t>(stop - cell), &rows);
    if (stop == cells_end) break;
    cell = stop + 1;
  }
  RowsFromCsv::row_ends('\n', &rows);
  input.take_line(static_cast<std::size_t>(at - begin) + 1);
  return true;
}

std::optional<InputFault> read_csv_rows(InputBytes& input, const RowSink& sink) {
  CsvParser csv;
  RowsFromCsv rows(sink);
  for (bool header = true;; header = false) {
    rows.line = input.line();
    if (!header && read_plain_row(csv, rows, input)) continue;
    const std::string_view line = input.next_line();
    if (input.too_long()) return too_long(input);
    if (line.empty()) break;
    if (header && line.find('\0') != std::string_view::npos) return utf16(rows.line);
    if (header) csv_set_delim(&csv.parser, static_cast<unsigned char>(separator_of(line)));
    if (csv_parse(&csv.parser, line.data(), line.size(), RowsFromCsv::field_ends, RowsFromCsv::row_ends, &rows) !=
        line.size())
      return InputFault{rows.line, csv.why()};
    if (rows.fault) return rows.fault;
    // A quoted cell may run over many lines: it is bounded as a line is.
    if (csv.parser.entry_pos > kLongestInputPiece) return too_long(input);
  }
  if (csv_fini(&csv.parser, RowsFromCsv::field_ends, RowsFromCsv::row_ends, &rows) != 0)
    return InputFault{rows.line, csv.why()};
  return rows.fault;
}

}  // namespace

bool InputRow::is_blank() const {
  return std::all_of(cells.begin(), cells.end(), [](const InputCell& cell) { return cell.text.empty(); });
}

std::optional<InputFault> read_rows(InputBytes& input, std::optional<InputFormat> forced, const RowSink& sink) {
  if (forced == InputFormat::Xlsx || (!forced && input.begins_with(kZipMagic)))
    return read_workbook_rows(input.fd(), sink);
  // A spreadsheet may begin what it saves with UTF-8's byte order mark.
  for (const char mark : {'\xEF', '\xBB', '\xBF'}) {
    if (input.peek() != mark) break;
    input.advance();
  }
  // UTF-16's byte order marks; no UTF-8 text begins with either byte.
  if (const auto first = input.peek(); first == '\xFF' || first == '\xFE') return utf16(1);
  InputFormat format = InputFormat::Csv;
  if (forced) {
    format = *forced;
  } else if (const auto first = input.skip_white_space(); first == '[' || first == '{') {
    format = InputFormat::Json;
  }
  return format == InputFormat::Json ? read_json_rows(input, sink) : read_csv_rows(input, sink);
}

void read_journal_lines(InputBytes& input, const std::function<void(JournalLine&)>& take) {
  constexpr std::size_t kJournalFields = 7;
  JournalLine entry;
  for (;;) {
    entry.line = input.line();
    entry.record = entry.field = entry.old_value = entry.new_value = {};
    std::string_view text = input.next_line();
    if (input.too_long()) {
      entry.fault = "longer than any line of useredit.log (over " + std::to_string(kLongestInputPiece / 1024) +
                    " KiB); nothing after it was read";
      return take(entry);
    }
    if (text.empty()) return;
    entry.cut_short = text.back() != '\n';
    if (entry.cut_short) return take(entry);
    text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.empty()) continue;
    // The fields a line has, as many as it has; those past the seventh are only counted.
    std::array<std::string_view, kJournalFields> fields{};
    std::size_t count = 0;
    const char* const end = text.data() + text.size();
    for (const char* at = text.data();; ++count) {
      const auto* tab = static_cast<const char*>(std::memchr(at, '\t', static_cast<std::size_t>(end - at)));
      if (count < kJournalFields) fields[count] = {at, static_cast<std::size_t>((tab == nullptr ? end : tab) - at)};
      if (tab == nullptr) break;
      at = tab + 1;
    }
    ++count;
    entry.fault.clear();
    if (count != kJournalFields) {
      entry.fault = "not a line of " + std::string("useredit.log") + ": " + std::to_string(count) +
                    " fields separated by tabs, not " + std::to_string(kJournalFields);
    }
    entry.record = fields[2];
    entry.field = fields[4];
    entry.old_value = fields[5];
    entry.new_value = fields[6];
    take(entry);
  }
}

}  // namespace varnholt

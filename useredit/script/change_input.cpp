#include "change_input.h"

#include <csv.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>

#include "failure.h"
#include "file.h"
#include "workbook_rows.h"

namespace varnholt {

bool InputBytes::fill() {
  if (ended_) return false;
  const ssize_t got = retry_on_eintr([&] { return ::read(fd_, buffer_.data(), buffer_.size()); });
  if (got < 0) fail_errno(errno, IoKind::Read, "read of " + name_);
  at_ = 0;
  size_ = static_cast<std::size_t>(got);
  ended_ = got == 0;
  return !ended_;
}

std::optional<char> InputBytes::peek() {
  if (at_ == size_ && !fill()) return std::nullopt;
  return buffer_[at_];
}

void InputBytes::advance() {
  if (at_ == size_ && !fill()) return;
  if (buffer_[at_] == '\n') ++line_;
  ++at_;
}

std::string_view InputBytes::next_line() {
  line_text_.clear();
  while (at_ < size_ || fill()) {
    const char* start = buffer_.data() + at_;
    const auto* end = static_cast<const char*>(std::memchr(start, '\n', size_ - at_));
    if (end == nullptr) {
      line_text_.append(start, size_ - at_);
      at_ = size_;
      continue;
    }
    line_text_.append(start, static_cast<std::size_t>(end - start) + 1);
    at_ += static_cast<std::size_t>(end - start) + 1;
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
    const ssize_t got = retry_on_eintr([&] { return ::read(fd_, buffer_.data() + size_, buffer_.size() - size_); });
    if (got < 0) fail_errno(errno, IoKind::Read, "read of " + name_);
    size_ += static_cast<std::size_t>(got);
    ended_ = got == 0;
  }
  return std::string_view(buffer_.data() + at_, size_ - at_).starts_with(bytes);
}

std::optional<char> InputBytes::skip_white_space() {
  for (;;) {
    const auto c = peek();
    if (!c || (*c != ' ' && *c != '\t' && *c != '\r' && *c != '\n')) return c;
    advance();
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
  bool operator==(const InputIterator& other) const { return at_end() == other.at_end(); }

 private:
  bool at_end() const { return input_ == nullptr || !input_->peek(); }
  InputBytes* input_ = nullptr;
};

using Json = nlohmann::json;

// Builds a row from each object of the top level or of a top-level array;
// a value that is itself an object or an array makes its row faulty.
class RowsFromJson {
 public:
  RowsFromJson(InputBytes& input, const std::function<void(InputRow&)>& take) : input_(input), take_(take) {}

  bool null() { return skip_value(); }
  bool boolean(bool) { return fault_value("true or false"); }
  bool number_integer(Json::number_integer_t n) { return value(std::to_string(n), false); }
  bool number_unsigned(Json::number_unsigned_t n) { return value(std::to_string(n), false); }
  bool number_float(Json::number_float_t, const Json::string_t& text) { return value(text, false); }
  bool string(Json::string_t& text) { return value(text, true); }
  bool binary(Json::binary_t&) { return fault_value("binary"); }
  bool start_object(std::size_t) {
    if (depth_ == 0 || (depth_ == 1 && in_array_)) {
      row_.cells.clear();
      row_.fault.clear();
      row_.line = input_.line();
      row_depth_ = depth_ + 1;
    } else if (depth_ == row_depth_) {
      fault_value("an object");
    }
    ++depth_;
    return true;
  }
  bool key(Json::string_t& name) {
    if (depth_ == row_depth_) column_ = name;
    return true;
  }
  bool end_object() {
    if (--depth_ + 1 == row_depth_) {
      take_(row_);
      row_depth_ = 0;
    }
    return true;
  }
  bool start_array(std::size_t) {
    if (depth_ == 0) {
      in_array_ = true;
    } else if (depth_ == row_depth_) {
      fault_value("an array");
    }
    ++depth_;
    return true;
  }
  bool end_array() {
    --depth_;
    if (depth_ == 0) in_array_ = false;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    // "[json.exception.parse_error.101] parse error at line 1, column 9:
    // syntax error ..." counts lines from where this value began: keep the
    // words after the place.
    std::string why = error.what();
    if (const auto colon = why.find(": "); colon != std::string::npos) why = why.substr(colon + 2);
    // The words quote what was read: shown as visible() shows outside text.
    fault_ = InputFault{input_.line(), "not JSON: " + visible(why)};
    return false;
  }

  std::optional<InputFault> fault() const { return fault_; }

 private:
  bool in_row() const { return row_depth_ != 0 && depth_ == row_depth_; }
  bool skip_value() { return true; }
  bool value(std::string text, bool is_text) {
    if (!in_row()) return fault_value(is_text ? "text" : "a number");
    row_.cells.push_back({column_, std::move(text), is_text});
    return true;
  }
  bool fault_value(std::string_view what) {
    if (row_depth_ == 0) {
      InputRow row;
      row.line = input_.line();
      row.fault = "each row must be a JSON object, not " + std::string(what);
      take_(row);
    } else if (row_.fault.empty()) {
      row_.fault = "the value of " + visible(column_) + " is " + std::string(what) + ", not a number or text";
    }
    return true;
  }

  InputBytes& input_;
  const std::function<void(InputRow&)>& take_;
  InputRow row_;
  std::string column_;
  std::size_t depth_ = 0;
  std::size_t row_depth_ = 0;
  bool in_array_ = false;
  std::optional<InputFault> fault_;
};

std::optional<InputFault> read_json_rows(InputBytes& input, const std::function<void(InputRow&)>& take) {
  RowsFromJson rows(input, take);
  // One value after the other: an array of objects, or objects one a line.
  while (input.skip_white_space()) {
    Json::sax_parse(InputIterator(input), InputIterator(), &rows, nlohmann::detail::input_format_t::json, false);
    if (rows.fault()) return rows.fault();
  }
  return std::nullopt;
}

// The rows of a CSV input as libcsv hands over their fields; the first row
// names the columns.
class RowsFromCsv {
 public:
  RowsFromCsv(InputBytes& input, const std::function<void(InputRow&)>& take) : input_(input), take_(take) {}

  static void field_ends(void* text, std::size_t size, void* self) {
    static_cast<RowsFromCsv*>(self)->field(std::string_view(static_cast<const char*>(text), size));
  }
  static void row_ends(int, void* self) { static_cast<RowsFromCsv*>(self)->row_done(); }
  // The line being read: a row's line is where its first field ends, which
  // is where it starts unless that field holds a line end.
  std::uint64_t line = 0;

 private:
  void field(std::string_view text) {
    if (cells_ == 0) row_.line = line;
    const std::size_t column = cells_++;
    if (!header_done_) {
      header_.emplace_back(text);
      return;
    }
    if (column >= header_.size()) {
      if (row_.fault.empty())
        row_.fault = "more cells than the header's " + std::to_string(header_.size()) + " columns";
      return;
    }
    if (!text.empty()) row_.cells.push_back({header_[column], std::string(text), true});
  }
  void row_done() {
    if (header_done_) take_(row_);
    header_done_ = true;
    // Emptied, not replaced: a million rows need not cost a million allocations.
    row_.cells.clear();
    row_.fault.clear();
    cells_ = 0;
  }

  InputBytes& input_;
  const std::function<void(InputRow&)>& take_;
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
  std::string why() { return std::string("not CSV: ") + csv_strerror(csv_error(&parser)); }
};

std::optional<InputFault> read_csv_rows(InputBytes& input, const std::function<void(InputRow&)>& take) {
  CsvParser csv;
  RowsFromCsv rows(input, take);
  for (;;) {
    rows.line = input.line();
    const std::string_view line = input.next_line();
    if (line.empty()) break;
    if (csv_parse(&csv.parser, line.data(), line.size(), RowsFromCsv::field_ends, RowsFromCsv::row_ends, &rows) !=
        line.size())
      return InputFault{rows.line, csv.why()};
  }
  if (csv_fini(&csv.parser, RowsFromCsv::field_ends, RowsFromCsv::row_ends, &rows) != 0)
    return InputFault{rows.line, csv.why()};
  return std::nullopt;
}

}  // namespace

std::optional<InputFault> read_rows(InputBytes& input, std::optional<InputFormat> forced,
                                    const std::function<void(InputRow&)>& take) {
  if (forced == InputFormat::Xlsx || (!forced && input.begins_with(kZipMagic)))
    return read_workbook_rows(input.fd(), take);
  // A spreadsheet may begin what it saves with UTF-8's byte order mark.
  for (const char mark : {'\xEF', '\xBB', '\xBF'}) {
    if (input.peek() != mark) break;
    input.advance();
  }
  InputFormat format = InputFormat::Csv;
  if (forced) {
    format = *forced;
  } else if (const auto first = input.skip_white_space(); first == '[' || first == '{') {
    format = InputFormat::Json;
  }
  return format == InputFormat::Json ? read_json_rows(input, take) : read_csv_rows(input, take);
}

void read_journal_lines(InputBytes& input, const std::function<void(JournalLine&)>& take) {
  constexpr std::size_t kJournalFields = 7;
  JournalLine entry;
  for (;;) {
    entry.line = input.line();
    std::string_view text = input.next_line();
    if (text.empty()) return;
    entry.cut_short = text.back() != '\n';
    if (entry.cut_short) return take(entry);
    text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.empty()) continue;
    std::vector<std::string_view> fields;
    for (std::size_t at = 0;;) {
      const std::size_t tab = text.find('\t', at);
      fields.push_back(text.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
      if (tab == std::string_view::npos) break;
      at = tab + 1;
    }
    entry.fault.clear();
    if (fields.size() != kJournalFields) {
      entry.fault = "not a line of " + std::string("useredit.log") + ": " + std::to_string(fields.size()) +
                    " fields separated by tabs, not " + std::to_string(kJournalFields);
      fields.resize(kJournalFields);
    }
    entry.record = fields[2];
    entry.field = fields[4];
    entry.old_value = fields[5];
    entry.new_value = fields[6];
    take(entry);
  }
}

}  // namespace varnholt

#include "record_listing.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cp437.h"
#include "csv_field.h"
#include "failure.h"
#include "record_fields.h"
#include "record_screen.h"
#include "signals.h"
#include "terminal.h"

namespace varnholt {

namespace {

constexpr std::size_t kFlushAt = 256 * 1024;
constexpr std::size_t kNumberWidth = 11;  // "-2147483648"
constexpr std::string_view kIndexColumn = "Index";
constexpr std::string_view kScoreColumn = "Score";

// The list as it is built, sent to `out` whenever enough has gathered.
class ListOutput {
 public:
  explicit ListOutput(int out) : out_(out) { text_.reserve(kFlushAt + 4096); }
  std::string& text() { return text_; }
  void flush_if_full() {
    if (text_.size() >= kFlushAt) flush();
  }
  void flush() {
    if (!write_all(out_, text_)) fail_errno(errno, IoKind::Write, "write of the list to standard output");
    text_.clear();
  }

 private:
  int out_;
  std::string text_;
};

void append_number(std::string& out, std::int64_t value) {
  char digits[24];
  const auto result = std::to_chars(std::begin(digits), std::end(digits), value);
  out.append(digits, result.ptr);
}

void append_padded(std::string& out, std::string_view text, std::size_t width, bool right) {
  const std::size_t pad = width > text.size() ? width - text.size() : 0;
  if (right) out.append(pad, ' ');
  out += text;
  if (!right) out.append(pad, ' ');
}

// One way of writing the list: a start, one row per record, an end.
class ListStyle {
 public:
  virtual ~ListStyle() = default;
  virtual void begin(std::string& out) = 0;
  virtual void row(std::string& out, RecordIndex index, const UserRecord& record) = 0;
  virtual void end(std::string& out) = 0;
};

// Columns wide enough for any value, so the table is aligned without
// reading the file twice. A name is as many columns as it has bytes: each
// code page 437 byte is one glyph.
class TableStyle final : public ListStyle {
 public:
  explicit TableStyle(std::int64_t count) {
    std::string last;
    append_number(last, std::max<std::int64_t>(count - 1, 0));
    index_width_ = std::max(kIndexColumn.size(), last.size());
  }
  void begin(std::string& out) override {
    append_padded(out, kIndexColumn, index_width_, true);
    for (const RecordField& field : kListColumns) {
      out += "  ";
      append_padded(out, field.name, width_of(field), field.is_number());
    }
    out += "  ";
    append_padded(out, kScoreColumn, kNumberWidth, true);
    out += '\n';
  }
  void row(std::string& out, RecordIndex index, const UserRecord& record) override {
    cell_.clear();
    append_number(cell_, index);
    append_padded(out, cell_, index_width_, true);
    for (const RecordField& field : kListColumns) {
      out += "  ";
      if (const auto number = field.number()) {
        cell_.clear();
        append_number(cell_, record.get(*number));
        append_padded(out, cell_, width_of(field), true);
      } else {
        const std::string_view name = record.name(field).text();
        append_cp437_as_utf8(out, name);
        out.append(kNameCapacity - name.size(), ' ');
      }
    }
    out += "  ";
    cell_.clear();
    append_number(cell_, score_of(record));
    append_padded(out, cell_, kNumberWidth, true);
    out += '\n';
  }
  void end(std::string&) override {}

 private:
  static std::size_t width_of(const RecordField& field) {
    return std::max(field.name.size(), field.is_number() ? kNumberWidth : kNameCapacity);
  }
  std::size_t index_width_;
  std::string cell_;
};

// RFC 4180: a header row, CR LF after every row.
class CsvStyle final : public ListStyle {
 public:
  void begin(std::string& out) override {
    out += kIndexColumn;
    for (const RecordField& field : kListColumns) {
      out += ',';
      append_csv_field(out, field.name);
    }
    out += ',';
    out += kScoreColumn;
    out += "\r\n";
  }
  void row(std::string& out, RecordIndex index, const UserRecord& record) override {
    append_number(out, index);
    for (const RecordField& field : kListColumns) {
      out += ',';
      if (const auto number = field.number()) {
        append_number(out, record.get(*number));
      } else {
        name_.clear();
        append_cp437_as_utf8(name_, record.name(field).text());
        append_csv_field(out, name_);
      }
    }
    out += ',';
    append_number(out, score_of(record));
    out += "\r\n";
  }
  void end(std::string&) override {}

 private:
  std::string name_;
};

// One JSON array of objects, one object a line, keys in the columns' order.
// The strings are escaped by nlohmann::json.
class JsonStyle final : public ListStyle {
 public:
  JsonStyle() {
    keys_.push_back(key(kIndexColumn));
    for (const RecordField& field : kListColumns) keys_.push_back(key(field.name));
    keys_.push_back(key(kScoreColumn));
  }
  void begin(std::string& out) override { out += '['; }
  void row(std::string& out, RecordIndex index, const UserRecord& record) override {
    out += first_ ? "\n{" : ",\n{";
    first_ = false;
    std::size_t k = 0;
    out += keys_[k++];
    append_number(out, index);
    for (const RecordField& field : kListColumns) {
      out += ',';
      out += keys_[k++];
      if (const auto number = field.number()) {
        append_number(out, record.get(*number));
      } else {
        name_.clear();
        append_cp437_as_utf8(name_, record.name(field).text());
        out += nlohmann::json(name_).dump();
      }
    }
    out += ',';
    out += keys_[k++];
    append_number(out, score_of(record));
    out += '}';
  }
  void end(std::string& out) override { out += first_ ? "]\n" : "\n]\n"; }

 private:
  static std::string key(std::string_view name) { return nlohmann::json(std::string(name)).dump() + ":"; }
  std::vector<std::string> keys_;
  std::string name_;
  bool first_ = true;
};

std::unique_ptr<ListStyle> style_for(ListFormat format, std::int64_t count) {
  switch (format) {
    case ListFormat::Table: return std::make_unique<TableStyle>(count);
    case ListFormat::Csv: return std::make_unique<CsvStyle>();
    case ListFormat::Json: return std::make_unique<JsonStyle>();
  }
  return nullptr;
}

}  // namespace

std::optional<ListFormat> list_format_named(std::string_view name) {
  if (name == "table") return ListFormat::Table;
  if (name == "csv") return ListFormat::Csv;
  if (name == "json") return ListFormat::Json;
  return std::nullopt;
}

void list_records(const PlayerFile& players, ListFormat format, int out) {
  const std::unique_ptr<ListStyle> style = style_for(format, players.record_count());
  ListOutput output(out);
  style->begin(output.text());
  const PassEnd end = players.for_each_batch(0, BatchLock::Read, [&](RecordBatch& batch) {
    act_on_stop_signals();
    for (std::size_t i = 0; i < batch.size(); ++i) style->row(output.text(), batch.index(i), batch.copy_of(i));
    output.flush_if_full();
    return Pass::Continue;
  });
  style->end(output.text());
  output.flush();
  players.fail_if_partial(end);
}

}  // namespace varnholt

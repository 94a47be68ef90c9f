/*
 * Builds the expected text of a player list, which the tests compare with what list_text and the
 * real program produce. reference_list picks a style for the format, then calls begin once, row
 * for each record in index order and end once, all appending to the same string. That order
 * matters, because the JSON style remembers whether a row has gone out and the table fixes its
 * index width from the record count before the heading. Each style writes the index, then
 * kListColumns, then the score.
 */
#include "list_reference.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cp437.h"
#include "csv_field.h"
#include "record_fields.h"
#include "user_record.h"

namespace varnholt::testing {

namespace {

// The longest 32-bit value, -2147483648, takes 11 characters.
constexpr std::size_t kNumberWidth = 11;
constexpr std::string_view kIndexColumn = "Index";
constexpr std::string_view kScoreColumn = "Score";

// A 64-bit value needs at most 20 characters, so the conversion cannot run out of room and its
// error code is not looked at. std::to_chars writes no terminating zero, hence the end pointer.
void append_number(std::string& out, std::int64_t value) {
  char digits[24];
  const auto result = std::to_chars(std::begin(digits), std::end(digits), value);
  out.append(digits, result.ptr);
}

void append_glyphs_one_by_one(std::string& out, std::string_view text) {
  for (const char c : text) out += glyph_for_terminal(static_cast<std::uint8_t>(c), true);
}

// Width counts bytes, not glyphs. Text wider than the column is written whole, and the comparison
// keeps the unsigned subtraction from wrapping.
void append_padded(std::string& out, std::string_view text, std::size_t width, bool right) {
  const std::size_t pad = width > text.size() ? width - text.size() : 0;
  if (right) out.append(pad, ' ');
  out += text;
  if (!right) out.append(pad, ' ');
}

class ListStyle {
 public:
  virtual ~ListStyle() = default;
  virtual void begin(std::string& out) = 0;
  virtual void row(std::string& out, RecordIndex index, const UserRecord& record) = 0;
  virtual void end(std::string& out) = 0;
};

class TableStyle final : public ListStyle {
 public:
  explicit TableStyle(std::int64_t count) {
    std::string last;
    // An empty list would give a last index of -1, so it is raised to 0. The column stays at 5,
    // the width of its heading, until the last index reaches 100000.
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
    std::string cell;
    append_number(cell, index);
    append_padded(out, cell, index_width_, true);
    for (const RecordField& field : kListColumns) {
      out += "  ";
      if (const auto number = field.number()) {
        cell.clear();
        append_number(cell, record.get(*number));
        append_padded(out, cell, width_of(field), true);
      } else {
        const std::string_view name = record.name(field).text();
        append_glyphs_one_by_one(out, name);
        // Pads by stored bytes, one glyph each, since a glyph may take several bytes in UTF-8.
        // "Ren\x82" is 4 stored bytes but 5 written, and gets 26 blanks. The name must not exceed
        // kNameCapacity, or the subtraction wraps.
        out.append(kNameCapacity - name.size(), ' ');
      }
    }
    out += "  ";
    cell.clear();
    append_number(cell, score_of(record));
    append_padded(out, cell, kNumberWidth, true);
    out += '\n';
  }
  void end(std::string&) override {}

 private:
  static std::size_t width_of(const RecordField& field) {
    return std::max(field.name.size(), field.is_number() ? kNumberWidth : kNameCapacity);
  }
  std::size_t index_width_;
};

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
        std::string name;
        // Glyphs come first, so that quoting is decided on the text as it is written.
        append_glyphs_one_by_one(name, record.name(field).text());
        append_csv_field(out, name);
      }
    }
    out += ',';
    append_number(out, score_of(record));
    out += "\r\n";
  }
  void end(std::string&) override {}
};

class JsonStyle final : public ListStyle {
 public:
  JsonStyle() {
    // Same order as row takes them by position; a change to one needs the other.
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
        std::string name;
        append_glyphs_one_by_one(name, record.name(field).text());
        // dump throws on invalid UTF-8, which a raw byte such as 0x82 would be, so it gets the
        // converted name.
        out += nlohmann::json(name).dump();
      }
    }
    out += ',';
    out += keys_[k++];
    append_number(out, score_of(record));
    out += '}';
  }
  // No rows gives "[]" on one line.
  void end(std::string& out) override { out += first_ ? "]\n" : "\n]\n"; }

 private:
  static std::string key(std::string_view name) { return nlohmann::json(std::string(name)).dump() + ":"; }
  std::vector<std::string> keys_;
  bool first_ = true;
};

// Null for Xlsx, and reference_list does not check, so its callers pass only the three text
// formats.
std::unique_ptr<ListStyle> style_for(ListFormat format, std::int64_t count) {
  switch (format) {
    case ListFormat::Table: return std::make_unique<TableStyle>(count);
    case ListFormat::Csv: return std::make_unique<CsvStyle>();
    case ListFormat::Json: return std::make_unique<JsonStyle>();
    case ListFormat::Xlsx: break;  // a workbook, not text
  }
  return nullptr;
}

}  // namespace

std::string reference_list(ListFormat format, std::span<const std::uint8_t> records) {
  // Rounds down, so bytes short of a whole record at the end are not listed.
  const auto count = static_cast<std::int64_t>(records.size() / kRecordSize);
  const std::unique_ptr<ListStyle> style = style_for(format, count);
  std::string out;
  style->begin(out);
  for (std::int64_t i = 0; i < count; ++i) {
    UserRecord::Bytes bytes{};
    std::copy_n(records.begin() + i * static_cast<std::int64_t>(kRecordSize), kRecordSize, bytes.begin());
    style->row(out, i, UserRecord(bytes));
  }
  style->end(out);
  return out;
}

}  // namespace varnholt::testing

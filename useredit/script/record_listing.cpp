#include "record_listing.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "cp437.h"
#include "csv_field.h"
#include "decimal.h"
#include "failure.h"
#include "list_workbook.h"
#include "record_fields.h"
#include "signals.h"
#include "terminal.h"
#include "user_record.h"

namespace varnholt {

namespace {

constexpr std::size_t kNumberWidth = 11;  // "-2147483648"

// The most a row can take in any format: each name byte is at most three
// bytes of UTF-8, or that and a quote or backslash before it; every other
// cell and what stands before it is far below 64 bytes.
constexpr std::size_t kRowRoom = 2 * (2 + (kGlyphBytesMax + 1) * kNameCapacity) + (kListColumnCount + 2) * 64;

using RecordBytes = std::span<const std::uint8_t, kRecordSize>;

// A short text known when compiled: what stands before a cell. Written with
// one store of its whole room, whatever its size, which the rows' room
// allows for.
struct Piece {
  static constexpr std::size_t kRoom = 24;
  std::array<char, kRoom> bytes{};
  std::size_t size = 0;

  constexpr Piece(std::initializer_list<std::string_view> parts) {
    for (const std::string_view part : parts) {
      for (const char c : part) bytes[size++] = c;
    }
  }
};

char* put_piece(char* out, const Piece& piece) {
  std::memcpy(out, piece.bytes.data(), Piece::kRoom);
  return out + piece.size;
}

char* put_text(char* out, std::string_view text) { return std::copy(text.begin(), text.end(), out); }

// The line of kRecordFields that column `I` shows.
template <std::size_t I>
constexpr const RecordField& column() {
  return kListColumns[I].get();
}

// Column `I`'s number in `record`, read at an offset known when compiled.
template <std::size_t I>
std::int32_t number_in(RecordBytes record) {
  constexpr Field field = *column<I>().number();
  return field_of(record, field);
}

// Column `I`'s name in `record`: at most 30 bytes, whatever its length byte
// says.
template <std::size_t I>
std::string_view name_in(RecordBytes record) {
  constexpr std::size_t offset = column<I>().offset;
  const std::size_t length = std::min<std::size_t>(record[offset], kNameCapacity);
  return {reinterpret_cast<const char*>(record.data() + offset + 1), length};
}

// Every cell of a row from column I on, in the columns' order, each written
// as `rows` writes it: unrolled when compiled, so each cell's offset, kind
// and what stands before it are constants. The end of each cell is passed
// on by value, kept in a register: a pointer captured by reference would go
// through memory after every store of a character, which may alias it.
template <typename Rows, std::size_t I = 0>
char* put_cells(const Rows& rows, char* out, RecordBytes record) {
  if constexpr (I == kListColumnCount) {
    return out;
  } else {
    return put_cells<Rows, I + 1>(rows, rows.template cell<I>(out, record), record);
  }
}

// `count` blanks from `out`, and whatever else up to kBlanks: a fill of a
// size known when compiled, which the rows' room allows for.
constexpr std::size_t kBlanks = 32;
void put_spaces(char* out, std::size_t count) {
  static constexpr std::array<char, kBlanks> kSpaces = [] {
    std::array<char, kBlanks> spaces{};
    spaces.fill(' ');
    return spaces;
  }();
  if (count <= kBlanks) {
    std::memcpy(out, kSpaces.data(), kBlanks);
  } else {
    std::memset(out, ' ', count);
  }
}

// A record's number, or the record's index (which a player file of up to
// 2^31 records keeps within 32 bits; beyond, it is written as a 64-bit one).
char* put_number(char* out, std::int64_t value) {
  if (value >= INT32_MIN && value <= INT32_MAX) return put_decimal(out, static_cast<std::int32_t>(value));
  return std::to_chars(out, out + 24, value).ptr;
}

// Right-aligned in `width` cells, at least as many as the number takes.
char* put_number_right(char* out, std::int64_t value, std::size_t width) {
  if (value < INT32_MIN || value > INT32_MAX) {
    char digits[24];
    const std::size_t length = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
    const std::size_t pad = width > length ? width - length : 0;
    std::memset(out, ' ', pad);
    return std::copy(digits, digits + length, out + pad);
  }
  return put_decimal_right(out, static_cast<std::int32_t>(value), width);
}

// A table column's width in screen cells: its heading, or the widest value.
constexpr std::size_t column_width(const RecordField& field) {
  return std::max(field.name.size(), field.is_number() ? kNumberWidth : kNameCapacity);
}

// Columns wide enough for any value, so the table is aligned without
// reading the file twice. A name is as many columns as it has bytes: each
// code page 437 byte is one glyph.
class TableRows {
 public:
  explicit TableRows(std::int64_t count)
      : index_width_(std::max(kIndexColumn.size(), std::to_string(std::max<std::int64_t>(count - 1, 0)).size())) {}

  char* begin(char* out) const {
    out = put_padded(out, kIndexColumn, index_width_, true);
    for (const RecordField& field : kListColumns) {
      out = put_text(out, "  ");
      out = put_padded(out, field.name, column_width(field), field.is_number());
    }
    out = put_text(out, "  ");
    out = put_padded(out, kListScoreColumn, kNumberWidth, true);
    *out++ = '\n';
    return out;
  }

  char* row(char* out, RecordIndex index, RecordBytes record) const {
    out = put_number_right(out, index, index_width_);
    out = put_cells(*this, out, record);
    out = put_piece(out, kGap);
    out = put_decimal_right(out, score_of(record), kNumberWidth);
    *out++ = '\n';
    return out;
  }

  template <std::size_t I>
  char* cell(char* out, RecordBytes record) const {
    out = put_piece(out, kGap);
    if constexpr (column<I>().is_name()) {
      const std::string_view name = name_in<I>(record);
      out = put_glyphs(out, name, true);
      put_spaces(out, kNameCapacity - name.size());
      return out + (kNameCapacity - name.size());
    } else {
      return put_decimal_right(out, number_in<I>(record), column_width(column<I>()));
    }
  }

  char* end(char* out) const { return out; }

 private:
  static constexpr Piece kGap{"  "};

  static char* put_padded(char* out, std::string_view text, std::size_t width, bool right) {
    const std::size_t pad = width > text.size() ? width - text.size() : 0;
    if (right) out = std::fill_n(out, pad, ' ');
    out = put_text(out, text);
    if (!right) out = std::fill_n(out, pad, ' ');
    return out;
  }

  std::size_t index_width_;
};

// RFC 4180: a header row, CR LF after every row.
class CsvRows {
 public:
  char* begin(char* out) const {
    std::string header(kIndexColumn);
    for (const RecordField& field : kListColumns) {
      header += ',';
      append_csv_field(header, field.name);
    }
    header += ',';
    header += kListScoreColumn;
    header += "\r\n";
    return put_text(out, header);
  }

  char* row(char* out, RecordIndex index, RecordBytes record) const {
    out = put_number(out, index);
    out = put_cells(*this, out, record);
    *out++ = ',';
    out = put_decimal(out, score_of(record));
    *out++ = '\r';
    *out++ = '\n';
    return out;
  }

  template <std::size_t I>
  char* cell(char* out, RecordBytes record) const {
    *out++ = ',';
    if constexpr (column<I>().is_name()) {
      return put_name(out, name_in<I>(record));
    } else {
      return put_decimal(out, number_in<I>(record));
    }
  }

  char* end(char* out) const { return out; }

 private:
  // A name's glyphs never hold CR or LF (those bytes are drawn as pictures),
  // so only a comma or a double quote puts it in quotes: written as it is,
  // then again in quotes when it is marked for either.
  static char* put_name(char* out, std::string_view name) {
    const MarkedGlyphs glyphs = put_utf8_glyphs_marked(out, name);
    if (!glyphs.marked) return glyphs.end;
    std::string quoted;
    append_csv_field(quoted, std::string_view(out, static_cast<std::size_t>(glyphs.end - out)));
    return put_text(out, quoted);
  }
};

// The key of a JSON member and what stands before it in an object.
template <std::size_t I>
constexpr Piece kJsonKey{",\"", column<I>().name, "\":"};

// One JSON array of objects, one object a line, keys in the columns' order.
class JsonRows {
 public:
  char* begin(char* out) const {
    *out++ = '[';
    return out;
  }

  char* row(char* out, RecordIndex index, RecordBytes record) {
    out = put_text(out, first_ ? "\n{" : ",\n{");
    first_ = false;
    out = put_piece(out, kIndexKey);
    out = put_number(out, index);
    out = put_cells(*this, out, record);
    out = put_piece(out, kScoreKey);
    out = put_decimal(out, score_of(record));
    *out++ = '}';
    return out;
  }

  template <std::size_t I>
  char* cell(char* out, RecordBytes record) const {
    out = put_piece(out, kJsonKey<I>);
    if constexpr (column<I>().is_name()) {
      return put_name(out, name_in<I>(record));
    } else {
      return put_decimal(out, number_in<I>(record));
    }
  }

  char* end(char* out) const { return put_text(out, first_ ? "]\n" : "\n]\n"); }

 private:
  static constexpr Piece kIndexKey{"\"", kIndexColumn, "\":"};
  static constexpr Piece kScoreKey{",\"", kListScoreColumn, "\":"};

  // A JSON string. The glyphs hold no control character (those bytes are
  // drawn as pictures), so only a quote and a backslash are escaped: written
  // as it is, then again escaped when it is marked for either.
  static char* put_name(char* out, std::string_view name) {
    *out++ = '"';
    const MarkedGlyphs glyphs = put_utf8_glyphs_marked(out, name);
    out = glyphs.marked ? put_escaped(out, name) : glyphs.end;
    *out++ = '"';
    return out;
  }

  static char* put_escaped(char* out, std::string_view name) {
    for (const char c : name) {
      if (c == '"' || c == '\\') *out++ = '\\';
      out = put_glyphs(out, std::string_view(&c, 1), true);
    }
    return out;
  }

  bool first_ = true;
};

// Where the rows of one batch are put together, then written out at once.
class BatchText {
 public:
  BatchText() : text_(std::make_unique_for_overwrite<char[]>(kRoom)) {}
  char* begin() const { return text_.get(); }
  // Writes what lies between the start and `end` to `out`.
  void send(int out, const char* end) const {
    const std::string_view text(text_.get(), static_cast<std::size_t>(end - text_.get()));
    if (!write_all(out, text)) fail_errno(errno, IoKind::Write, "write of the list to standard output");
  }

 private:
  // A batch of rows with the header before it, or the end after it.
  static constexpr std::size_t kRoom = (kRecordsPerBatch + 2) * kRowRoom;
  std::unique_ptr<char[]> text_;
};

RecordBytes record_in(std::span<const std::uint8_t> records, std::size_t i) {
  return records.subspan(i * kRecordSize).first<kRecordSize>();
}

template <typename Rows>
void list_with(const PlayerFile& players, Rows rows, int out) {
  const BatchText text;
  char* at = rows.begin(text.begin());
  const PassEnd end = players.for_each_batch(0, BatchLock::Read, [&](RecordBatch& batch) {
    act_on_stop_signals();
    const std::span<const std::uint8_t> records = batch.bytes(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) at = rows.row(at, batch.index(i), record_in(records, i));
    text.send(out, at);
    at = text.begin();
    return Pass::Continue;
  });
  text.send(out, rows.end(at));
  players.fail_if_partial(end);
}

template <typename Rows>
std::string text_with(Rows rows, std::span<const std::uint8_t> records) {
  const std::size_t count = records.size() / kRecordSize;
  std::string text((count + 2) * kRowRoom, '\0');
  char* at = rows.begin(text.data());
  for (std::size_t i = 0; i < count; ++i) at = rows.row(at, static_cast<RecordIndex>(i), record_in(records, i));
  text.resize(static_cast<std::size_t>(rows.end(at) - text.data()));
  return text;
}

}  // namespace

std::optional<ListFormat> list_format_named(std::string_view name) {
  if (name == "table") return ListFormat::Table;
  if (name == "csv") return ListFormat::Csv;
  if (name == "json") return ListFormat::Json;
  if (name == "xlsx") return ListFormat::Xlsx;
  return std::nullopt;
}

void list_records(const PlayerFile& players, ListFormat format, int out) {
  switch (format) {
    case ListFormat::Table: return list_with(players, TableRows(players.record_count()), out);
    case ListFormat::Csv: return list_with(players, CsvRows(), out);
    case ListFormat::Json: return list_with(players, JsonRows(), out);
    case ListFormat::Xlsx: return list_workbook(players, out);
  }
}

std::string list_text(ListFormat format, std::span<const std::uint8_t> records) {
  switch (format) {
    case ListFormat::Table: return text_with(TableRows(static_cast<std::int64_t>(records.size() / kRecordSize)), records);
    case ListFormat::Csv: return text_with(CsvRows(), records);
    case ListFormat::Json: return text_with(JsonRows(), records);
    case ListFormat::Xlsx: break;  // not text
  }
  return {};
}

}  // namespace varnholt

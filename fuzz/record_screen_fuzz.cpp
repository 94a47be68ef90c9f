// Any 128 bytes drawn as a player's record screen, through the console the
// tools use, once for a UTF-8 terminal and once for any other.
//
// Checked: the only control codes that reach the terminal are the console's
// own: the clear-screen ESC [ H ESC [ 2 J at the start and the CR LF line ends
// of the screen's 19 rows. No C0 or C1 code, DEL, or broken UTF-8 comes from
// a name, and every character of a name takes exactly one screen cell, so a
// hostile name can neither move the cursor nor push the columns about. Outside
// UTF-8 the terminal's character set is unknown, so only printable ASCII goes.
//
// The same record as daily names it and as useredit --list writes it in each
// format, and searched by find: daily's row is "User: " and the name's
// glyphs; the JSON list parses back to the record's index, names (their
// glyphs), numbers and score; the CSV row splits back into the same texts;
// the table's row is as wide as its header; find's wide search answers as
// the letter-by-letter comparison does for texts cut from the record.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <charconv>
#include <nlohmann/json.hpp>

#include "console.h"
#include "cp437.h"
#include "finding.h"
#include "player_search.h"
#include "record_fields.h"
#include "record_listing.h"
#include "record_screen.h"
#include "user_record.h"

namespace {

using varnholt::Console;
using varnholt::UserRecord;
using varnholt::fuzz::escaped;
using varnholt::fuzz::finding;

constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";
constexpr std::size_t kLineEnds = 18;  // between rows 1 and 19; the prompt ends the last row

// A terminal that only records what it is sent; the screen never reads a key.
class RecordingPort final : public varnholt::TerminalPort {
 public:
  explicit RecordingPort(std::string& output) : output_(output) {}
  void write(std::string_view bytes) override { output_ += bytes; }
  std::size_t read(std::span<std::uint8_t>, std::optional<std::chrono::milliseconds>) override {
    finding("the record screen waited for a key");
  }
  void drop_pending_input() override {}

 private:
  std::string& output_;
};

constexpr std::size_t kRoomForScreen = 4096;  // the longest screen in UTF-8 is under 2 KiB

std::string drawn(const UserRecord& record, bool utf8) {
  std::string output;
  output.reserve(kRoomForScreen);
  Console console(std::make_unique<RecordingPort>(output), utf8);
  varnholt::draw_record_screen(console, varnholt::record_screen(record));
  console.flush();
  return output;
}

// How many bytes a character starting with `lead` has; 0 if none starts so.
std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Strict UTF-8: nothing for an overlong form, a surrogate, a stray or missing
// continuation byte, or a value past U+10FFFF.
std::optional<std::vector<char32_t>> decode_utf8(std::string_view text) {
  std::vector<char32_t> code_points;
  code_points.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = utf8_length(lead);
    if (length == 0 || i + length > text.size()) return std::nullopt;
    char32_t code_point = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      code_point = code_point << 6 | (next & 0x3Fu);
    }
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code_point < kSmallest[length] || (code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF)
      return std::nullopt;
    code_points.push_back(code_point);
    i += length;
  }
  return code_points;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The screen after the clear, one character (UTF-8 code point or byte) a cell.
std::vector<char32_t> screen_characters(std::string_view output, bool utf8, const std::string& mode) {
  if (output.substr(0, kClearScreen.size()) != kClearScreen)
    finding(mode + ": the screen does not start by clearing: \"" + escaped(output.substr(0, 16)) + "\"");
  const std::string_view text = output.substr(kClearScreen.size());
  if (utf8) {
    const std::optional<std::vector<char32_t>> decoded = decode_utf8(text);
    if (!decoded) finding(mode + ": the output is not valid UTF-8: \"" + escaped(text) + "\"");
    return *decoded;
  }
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) finding(mode + ": a byte above ASCII reached the terminal: \"" + escaped(text) + "\"");
  }
  return {text.begin(), text.end()};
}

void check_screen(const UserRecord& record, bool utf8) {
  const std::string mode = utf8 ? "UTF-8" : "ASCII";
  const std::string output = drawn(record, utf8);
  const std::vector<char32_t> screen = screen_characters(output, utf8, mode);
  const auto shown = [&output] { return "\"" + escaped(output) + "\""; };

  std::size_t line_ends = 0;
  for (std::size_t i = 0; i < screen.size(); ++i) {
    const char32_t c = screen[i];
    if (c == '\r') {
      if (i + 1 == screen.size() || screen[i + 1] != '\n') finding(mode + ": a CR without its LF: " + shown());
      ++line_ends;
      ++i;
    } else {
      if (is_control(c)) finding(mode + ": control code " + std::to_string(c) + " reached the terminal: " + shown());
    }
  }
  if (line_ends != kLineEnds) {
    finding(mode + ": " + std::to_string(line_ends) + " line ends instead of " + std::to_string(kLineEnds) + ": " +
            shown());
  }

  // Row 1: "A) User: " name "    (" second name ")", a cell for each character.
  const auto first_row = static_cast<std::size_t>(std::find(screen.begin(), screen.end(), U'\r') - screen.begin());
  const std::size_t names = record.user().text().size() + record.alt_name().text().size();
  if (first_row != 9 + 5 + 1 + names) {
    finding(mode + ": row 1 takes " + std::to_string(first_row) + " cells for names of " + std::to_string(names) +
            " characters: " + shown());
  }
}

// A name's glyphs a byte at a time, as the screen draws them.
std::string glyphs_of(std::string_view name) {
  std::string glyphs;
  for (const char c : name) glyphs += varnholt::glyph_for_terminal(static_cast<std::uint8_t>(c), true);
  return glyphs;
}

std::string number_text(std::int64_t value) {
  char digits[24];
  return {digits, std::to_chars(digits, digits + sizeof digits, value).ptr};
}

// The list's cells for the record, in its column order, as plain text.
std::vector<std::string> expected_cells(const UserRecord& record) {
  std::vector<std::string> cells = {"0"};
  for (const varnholt::RecordField& field : varnholt::kListColumns) {
    if (const auto number = field.number()) {
      cells.push_back(number_text(record.get(*number)));
    } else {
      cells.push_back(glyphs_of(record.name(field).text()));
    }
  }
  cells.push_back(number_text(varnholt::score_of(record)));
  return cells;
}

std::span<const std::uint8_t> one_record(const UserRecord& record) { return record.bytes(); }

void check_json(const UserRecord& record) {
  const std::string text = varnholt::list_text(varnholt::ListFormat::Json, one_record(record));
  const auto list = nlohmann::ordered_json::parse(text, nullptr, false);
  if (list.is_discarded() || !list.is_array() || list.size() != 1)
    finding("the JSON list does not parse as one object: \"" + escaped(text) + "\"");
  const std::vector<std::string> cells = expected_cells(record);
  std::size_t k = 0;
  for (const auto& [key, value] : list[0].items()) {
    const std::string got = value.is_string() ? value.get<std::string>() : value.dump();
    if (k >= cells.size() || got != cells[k])
      finding("JSON " + key + " is \"" + escaped(got) + "\" in \"" + escaped(text) + "\"");
    ++k;
  }
  if (k != cells.size()) finding("the JSON object has " + std::to_string(k) + " keys: \"" + escaped(text) + "\"");
}

// The fields of one CSV row as RFC 4180 reads them.
std::vector<std::string> csv_fields(std::string_view row) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < row.size(); ++i) {
    const char c = row[i];
    if (quoted && c == '"' && i + 1 < row.size() && row[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

void check_csv(const UserRecord& record) {
  const std::string text = varnholt::list_text(varnholt::ListFormat::Csv, one_record(record));
  const std::size_t header_end = text.find("\r\n");
  if (header_end == std::string::npos || !text.ends_with("\r\n"))
    finding("the CSV list does not end its rows with CR LF: \"" + escaped(text) + "\"");
  const std::string_view row = std::string_view(text).substr(header_end + 2, text.size() - header_end - 4);
  if (row.find_first_of("\r\n") != std::string_view::npos) finding("a CSV row holds a line end: \"" + escaped(text) + "\"");
  if (csv_fields(row) != expected_cells(record)) finding("the CSV row reads back otherwise: \"" + escaped(text) + "\"");
}

void check_table(const UserRecord& record) {
  const std::string text = varnholt::list_text(varnholt::ListFormat::Table, one_record(record));
  const std::size_t header_end = text.find('\n');
  const auto row = decode_utf8(std::string_view(text).substr(header_end + 1));
  if (header_end == std::string::npos || !row || row->size() != header_end + 1 || row->back() != U'\n')
    finding("the table's row is not as wide as its header: \"" + escaped(text) + "\"");
}

// daily's line for the player: a fresh row, "User: " and the name's glyphs.
void check_daily_row(const UserRecord& record) {
  std::string output;
  Console console(std::make_unique<RecordingPort>(output), true);
  console.write_row("User: ", record.user().text());
  console.flush();
  if (output != "\n\rUser: " + glyphs_of(record.user().text()))
    finding("daily's row is \"" + escaped(output) + "\"");
}

// Texts cut from the record itself (so that some are found) and from its
// last reserved bytes, searched for as find does and letter by letter.
void check_search(const UserRecord& record) {
  const auto& bytes = record.bytes();
  const std::string_view user = record.user().text();
  const std::size_t from = bytes[125] % 32;
  const std::size_t length = bytes[126] % 6;
  const std::string texts[] = {
      std::string(user.substr(std::min(from, user.size()), length)),
      std::string(reinterpret_cast<const char*>(bytes.data()) + 125, bytes[127] % 4),
  };
  for (const std::string& text : texts) {
    const std::string folded = varnholt::fold_case(text);
    const bool plain = varnholt::name_contains(user, folded) || varnholt::name_contains(record.alt_name().text(), folded);
    if (varnholt::NameSearch(folded).held_by(bytes) != plain)
      finding("find and the letter-by-letter comparison differ on \"" + escaped(text) + "\"");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  UserRecord record;  // a short input is the start of a record, the rest zero bytes
  std::copy_n(data, std::min(size, varnholt::kRecordSize), record.bytes().begin());
  check_screen(record, true);
  check_screen(record, false);
  check_daily_row(record);
  check_json(record);
  check_csv(record);
  check_table(record);
  check_search(record);
  return 0;
}

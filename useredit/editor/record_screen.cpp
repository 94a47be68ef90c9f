/*
 * Turns one record into rows of text, then puts them on the console. record_screen builds the
 * rows, note and position without touching the console, and draw_record_screen does all the output
 * from that result.
 */
#include "record_screen.h"

#include <charconv>

namespace varnholt {

namespace {

void append_number(std::string& out, std::int64_t value) {
  // A 64-bit number takes at most 20 characters with its sign, so to_chars cannot run out of room
  // and its error is not looked at.
  char digits[24];
  const auto result = std::to_chars(std::begin(digits), std::end(digits), value);
  out.append(digits, result.ptr);
}

std::string position_text(const FilePosition& position) {
  std::string out = "Record ";
  append_number(out, position.index);
  out += " of ";
  append_number(out, position.count);
  out += position.count == 1 ? " record" : " records";
  out += ", numbered from 0";
  return out;
}

// A field's label, then its value. The second name, which nothing changes,
// stands in parentheses after the player's name.
std::string field_row(const UserRecord& record, const RecordField& field) {
  std::string row = screen_label(field);
  if (const auto number = field.number()) {
    append_number(row, record.get(*number));
  } else {
    row += record.name(field).text();
    row += "    (";
    row += record.alt_name().text();
    row += ')';
  }
  return row;
}

}  // namespace

RecordScreen record_screen(const UserRecord& record, const std::optional<FilePosition>& position, std::string_view note) {
  RecordScreen screen;
  auto row = screen.rows.begin();
  // One iterator walks down the rows. The array holds three more than there are fields, for the
  // score, the empty row and the prompt, so a row added here needs a larger kCommandPromptRow.
  for (const RecordField& field : kEditableFields) *row++ = field_row(record, field);
  *row = "Score: ";
  append_number(*row++, score_of(record));
  ++row;  // the row above the prompt stays empty
  *row = kCommandPrompt;
  screen.note = note;
  if (position) screen.position = position_text(*position);
  return screen;
}

void draw_record_screen(Console& console, const RecordScreen& screen) {
  console.clear();
  for (std::size_t i = 0; i < screen.rows.size(); ++i) {
    console.write_glyphs(screen.rows[i]);
    // No line break follows the prompt, which keeps the cursor behind it.
    if (i + 1 < screen.rows.size()) console.write("\r\n");
  }
  // With neither text to draw, the cursor already stands where it belongs.
  if (screen.note.empty() && screen.position.empty()) return;
  if (!screen.note.empty()) {
    console.go_to(1, kNoteRow);
    console.write_glyphs(screen.note);
  }
  if (!screen.position.empty()) {
    console.go_to(1, kPositionRow);
    console.write_glyphs(screen.position);
  }
  // The note and position moved the cursor away. Columns count from 1, so the prompt's 27
  // characters put it at column 28.
  console.go_to(static_cast<int>(kCommandPrompt.size()) + 1, kCommandPromptRow);
}

}  // namespace varnholt

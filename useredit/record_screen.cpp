/*
 * Builds a player's screen as plain strings first and draws it in a second step, so other code can
 * use the rows without a console, as record_show_text does. record_screen fills the rows from the
 * record and the tables here, with score_of supplying the total; draw_record_screen then writes
 * them and places the cursor. The tables set which holdings count, and in what order they are
 * shown.
 */
#include "record_screen.h"

#include <array>
#include <charconv>

namespace varnholt {

namespace {

struct Weight {
  Field field;
  std::uint32_t weight;
};

// Knights outweigh Thieves although their letters run the other way.
constexpr std::array<Weight, 13> kScoreWeights = {{
    {Field::Money, 1},
    {Field::Food, 1},
    {Field::Soldiers, 100},
    {Field::Thieves, 1000},
    {Field::Knights, 1500},
    {Field::Sneakers, 2000},
    {Field::Catapults, 4000},
    {Field::Dragons, 6000},
    {Field::Reapers, 8000},
    {Field::Castles, 10000},
    {Field::AgriculturalZones, 50000},
    {Field::IndustrialZones, 100000},
    {Field::MarketTradeZones, 500000},
}};

struct Row {
  std::string_view label;
  Field field;
};

// Rows 2 to 16, below the names.
constexpr std::array<Row, 15> kHoldingRows = {{
    {"B) Money: ", Field::Money},
    {"C) Food: ", Field::Food},
    {"D) Population: ", Field::Population},
    {"E) Knights: ", Field::Knights},
    {"F) Sneakers: ", Field::Sneakers},
    {"G) Catapults: ", Field::Catapults},
    {"H) Dragons: ", Field::Dragons},
    {"I) Thieves: ", Field::Thieves},
    {"J) Reapers: ", Field::Reapers},
    {"K) Soldiers: ", Field::Soldiers},
    {"L) Castles: ", Field::Castles},
    {"M) TurnsLeft: ", Field::TurnsLeft},
    {"N) Agricultural Zones: ", Field::AgriculturalZones},
    {"O) Industrial Zones: ", Field::IndustrialZones},
    {"P) Market / Trade Zones: ", Field::MarketTradeZones},
}};

void append_number(std::string& out, std::int64_t value) {
  // The longest 64-bit value, -9223372036854775808, takes 20 characters, so to_chars cannot run
  // out of room and its error code need not be checked.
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

}  // namespace

std::int32_t score_of(const UserRecord& record) {
  // Unsigned, because signed overflow is undefined while this wraps: 5000 market zones give
  // 2500000000, shown as 2500000000 - 4294967296 = -1794967296.
  std::uint32_t sum = 0;
  // Castles come back from the record sign-extended, so -1 castle costs 10000.
  for (const Weight& w : kScoreWeights) sum += static_cast<std::uint32_t>(record.get(w.field)) * w.weight;
  return static_cast<std::int32_t>(sum);
}

RecordScreen record_screen(const UserRecord& record, const std::optional<FilePosition>& position, std::string_view note) {
  RecordScreen screen;
  auto row = screen.rows.begin();
  *row++ = "A) User: " + std::string(record.user().text()) + "    (" + std::string(record.alt_name().text()) + ")";
  for (const Row& holding : kHoldingRows) {
    *row = holding.label;
    // Appends to the label just stored, then steps on; the increment belongs here and not on the
    // line above.
    append_number(*row++, record.get(holding.field));
  }
  *row = "Score: ";
  append_number(*row++, score_of(record));
  // The count must come out even: 1 name row, 15 holdings, the score, this blank and the prompt
  // make 19, the size of the array.
  ++row;  // row 18 stays empty
  *row = kCommandPrompt;
  screen.note = note;
  if (position) screen.position = position_text(*position);
  return screen;
}

void draw_record_screen(Console& console, const RecordScreen& screen) {
  console.clear();
  for (std::size_t i = 0; i < screen.rows.size(); ++i) {
    console.write_glyphs(screen.rows[i]);
    // No line break after the last row, so the cursor is left right behind the prompt. The early
    // return below relies on that.
    if (i + 1 < screen.rows.size()) console.write("\r\n");
  }
  if (screen.note.empty() && screen.position.empty()) return;
  if (!screen.note.empty()) {
    console.go_to(1, kNoteRow);
    console.write_glyphs(screen.note);
  }
  if (!screen.position.empty()) {
    console.go_to(1, kPositionRow);
    console.write_glyphs(screen.position);
  }
  // Columns count from 1: the prompt is 27 characters long, so the cursor goes to column 28 of row
  // 19.
  console.go_to(static_cast<int>(kCommandPrompt.size()) + 1, kCommandPromptRow);
}

}  // namespace varnholt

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

constexpr std::string_view kLineEnd = "\r\n";
// Room for the longest screen: both names full and every number at 11 characters.
constexpr std::size_t kScreenCapacity = 768;

void append_number(std::string& out, std::int32_t value) {
  char digits[12];
  const auto result = std::to_chars(std::begin(digits), std::end(digits), value);
  out.append(digits, result.ptr);
}

}  // namespace

std::int32_t score_of(const UserRecord& record) {
  std::uint32_t sum = 0;
  // Castles come back from the record sign-extended, so -1 castle costs 10000.
  for (const Weight& w : kScoreWeights) sum += static_cast<std::uint32_t>(record.get(w.field)) * w.weight;
  return static_cast<std::int32_t>(sum);
}

namespace {

// Row 1 after the names, down to the command prompt.
std::string holdings_text(const UserRecord& record) {
  std::string out;
  out.reserve(kScreenCapacity);
  out += ")";
  out += kLineEnd;
  for (const Row& row : kHoldingRows) {
    out += row.label;
    append_number(out, record.get(row.field));
    out += kLineEnd;
  }
  out += "Score: ";
  append_number(out, score_of(record));
  out += kLineEnd;
  out += kLineEnd;
  out += kCommandPrompt;
  return out;
}

}  // namespace

std::string record_screen_text(const UserRecord& record) {
  return "A) User: " + std::string(record.user().text()) + "    (" + std::string(record.alt_name().text()) +
         holdings_text(record);
}

void draw_record_screen(Console& console, const UserRecord& record) {
  console.clear();
  console.write("A) User: ");
  console.write_glyphs(record.user().text());
  console.write("    (");
  console.write_glyphs(record.alt_name().text());
  console.write(holdings_text(record));
}

}  // namespace varnholt

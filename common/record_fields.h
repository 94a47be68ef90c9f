#pragma once
// The fields of a player record, described once: where each lies in the 128
// bytes of Varnholt.dat, and how the editor shows it, asks for it and weighs
// it in the score. The record's layout, the screen's rows, the edit commands,
// the score, the list's columns and the names --set takes are all read from
// kRecordFields, so a field is added by adding its line there.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace varnholt {

inline constexpr std::size_t kRecordSize = 128;
inline constexpr std::size_t kNameCapacity = 30;

enum class FieldKind : std::uint8_t {
  Name,      // a length byte, then 30 code page 437 characters
  Number32,  // signed, little-endian
  Number16,  // signed, little-endian; keeps the low 16 bits of what is set
  Reserved,  // the game's own bytes, carried unchanged
};

class Field;

struct RecordField {
  std::string_view name;     // as the record names it: --set, --list and the journal
  char letter;               // the editor's key; '\0' for what the editor does not change
  std::size_t offset;        // from the record's first byte
  std::size_t width;         // in bytes
  FieldKind kind;
  std::string_view caption;  // on the screen between "B) " and ": ", and in failure reports
  std::string_view prompt;   // the edit command's, written as is: some end with a blank, some do not
  std::uint32_t weight;      // per unit in the score; 0 for what does not count

  constexpr bool is_number() const { return kind == FieldKind::Number32 || kind == FieldKind::Number16; }
  constexpr bool is_name() const { return kind == FieldKind::Name; }
  // By the editor and --set; AltName and the reserved ranges are only carried.
  constexpr bool is_editable() const { return letter != '\0'; }
  // The handle that reads and sets this number in a record; nothing for a
  // name or a reserved range.
  constexpr std::optional<Field> number() const;
};

// In the record's order: name, letter, offset, width, kind, caption, prompt,
// weight. Four 32-bit fields sit at odd offsets (31, 113, 117, 121); the
// record has no alignment. Knights outweigh Thieves although their letters
// run the other way.
// clang-format off
inline constexpr auto kRecordFields = std::to_array<RecordField>({
  {"User",              'A',    0, 31, FieldKind::Name,     "User",                 "Enter The User Name: ",                       0},
  {"Money",             'B',   31,  4, FieldKind::Number32, "Money",                "Enter The User's Money: ",                    1},
  {"Reserved35",        '\0',  35,  5, FieldKind::Reserved, "",                     "",                                            0},
  {"Food",              'C',   40,  4, FieldKind::Number32, "Food",                 "Enter The User's Food: ",                     1},
  {"Population",        'D',   44,  4, FieldKind::Number32, "Population",           "Enter The User's Population: ",               0},
  {"Knights",           'E',   48,  4, FieldKind::Number32, "Knights",              "Enter The User's Knights: ",               1500},
  {"Sneakers",          'F',   52,  4, FieldKind::Number32, "Sneakers",             "Enter The User's Sneakers: ",              2000},
  {"Catapults",         'G',   56,  4, FieldKind::Number32, "Catapults",            "Enter The User's Catapults: ",             4000},
  {"Dragons",           'H',   60,  4, FieldKind::Number32, "Dragons",              "Enter The User's Dragons: ",               6000},
  {"Thieves",           'I',   64,  4, FieldKind::Number32, "Thieves",              "Enter The User's Thieves: ",               1000},
  {"Reapers",           'J',   68,  4, FieldKind::Number32, "Reapers",              "Enter The User's Reapers:",                8000},
  {"Soldiers",          'K',   72,  4, FieldKind::Number32, "Soldiers",             "Enter The User's Soldiers:",                100},
  {"Castles",           'L',   76,  2, FieldKind::Number16, "Castles",              "Enter The User's Castles:",               10000},
  {"Reserved78",        '\0',  78,  2, FieldKind::Reserved, "",                     "",                                            0},
  {"TurnsLeft",         'M',   80,  2, FieldKind::Number16, "TurnsLeft",            "Enter The User's Turns Left:",                0},
  {"AltName",           '\0',  82, 31, FieldKind::Name,     "",                     "",                                            0},
  {"AgriculturalZones", 'N',  113,  4, FieldKind::Number32, "Agricultural Zones",   "Enter The User's Agricultural Zones:",    50000},
  {"IndustrialZones",   'O',  117,  4, FieldKind::Number32, "Industrial Zones",     "Enter The User's Industrial Zones: ",    100000},
  {"MarketTradeZones",  'P',  121,  4, FieldKind::Number32, "Market / Trade Zones", "Enter The User's Market / Trade Zones:", 500000},
  {"Reserved125",       '\0', 125,  3, FieldKind::Reserved, "",                     "",                                            0},
});
// clang-format on

namespace record_layout {

constexpr std::size_t width_of(FieldKind kind) {
  switch (kind) {
    case FieldKind::Name: return 1 + kNameCapacity;
    case FieldKind::Number32: return 4;
    case FieldKind::Number16: return 2;
    case FieldKind::Reserved: return 0;  // any
  }
  return 0;
}

// Every byte of the record belongs to exactly one line, in order, and each
// line is as wide as its kind.
constexpr bool covers_the_record() {
  std::size_t next = 0;
  for (const RecordField& field : kRecordFields) {
    if (field.offset != next || field.width == 0) return false;
    if (field.kind != FieldKind::Reserved && field.width != width_of(field.kind)) return false;
    next += field.width;
  }
  return next == kRecordSize;
}

// Each editor key once, from A on without a gap, and only on a name or a
// number with a caption and a prompt.
constexpr bool letters_run_from_a() {
  std::array<int, 26> uses{};
  std::size_t keys = 0;
  for (const RecordField& field : kRecordFields) {
    if (field.letter == '\0') continue;
    if (field.letter < 'A' || field.letter > 'Z' || field.kind == FieldKind::Reserved) return false;
    if (field.caption.empty() || field.prompt.empty()) return false;
    ++uses[static_cast<std::size_t>(field.letter - 'A')];
    ++keys;
  }
  for (std::size_t i = 0; i < keys; ++i) {
    if (uses[i] != 1) return false;
  }
  return true;
}

constexpr bool names_are_unique() {
  for (std::size_t i = 0; i < kRecordFields.size(); ++i) {
    for (std::size_t j = i + 1; j < kRecordFields.size(); ++j) {
      if (kRecordFields[i].name == kRecordFields[j].name) return false;
    }
  }
  return true;
}

template <typename Keep>
constexpr std::size_t count(Keep keep) {
  return static_cast<std::size_t>(std::count_if(kRecordFields.begin(), kRecordFields.end(), keep));
}

// The lines that `keep` picks, in the record's order.
template <std::size_t N, typename Keep>
constexpr std::array<const RecordField*, N> rows(Keep keep) {
  std::array<const RecordField*, N> out{};
  std::size_t n = 0;
  for (const RecordField& field : kRecordFields) {
    if (keep(field)) out[n++] = &field;
  }
  return out;
}

// The same lines, to be walked as `const RecordField&`.
template <std::size_t N>
constexpr std::array<std::reference_wrapper<const RecordField>, N> as_lines(
    const std::array<const RecordField*, N>& rows) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<std::reference_wrapper<const RecordField>, N>{std::cref(*rows[I])...};
  }(std::make_index_sequence<N>{});
}

constexpr bool editable(const RecordField& field) { return field.is_editable(); }
constexpr bool is_number(const RecordField& field) { return field.is_number(); }
constexpr bool is_name(const RecordField& field) { return field.is_name(); }

}  // namespace record_layout

static_assert(record_layout::covers_the_record(), "every byte of the record in exactly one field, in order");
static_assert(record_layout::letters_run_from_a(), "the editor's keys are A, B, C, ..., each on one name or number");
static_assert(record_layout::names_are_unique());

// The line of kRecordFields named `name` exactly, found when compiled.
consteval const RecordField& record_field(std::string_view name) {
  for (const RecordField& field : kRecordFields) {
    if (field.name == name) return field;
  }
  throw "no field of the record has this name";
}

// One of the record's numbers: the handle UserRecord::get and set take.
// Named as the record names it, Field("TurnsLeft"), checked when compiled,
// so that the daily pass reads TurnsLeft at an offset the compiler knows.
class Field {
 public:
  consteval explicit Field(std::string_view name) : field_(&record_field(name)) {
    if (!field_->is_number()) throw "this field of the record is not a number";
  }
  constexpr const RecordField& row() const { return *field_; }
  constexpr std::string_view name() const { return field_->name; }
  friend constexpr bool operator==(Field, Field) = default;

 private:
  friend struct RecordField;
  constexpr explicit Field(const RecordField* field) : field_(field) {}
  const RecordField* field_;
};

constexpr std::optional<Field> RecordField::number() const {
  if (!is_number()) return std::nullopt;
  return Field(this);
}

// The record's numbers in its order, Money first, MarketTradeZones last.
inline constexpr std::size_t kNumberFieldCount = record_layout::count(record_layout::is_number);
inline constexpr std::array<Field, kNumberFieldCount> kNumberFields =
    []<std::size_t... I>(std::index_sequence<I...>) {
      constexpr auto rows = record_layout::rows<kNumberFieldCount>(record_layout::is_number);
      return std::array<Field, kNumberFieldCount>{*rows[I]->number()...};
    }(std::make_index_sequence<kNumberFieldCount>{});

// The fields the editor changes, one screen row and one command each, in
// the order of their keys.
inline constexpr std::size_t kEditableFieldCount = record_layout::count(record_layout::editable);
inline constexpr auto kEditableFields = record_layout::as_lines([] {
  std::array<const RecordField*, kEditableFieldCount> by_letter{};
  for (const RecordField& field : kRecordFields) {
    if (field.is_editable()) by_letter[static_cast<std::size_t>(field.letter - 'A')] = &field;
  }
  return by_letter;
}());

// Their keys: "ABCDEFGHIJKLMNOP".
inline constexpr std::array<char, kEditableFieldCount> kFieldLetterChars = [] {
  std::array<char, kEditableFieldCount> letters{};
  for (std::size_t i = 0; i < kEditableFieldCount; ++i) letters[i] = kEditableFields[i].get().letter;
  return letters;
}();
inline constexpr std::string_view kFieldLetters(kFieldLetterChars.data(), kFieldLetterChars.size());

// The field the editor's key `letter` changes; nothing for any other byte.
constexpr const RecordField* field_with_letter(char letter) {
  if (letter == '\0') return nullptr;
  for (const RecordField& field : kRecordFields) {
    if (field.letter == letter) return &field;
  }
  return nullptr;
}

inline constexpr std::size_t kUserOffset = record_field("User").offset;
inline constexpr std::size_t kAltNameOffset = record_field("AltName").offset;

// The columns of the list after the record's index: the names, then the
// numbers, each in the record's order. The reserved ranges are not shown.
inline constexpr std::size_t kListColumnCount =
    record_layout::count(record_layout::is_name) + kNumberFieldCount;
inline constexpr auto kListColumns = record_layout::as_lines([] {
  constexpr auto names = record_layout::rows<kListColumnCount - kNumberFieldCount>(record_layout::is_name);
  constexpr auto numbers = record_layout::rows<kNumberFieldCount>(record_layout::is_number);
  std::array<const RecordField*, kListColumnCount> columns{};
  std::copy(numbers.begin(), numbers.end(), std::copy(names.begin(), names.end(), columns.begin()));
  return columns;
}());

// The name or number named `name` in any case, or changed by the editor's
// key `name` in any case; nothing for a reserved range or an unknown name.
const RecordField* find_record_field(std::string_view name);

// The label of an editor's row: "B) Money: ".
std::string screen_label(const RecordField& field);

class UserRecord;

// The weighted holdings, summed modulo 2^32 and shown signed, so a large
// holding can show a negative score. Castles are widened with their sign
// first, so -1 castle costs 10000.
std::int32_t score_of(const UserRecord& record);
// The same for a record where it lies in a batch.
std::int32_t score_of(std::span<const std::uint8_t, kRecordSize> record);

// A name or number's value as text: a name in UTF-8 (its code page 437
// glyphs), a number in decimal, 16-bit ones sign-extended.
std::string field_text(const UserRecord& record, const RecordField& field);
// The same added to the end of `out`: a pass over the whole file shows a
// million old and new values, none of which needs a string of its own.
void append_field_text(std::string& out, const UserRecord& record, const RecordField& field);

}  // namespace varnholt

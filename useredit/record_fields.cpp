/*
 * Keeps one table tying each field's name, editor letter and number together, and answers look-ups
 * and text conversion from it, so that users of these functions name and print fields alike.
 */
#include "record_fields.h"

#include "cp437.h"
#include "data_files.h"

namespace varnholt {

namespace {

constexpr std::array<RecordField, 17> kRecordFields = {{
    {"User", 'A', std::nullopt},
    {"AltName", '\0', std::nullopt},
    {"Money", 'B', Field::Money},
    {"Food", 'C', Field::Food},
    {"Population", 'D', Field::Population},
    {"Knights", 'E', Field::Knights},
    {"Sneakers", 'F', Field::Sneakers},
    {"Catapults", 'G', Field::Catapults},
    {"Dragons", 'H', Field::Dragons},
    {"Thieves", 'I', Field::Thieves},
    {"Reapers", 'J', Field::Reapers},
    {"Soldiers", 'K', Field::Soldiers},
    {"Castles", 'L', Field::Castles},
    {"TurnsLeft", 'M', Field::TurnsLeft},
    {"AgriculturalZones", 'N', Field::AgriculturalZones},
    {"IndustrialZones", 'O', Field::IndustrialZones},
    {"MarketTradeZones", 'P', Field::MarketTradeZones},
}};

}  // namespace

std::span<const RecordField> record_fields() { return kRecordFields; }

const RecordField* find_record_field(std::string_view name) {
  for (const RecordField& field : kRecordFields) {
    // The '\0' test keeps AltName out of reach by letter: a one-byte name holding NUL would
    // otherwise match it.
    const bool by_letter = name.size() == 1 && field.letter != '\0' &&
                           same_name_ignoring_case(name, std::string_view(&field.letter, 1));
    if (by_letter || same_name_ignoring_case(name, field.name)) return &field;
  }
  return nullptr;
}

std::string_view name_bytes(const UserRecord& record, const RecordField& field) {
  // Only the letter is tested, so a number field passed here would yield AltName; field_text deals
  // with numbers before calling.
  return field.letter == 'A' ? record.user().text() : record.alt_name().text();
}

std::string field_text(const UserRecord& record, const RecordField& field) {
  if (field.number) return std::to_string(record.get(*field.number));
  return cp437_to_utf8(name_bytes(record, field));
}

}  // namespace varnholt

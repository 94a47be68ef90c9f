#pragma once
// The fields of a player record by the names the record gives them, as the
// command line, the list and the journal of changes name them.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "user_record.h"

namespace varnholt {

struct RecordField {
  std::string_view name;        // "User", "Money", "AgriculturalZones", ...
  char letter;                  // the editor's key; '\0' for AltName, which has none
  std::optional<Field> number;  // nothing for the two names
};

// User, AltName, then the fifteen numbers in the record's order: the columns
// of the list after the record's index.
std::span<const RecordField> record_fields();

// The field named `name` in any case, or by its editor letter in any case.
const RecordField* find_record_field(std::string_view name);

// One field of one record changed: its value before and after, as
// field_text shows them.
struct FieldChange {
  const RecordField* field;
  std::string old_text;
  std::string new_text;
};

// A name field's bytes as stored: code page 437, at most 30 of them.
std::string_view name_bytes(const UserRecord& record, const RecordField& field);

// The field's value as text: a name in UTF-8 (its code page 437 glyphs), a
// number in decimal, 16-bit ones sign-extended.
std::string field_text(const UserRecord& record, const RecordField& field);

}  // namespace varnholt

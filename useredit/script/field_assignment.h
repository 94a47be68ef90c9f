#pragma once
// useredit --set: "FIELD=VALUE" arguments, every one checked before the file
// is touched, then set in one record under its lock as the editor does.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "change_journal.h"
#include "player_file.h"
#include "record_fields.h"

namespace varnholt {

struct Assignment {
  const RecordField* field = nullptr;
  std::int32_t number = 0;  // for a number field, as typed (16-bit fields keep the low bits)
  std::string name;         // for User: the code page 437 bytes
};

// FIELD is a record field's name in any case or its editor letter; VALUE
// follows the editor's number rules, or for User is UTF-8 text of at most 30
// characters that code page 437 can write. No "=", an unknown field, AltName
// or a field given twice: UsageError. A number that is not one: failure 106.
// A name that cannot be stored: DataError.
std::vector<Assignment> read_assignments(std::span<const std::string> arguments);

// Locks record `index`, reads it afresh, sets every field, writes it and
// flushes it to disk, as an edit on the screen does. The changes in the
// order given, with the values as stored; `player` becomes the User name the
// record held before them.
std::vector<FieldChange> apply_assignments(PlayerFile& players, RecordIndex index,
                                           std::span<const Assignment> assignments, std::string& player);

}  // namespace varnholt

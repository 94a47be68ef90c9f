#pragma once
// FIELD=VALUE, FIELD+=N and FIELD-=N: what --set takes on its command line
// and what every row of --apply holds, read by one reader and checked before
// the file is touched. A relative change is worked out under the record's
// lock from the value read afresh, so that nothing the game gave or took
// meanwhile is lost.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "change_journal.h"
#include "player_file.h"
#include "record_fields.h"

namespace varnholt {

enum class ChangeKind : std::uint8_t {
  Set,  // the field becomes `number` (or `name`)
  Add,  // the number read afresh plus `amount`, which must stay in the field's range
};

struct Assignment {
  const RecordField* field = nullptr;
  ChangeKind kind = ChangeKind::Set;
  std::int32_t number = 0;  // Set, for a number field, as typed (16-bit fields keep the low bits)
  std::int64_t amount = 0;  // Add: what -= takes away is a negative amount
  std::string name;         // Set, for User: the code page 437 bytes
};

// The field a name means: a record field's name in any case or its editor
// letter. Unknown, or one that cannot be set (AltName): UsageError.
const RecordField& settable_field(std::string_view name);

// VALUE for `field`: a number by the editor's rules, "+=N" or "-=N" (N by the
// same rules) when `relative` holds the sign, or for User UTF-8 text of at
// most 30 characters that code page 437 can write. A number that is not one:
// failure 106 at `where`. A relative change of a name: UsageError. A name
// that cannot be stored: DataError.
Assignment read_value(const RecordField& field, std::string_view value, std::optional<char> relative,
                      std::string_view where);

// "FIELD=VALUE", "FIELD+=N" or "FIELD-=N".
Assignment read_assignment(std::string_view argument);

// Every argument of --set. No "=", an unknown field, AltName or a field
// given twice: UsageError. A number that is not one: failure 106. A name
// that cannot be stored: DataError.
std::vector<Assignment> read_assignments(std::span<const std::string> arguments);

// `now` plus `amount`, or nothing when the sum lies outside `field`'s range:
// the 32-bit range, or for the 16-bit fields the signed 16-bit one in which
// the editor keeps them.
std::optional<std::int32_t> relative_result(const RecordField& field, std::int32_t now, std::int64_t amount);

// Why `now` plus `amount` cannot be stored in `field`: for a DataError.
std::string out_of_range(const RecordField& field, std::int32_t now, std::int64_t amount);

// Locks record `index`, reads it afresh, sets every field, writes it and
// flushes it to disk, as an edit on the screen does. The changes in the
// order given, with the values as stored; `player` becomes the User name the
// record held before them. A relative change that would leave its field's
// range is a DataError before anything is written.
std::vector<FieldChange> apply_assignments(PlayerFile& players, RecordIndex index,
                                           std::span<const Assignment> assignments, std::string& player);

}  // namespace varnholt

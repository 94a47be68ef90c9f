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

// A value a change sets or rests on: a number (a field's, the score's, or
// an amount to add), or a name as the list shows it: UTF-8, the glyphs of
// its code page 437 bytes. A cell's reading makes one and the plan takes it
// in at once (a name into its own table of names), while the row it was
// read from is at hand: a name is the cell's own text, not a copy, so that
// a million cells of numbers cost no more than their numbers.
class FieldValue {
 public:
  FieldValue() = default;
  FieldValue(std::int64_t number) : number_(number) {}  // NOLINT: a number is a value
  explicit FieldValue(std::string_view name) : name_(name), is_name_(true) {}
  bool is_name() const { return is_name_; }
  std::int64_t number() const { return number_; }
  std::string_view name() const { return name_; }

 private:
  std::int64_t number_ = 0;
  std::string_view name_;
  bool is_name_ = false;
};

// How a change read from a cell is made.
enum class ChangeRule : std::uint8_t {
  Set,          // the field becomes `value`
  Add,          // the field's value read afresh plus `value`, in the field's range
  SetIfHolding, // the field becomes `value` only where it shows `holding`; else a conflict
  MustHold,     // nothing changes: the record must show `holding` (the list's Score and AltName)
  Chosen,       // nothing changes: the row's record must be in the file
  Dropped,      // its row is wrong, or it is a name left as it is: nothing is made of it
};

// Numbers the score by, where a field's place in kRecordFields would go.
inline constexpr std::uint8_t kScoreColumn = 0xFF;

// What one cell asks of its record.
struct CellChange {
  FieldValue value;    // Set, SetIfHolding: what the field becomes; Add: the amount
  FieldValue holding;  // SetIfHolding, MustHold: what the record must show
  std::uint8_t field = 0;  // place in kRecordFields, or kScoreColumn
  ChangeRule rule = ChangeRule::Set;
};

// How a cell of a column is read. The one table of the columns that are
// not simply a number to set is kSpecialColumns.
enum class CellKind : std::uint8_t {
  Record,     // Index: which record the row is, by read_record_number
  Name,       // User: the player's name, changed only when the run renames
  ShownName,  // AltName: never set; the record must show what the cell does
  ShownNumber,// Score: the same, for a number
  Number,     // every other column: a number, or "+=N" and "-=N"
};

struct ListColumn {
  std::string_view name;
  CellKind kind;
  std::uint8_t field;  // place in kRecordFields, or kScoreColumn
};

// A column of a list by its name in any case: one of kSpecialColumns or a
// number the record holds and the editor changes; nothing for anything else.
std::optional<ListColumn> list_column(std::string_view name);

// What a cell was in the list an edited copy was made from (a merge), or
// what a journal line says a field became.
struct Listed {
  std::string_view text;
  std::string_view source;  // the input's name, for reports
};

// The one reader of a cell, whatever it came from (a row of CSV or JSON, a
// FIELD=VALUE of --set, a journal line): what the cell of `column` reading
// `text` asks of its record. With `listed`, only a value that differs from
// it is a change, made only where the record still shows it. Nothing when
// the cell asks nothing. A number that is not one: failure 106. "+=N" and
// "-=N" are read only in a number's column; in a name's they are the name.
std::optional<CellChange> read_cell(const ListColumn& column, std::string_view text, const Listed* listed);

// `text` as a name User can hold: its code page 437 bytes. Not UTF-8, a
// character code page 437 cannot write, or longer than 30: DataError.
std::string name_bytes(const RecordField& field, std::string_view text);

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

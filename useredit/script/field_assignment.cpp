/*
 * Reads the text of a cell or of a FIELD=VALUE argument into a change, and makes such changes in
 * one record of the player file. read_assignment rewrites its argument as a cell and hands it to
 * read_cell, so a command line and a row follow the same rules for numbers and relative amounts.
 * apply_assignments works on a copy of the record under its write lock and writes once at the end,
 * so a sum that is refused leaves the file as it was.
 */
#include "field_assignment.h"

#include <array>
#include <limits>

#include "cp437.h"
#include "data_files.h"
#include "failure.h"
#include "number_entry.h"
#include "program.h"

namespace varnholt {

namespace {

// clang-format off
constexpr std::array<ListColumn, 4> kSpecialColumns = {{
  {"Index",   CellKind::Record,      0},
  {"User",    CellKind::Name,        static_cast<std::uint8_t>(&record_field("User") - kRecordFields.data())},
  {"AltName", CellKind::ShownName,   static_cast<std::uint8_t>(&record_field("AltName") - kRecordFields.data())},
  {"Score",   CellKind::ShownNumber, kScoreColumn},
}};
// clang-format on

std::uint8_t place_of(const RecordField& field) { return static_cast<std::uint8_t>(&field - kRecordFields.data()); }

std::string column_named(const ListColumn& column) { return std::string(column.name); }


// A million cells are read without building a report for each.
std::int64_t cell_number(const ListColumn& column, std::string_view text) {
  if (const auto number = parse_number(whole_number_text(text))) return *number;
  // Reached only when the quick parse gave nothing, so the label is built for a failing cell
  // alone.
  return number_or_fail(text, "value of " + column_named(column));
}

// As cell_number, but the report names the input the listed value came from, so that it is not
// mistaken for the cell's own.
std::int64_t listed_number(const ListColumn& column, const Listed& listed) {
  if (const auto number = parse_number(whole_number_text(listed.text))) return *number;
  return number_or_fail(listed.text, "value of " + column_named(column) + " in " + std::string(listed.source));
}

}  // namespace

std::optional<ListColumn> list_column(std::string_view name) {
  for (const ListColumn& column : kSpecialColumns) {
    if (same_name_ignoring_case(name, column.name)) return column;
  }
  const RecordField* field = find_record_field(name);
  // One letter is a key of the editor, not a column of the list.
  if (field == nullptr || name.size() == 1 || !field->is_number() || !field->is_editable()) return std::nullopt;
  // The name comes from the field, not from the argument, so the column does not depend on the
  // caller's text staying alive.
  return ListColumn{field->name, CellKind::Number, place_of(*field)};
}

// A name in the result is a view into `text` or `listed`, and must be used or copied while those
// live. For a number column listed as 100, a cell of 150 gives SetIfHolding with value 150 and
// holding 100, a cell of 100 gives nothing, and "+=50" gives Add whatever was listed.
std::optional<CellChange> read_cell(const ListColumn& column, std::string_view text, const Listed* listed) {
  CellChange change;
  change.field = column.field;
  change.rule = listed ? ChangeRule::SetIfHolding : ChangeRule::Set;
  switch (column.kind) {
    case CellKind::Record:
      return std::nullopt;
    case CellKind::Name:
      if (listed && listed->text == text) return std::nullopt;
      change.value = FieldValue(text);
      if (listed) change.holding = FieldValue(listed->text);
      return change;
    case CellKind::ShownName:
      if (listed && listed->text == text) return std::nullopt;
      // An edited cell sets nothing: it becomes a demand that the record show the new text.
      change.rule = ChangeRule::MustHold;
      change.holding = FieldValue(text);
      return change;
    case CellKind::ShownNumber:
      change.rule = ChangeRule::MustHold;
      change.holding = cell_number(column, text);
      // The cell is parsed before it is compared, so a malformed number fails here even where the
      // list holds the same text.
      if (listed && change.holding.number() == listed_number(column, *listed)) return std::nullopt;
      return change;
    case CellKind::Number:
      break;
  }
  // Tested before the plain number is read. "-=5" gives Add with -5; it returns without looking at
  // `listed`, since a relative change rests on no earlier value.
  if (text.size() >= 2 && (text[0] == '+' || text[0] == '-') && text[1] == '=') {
    const std::int64_t amount = cell_number(column, text.substr(2));
    change.rule = ChangeRule::Add;
    change.value = text[0] == '-' ? -amount : amount;
    return change;
  }
  const std::int64_t number = cell_number(column, text);
  change.value = number;
  if (!listed) return change;
  const std::int64_t before = listed_number(column, *listed);
  if (before == number) return std::nullopt;
  change.holding = before;
  return change;
}

std::string name_bytes(const RecordField& field, std::string_view value) {
  const auto bytes = utf8_to_cp437(value);
  const std::string refused = "'" + visible(excerpt(value)) + "' cannot be a " + std::string(field.name) + " name: ";
  if (!bytes) {
    throw DataError(refused +
                    "it is not UTF-8, or holds a character that code page 437 cannot write or a control character");
  }
  // The limit counts code page 437 bytes, not UTF-8 ones: thirty "é" take 60 bytes as typed and 30
  // here, and fit.
  if (bytes->size() > kNameCapacity) {
    throw DataError(refused + "it has " + std::to_string(bytes->size()) + " characters, and a name holds at most " +
                    std::to_string(kNameCapacity));
  }
  return *bytes;
}

namespace {

std::int64_t lowest_value(const RecordField& field) {
  return field.kind == FieldKind::Number16 ? std::numeric_limits<std::int16_t>::min()
                                           : std::numeric_limits<std::int32_t>::min();
}

std::int64_t highest_value(const RecordField& field) {
  return field.kind == FieldKind::Number16 ? std::numeric_limits<std::int16_t>::max()
                                           : std::numeric_limits<std::int32_t>::max();
}

}  // namespace

// The reference is to an entry of kRecordFields, so an Assignment can keep its address and two can
// be compared by it.
const RecordField& settable_field(std::string_view name) {
  const RecordField* field = find_record_field(name);
  if (field == nullptr) throw UsageError("no field is named '" + visible(excerpt(name)) + "'");
  if (!field->is_editable()) throw UsageError(std::string(field->name) + " cannot be set");
  return *field;
}

Assignment read_assignment(std::string_view argument) {
  // Split at the first "=", so a value may hold more of them: "User=a=b" asks for the name "a=b".
  const auto equals = argument.find('=');
  if (equals == std::string_view::npos) throw UsageError("'" + visible(excerpt(argument)) + "' is not FIELD=VALUE");
  std::string_view field_name = argument.substr(0, equals);
  std::string text(argument.substr(equals + 1));
  bool relative = false;
  // "FIELD+=50" was split into "FIELD+" and "50"; this turns them into "FIELD" and "+=50". A sign
  // standing alone before the "=" is left as the field name.
  if (field_name.size() > 1 && (field_name.back() == '+' || field_name.back() == '-')) {
    // FIELD+=N is the cell "+=N" of FIELD's column.
    text.insert(0, std::string(1, field_name.back()) + "=");
    field_name.remove_suffix(1);
    relative = true;
  }
  const RecordField& field = settable_field(field_name);
  // Must be refused here, because read_cell would take "+=x" in a name's column as the name
  // itself.
  if (relative && field.is_name())
    throw UsageError(std::string(field.name) + " is a name: nothing can be added to it or taken from it");
  Assignment assignment;
  assignment.field = &field;
  // Looked up by the field's own name, since list_column refuses the single editor letter that
  // settable_field accepts.
  const auto cell = read_cell(*list_column(field.name), text, nullptr);
  if (field.is_name()) {
    assignment.name = name_bytes(field, cell->value.name());
    return assignment;
  }
  // Decided by the cell's rule, not by `relative`: "FIELD=+=5" also reads as an Add.
  if (cell->rule == ChangeRule::Add) {
    assignment.kind = ChangeKind::Add;
    assignment.amount = cell->value.number();
  } else {
    assignment.number = static_cast<std::int32_t>(cell->value.number());
  }
  return assignment;
}

std::vector<Assignment> read_assignments(std::span<const std::string> arguments) {
  if (arguments.empty()) throw UsageError("--set needs at least one FIELD=VALUE after the record");
  std::vector<Assignment> assignments;
  for (const std::string& argument : arguments) {
    Assignment assignment = read_assignment(argument);
    for (const Assignment& earlier : assignments) {
      // Compared by address, so a field given once by name and once by its letter still counts as
      // twice.
      if (earlier.field == assignment.field) throw UsageError(std::string(earlier.field->name) + " is given twice");
    }
    assignments.push_back(std::move(assignment));
  }
  return assignments;
}

// Summed in 64 bits, so two 32-bit values cannot wrap before the test. In a 16-bit field 32000
// plus 1000 is 33000, above 32767, and gives nothing.
std::optional<std::int32_t> relative_result(const RecordField& field, std::int32_t now, std::int64_t amount) {
  const std::int64_t sum = std::int64_t{now} + amount;
  if (sum < lowest_value(field) || sum > highest_value(field)) return std::nullopt;
  return static_cast<std::int32_t>(sum);
}

// The sign is written as the operator and the amount without it: -32000 with -1000 reads "-32000 -
// 1000 is -33000".
std::string out_of_range(const RecordField& field, std::int32_t now, std::int64_t amount) {
  const std::string name(field.name);
  return name + " " + std::to_string(now) + (amount < 0 ? " - " : " + ") +
         std::to_string(amount < 0 ? -amount : amount) + " is " + std::to_string(std::int64_t{now} + amount) +
         ", outside what " + name + " holds (" + std::to_string(lowest_value(field)) + " to " +
         std::to_string(highest_value(field)) + ")";
}

namespace {

// Makes `assignment` in `record`; DataError when a relative change would
// leave the field's range, the record then unchanged in that field.
void make_assignment(UserRecord& record, const Assignment& assignment) {
  const auto number = assignment.field->number();
  if (!number) {
    // As on the screen: the bytes behind a shorter name keep what they held.
    record.set_name(*assignment.field, assignment.name);
    return;
  }
  if (assignment.kind == ChangeKind::Set) {
    record.set(*number, assignment.number);
    return;
  }
  const std::int32_t now = record.get(*number);
  const auto result = relative_result(*assignment.field, now, assignment.amount);
  if (!result) throw DataError(out_of_range(*assignment.field, now, assignment.amount) + "; nothing was changed");
  record.set(*number, *result);
}

}  // namespace

std::vector<FieldChange> apply_assignments(PlayerFile& players, RecordIndex index,
                                           std::span<const Assignment> assignments, std::string& player) {
  // Taken before the read, so that relative amounts are added to a value no other holder of the
  // lock can change before the write.
  PlayerFile::Lock held = players.lock(index, 1, LockKind::Write);
  const UserRecord before = players.read(index);
  UserRecord record = before;
  std::vector<FieldChange> changes;
  for (const Assignment& assignment : assignments) {
    FieldChange change{assignment.field, field_text(record, *assignment.field), {}};
    // A sum out of range leaves by DataError here, with the lock let go and
    // nothing written.
    make_assignment(record, assignment);
    // Both texts are taken from the record rather than the assignment, so the report shows what is
    // stored.
    change.new_text = field_text(record, *assignment.field);
    changes.push_back(std::move(change));
  }
  players.write_block(index, record.bytes(), before.bytes());
  // Flushed while the lock is still held, so the change is on disk before another writer can take
  // the record.
  players.sync();
  held.release();
  // Taken from `before`, as an assignment to User has already changed `record`. It is set only
  // once everything succeeded.
  player = before.user().text();
  return changes;
}

}  // namespace varnholt

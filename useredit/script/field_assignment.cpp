#include "field_assignment.h"

#include "cp437.h"
#include "failure.h"
#include "number_entry.h"
#include "program.h"

namespace varnholt {

namespace {

Assignment read_assignment(const std::string& argument) {
  const auto equals = argument.find('=');
  if (equals == std::string::npos) throw UsageError("'" + argument + "' is not FIELD=VALUE");
  const std::string field_name = argument.substr(0, equals);
  const std::string value = argument.substr(equals + 1);
  Assignment assignment;
  assignment.field = find_record_field(field_name);
  if (assignment.field == nullptr) throw UsageError("no field is named '" + field_name + "'");
  const std::string_view name = assignment.field->name;
  if (!assignment.field->is_editable()) throw UsageError(std::string(name) + " cannot be set");
  if (assignment.field->is_number()) {
    assignment.number = number_or_fail(value, "value of " + std::string(name));
    return assignment;
  }
  const auto bytes = utf8_to_cp437(value);
  const std::string refused = "'" + visible(value) + "' cannot be a " + std::string(name) + " name: ";
  if (!bytes) {
    throw DataError(refused +
                    "it is not UTF-8, or holds a character that code page 437 cannot write or a control character");
  }
  if (bytes->size() > kNameCapacity) {
    throw DataError(refused + "it has " + std::to_string(bytes->size()) + " characters, and a name holds at most " +
                    std::to_string(kNameCapacity));
  }
  assignment.name = *bytes;
  return assignment;
}

}  // namespace

std::vector<Assignment> read_assignments(std::span<const std::string> arguments) {
  if (arguments.empty()) throw UsageError("--set needs at least one FIELD=VALUE after the record");
  std::vector<Assignment> assignments;
  for (const std::string& argument : arguments) {
    Assignment assignment = read_assignment(argument);
    for (const Assignment& earlier : assignments) {
      if (earlier.field == assignment.field) throw UsageError(std::string(earlier.field->name) + " is given twice");
    }
    assignments.push_back(std::move(assignment));
  }
  return assignments;
}

std::vector<FieldChange> apply_assignments(PlayerFile& players, RecordIndex index,
                                           std::span<const Assignment> assignments, std::string& player) {
  PlayerFile::Lock held = players.lock(index, 1, LockKind::Write);
  const UserRecord before = players.read(index);
  UserRecord record = before;
  std::vector<FieldChange> changes;
  for (const Assignment& assignment : assignments) {
    FieldChange change{assignment.field, field_text(record, *assignment.field), {}};
    if (const auto number = assignment.field->number()) {
      record.set(*number, assignment.number);
    } else {
      // As on the screen: the bytes behind a shorter name keep what they held.
      record.set_name(*assignment.field, assignment.name);
    }
    change.new_text = field_text(record, *assignment.field);
    changes.push_back(std::move(change));
  }
  players.write_block(index, record.bytes(), before.bytes());
  players.sync();
  held.release();
  player = before.user().text();
  return changes;
}

}  // namespace varnholt

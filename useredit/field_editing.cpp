#include "field_editing.h"

#include <optional>
#include <string>

#include "number_entry.h"
#include "record_fields.h"
#include "record_screen.h"

namespace varnholt {

namespace {

// The Enter that ends the entry has moved the cursor to the row below it.
void show_lock_wait(Console& console) {
  console.write(kLockWaitNote);
  console.flush();
}

// Stores the field of `key` by `set` and then journals the change, with the
// value the record held just before, as read afresh under the lock.
void store(char key, Console& console, PlayerFile& file, EditorState& state,
           const std::function<void(UserRecord&)>& set) {
  const RecordField& field = *field_with_letter(key);
  FieldChange change{&field, {}, {}};
  std::string player;
  console.flush();  // Enter shows before any wait for the lock
  const auto change_record = [&](UserRecord& record) {
    change.old_text = field_text(record, field);
    player = record.user().text();
    set(record);
    change.new_text = field_text(record, field);
  };
  state.record = file.update(state.index, change_record, [&] { show_lock_wait(console); });
  if (state.journal == nullptr) return;
  if (const auto why = state.journal->append(state.index, player, std::span(&change, 1))) state.note = "Saved, but " + *why;
}

}  // namespace

void edit_field(char key, Console& console, PlayerFile& file, EditorState& state) {
  const RecordField& edited = *field_with_letter(key);
  console.go_to(1, kEditPromptRow);
  console.write(edited.prompt);
  const std::optional<Field> number = edited.number();
  if (!number) {
    // The characters behind a shorter name keep what the record held.
    const std::string name = console.read_line();
    store(key, console, file, state, [&](UserRecord& record) { record.set_name(edited, name); });
    return;
  }
  // Read before the record is locked: the operator may take minutes, and a
  // number that is not one must leave the file untouched.
  const std::int32_t value =
      read_number(console, std::string(edited.caption) + " of record " + std::to_string(state.index));
  store(key, console, file, state, [&](UserRecord& record) { record.set(*number, value); });
}

}  // namespace varnholt

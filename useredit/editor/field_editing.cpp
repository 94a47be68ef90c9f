#include "field_editing.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>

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

// How long an edit waits for the record's lock before it says why it waits.
constexpr std::chrono::milliseconds kLockPatience{500};

// The record's lock for an edit. One not granted at once puts a note on the
// row below the entry, and the wait goes on.
PlayerFile::Lock lock_for_edit(Console& console, const PlayerFile& file, RecordIndex index) {
  if (std::optional<PlayerFile::Lock> held = file.try_lock(index, kLockPatience)) return std::move(*held);
  show_lock_wait(console);
  return file.lock(index, 1, LockKind::Write);
}

// Stores the field of `key` by `set` and then journals the change, with the
// value the record held just before, as read afresh under the lock.
void store(char key, Console& console, PlayerFile& file, EditorState& state,
           const std::function<void(UserRecord&)>& set) {
  const RecordField& field = *field_with_letter(key);
  console.flush();  // Enter shows before any wait for the lock
  PlayerFile::Lock held = lock_for_edit(console, file, state.index);
  const UserRecord before = file.read(state.index);
  UserRecord record = before;
  set(record);
  file.write_block(state.index, record.bytes(), before.bytes());
  file.sync();
  held.release();
  state.record = record;
  if (state.journal == nullptr) return;
  const FieldChange change{&field, field_text(before, field), field_text(record, field)};
  const std::string player(before.user().text());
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

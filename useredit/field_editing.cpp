#include "field_editing.h"

#include <array>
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

constexpr std::array<EditCommand, 16> kEditCommands = {{
    {'A', "Enter The User Name: ", std::nullopt, "User"},
    {'B', "Enter The User's Money: ", Field::Money, "Money"},
    {'C', "Enter The User's Food: ", Field::Food, "Food"},
    {'D', "Enter The User's Population: ", Field::Population, "Population"},
    {'E', "Enter The User's Knights: ", Field::Knights, "Knights"},
    {'F', "Enter The User's Sneakers: ", Field::Sneakers, "Sneakers"},
    {'G', "Enter The User's Catapults: ", Field::Catapults, "Catapults"},
    {'H', "Enter The User's Dragons: ", Field::Dragons, "Dragons"},
    {'I', "Enter The User's Thieves: ", Field::Thieves, "Thieves"},
    {'J', "Enter The User's Reapers:", Field::Reapers, "Reapers"},
    {'K', "Enter The User's Soldiers:", Field::Soldiers, "Soldiers"},
    {'L', "Enter The User's Castles:", Field::Castles, "Castles"},
    {'M', "Enter The User's Turns Left:", Field::TurnsLeft, "TurnsLeft"},
    {'N', "Enter The User's Agricultural Zones:", Field::AgriculturalZones, "Agricultural Zones"},
    {'O', "Enter The User's Industrial Zones: ", Field::IndustrialZones, "Industrial Zones"},
    {'P', "Enter The User's Market / Trade Zones:", Field::MarketTradeZones, "Market / Trade Zones"},
}};

// The Enter that ends the entry has moved the cursor to the row below it.
void show_lock_wait(Console& console) {
  console.write(kLockWaitNote);
  console.flush();
}

}  // namespace

const EditCommand& edit_command_for(char key) { return kEditCommands.at(static_cast<std::size_t>(key - 'A')); }

namespace {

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
  const RecordField& field = *find_record_field(std::string_view(&key, 1));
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
  const EditCommand& command = edit_command_for(key);
  console.go_to(1, kEditPromptRow);
  console.write(command.prompt);
  if (!command.field) {
    // The characters behind a shorter name keep what the record held.
    const std::string name = console.read_line();
    store(key, console, file, state, [&](UserRecord& record) { record.set_user(name); });
    return;
  }
  const Field field = *command.field;
  // Read before the record is locked: the operator may take minutes, and a
  // number that is not one must leave the file untouched.
  const std::int32_t value =
      read_number(console, std::string(command.holding) + " of record " + std::to_string(state.index));
  store(key, console, file, state, [&](UserRecord& record) { record.set(field, value); });
}

}  // namespace varnholt

/*
 * Runs the editor as a chain of passes over one shared EditorState. A pass brings the index into
 * range, reads and draws that record, waits for an accepted key and hands it to the paging, search
 * or edit code. Paging may leave state.index one step outside the file, and the next pass corrects
 * it before reading.
 */
#include "editor_loop.h"

#include "field_editing.h"
#include "navigation.h"
#include "record_screen.h"

namespace varnholt {

namespace {

bool is_command(std::uint8_t key, bool scan_code) {
  if (key == kEscKey || key == '#' || key == '/') return !scan_code;
  // edit_field uses the field found for its letter without a null check, so a key let through here
  // needs a case in act_on or a field.
  return key == '+' || key == '-' || field_with_letter(static_cast<char>(key)) != nullptr;
}

std::uint8_t upper_case(std::uint8_t key) {
  return key >= 'a' && key <= 'z' ? static_cast<std::uint8_t>(key - ('a' - 'A')) : key;
}

void act_on(std::uint8_t key, Console& console, PlayerFile& file, EditorState& state) {
  switch (key) {
    case kEscKey: state.quit = true; break;
    case '+': ++state.index; break;
    case '-': --state.index; break;
    case '#': go_to_record(console, state); break;
    case '/': ask_and_find_player(console, file, state); break;
    default: edit_field(static_cast<char>(key), console, file, state); break;
  }
}

}  // namespace

RecordIndex wrap_into_range(RecordIndex index, std::int64_t count) {
  // Needs a count of at least 1. With 10 records, 10 becomes 0 and -1 becomes 9.
  if (index >= count) index = 0;
  if (index < 0) index = count - 1;
  return index;
}

std::uint8_t wait_for_command(Console& console) {
  for (;;) {
    std::uint8_t key = console.read_key();
    const bool scan_code = key == 0;
    if (scan_code) key = console.read_key();
    key = upper_case(key);
    if (is_command(key, scan_code)) return key;
  }
}

void editor_pass(Console& console, PlayerFile& file, EditorState& state) {
  state.index = wrap_into_range(state.index, state.count);
  state.record = file.read(state.index);
  draw_record_screen(console, record_screen(state.record, FilePosition{state.index, state.count}, state.note));
  // Cleared before the command runs, so that a note the command leaves lasts until the next
  // screen.
  state.note.clear();
  const std::uint8_t key = wait_for_command(console);
  if (key != kEscKey) console.write(static_cast<char>(key));
  act_on(key, console, file, state);
}

void run_editor(Console& console, PlayerFile& file, EditorState& state) {
  console.enter_full_screen();
  while (!state.quit) editor_pass(console, file, state);
}

}  // namespace varnholt

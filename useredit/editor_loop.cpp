/*
 * Runs the editor with paging and field edits as its commands. Each pass wraps the index, reads
 * and draws the record, adds a waiting note, then acts on one key. EditorState carries the index,
 * the note and the quit flag from one pass to the next.
 */
#include "editor_loop.h"

#include "field_editing.h"
#include "record_screen.h"

namespace varnholt {

namespace {

bool is_command(std::uint8_t key) {
  // Letters are accepted as capitals only, so the key must go through upper_case first.
  return key == kEscapeKey || key == '+' || key == '-' || (key >= 'A' && key <= 'P');
}

std::uint8_t upper_case(std::uint8_t key) {
  return key >= 'a' && key <= 'z' ? static_cast<std::uint8_t>(key - ('a' - 'A')) : key;
}

void act_on(std::uint8_t key, Console& console, PlayerFile& file, EditorState& state) {
  switch (key) {
    case kEscapeKey: state.quit = true; break;
    case '+': ++state.index; break;
    case '-': --state.index; break;
    default: edit_field(static_cast<char>(key), console, file, state); break;
  }
}

}  // namespace

RecordIndex range_step(RecordIndex index, std::int64_t count) {
  // For 5 records, 5 gives 0 and -1 gives 4; the count must be at least 1.
  if (index >= count) index = 0;
  if (index < 0) index = count - 1;
  return index;
}

std::uint8_t wait_for_command(Console& console) {
  for (;;) {
    const std::uint8_t key = upper_case(console.read_key());
    if (is_command(key)) return key;
  }
}

void editor_pass(Console& console, PlayerFile& file, EditorState& state) {
  // Must come before the read, since "+" and "-" change the index without checking it.
  state.index = range_step(state.index, state.count);
  state.record = file.read(state.index);
  draw_record_screen(console, state.record);
  if (!state.note.empty()) {
    console.go_to(1, kNoteRow);
    console.write(state.note);
    // Returns the cursor to the prompt, where the key is echoed.
    console.go_to(static_cast<int>(kCommandPrompt.size()) + 1, kCommandPromptRow);
    // Emptied before act_on, which may set a new note for the next pass.
    state.note.clear();
  }
  state.last_key = wait_for_command(console);
  if (state.last_key != kEscapeKey) console.write(static_cast<char>(state.last_key));
  act_on(state.last_key, console, file, state);
}

void run_editor(Console& console, PlayerFile& file, EditorState& state) {
  while (!state.quit) editor_pass(console, file, state);
}

}  // namespace varnholt

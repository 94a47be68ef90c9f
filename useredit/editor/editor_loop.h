#pragma once
// The editor: one player record on the screen at a time, redrawn from the file
// after every command so that it always shows what is stored.
#include <cstdint>
#include <string>

#include "change_journal.h"
#include "console.h"
#include "player_file.h"
#include "user_record.h"

namespace varnholt {


struct EditorState {
  UserRecord record;          // as read at the top of the last pass
  RecordIndex index = 0;      // the record on the screen
  // Taken once at the start: records the game appends later are out of reach
  // until the editor is started again.
  std::int64_t count = 0;
  bool quit = false;
  // Where every change goes once it is on disk; none where nobody reads it.
  const ChangeJournal* journal = nullptr;
  // Shown on row 21 of the next screen: what "#" or "/" found, or why the
  // last change, which stands, is not in the journal.
  std::string note;
};

// Paging wraps: past the last record is record 0, before record 0 the last.
RecordIndex wrap_into_range(RecordIndex index, std::int64_t count);

// Waits for ESC, "+", "-", a letter A to P (a to p upper-cased), "#" or "/".
// Every other key, the 0 before a scan code included, is dropped without a
// sound, so a cursor key acts as the letter of its scan code (up arrow, 72,
// is H). "#", "/" and ESC count only as typed: Alt-H (35), Alt-V (47) and
// Alt-] (27) do nothing.
std::uint8_t wait_for_command(Console& console);

// One pass: range step, read, draw, wait for a command, echo it and act on it.
void editor_pass(Console& console, PlayerFile& file, EditorState& state);

// Passes until ESC, on the whole screen. The screen is left as drawn.
void run_editor(Console& console, PlayerFile& file, EditorState& state);

}  // namespace varnholt

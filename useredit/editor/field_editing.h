#pragma once
// The edit commands, one for each field of the record with a letter: A
// changes the player's name, B to P one holding each. An edit asks on row 20
// with the field's prompt, then writes the one field to the file at once;
// there is no undo and no way out of an edit but entering a value.
#include <string_view>

#include "console.h"
#include "editor_loop.h"
#include "player_file.h"
#include "user_record.h"

namespace varnholt {

// Row 21 while another program (the game) holds the record's lock.
inline constexpr std::string_view kLockWaitNote =
    "Another program is using this player's record; waiting. Ctrl-C gives up.";

// Runs the command of `key`, one of kFieldLetters, on record state.index:
// asks for the value, then stores only that field under the record's lock,
// so that what the game wrote to the record meanwhile is kept, and writes
// the change to the journal. An
// invalid number leaves the file as it was. Enter shows at once; a lock not
// granted within half a second puts a note on the row below the entry.
// state.record becomes the record as written; state.note says why the
// journal could not take the change.
void edit_field(char key, Console& console, PlayerFile& file, EditorState& state);

}  // namespace varnholt

#pragma once
// What the tests of the bulk modes (--apply, --base, --revert) read back
// after a run: its lines and the journal's.
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace varnholt::testing {

// The lines of `text`, each without its "\n"; an unfinished last line is left out.
std::vector<std::string> text_lines(const std::string& text);

// Fields 3 to 7 of each line of the game's useredit.log: record, player,
// field, old, new. None when there is no journal.
std::vector<std::string> journal_entries(const ScratchDir& dir);

}  // namespace varnholt::testing

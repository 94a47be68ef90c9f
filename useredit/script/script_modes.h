#pragma once
// useredit without the screen: --list, --show and --set, for scripts and
// for an operator who needs one answer. They take record locks as the editor
// does (read locks for --list and --show, which open the player file only
// for reading), so they are safe while the game and the editor run, and need
// no terminal.
#include "change_journal.h"
#include "program.h"
#include "useredit_options.h"

namespace varnholt {

// Runs the mode `options` asks for in the game's directory `game`; the exit
// status. Standard output carries only the mode's result; failures go to
// standard error. --set writes its changes to `journal`.
int run_script_mode(const ProgramInfo& info, const UsereditOptions& options, const GameDirectory& game,
                    const ChangeJournal& journal);

}  // namespace varnholt

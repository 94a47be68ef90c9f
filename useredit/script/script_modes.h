#pragma once
// useredit without the screen: --list, --show, --set, and the bulk changes
// --apply and --revert, for scripts and
// for an operator who needs one answer. They take record locks as the editor
// does (read locks for --list and --show, which open the player file only
// for reading), so they are safe while the game and the editor run, and need
// no terminal.
#include <optional>
#include <string>

#include "change_journal.h"
#include "file.h"
#include "program.h"
#include "useredit_options.h"

namespace varnholt {

// The inputs of --apply (and its --base) and --revert, opened before the
// game's directory is entered, so that a relative name means what it means
// in the shell that typed it.
struct BulkFiles {
  File input;  // not open: standard input
  File base;
  std::string input_name;
  std::string base_name;
};

// Opens them; a file that cannot be read is told on standard error and is
// the usage status, before anything else is opened.
std::optional<int> open_bulk_files(const ProgramInfo& info, const UsereditOptions& options, BulkFiles& files);

// Runs the mode `options` asks for in the game's directory `game`; the exit
// status. Standard output carries only the mode's result; failures go to
// standard error. --set writes its changes to `journal`.
int run_script_mode(const ProgramInfo& info, const UsereditOptions& options, const GameDirectory& game,
                    const ChangeJournal& journal, const BulkFiles& files);

}  // namespace varnholt

// useredit: the operator's full-screen editor of the player file.
#include "editor_loop.h"
#include "failure.h"
#include "player_file.h"
#include "program.h"
#include "start_up.h"
#include "useredit_options.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: useredit [-C DIR]\n"
    "       useredit --help | --version\n"
    "\n"
    "Shows the players of the player file Varnholt.dat (in the game's directory,\n"
    "its name in any case) one record at a time, with every holding and the\n"
    "player's score, and changes them in place.\n"
    "\n"
    "Options:\n"
    "  -C, --directory=DIR  the game's directory (default: the current one)\n"
    "  -h, --help           this text\n"
    "      --version        the program's name and version\n"
    "\n"
    "Keys:\n"
    "  +        next record (after the last comes the first)\n"
    "  -        previous record (before the first comes the last)\n"
    "  A        change the player's name (30 characters at most)\n"
    "  B to P   change the holding with that letter: type a number such as\n"
    "           5000, -42 or $1F (hexadecimal) and press Enter\n"
    "  ESC      leave the editor\n"
    "Each change is written to the file at once; there is no undo. Only the\n"
    "changed field is written, so the game may run meanwhile.\n"
    "\n"
    "Exit status:\n"
    "  0      left with ESC\n"
    "  1      Varnholt.dat could not be opened for reading and writing, or the\n"
    "         game's directory could not be entered\n"
    "  64     wrong arguments (told on standard error); nothing was opened\n"
    "  255    interrupted with Ctrl-C\n"
    "  other  a failure, reported as \"Runtime error NNN at ...\": 106 a typed\n"
    "         number that is not one, 100 a record cut short by the file's end\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace varnholt;
  secure_standard_descriptors();
  const ProgramInfo info{"useredit", kUsage};
  UsereditOptions options;
  try {
    options = read_useredit_options(argc, argv);
  } catch (const UsageError& error) {
    return report_usage_error(info, error.what());
  }
  if (const auto status = settle_shared_options(info, options.shared)) return *status;
  return run_on_console([](Console& console) {
    // Without a terminal nothing could be edited: say so before any screen
    // is drawn into a log or a pipe, and before the player file is opened.
    if (!console.has_keyboard()) fail(code::kDeviceNotReady, "read of key (no terminal: run this program in a terminal)");
    PlayerFile file = PlayerFile::open();
    EditorState state;
    state.count = file.record_count();
    run_editor(console, file, state);
    file.close();
  });
}

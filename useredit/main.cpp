// useredit: the operator's full-screen editor of the player file.
#include "editor_loop.h"
#include "failure.h"
#include "player_file.h"
#include "program.h"
#include "script_modes.h"
#include "start_up.h"
#include "useredit_options.h"

namespace {

// Printed as it stands, so rows and keys are written out by hand here while record_screen.h works
// its rows out from the number of editable fields. With the sixteen letters A to P the score is on
// row 16 + 1 = 17, the command prompt on 19, the edit prompt on 20 and the note on 21, which is
// where "rows 1 to 17" and "row 21" come from. One more field moves them all, and this text has to
// be changed along with it, as it has when the notes in navigation.h are reworded.
constexpr std::string_view kUsage =
    "Usage: useredit [-C DIR]\n"
    "       useredit [-C DIR] --list [--format=table|csv|json|xlsx]\n"
    "       useredit [-C DIR] --show RECORD\n"
    "       useredit [-C DIR] --set RECORD FIELD=VALUE...\n"
    "       useredit [-C DIR] --apply [--format=csv|json|xlsx] [--base ORIGINAL]\n"
    "                [--rename] [-n] [-q] [FILE|-]\n"
    "       useredit [-C DIR] --revert [-n] [-q] [FILE|-]\n"
    "       useredit --help | --version\n"
    "\n"
    "Shows the players of the player file Varnholt.dat (in the game's directory,\n"
    "its name in any case) one record at a time, with every holding and the\n"
    "player's score, and changes them in place.\n"
    "\n"
    "Options:\n"
    "  -C, --directory=DIR  the game's directory (default: the current one)\n"
    "  --list               every record in file order, without the screen: its\n"
    "                       index (from 0, as the editor counts), User, AltName,\n"
    "                       the fifteen numbers by their record names, and the\n"
    "                       score; names in UTF-8\n"
    "  --format=FORMAT      for --list: table (aligned, the default), csv (RFC\n"
    "                       4180, CR LF, a header row), json (one array) or\n"
    "                       xlsx (a workbook of typed cells; not to a terminal)\n"
    "  --show RECORD        the record as the editor's rows 1 to 17, plain text\n"
    "  --set RECORD FIELD=VALUE...\n"
    "                       sets fields of one record and prints each change\n"
    "                       as \"Field: old -> new\". FIELD is a record name\n"
    "                       (Money, TurnsLeft, User, ...) in any case or the\n"
    "                       editor's letter; VALUE a number as typed in the\n"
    "                       editor (-42, $1F; Castles and TurnsLeft keep the\n"
    "                       low 16 bits), or for User a name of at most 30\n"
    "                       characters that code page 437 can write. Every\n"
    "                       value is checked before anything is written.\n"
    "                       AltName cannot be set. FIELD+=N and FIELD-=N add\n"
    "                       to or take from the value read under the record's\n"
    "                       lock; a result out of the field's range (16-bit for\n"
    "                       Castles and TurnsLeft) is status 65.\n"
    "  --apply [FILE|-]     many records in one run, from a list as --list\n"
    "                       writes it (standard input without FILE): JSON, a\n"
    "                       workbook's first sheet, or CSV with a header row\n"
    "                       (cells separated by commas, semicolons or tabs),\n"
    "                       told by the content or by --format=csv|json|xlsx.\n"
    "                       A row chooses its record by\n"
    "                       Index (7, 07 and 7.0 are record 7), or by User;\n"
    "                       each other cell it holds is set (a number, or\n"
    "                       +=N, -=N); an empty cell, or one that shows what\n"
    "                       the record holds, changes nothing. Score and\n"
    "                       AltName must match the record. A User or AltName\n"
    "                       that differs is kept, and told, unless --rename.\n"
    "      e.g. useredit --list --format=json |\n"
    "             jq -c '.[] | {Index, Dragons: \"+=5\"}' | useredit --apply -\n"
    "  --base ORIGINAL      with --apply FILE: FILE is an edited copy of the\n"
    "                       list ORIGINAL; only cells that differ from it are\n"
    "                       changes, each made only where the record still\n"
    "                       holds ORIGINAL's value, else a conflict; a field\n"
    "                       holding the value wanted already is neither.\n"
    "      e.g. useredit --list --format=xlsx > base.xlsx; cp base.xlsx mine.xlsx\n"
    "           (edit mine.xlsx); useredit --apply mine.xlsx --base base.xlsx\n"
    "  --rename             with --apply: a User cell that differs from the\n"
    "                       record's name renames the player (spreadsheets\n"
    "                       save 007 as 7: import the names as Text)\n"
    "  --revert [FILE|-]    undoes journal lines of useredit.log, newest first:\n"
    "                       a field goes back to the line's old value where it\n"
    "                       still holds its new value, else a conflict.\n"
    "      e.g. tail -n 3 useredit.log | useredit --revert -\n"
    "  -n, --dry-run        with --apply or --revert: show the changes and\n"
    "                       conflicts, write nothing\n"
    "  -q, --quiet          with --apply or --revert: no line for each change\n"
    "  --apply and --revert check every row first: any bad row (listed on\n"
    "  standard error with its line) and nothing changes. Then one pass in file\n"
    "  order, a batch of records at a time under their lock; each change is\n"
    "  shown as \"Record N Field: old -> new\" and journalled.\n"
    "  RECORD is a record index, or a User name matched whole in any case, the\n"
    "  letters of code page 437 with accents and umlauts too, as / matches\n"
    "  them; digits alone are always an index.\n"
    "  -h, --help           this text\n"
    "      --version        the program's name and version\n"
    "\n"
    "Keys:\n"
    "  +        next record (after the last comes the first)\n"
    "  -        previous record (before the first comes the last)\n"
    "  A        change the player's name (30 characters at most)\n"
    "  B to P   change the holding with that letter: type a number such as\n"
    "           5000, -42 or $1F (hexadecimal) and press Enter\n"
    "  #        go to a record by its number (from 0, as --list numbers them)\n"
    "  /        find the next player whose name or second name holds the\n"
    "           text typed, in any case (after the last record comes record 0)\n"
    "           Enter alone goes back; row 21 says \"no such record\" or\n"
    "           \"not found\". The bottom row shows the record's number and\n"
    "           how many records the file holds.\n"
    "  ESC      leave the editor\n"
    "Each change is written to the file at once; there is no undo. Only the\n"
    "changed field is written, so the game may run meanwhile. Every change,\n"
    "here or with --set, --apply or --revert, is appended to useredit.log in\n"
    "the game's directory: time, login name, record, player, field, old and\n"
    "new value, by tabs. A line that cannot be written whole (disk full, a\n"
    "file-size limit) is taken back.\n"
    "\n"
    "Exit status:\n"
    "  0      left with ESC\n"
    "  1      Varnholt.dat could not be opened for reading and writing (for\n"
    "         --list and --show: for reading), is not a regular file (a FIFO,\n"
    "         a device), or the game's directory could not be entered\n"
    "  27     a file-size limit (ulimit -f) below the record: it stays whole\n"
    "         as it was, and no journal line is written\n"
    "  64     wrong arguments, an unknown FIELD or AltName for --set (told on\n"
    "         standard error); nothing was opened\n"
    "  65     --show/--set: no such record, no player of that name or several\n"
    "         (the candidates are listed), or a name User cannot hold; nothing\n"
    "         was changed; also a relative change out of range, or for\n"
    "         --apply a Score or AltName that is not the record's\n"
    "  77     started as root in a game's directory that is not safe for root\n"
    "         (told on standard error); nothing was opened\n"
    "  79     --apply/--revert: some changes were conflicts with what the game\n"
    "         changed meanwhile (on standard error); every other was made\n"
    "  152    no terminal (the editor needs one): nothing opened or drawn\n"
    "  255    interrupted with Ctrl-C\n"
    "  other  a failure, reported as \"Runtime error NNN at ...\": 106 a typed\n"
    "         number that is not one (for --set: before anything is written),\n"
    "         100 a record cut short by the file's end, or no longer in the\n"
    "         file when written (the file is never grown back)\n"
    "--list, --show and --set take record locks as the editor does, so the game\n"
    "and the editor may run meanwhile, and need no terminal. --list and --show\n"
    "open Varnholt.dat only for reading and take read locks: they work on a\n"
    "read-only Varnholt.dat and for an account that may only read it. Their\n"
    "output is only their result; every failure goes to standard error.\n"
    "Started as root, useredit first checks the game's directory and every\n"
    "one above it: each must be root's or the game owner's and not writable\n"
    "by group or others (a sticky one like /tmp only if the entry below it is\n"
    "root's or the owner's), and a game's directory root owns must not be\n"
    "writable by others at all; otherwise it refuses (77). Then it works as\n"
    "the owner of the game's directory, with that account's groups, unless\n"
    "root owns it. Mend a refusal with chmod go-w or chown, or run useredit\n"
    "as the game's account. When root owns it, every directory a data\n"
    "file's links lead into (and each above it) must be root's alone in the\n"
    "same way, or it refuses (77) before reading anything.\n";

}  // namespace

// The order of the steps matters: arguments, login name, help, the operator's own files, the
// game's directory, and only then the journal and the player file. Three of the steps return an
// optional status: a value ends the run with that exit status, nothing means go on. After them the
// run takes one of two ways, a script mode without a console or the editor on one.
int main(int argc, char** argv) {
  using namespace varnholt;
  // Comes before any file is opened: an open takes the lowest free descriptor, so in a process
  // started with a standard one closed, a data file could land on it and receive text meant for
  // the terminal.
  secure_standard_descriptors();
  const ProgramInfo info{"useredit", kUsage};
  // Declared outside the try because every later step reads it.
  UsereditOptions options;
  try {
    // Only the reading of the arguments stands in the try: a UsageError thrown by a later step is
    // not turned into a usage report here.
    options = read_useredit_options(argc, argv);
  } catch (const UsageError& error) {
    return report_usage_error(info, error.what());
  }
  // Taken before anything could change who this process runs as.
  std::string login = login_name();
  // Empty until enter_game_directory fills it. It stands in main's own scope, ahead of the
  // journal, because the journal keeps its address and must not outlive it.
  GameDirectory game;
  // Answered before any file or directory is touched, so --help works where there is no game's
  // directory at all.
  if (const auto status = answer_help_or_version(info, options.shared)) return *status;
  BulkFiles files;
  // Done before the game's directory is entered and before a start as root gives way to the
  // directory's owner. A relative FILE is thus meant from where the operator started the program:
  // with -C DIR --apply mine.xlsx, the list is not looked for in DIR.
  if (const auto status = open_bulk_files(info, options, files)) return *status;
  // A script mode's standard output is its result, and a message mixed into --list --format=json
  // would spoil it for the program reading it. The editor has no such output to protect.
  const Reports reports = options.mode == UsereditMode::Edit ? Reports::OnStandardOutput : Reports::OnStandardError;
  // Nothing may use game before this has succeeded; a refusal leaves here with its status, before
  // the journal exists and before the player file is opened.
  if (const auto status = enter_game_directory(info, options.shared, game, reports)) return *status;
  // Making the journal only stores the name and the address of game; no log is opened or created
  // by it. The name is moved in, so login is not to be read after this line.
  const ChangeJournal journal(std::move(login), game);
  // Every mode but Edit ends here, before a console is asked for, so these modes run from a pipe
  // or a timed job. It also keeps them away from the open for reading and writing below, which
  // --list and --show must do without on a file that may only be read.
  if (options.mode != UsereditMode::Edit) return run_script_mode(info, options, game, journal, files);
  // The body takes game and journal by reference, which holds because both live in main until the
  // call has returned. It gives no status of its own: the exit status is what run_on_console
  // returns.
  return run_on_console(info, [&](Console& console) {
    // Without a terminal nothing could be edited: say so before any screen
    // is drawn into a log or a pipe, and before the player file is opened.
    if (!console.has_keyboard()) fail(code::kDeviceNotReady, "read of key (no terminal: run this program in a terminal)");
    // Opened for writing from the start, though paging only reads: the keys A to P store through
    // this same file, and an account that may not write learns so before the first screen instead
    // of after typing a value.
    PlayerFile file = PlayerFile::open(game, Access::ReadWrite);
    EditorState state;
    // Has to be set before the editor runs, since it starts as 0 and parse_record_number would
    // then refuse every number typed at "#". With 40 records "#" takes 0 to 39, and "/" searches
    // the same range. The index is left at 0, so the first screen shows record 0.
    state.count = file.record_count();
    // Left null, edits would still be stored, but edit_field would return before the append: no
    // line in the log, and no note on the screen to say so.
    state.journal = &journal;
    // Comes back once ESC has set the end of the passes. There is nothing left to save then,
    // because each edit goes to the file when it is made.
    run_editor(console, file, state);
    // Reached only when run_editor returns. An exception passes over it, and the file is then left
    // to its destructor.
    file.close();
  });
}

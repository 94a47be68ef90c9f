// daily: the game's once-a-day change-over, made to run unattended from cron.
#include "daily_options.h"
#include "daily_state.h"
#include "dry_run.h"
#include "failure.h"
#include "news_rotation.h"
#include "player_file.h"
#include "program.h"
#include "start_up.h"
#include "turn_reset.h"

namespace {

// Takes the game's day forward in a single run: a long help text, and a main that goes through its
// steps in one straight line. The standard descriptors come first, then the command line, then
// help or version, then the game's directory, and last a body run on the console, either the dry
// run or the real change-over. A step before the console ends the run by returning a status, while
// a step inside the real body ends it by throwing. The real body sets the turns before it touches
// the news, so a throw during the turns leaves the news unrotated.
constexpr std::string_view kUsage =
    "Usage: daily [-C DIR] [-n] [-q]\n"
    "       daily --help | --version\n"
    "\n"
    "The game's daily change-over, run in the game's directory once a day,\n"
    "by hand or from cron:\n"
    "  1. Every player in Varnholt.dat gets the day's turns: TurnsLeft becomes\n"
    "     DailyTurns from varnholt.sts (10 when that file cannot be opened or\n"
    "     is not a regular file), whatever it held. Nothing else in a record\n"
    "     changes. Each player is named on the console as the pass goes.\n"
    "  2. The news is rotated: YESTDAY.NWS becomes a copy of Todays.nws, then\n"
    "     Todays.nws is erased so that the game starts a new one. Today's news\n"
    "     is erased only once the copy is on disk, and nothing the game adds\n"
    "     meanwhile is lost: Todays.nws is first renamed aside (as\n"
    "     Todays.nws.old-XXXXXX, which the next run finishes if this one is\n"
    "     killed) and what came since the copy began is copied too.\n"
    "     The copy is made as YESTDAY.NWS.new-XXXXXX and renamed; only a run\n"
    "     killed outright leaves one behind, and the next run removes it.\n"
    "     A YESTDAY.NWS that links to a file stays a link: that file gets the\n"
    "     news. A hard-linked YESTDAY.NWS becomes a new file (the other name\n"
    "     keeps the old news); a linked Todays.nws is copied, then the link\n"
    "     alone is erased.\n"
    "     Ctrl-C, SIGTERM or a hang-up during the copy ends the run with both\n"
    "     news files as they were.\n"
    "File names are found without regard to case (VARNHOLT.DAT, todays.nws).\n"
    "varnholt.sts is only read. Varnholt.dat never changes length. A data\n"
    "file is a regular file or a link to one; a FIFO or a device is never\n"
    "read. A news file that is another of the game's files is refused (5).\n"
    "Started as root, daily first checks the game's directory and every one\n"
    "above it: each must be root's or the game owner's and not writable by\n"
    "group or others (a sticky one like /tmp only if the entry below it is\n"
    "root's or the owner's), and a game's directory root owns must not be\n"
    "writable by others at all; otherwise it refuses (77). Then it works as\n"
    "the owner of the game's directory, with that account's groups, unless\n"
    "root owns it. Mend a refusal with chmod go-w or chown, or run daily as\n"
    "the game's account. When root owns it, every directory a data file's\n"
    "links lead into (and each above it) must be root's alone in the same\n"
    "way, or it refuses (77) before reading anything.\n"
    "\n"
    "The game and useredit may run meanwhile: records are locked batch by\n"
    "batch, and a change made under the lock is kept. Without a terminal (as\n"
    "under cron) the console text goes to standard output; when that fails\n"
    "(a pipe whose reader quit) the text is dropped and the run goes on.\n"
    "\n"
    "Options:\n"
    "  -C, --directory=DIR  the game's directory (default: the current one)\n"
    "  -n, --dry-run        read everything and write nothing (no byte, no time\n"
    "                       stamp, no file made or removed, no write lock): the\n"
    "                       same lines as a real run, then what the news\n"
    "                       rotation would copy and erase, with sizes. Ends\n"
    "                       with the status the real run would have where that\n"
    "                       can be known: 1, 2, 5 (read-only Todays.nws), 100\n"
    "  -q, --quiet          no \"User:\" lines and no \"Updating News Files.\":\n"
    "                       nothing at all when the run goes well; a failure\n"
    "                       still writes its report line\n"
    "  -h, --help           this text\n"
    "      --version        the program's name and version\n"
    "\n"
    "Exit status:\n"
    "  0    done\n"
    "  1    Varnholt.dat could not be opened for reading and writing, or the\n"
    "       game's directory could not be entered; nothing was changed\n"
    "  2    there was no Todays.nws; every player has the day's turns\n"
    "  5    Todays.nws is read-only (no write permission): the copy was made\n"
    "       and Todays.nws kept; or a news file is neither a regular file nor\n"
    "       a link to one (a FIFO, a device, a directory): nothing copied or\n"
    "       erased; also any other access denied\n"
    "  27   a file-size limit (ulimit -f) stopped a write: the record it\n"
    "       stopped in is whole with its old turns; the news is as it was\n"
    "  32   another daily is at work on this game; this run changed nothing\n"
    "  64   wrong arguments (told on standard error); nothing was opened\n"
    "  77   started as root in a game's directory that is not safe for root\n"
    "       (told on standard error, with the directory); nothing was opened\n"
    "  100  a file ended inside a record: varnholt.sts shorter than 128 bytes\n"
    "       (Varnholt.dat untouched), or a partial record at the end of\n"
    "       Varnholt.dat (every whole record has the day's turns), or\n"
    "       Varnholt.dat cut short during the pass (it keeps its new length\n"
    "       and is never grown back)\n"
    "  255  interrupted with Ctrl-C, which takes effect once the current player\n"
    "       is named, before that record is written, or while the pass waits\n"
    "       for a record lock: the records before it have the new turns, the\n"
    "       rest their old ones, and the news is not rotated\n"
    "  other  a failure, reported as \"Runtime error NNN at ...\" on standard\n"
    "         output. A failure during the pass leaves the records before\n"
    "         the failing one with the new turns and skips the news rotation;\n"
    "         when the copy of the news fails, Todays.nws stays.\n"
    "Since TurnsLeft is set, not added to, running daily again once the cause\n"
    "is mended finishes the day's change-over.\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace varnholt;
  // Has to come before anything that opens a file, because open() hands out the lowest free
  // number: started with descriptor 1 closed, the run would get 1 for the next file it opened, and
  // console text would go into that file.
  secure_standard_descriptors();
  const ProgramInfo info{"daily", kUsage};
  // Declared outside the try because the rest of main reads it. The try covers the parsing alone,
  // so only a UsageError from there becomes a usage report.
  DailyOptions options;
  try {
    options = read_daily_options(argc, argv);
  } catch (const UsageError& error) {
    return report_usage_error(info, error.what());
  }
  // Both console bodies capture this by reference, so it must outlive the run_on_console calls
  // below.
  GameDirectory game;
  // What counts is whether a status came back, not its value: a 0 ends the run here just as an
  // error would, and only an empty optional lets it go on. Asked before the directory is entered,
  // so that help does not depend on there being a game to enter.
  if (const auto status = answer_help_or_version(info, options.shared)) return *status;
  if (const auto status = enter_game_directory(info, options.shared, game, Reports::OnStandardOutput)) return *status;
  const ConsoleText text = options.quiet ? ConsoleText::Quiet : ConsoleText::Shown;
  // Returns from main on its own, so the body below, which opens the player file for writing and
  // claims it, is never reached in a dry run. --quiet applies here as well.
  if (options.dry_run) {
    return run_on_console(
        info,
        [&](Console& console) { dry_run(console, game); },
        text);
  }
  return run_on_console(info, [&](Console& console) {
    DailyState state;
    // Read before the player file is opened: a settings file that ends too early throws here, with
    // no record touched.
    state.daily_turns = read_daily_turns(game);
    PlayerFile players = PlayerFile::open(game, Access::ReadWrite);
    // One daily at a time: a second one would give the turns twice over and
    // race the first for the news. It refuses at once rather than queue
    // behind a run that may be stuck, so cron does not pile runs up.
    if (!claim_for_daily(players))
      fail(code::kSharingViolation, "lock of " + players.name() + " (another daily is running on this game)");
    // The turns are set, not added: with daily_turns at 10, a player holding 3 and one holding 40
    // both end at 10, and a second run leaves them at 10. That is why a pass that stopped half-way
    // can simply be run again from the start. A stop or failure thrown from here skips the sync
    // and the news.
    reset_turns(players, console, state);
    // The turns are on disk before the news moves on to the next day.
    players.sync();
    // Comes last because it can fail on its own, for instance when there is no news for today; the
    // players have their turns by then.
    rotate_news(console, game);
    // Closed only after the rotation, since the claim made on this file also guards the news
    // against a second daily. When a step above throws, this line is skipped and the file goes
    // with the local variable.
    players.close();
  }, text);
}

// daily's command line, run as cron runs it: wrong arguments are refused
// before anything is opened, -C names the game's directory, and --quiet
// leaves only what a failure must say.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "dir_snapshot.h"
#include "game_fixture.h"
#include "record_lock.h"
#include "scratch_dir.h"
#include "tool_process.h"
#include "turn_reset.h"

namespace varnholt::testing {
namespace {

// The last line of each usage error, after the line that names the wrong argument.
constexpr char kTryHelp[] = "Try 'daily --help'.\n";

// A whole game: three players (or as many as asked for), 25 turns a day
// from the settings, both news files.
struct NumberedGame {
  ScratchDir dir;
  // The player file as first written. Tests work out the expected file from it after a run has
  // changed the one on disk.
  Bytes players;

  explicit NumberedGame(std::size_t count = 3) : players(player_file_bytes(numbered_players(count))) {
    dir.write("Varnholt.dat", players);
    dir.write("varnholt.sts", settings_bytes(25));
    dir.write("Todays.nws", text_bytes("The dragon was seen.\r\n"));
    dir.write("YESTDAY.NWS", text_bytes("Old news.\r\n"));
    // Has to come after the writes, since each of them gives its file a fresh time stamp.
    age_entries(dir.path());
  }
  // Starts daily inside the game's directory, so it finds the files without -C.
  ToolResult daily(std::vector<std::string> args) const { return run_tool({DAILY_PATH, std::move(args), dir.path()}); }
};

// One wrong command line and the text the complaint must contain, with the argument quoted as
// daily shows it.
struct RefusedCase {
  const char* what;
  std::vector<std::string> args;
  const char* complaint;  // in the first line on standard error
};

// Every one of these must leave the game exactly as it was: a mistyped
// option once did the real change-over.
TEST(DailyArguments, AnythingUnknownIsAUsageErrorAndTouchesNothing) {
  // Within a cluster of short options just the unknown letter is named, so "-qx" complains of
  // '-x'. Control bytes must come out escaped: ESC as \x1b, BEL as \x07 and the newline as \n.
  const std::vector<RefusedCase> cases = {
      {"unknown long option", {"--bogus"}, "'--bogus'"},
      {"an option of useredit", {"--list"}, "'--list'"},
      {"unknown short option", {"-x"}, "'-x'"},
      {"unknown letter among known ones", {"-qx"}, "'-x'"},
      {"stray argument", {"foo"}, "'foo'"},
      {"a directory given without -C", {"/srv/game"}, "'/srv/game'"},
      {"stray argument after the options", {"-q", "--", "now"}, "'now'"},
      {"-C without its directory", {"-C"}, "'-C' needs a value"},
      {"--directory without its directory", {"--directory"}, "'--directory' needs a value"},
      {"a value for an option without one", {"--quiet=yes"}, "'--quiet=yes'"},
      {"help with a stray argument", {"--help", "foo"}, "'foo'"},
      {"a stray argument with control bytes", {"no\x1b]0;owned\a\nx"}, "'no\\x1b]0;owned\\x07\\nx'"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a game of its own, so a run that did change something cannot spoil the cases
    // after it.
    NumberedGame game;
    const DirSnapshot before = snapshot_of(game.dir.path());
    const ToolResult run = game.daily(c.args);
    // 64 is EX_USAGE of sysexits.h, which sets a mistyped command apart from a run that failed.
    EXPECT_EQ(run.status, 64);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.complaint), std::string::npos) << run.err;
    EXPECT_TRUE(run.err.starts_with("daily: ")) << run.err;
    EXPECT_TRUE(run.err.ends_with(std::string("\n") + kTryHelp)) << run.err;
    // Together with the checks on both ends this fixes the shape of the message: one line of
    // complaint and one of help. A newline from the argument printed as it is would make a third.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
    const DirSnapshot after = snapshot_of(game.dir.path());
    EXPECT_TRUE(before == after) << differences(before, after);
  }
}

TEST(DailyArguments, HelpListsEveryOptionAndVersionNamesTheProgram) {
  NumberedGame game;
  // One snapshot serves for all four runs below, as none of them may change the game.
  const DirSnapshot before = snapshot_of(game.dir.path());
  // "--he" is there because a long option may be shortened as long as it stays unambiguous.
  for (const char* help : {"--help", "-h", "--he"}) {
    SCOPED_TRACE(help);
    const ToolResult run = game.daily({help});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out.starts_with("Usage: daily ")) << run.out;
    for (const char* option : {"-C", "--directory=DIR", "-n", "--dry-run", "-q", "--quiet", "-h", "--help", "--version"})
      EXPECT_NE(run.out.find(option), std::string::npos) << option;
  }
  const ToolResult version = game.daily({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("daily ")) << version.out;
  const DirSnapshot after = snapshot_of(game.dir.path());
  EXPECT_TRUE(before == after) << differences(before, after);
}

TEST(DailyArguments, DirectoryOptionRunsTheGameThereFromAnywhere) {
  NumberedGame game;
  // The working directory of the runs. It holds no game, so a daily that ignored the option would
  // find nothing to work on.
  ScratchDir elsewhere;
  // Covers the spellings of the option: value as the next argument, after an equals sign, and
  // joined to the letter, the last together with -q.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-C", game.dir.path().string()},
           {"--directory=" + game.dir.path().string()},
           {"-C" + game.dir.path().string(), "-q"},
       }) {
    SCOPED_TRACE(args.front());
    // A run erases today's news, so each round needs a new one. The players can stay as they are:
    // turns are set to 25, not added, so the same file is expected every time.
    game.dir.write("Todays.nws", text_bytes("news\r\n"));
    const ToolResult run = run_tool({DAILY_PATH, args, elsewhere.path()});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(game.dir.read("Varnholt.dat"), with_turns(game.players, 0, 3, 25));
    EXPECT_FALSE(game.dir.exists("Todays.nws"));
    EXPECT_EQ(game.dir.read("YESTDAY.NWS"), text_bytes("news\r\n"));
    // The run must not leave anything in the directory it was started from.
    EXPECT_TRUE(elsewhere.names().empty());
  }
}

TEST(DailyArguments, DirectoryThatCannotBeEnteredIsStatus1WithItsNameAndReason) {
  NumberedGame game;
  // A plain file, to have a name that exists but cannot be entered.
  game.dir.write("a-file", "not a directory");
  struct Case {
    std::string dir;
    const char* reason;
    // Takes the value of `dir` when a case does not give it, which works because `dir` is
    // declared, and so initialised, first.
    std::string shown = dir;  // a name with control bytes shows them escaped, on one line
  };
  // The last name contains a line break followed by "daily: forged". Shown unescaped, it would
  // look like a second message from daily itself, so the expected text keeps it all on one line.
  for (const Case& c : std::vector<Case>{
           {game.dir.file("missing").string(), "No such file or directory"},
           {game.dir.file("a-file").string(), "Not a directory"},
           {"", "No such file or directory"},
           {"gone\x1b[2J\a\r\ndaily: forged", "No such file or directory", "gone\\x1b[2J\\x07\\r\\ndaily: forged"},
       }) {
    SCOPED_TRACE(c.dir);
    const DirSnapshot before = snapshot_of(game.dir.path());
    const ToolResult run = game.daily({"-C", c.dir});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // Compares the whole of standard error, so a second message or a missing newline fails too.
    EXPECT_EQ(run.err, "daily: cannot enter the game's directory '" + c.shown + "': " + c.reason + "\n");
    const DirSnapshot after = snapshot_of(game.dir.path());
    EXPECT_TRUE(before == after) << differences(before, after);
  }
}

TEST(DailyArguments, QuietRunSaysNothingOnSuccess) {
  NumberedGame game;
  for (const char* quiet : {"-q", "--quiet"}) {
    SCOPED_TRACE(quiet);
    // The first run erases this file. Without a new one the second run would end with status 2
    // instead of 0.
    game.dir.write("Todays.nws", text_bytes("news\r\n"));
    const ToolResult run = game.daily({quiet});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(game.dir.read("Varnholt.dat"), with_turns(game.players, 0, 3, 25));
    EXPECT_FALSE(game.dir.exists("Todays.nws"));
  }
}

TEST(DailyArguments, QuietRunStillReportsAFailure) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, since the lambdas below capture nothing and get the
    // directory as their argument.
    void (*spoil)(const ScratchDir&);
    int status;
    const char* output;  // all of standard output, up to the system's reason
  };
  // Each case breaks one file of a good game. The settings file of a single byte is too short for
  // its record, which gives 100, while the missing files give 2 and 1.
  const std::vector<Case> cases = {
      {"no today's news", [](const ScratchDir& d) { std::filesystem::remove(d.file("Todays.nws")); }, 2,
       "Runtime error 002 at erase of Todays.nws ("},
      {"short settings file", [](const ScratchDir& d) { d.write("varnholt.sts", "\x19"); }, 100,
       "Runtime error 100 at read of record 0 in varnholt.sts"},
      {"no player file", [](const ScratchDir& d) { std::filesystem::remove(d.file("Varnholt.dat")); }, 1,
       "\a\n\rError opening Varnholt.dat!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NumberedGame game;
    c.spoil(game.dir);
    const ToolResult run = game.daily({"--quiet"});
    EXPECT_EQ(run.status, c.status);
    // Only the beginning is compared, because the system's own reason may follow it.
    EXPECT_TRUE(run.out.starts_with(c.output)) << run.out;
    // --quiet drops the progress lines even when the run fails later. The failure itself goes to
    // standard output, so standard error stays empty.
    EXPECT_EQ(run.out.find("User:"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Updating News Files."), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace
}  // namespace varnholt::testing

namespace varnholt::testing {
namespace {

// A dry run beside a real one on an identical game: the dry run leaves its
// game exactly as it was, down to the time stamps, shows what the real run
// shows, and ends with the real run's status.
TEST(DailyDryRun, TouchesNothingShowsTheRealRunsLinesAndEndsWithItsStatus) {
  // `spoil` turns a good game into the case at hand, and `status` is what the dry run and the real
  // run must both end with.
  struct Case {
    const char* what;
    void (*spoil)(const ScratchDir&);
    int status;
    // Three players unless the case says otherwise. With kRecordsPerBatch + 1 the pass needs a
    // second batch that holds a single record.
    std::size_t players = 3;
  };
  const std::vector<Case> cases = {
      {"a whole game", [](const ScratchDir&) {}, 0},
      {"one player more than the pass reads at a time", [](const ScratchDir&) {}, 0, kRecordsPerBatch + 1},
      {"no yesterday's news yet", [](const ScratchDir& d) { std::filesystem::remove(d.file("YESTDAY.NWS")); }, 0},
      {"a copy a killed run left", [](const ScratchDir& d) { d.write("YESTDAY.NWS.new-Ab12Cd", "half"); }, 0},
      {"today's news a killed run set aside", [](const ScratchDir& d) { d.write("Todays.nws.old-Ab12Cd", "early"); }, 0},
      {"yesterday's news linked to the player file", [](const ScratchDir& d) {
         // Copying today's news through this link would write over the player file, so both runs
         // are expected to refuse with status 5.
         std::filesystem::remove(d.file("YESTDAY.NWS"));
         std::filesystem::create_symlink("Varnholt.dat", d.file("YESTDAY.NWS"));
       }, 5},
      {"no today's news", [](const ScratchDir& d) { std::filesystem::remove(d.file("Todays.nws")); }, 2},
      {"a read-only today's news", [](const ScratchDir& d) { d.write("Todays.nws", "news", 0444); }, 5},
      {"a short settings file", [](const ScratchDir& d) { d.write("varnholt.sts", "\x19"); }, 100},
      {"a partial record", [](const ScratchDir& d) {
         // The extra 50 bytes are less than one record of 128, so the file ends in the middle of a
         // record.
         d.write("Varnholt.dat", d.read_string("Varnholt.dat") + std::string(50, 'p'));
       }, 100},
      {"no player file", [](const ScratchDir& d) { std::filesystem::remove(d.file("Varnholt.dat")); }, 1},
      {"a player file the run may only read",
       [](const ScratchDir& d) { make_read_only_for_the_tools(d.path(), "Varnholt.dat"); }, 1},
      {"today's news is a directory", [](const ScratchDir& d) {
         std::filesystem::remove(d.file("Todays.nws"));
         d.make_dir("Todays.nws");
       }, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Two games made and spoiled alike: the real run changes its own, and the dry run's must still
    // be comparable with its earlier state.
    NumberedGame dry(c.players);
    NumberedGame real(c.players);
    c.spoil(dry.dir);
    c.spoil(real.dir);
    // Spoiling wrote or removed entries after the constructor had aged them, so this has to be
    // done again before the snapshot.
    age_entries(dry.dir.path());
    const DirSnapshot before = snapshot_of(dry.dir.path());
    const ToolResult dry_run = dry.daily({"--dry-run"});
    // Taken before the real run starts, so that the comparison covers the dry run alone.
    const DirSnapshot after = snapshot_of(dry.dir.path());
    EXPECT_TRUE(before == after) << differences(before, after);
    const ToolResult real_run = real.daily({});
    EXPECT_EQ(dry_run.status, c.status) << dry_run.out;
    EXPECT_EQ(real_run.status, c.status) << real_run.out;
    EXPECT_EQ(dry_run.err, "");
    // The real run's console lines come first; its report line is the one
    // line that differs.
    const std::string shown = real_run.out.substr(0, real_run.out.find("Runtime error"));
    // If the real output contains no "Runtime error", find returns npos and `shown` is all of it,
    // so the dry run must begin with the complete output. Otherwise only the part before the error
    // is required.
    EXPECT_TRUE(dry_run.out.starts_with(shown)) << dry_run.out << "\n---\n" << real_run.out;
    if (c.status == 0) {
      // A dry run that succeeds adds its summary after the lines it shares with the real run, with
      // the number of players of this case.
      EXPECT_TRUE(dry_run.out.ends_with("Would give " + std::to_string(c.players) +
                                        " players 25 turns. Nothing was changed (a dry run).\r\n"))
          << dry_run.out;
    }
  }
}

TEST(DailyDryRun, SaysWhatTheRotationWouldRemoveCopyAndErase) {
  NumberedGame game;
  // Imitates the unfinished copy of a killed run. Its four bytes turn up in the plan.
  game.dir.write("YESTDAY.NWS.new-Ab12Cd", "half");
  const ToolResult run = game.daily({"-n"});
  ASSERT_EQ(run.status, 0) << run.out;
  // Cuts off the list of players, so that the comparison below covers the news and the summary up
  // to the last byte.
  const std::string plan = run.out.substr(run.out.find("Updating News Files."));
  // The sizes follow from the fixture, line ends included: "The dragon was seen." is 20 characters
  // and CR LF makes 22, while "Old news." comes to 9 + 2 = 11.
  EXPECT_EQ(plan,
            "Updating News Files.\r\n"
            "Would remove YESTDAY.NWS.new-Ab12Cd (4 bytes), left by a run that was killed.\r\n"
            "Would copy Todays.nws (22 bytes) over YESTDAY.NWS (11 bytes).\r\n"
            "Would erase Todays.nws (22 bytes).\r\n"
            "Would give 3 players 25 turns. Nothing was changed (a dry run).\r\n");
  // From here on there is no yesterday's news, so the plan has to speak of a new file. The other
  // files are still there, because the dry run above removed nothing.
  std::filesystem::remove(game.dir.file("YESTDAY.NWS"));
  const ToolResult fresh = game.daily({"--dry-run", "--quiet"});
  EXPECT_EQ(fresh.status, 0);
  EXPECT_EQ(fresh.out, "") << "quiet drops the plan too";
  const ToolResult missing = game.daily({"-n"});
  EXPECT_NE(missing.out.find("Would copy Todays.nws (22 bytes) over a new YESTDAY.NWS."), std::string::npos)
      << missing.out;

  // Linked elsewhere, with a copy a killed run left beside the link's
  // target and today's news a killed run set aside.
  game.dir.write("served/news.txt", "old");
  // A leftover copy is named after the file the link leads to, so it is looked for in that file's
  // directory and not beside the link.
  game.dir.write("served/news.txt.new-Zz9Yy8", "half a copy");
  // A relative target is resolved from the directory that holds the link, here the game's.
  std::filesystem::create_symlink("served/news.txt", game.dir.file("YESTDAY.NWS"));
  game.dir.write("Todays.nws.old-Ab12Cd", "early");
  // Removes the leftover of the first part, so that the one beside the link's target is the only
  // one the plan can name.
  std::filesystem::remove(game.dir.file("YESTDAY.NWS.new-Ab12Cd"));
  const ToolResult linked = game.daily({"-n"});
  ASSERT_EQ(linked.status, 0) << linked.out;
  // The line about the link is broken after "3 " because the text up to there fills exactly 80
  // columns.
  EXPECT_EQ(linked.out.substr(linked.out.find("Updating News Files.")),
            "Updating News Files.\r\n"
            "Would copy Todays.nws.old-Ab12Cd (5 bytes) first: a killed run set it aside.\r\n"
            "Would remove news.txt.new-Zz9Yy8 (11 bytes), left by a run that was killed.\r\n"
            // The console starts a new row after the 80th column.
            "Would copy Todays.nws (22 bytes) over YESTDAY.NWS (a link to served/news.txt, 3 \r\nbytes).\r\n"
            "Would erase Todays.nws (22 bytes).\r\n"
            "Would give 3 players 25 turns. Nothing was changed (a dry run).\r\n");
}

// Names from outside (a link's target, the copies killed runs left beside
// it) reach the dry run's lines as the real run's reports show them: every
// control byte escaped, a backslash doubled, each line one line.
TEST(DailyDryRun, ShowsEveryOutsideNameEscaped) {
  NumberedGame game;
  const std::string odd = "odd\r\n\b\\\x1b[2Jname";
  game.dir.write("served/" + odd, "old");
  game.dir.write("served/" + odd + ".new-Qq1Ww2", "half");
  std::filesystem::remove(game.dir.file("YESTDAY.NWS"));
  std::filesystem::create_symlink("served/" + odd, game.dir.file("YESTDAY.NWS"));
  const ToolResult run = game.daily({"-n", "-C", "."});
  ASSERT_EQ(run.status, 0) << run.out;
  std::string plan = run.out.substr(run.out.find("Updating News Files."));
  // The console starts a new row after the 80th column; a name never does.
  for (std::size_t at; (at = plan.find("\r\n")) != std::string::npos;) plan.erase(at, 2);
  const std::string shown = "odd\\r\\n\\x08\\\\\\x1b[2Jname";
  EXPECT_EQ(plan,
            "Updating News Files."
            "Would remove " + shown + ".new-Qq1Ww2 (4 bytes), left by a run that was killed."
            "Would copy Todays.nws (22 bytes) over YESTDAY.NWS (a link to served/" + shown + ", 3 bytes)."
            "Would erase Todays.nws (22 bytes)."
            "Would give 3 players 25 turns. Nothing was changed (a dry run).");
}

// The claim a daily at work holds on the whole player file.
class DailyAtWork {
 public:
  // A shared or exclusive flock does not depend on the open mode, so reading is enough. LOCK_NB
  // makes the test fail at once if the claim is taken, where it would otherwise hang.
  explicit DailyAtWork(const std::filesystem::path& player_file)
      : fd_(::open(player_file.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) throw std::system_error(errno, std::generic_category(), "flock");
  }
  // Closing the descriptor gives up the claim. O_CLOEXEC keeps the tools the test starts from
  // holding on to it.
  ~DailyAtWork() { ::close(fd_); }
  // A copy would close the same descriptor twice.
  DailyAtWork(const DailyAtWork&) = delete;
  DailyAtWork& operator=(const DailyAtWork&) = delete;

 private:
  int fd_;
};

// A real run would wait for the record the game holds, and refuses while
// another daily is at work; a dry run holds and waits for no lock.
TEST(DailyDryRun, TakesNoLock) {
  NumberedGame game;
  // Holds the record with index 1. This and the claim below are different kinds of lock, so both
  // can be held on one file at the same time.
  RecordLock held(game.dir.file("Varnholt.dat"), 1);
  const DailyAtWork other_daily(game.dir.file("Varnholt.dat"));
  const ToolResult run = game.daily({"--dry-run"});
  EXPECT_EQ(run.status, 0) << run.out;
  // The list of players must come out although one of the records is locked.
  EXPECT_NE(run.out.find("User: Player 2"), std::string::npos) << run.out;
  EXPECT_TRUE(run.out.ends_with("Would give 3 players 25 turns. Nothing was changed (a dry run).\r\n")) << run.out;
  // Proves that the claim above is the one daily looks for; otherwise the dry run's success would
  // say nothing. The record lock is still held here, but daily is turned away by the claim and
  // does not wait for the record.
  const ToolResult real = game.daily({});
  EXPECT_NE(real.out.find("another daily is running"), std::string::npos) << "not the claim a daily takes: " << real.out;
}

}  // namespace
}  // namespace varnholt::testing

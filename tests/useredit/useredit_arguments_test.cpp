// useredit's command line, run without a terminal as a script would: wrong
// arguments are refused before anything is opened, and -C names the game's
// directory. (The editor on a terminal with -C is in the end-to-end tests.)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "dir_snapshot.h"
#include "scratch_dir.h"
#include "tool_process.h"
#include "user_record.h"

namespace varnholt::testing {
namespace {

// Runs the useredit program against a throwaway game holding one player and judges it by exit
// status, standard output and standard error. Each run gets its arguments through OnePlayerGame,
// which builds the game's directory before the program starts. The tests of refused runs also
// compare snapshots of that directory taken before and after, so a stray file or a changed byte
// fails them even when the message is right.
constexpr char kTryHelp[] = "Try 'useredit --help'.\n";

struct OnePlayerGame {
  ScratchDir dir;
  OnePlayerGame() {
    UserRecord record;
    record.set_user("Aldric");
    // Differs from the 1 that the refused --dry-run case asks for, so carrying that change out
    // would show in the snapshots.
    record.set(Field("Money"), 1000);
    dir.write("Varnholt.dat", std::span<const std::uint8_t>(record.bytes()));
    age_entries(dir.path());
  }
  ToolResult useredit(std::vector<std::string> args) const {
    return run_tool({USEREDIT_PATH, std::move(args), dir.path()});
  }
};

TEST(UsereditArguments, AnythingUnknownIsAUsageErrorAndTouchesNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* complaint;
  };
  const std::vector<Case> cases = {
      {"unknown long option", {"--bogus"}, "'--bogus'"},
      {"--quiet without a change of many records", {"--quiet"}, "go with --apply and --revert"},
      {"--dry-run of --set", {"-n", "--set", "0", "Money=1"}, "go with --apply and --revert"},
      {"unknown short option", {"-x"}, "'-x'"},
      {"stray argument", {"foo"}, "'foo'"},
      {"-C without its directory", {"-C"}, "'-C' needs a value"},
      {"a value for --version", {"--version=2"}, "'--version=2'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new game for each case keeps one case's damage from hiding in the next one's first
    // snapshot.
    OnePlayerGame game;
    const DirSnapshot before = snapshot_of(game.dir.path());
    const ToolResult run = game.useredit(c.args);
    EXPECT_EQ(run.status, 64);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("useredit: ")) << run.err;
    EXPECT_NE(run.err.find(c.complaint), std::string::npos) << run.err;
    // The newline in front makes the hint start a line of its own.
    EXPECT_TRUE(run.err.ends_with(std::string("\n") + kTryHelp)) << run.err;
    // One complaint line plus the hint makes two; the checks above would let extra lines between
    // them pass.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
    const DirSnapshot after = snapshot_of(game.dir.path());
    EXPECT_TRUE(before == after) << differences(before, after);
  }
}

TEST(UsereditArguments, HelpListsEveryOption) {
  OnePlayerGame game;
  for (const char* help : {"--help", "-h"}) {
    SCOPED_TRACE(help);
    const ToolResult run = game.useredit({help});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.starts_with("Usage: useredit ")) << run.out;
    for (const char* option : {"-C", "--directory=DIR", "--list", "--format=", "--show", "--set", "--help", "--version"})
      EXPECT_NE(run.out.find(option), std::string::npos) << option;
  }
}

TEST(UsereditArguments, DirectoryThatCannotBeEnteredIsStatus1WithItsNameAndReason) {
  OnePlayerGame game;
  // Nothing creates this path, so entering it fails with ENOENT, whose text ends the message
  // expected below.
  const std::string missing = game.dir.file("missing").string();
  const DirSnapshot before = snapshot_of(game.dir.path());
  const ToolResult run = game.useredit({"--directory=" + missing});
  // The arguments are well formed here, hence 1 and not the 64 of a usage error, and no hint about
  // --help.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "useredit: cannot enter the game's directory '" + missing + "': No such file or directory\n");
  const DirSnapshot after = snapshot_of(game.dir.path());
  EXPECT_TRUE(before == after) << differences(before, after);
}

// A game's directory its account may enter but not list (0311) is a game's
// directory all the same: the tools reach its files by name.
TEST(UsereditArguments, AGameDirectoryThatMayOnlyBeEnteredWorks) {
  OnePlayerGame game;
  const char* dir = game.dir.path().c_str();
  // Root may list any directory: the run is made by an account that may not.
  const bool as_nobody = ::geteuid() == 0;
  if (as_nobody) {
    ASSERT_EQ(::chown(dir, 65534, 65534), 0);
    ASSERT_EQ(::chown(game.dir.file("Varnholt.dat").c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chmod(dir, 0311), 0);
  const ToolResult run = run_tool({.program = USEREDIT_PATH, .args = {"--show", "0"}, .cwd = game.dir.path(), .as_nobody = as_nobody});
  ASSERT_EQ(::chmod(dir, 0755), 0);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Aldric"), std::string::npos) << run.out;
}

// With standard error closed, the first file a run opens would take its
// number, and a report would be written into the player file.
TEST(UsereditArguments, AReportWithStandardErrorClosedReachesNoFile) {
  OnePlayerGame game;
  const auto before = game.dir.read("Varnholt.dat");
  const ToolResult run = run_tool(
      {.program = USEREDIT_PATH, .args = {"--set", "7", "Money=5"}, .cwd = game.dir.path(), .closed = {STDERR_FILENO}});
  EXPECT_EQ(run.status, 65);
  EXPECT_EQ(game.dir.read("Varnholt.dat"), before);
  EXPECT_EQ(game.dir.names(), (std::set<std::string>{"Varnholt.dat"}));
}

}  // namespace
}  // namespace varnholt::testing

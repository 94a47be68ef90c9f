// The harness itself, driven with ordinary programs (sh, cat, stty) whose
// behaviour is known, so that a failing program test can be trusted to point
// at the program.
#include "pty_harness.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "case_name.h"
#include "scoped_env.h"
#include "scratch_dir.h"

namespace varnholt::testing {
namespace {

using namespace std::chrono_literals;

// The command is a single argv element, so sh itself parses quotes, redirections and `$`; a test
// string is escaped once for C++ and once for sh.
PtySession::Options shell(std::string command, std::string cwd = {}) {
  PtySession::Options options;
  options.argv = {"/bin/sh", "-c", std::move(command)};
  options.cwd = std::move(cwd);
  return options;
}

// The fields are: ended by itself, exit code, signal. The exit cases further down show the other
// shapes, {true, 7, 0} for `exit 7` and {false, 0, SIGTERM} for a killed program.
constexpr ExitStatus kSuccess{true, 0, 0};

// Lets gtest print a failing parameter by its case name instead of dumping its bytes. It is found
// by argument-dependent lookup because the case structs live in this same namespace, and the
// constraint keeps it away from types without a usable `name`.
template <typename Case>
  requires requires(const Case& c) { std::string(c.name); }
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

// The whole screen as screen() gives it, blank but for `text` at (r, c).
std::string screen_with(int rows, int r, int c, const std::string& text) {
  std::string out;
  for (int i = 1; i <= rows; ++i) {
    // Newlines go between rows and not after the last, so 25 rows give 24 of them.
    if (i > 1) out += '\n';
    // Columns count from 1: c = 5 puts four spaces before the text, and c must be at least 1 or
    // the count would wrap. Nothing is padded on the right, so the comparison also needs screen()
    // to leave trailing blanks out.
    if (i == r) out += std::string(static_cast<std::size_t>(c - 1), ' ') + text;
  }
  return out;
}

// --- What the screen shows ----------------------------------------------------

struct PlacementCase {
  const char* name;
  // Pasted between single quotes in the shell command, so it must hold no single quote, and a `%`
  // would start a conversion.
  const char* output;  // printf format
  int row;
  int col;
  const char* text;
  // Column first, then row, the reverse of the two fields above: "x" at row 1, column 1 leaves the
  // cursor at {2, 1}.
  std::pair<int, int> cursor;
};

class PtyHarnessPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PtyHarnessPlacement, TextLandsWhereTheCursorWasSent) {
  const PlacementCase& c = GetParam();
  PtySession s(shell(std::string("printf '") + c.output + "'"));
  // The screen is read only after the exit, when the program can print nothing more; the checks
  // below rely on wait_exit having taken in all of its output.
  ASSERT_EQ(s.wait_exit(), kSuccess);
  EXPECT_EQ(s.screen(), screen_with(25, c.row, c.col, c.text));
  // The byte length serves as the column count, which holds only while the case texts are plain
  // ASCII.
  EXPECT_EQ(s.text_at(c.row, c.col, static_cast<int>(std::string(c.text).size())), c.text);
  EXPECT_EQ(s.cursor(), c.cursor);
}

// Relative starts at row 10, column 10, goes up 2 and right 3 to row 8, column 13, and three
// letters later the cursor is at column 16. NextLine lands in column 1 because the terminal adds a
// carriage return to the newline. BottomRightCorner fills columns 76 to 80, and the cursor stays
// at 80 instead of wrapping and scrolling the screen.
INSTANTIATE_TEST_SUITE_P(
    CursorAddressing, PtyHarnessPlacement,
    ::testing::Values(PlacementCase{"Home", "\\033[2J\\033[Hx", 1, 1, "x", {2, 1}},
                      PlacementCase{"Absolute", "\\033[2J\\033[3;5Hhello", 3, 5, "hello", {10, 3}},
                      PlacementCase{"Relative", "\\033[2J\\033[10;10H\\033[2A\\033[3Cmid", 8, 13, "mid", {16, 8}},
                      PlacementCase{"NextLine", "\\033[2J\\033[4;9H\\ndown", 5, 1, "down", {5, 5}},
                      PlacementCase{"BottomRightCorner", "\\033[25;76Hedge!", 25, 76, "edge!", {80, 25}},
                      PlacementCase{"ClearedAfterWriting", "junk\\033[2J\\033[2;2Hok", 2, 2, "ok", {4, 2}}),
    name_of_case);

// text_at counts columns and not bytes: é is column 2 of its row although the glyph before it
// takes three bytes in UTF-8.
TEST(PtyHarnessGlyphs, Utf8GlyphsComeBackAsWritten) {
  PtySession s(shell("printf '╔═╗\\n║é☺\\n╚═╝'"));
  ASSERT_EQ(s.wait_exit(), kSuccess);
  EXPECT_EQ(s.row(1), "╔═╗");
  EXPECT_EQ(s.row(2), "║é☺");
  EXPECT_EQ(s.row(3), "╚═╝");
  EXPECT_EQ(s.text_at(2, 2, 1), "é");
  EXPECT_EQ(s.text_at(2, 3, 1), "☺");
  EXPECT_EQ(s.cursor(), std::make_pair(4, 3));
}

// The letter a fills column 1, the wide glyph columns 2 and 3, and b column 4, which leaves the
// cursor at column 5.
TEST(PtyHarnessGlyphs, DoubleWidthGlyphTakesTwoColumns) {
  PtySession s(shell("printf 'a界b'"));
  ASSERT_EQ(s.wait_exit(), kSuccess);
  EXPECT_EQ(s.row(1), "a界b");
  EXPECT_EQ(s.cell(1, 2).text, "界");
  EXPECT_EQ(s.cell(1, 2).width, 2);
  EXPECT_EQ(s.cell(1, 3).width, 0);  // its right half
  EXPECT_EQ(s.text_at(1, 4, 1), "b");
  EXPECT_EQ(s.cursor(), std::make_pair(5, 1));
}

TEST(PtyHarnessGlyphs, CombiningMarkStaysWithItsBase) {
  // The escape \x81 stops at the x because x is no hex digit; a letter from a to f in its place
  // would be read as part of the escape.
  PtySession s(shell("printf 'e\xcc\x81x'"));  // e, COMBINING ACUTE ACCENT, x
  ASSERT_EQ(s.wait_exit(), kSuccess);
  // Two code points share one cell, so x is in column 2 and the cursor ends at column 3.
  EXPECT_EQ(s.text_at(1, 1, 1), "e\xcc\x81");
  EXPECT_EQ(s.text_at(1, 2, 1), "x");
  EXPECT_EQ(s.cursor(), std::make_pair(3, 1));
}

struct AttributeCase {
  const char* name;
  // The parameters alone; the test adds the ESC [ before them and the m after.
  const char* sgr;
  // Fields a case leaves out keep Cell's defaults and are compared too, so an attribute that was
  // not asked for fails the case as well.
  Cell expected;
};

class PtyHarnessAttributes : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(PtyHarnessAttributes, CellReportsTheRendition) {
  const AttributeCase& c = GetParam();
  PtySession s(shell(std::string("printf '\\033[") + c.sgr + "mX\\033[0mY'"));
  ASSERT_EQ(s.wait_exit(), kSuccess);
  EXPECT_EQ(s.cell(1, 1), c.expected);
  EXPECT_EQ(s.cell(1, 2), (Cell{.text = "Y"}));  // SGR 0 puts everything back
}

// Colours 31 and 44 are palette entries 1 and 4, and the bright ranges start at entry 8, so 93
// gives 8 + 3 = 11 and 105 gives 8 + 5 = 13. A direct colour packs red, green and blue into one
// number, 1;2;3 becoming 0x010203, and carries kRgbColour to tell it from a palette index.
INSTANTIATE_TEST_SUITE_P(
    Sgr, PtyHarnessAttributes,
    ::testing::Values(AttributeCase{"Plain", "0", {.text = "X"}},
                      AttributeCase{"Bold", "1", {.text = "X", .bold = true}},
                      AttributeCase{"Underline", "4", {.text = "X", .underline = true}},
                      AttributeCase{"Reverse", "7", {.text = "X", .reverse = true}},
                      AttributeCase{"PaletteColours", "31;44", {.text = "X", .fg = 1, .bg = 4}},
                      AttributeCase{"BrightColours", "93;105", {.text = "X", .fg = 11, .bg = 13}},
                      AttributeCase{"Colours256", "38;5;208;48;5;17", {.text = "X", .fg = 208, .bg = 17}},
                      AttributeCase{"DirectColour", "38;2;1;2;3", {.text = "X", .fg = Cell::kRgbColour | 0x010203}},
                      AttributeCase{"Combined", "1;7;33;40",
                                    {.text = "X", .bold = true, .reverse = true, .fg = 3, .bg = 0}}),
    name_of_case);

// A bell takes no column, so row 1 reads "ab" while the raw output still has both bell bytes in
// their places.
TEST(PtyHarnessOutput, CountsBellsAndKeepsTheRawBytes) {
  PtySession s(shell("printf 'a\\007b\\007\\nc'"));
  ASSERT_EQ(s.wait_exit(), kSuccess);
  EXPECT_EQ(s.bells(), 2);
  EXPECT_EQ(s.raw_output(), "a\ab\a\r\nc");  // the terminal turns \n into \r\n
  EXPECT_EQ(s.row(1), "ab");
  EXPECT_EQ(s.row(2), "c");
  EXPECT_TRUE(s.output_ended());
}

TEST(PtyHarnessOutput, AlternateScreenIsShownWhileActive) {
  // The `read` holds the program on the alternate screen while the test looks; without it the
  // switch back could come before the check.
  PtySession s(shell("printf 'main\\033[?1049h\\033[Halt'; read x; printf '\\033[?1049l'"));
  ASSERT_TRUE(s.wait_for_text("alt"));
  EXPECT_EQ(s.screen().find("main"), std::string::npos);
  // Enter sends a carriage return, which the terminal turns into the newline that `read` waits
  // for.
  s.send("\r");
  ASSERT_EQ(s.wait_exit(), kSuccess);
  EXPECT_EQ(s.row(1), "main");
}

// --- How the program ends -------------------------------------------------------

struct ExitCase {
  const char* name;
  const char* command;
  ExitStatus expected;
};

class PtyHarnessExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(PtyHarnessExit, StatusIsReported) {
  PtySession s(shell(GetParam().command));
  EXPECT_EQ(s.wait_exit(), GetParam().expected);
}

// `$$` is the shell's own pid, so the signal ends the very process whose status is reported, not a
// child of it.
INSTANTIATE_TEST_SUITE_P(Status, PtyHarnessExit,
                         ::testing::Values(ExitCase{"Success", "true", kSuccess},
                                           ExitCase{"ExitCode", "exit 7", {true, 7, 0}},
                                           ExitCase{"Terminated", "kill -TERM $$", {false, 0, SIGTERM}},
                                           ExitCase{"Killed", "kill -KILL $$", {false, 0, SIGKILL}}),
                         name_of_case);

TEST(PtyHarnessSignals, SignalReachesTheProgram) {
  // `exec` puts cat in the shell's place, so the process that takes the signal is the one
  // wait_exit reports on. Waiting for "ready" makes sure the program is running before it is
  // signalled.
  PtySession s(shell("echo ready; exec cat"));
  ASSERT_TRUE(s.wait_for_text("ready"));
  s.send_signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), (ExitStatus{false, 0, SIGTERM}));
}

TEST(PtyHarnessSignals, SignalReachesEveryProcessInTheGroup) {
  // The outer shell only runs its trap once the inner one has ended, which it
  // does only if it got the signal too.
  PtySession s(shell("trap 'echo outer got it' TERM; sh -c 'echo ready; read x'; echo inner ended $?"));
  ASSERT_TRUE(s.wait_for_text("ready"));
  s.send_signal(SIGTERM);
  // A shell gives death by signal as 128 plus the signal number, here 128 + 15 for SIGTERM. The
  // trap is not passed on to the inner shell, so the signal simply ends that one.
  EXPECT_TRUE(s.wait_for_text("inner ended 143"));
  EXPECT_TRUE(s.wait_for_text("outer got it"));
}

TEST(PtyHarnessLifetime, DestructorKillsAndReapsARunningProgram) {
  pid_t pid = 0;
  {
    PtySession s(shell("echo ready; exec cat"));
    ASSERT_TRUE(s.wait_for_text("ready"));
    // Copied out because the session is gone by the time the pid is checked.
    pid = s.pid();
  }
  // A successful kill leaves errno alone, so without this an older ESRCH could satisfy the second
  // check.
  errno = 0;
  // Signal 0 delivers nothing and only tells whether the pid exists. A child that was killed but
  // not reaped still exists, and the call would return 0.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);  // not even a zombie is left
}

struct StartFailureCase {
  const char* name;
  std::vector<std::string> argv;
  std::string cwd;
};

class PtyHarnessStartFailure : public ::testing::TestWithParam<StartFailureCase> {};

TEST_P(PtyHarnessStartFailure, Throws) {
  PtySession::Options options;
  options.argv = GetParam().argv;
  options.cwd = GetParam().cwd;
  // The failure has to come out of the constructor, not as the exit status of a child. The braces
  // matter: `PtySession(options)` as a statement would declare a new variable called options.
  EXPECT_THROW(PtySession{options}, std::runtime_error);
}

// The first case names a path, the second a bare name to be looked up in PATH, and the third a
// program that does exist, so that only the directory can be at fault.
INSTANTIATE_TEST_SUITE_P(
    Start, PtyHarnessStartFailure,
    ::testing::Values(StartFailureCase{"NoSuchProgram", {"/nonexistent/varnholt-e2e"}, ""},
                      StartFailureCase{"NoSuchProgramInPath", {"varnholt-e2e-not-installed"}, ""},
                      StartFailureCase{"NoSuchDirectory", {"/bin/sh", "-c", "true"}, "/nonexistent/dir"}),
    name_of_case);

// These must throw invalid_argument, which is not a runtime_error, so a bad option cannot pass for
// a failed start. The width of 70000 does not fit the 16-bit fields of the terminal's size and
// would be cut to 70000 - 65536 = 4464.
TEST(PtyHarnessOptions, RejectsImpossibleOptions) {
  const std::vector<PtySession::Options> cases = {
      {.argv = {}},
      {.argv = {"true"}, .rows = 0},
      {.argv = {"true"}, .cols = -1},
      {.argv = {"true"}, .cols = 70000},
  };
  for (const auto& options : cases) {
    EXPECT_THROW(PtySession{options}, std::invalid_argument)
        << options.argv.size() << " args, " << options.rows << "x" << options.cols;
  }
}

// --- Input and the terminal ------------------------------------------------------

TEST(PtyHarnessInput, CatEchoesTypedLines) {
  PtySession s({.argv = {"cat"}});
  s.send("hello\r");
  // Once from the terminal's echo, once from cat.
  EXPECT_TRUE(s.wait_for([](const PtySession& p) { return p.row(1) == "hello" && p.row(2) == "hello"; }));
  // The terminal treats this byte as end of file only at the start of a line. After a half-typed
  // line it would just hand over what was typed, and cat would go on reading.
  s.send("\x04");  // end of file
  EXPECT_EQ(s.wait_exit(), kSuccess);
}

TEST(PtyHarnessInput, ShellReadsTypedLine) {
  PtySession s(shell("read x; echo got:$x"));
  s.send("abc def\r");
  // The "got:" prefix tells the program's own line from the terminal's echo of the typed one.
  EXPECT_TRUE(s.wait_for_text("got:abc def"));
  EXPECT_EQ(s.wait_exit(), kSuccess);
}

TEST(PtyHarnessInput, InputLargerThanTheTerminalBufferArrivesWhole) {
  ScratchDir dir;
  PtySession s(shell("stty -echo; echo ready; cat > typed.txt", dir.path()));
  // "ready" is printed after echo is turned off, so none of the input sent below comes back as
  // output.
  ASSERT_TRUE(s.wait_for_text("ready"));
  std::string typed;
  std::string expected;
  // Counting from 10000 keeps each line at 10 characters plus the return, 3000 * 11 = 33000 bytes
  // in all, far more than the 4096 bytes a Linux terminal buffers for input. The sender therefore
  // has to carry on as cat drains it.
  for (int i = 0; i < 3000; ++i) {
    const std::string line = "line " + std::to_string(10000 + i);
    typed += line + "\r";
    // The terminal turns each typed return into a newline before cat sees it.
    expected += line + "\n";
  }
  s.send(typed);
  s.send("\x04");
  ASSERT_EQ(s.wait_exit(), kSuccess);
  EXPECT_EQ(dir.read_string("typed.txt"), expected);
}

TEST(PtyHarnessInput, ProgramGetsAnswersToTerminalQueries) {
  // Asks for the cursor position in raw mode and shows the answer with ESC as E.
  PtySession s(shell(
      "s=$(stty -g); stty raw -echo; printf '\\033[5;7H\\033[6n';"
      "r=$(dd bs=1 count=6 2>/dev/null | tr '\\033' E); stty \"$s\"; printf '\\033[10;1H%s' \"$r\""));
  ASSERT_EQ(s.wait_exit(), kSuccess);
  // The answer gives the row and column the first sequence moved to. It is six bytes long, ESC
  // included, which is why dd reads exactly six: a shorter answer would leave it waiting. ESC is
  // replaced because the terminal would act on it instead of showing it.
  EXPECT_EQ(s.row(10), "E[5;7R");
}

class PtyHarnessTerminalSize : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(PtyHarnessTerminalSize, StartsWithTheRequestedSize) {
  const auto [rows, cols] = GetParam();
  // `stty size` asks the terminal once, right at the start, so the size has to be in place before
  // the program runs.
  PtySession::Options options = shell("stty size");
  options.rows = rows;
  options.cols = cols;
  PtySession s(options);
  ASSERT_EQ(s.wait_exit(), kSuccess);
  EXPECT_EQ(s.row(1), std::to_string(rows) + " " + std::to_string(cols));
  EXPECT_EQ(s.rows(), rows);
  EXPECT_EQ(s.cols(), cols);
}

INSTANTIATE_TEST_SUITE_P(Size, PtyHarnessTerminalSize,
                         ::testing::Values(std::pair{25, 80}, std::pair{24, 132}, std::pair{50, 40}));

TEST(PtyHarnessTerminal, ResizeReachesTheProgram) {
  PtySession s(shell("trap 'echo winch' WINCH; echo ready; read x; stty size"));
  ASSERT_TRUE(s.wait_for_text("ready"));
  s.resize(30, 100);
  EXPECT_EQ(s.rows(), 30);
  EXPECT_EQ(s.cols(), 100);
  // Sent after the resize, and stty runs only once `read` has returned, so it reports the new
  // size.
  s.send("\r");
  EXPECT_TRUE(s.wait_for_text("30 100"));
  EXPECT_TRUE(s.wait_for_text("winch"));
  EXPECT_EQ(s.wait_exit(), kSuccess);
}

struct EnvCase {
  const char* name;
  // "NAME=value" sets a variable and a bare "NAME" removes it, as the Overridden case does with
  // LC_ALL.
  std::vector<std::string> extra_env;
  const char* expected;
};

class PtyHarnessEnvironment : public ::testing::TestWithParam<EnvCase> {};

TEST_P(PtyHarnessEnvironment, DescribesAUtf8Xterm) {
  // The test's own terminal, if it has one, must not leak into the program.
  const ScopedEnv columns("COLUMNS", "999");
  const ScopedEnv lines("LINES", "99");
  // `${NAME-unset}` prints "unset" only for a variable that is absent; one that is set but empty
  // would show as [].
  PtySession::Options options = shell(
      "echo \"[$TERM][$LANG][${LC_ALL-unset}][${COLUMNS-unset}][${LINES-unset}][${VARNHOLT_X-unset}]\"");
  options.extra_env = GetParam().extra_env;
  PtySession s(options);
  ASSERT_EQ(s.wait_exit(), kSuccess);
  EXPECT_EQ(s.row(1), GetParam().expected);
}

// In the Added case LINES=24 gets through although the test's own LINES=99 is dropped: only the
// inherited value is held back.
INSTANTIATE_TEST_SUITE_P(
    Env, PtyHarnessEnvironment,
    ::testing::Values(EnvCase{"Defaults", {}, "[xterm-256color][C.UTF-8][C.UTF-8][unset][unset][unset]"},
                      EnvCase{"Overridden", {"LANG=C", "LC_ALL"}, "[xterm-256color][C][unset][unset][unset][unset]"},
                      EnvCase{"Added", {"TERM=vt100", "VARNHOLT_X=1", "LINES=24"},
                              "[vt100][C.UTF-8][C.UTF-8][unset][24][1]"}),
    name_of_case);

TEST(PtyHarnessTerminal, RunsInTheRequestedDirectory) {
  ScratchDir dir;
  PtySession s(shell("pwd; echo made > here.txt", dir.path()));
  ASSERT_EQ(s.wait_exit(), kSuccess);
  // The temporary directory may be reached through a symbolic link, so the expected path is
  // resolved first.
  EXPECT_EQ(s.row(1), std::filesystem::canonical(dir.path()).string());
  EXPECT_EQ(dir.read_string("here.txt"), "made\n");
}

// --- Terminal modes before and after a program ----------------------------------

TEST(PtyHarnessTtyModes, SttyPrintsTheModes) {
  PtySession s({.argv = {"stty", "-g"}});
  ASSERT_EQ(s.wait_exit(), kSuccess);
  // At least two hex fields joined by colons, so an error message from stty does not match.
  EXPECT_TRUE(std::regex_match(s.row(1), std::regex("[0-9a-f]+(:[0-9a-f]+)+"))) << s.row(1);
}

struct ModesCase {
  const char* name;
  const char* program;  // the body of a script run between the two `stty -g`
  bool modes_kept;
};

class PtyHarnessTtyModesKept : public ::testing::TestWithParam<ModesCase> {};

TEST_P(PtyHarnessTtyModesKept, BeforeAndAfterShowWhetherModesWereKept) {
  ScratchDir dir;
  // The script runs in a shell of its own, but the modes belong to the terminal, so whatever it
  // leaves behind is still there for the second `stty -g`.
  const auto program = dir.write("program.sh", GetParam().program);
  PtySession s(
      shell("stty -g > before; sh " + shell_quote(program.string()) + "; stty -g > after", dir.path()));
  ASSERT_EQ(s.wait_exit(), kSuccess);
  const std::string before = dir.read_string("before");
  // Without this, two failed stty calls would leave two empty files that compare equal.
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(before == dir.read_string("after"), GetParam().modes_kept);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PtyHarnessTtyModesKept,
    ::testing::Values(ModesCase{"Untouched", "echo hi\n", true},
                      ModesCase{"RestoresWhatItSaved", "s=$(stty -g)\nstty raw -echo\nstty \"$s\"\n", true},
                      ModesCase{"LeavesRawMode", "stty raw -echo\n", false},
                      ModesCase{"LeavesEchoOff", "stty -echo\n", false},
                      // `stty sane` is not the state a fresh terminal starts in
                      ModesCase{"ResetsToSaneInsteadOfRestoring", "stty raw -echo\nstty sane\n", false}),
    name_of_case);

// --- Waiting is bounded -------------------------------------------------------------

struct NeverCase {
  const char* name;
  const char* command;
};

class PtyHarnessWaitLimit : public ::testing::TestWithParam<NeverCase> {};

TEST_P(PtyHarnessWaitLimit, NeverTruePredicateGivesUpAtItsLimit) {
  PtySession s(shell(GetParam().command));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(s.wait_for([](const PtySession&) { return false; }, 300ms));
  const auto waited = std::chrono::steady_clock::now() - start;
  // The lower bound holds for the ended program as well: wait_for must not give up early just
  // because no more output can come.
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 5s);  // generous: only a hang should trip this
  EXPECT_FALSE(s.wait_for_text("never shown", 300ms));
}

INSTANTIATE_TEST_SUITE_P(Limit, PtyHarnessWaitLimit,
                         ::testing::Values(NeverCase{"ProgramRunning", "exec cat"},
                                           NeverCase{"ProgramEnded", "echo done"}),
                         name_of_case);

TEST(PtyHarnessWait, WaitExitGivesUpOnARunningProgram) {
  PtySession s({.argv = {"cat"}});
  // No value means still running. Giving up leaves the session usable, as the end of file and the
  // second wait show.
  EXPECT_EQ(s.wait_exit(300ms), std::nullopt);
  s.send("\x04");
  EXPECT_EQ(s.wait_exit(), kSuccess);
}

// wait_until_taken holds only once every byte sent has been read and the
// program sleeps again: bytes left over, or a program that never goes back to
// waiting, keep it false until its limit.
struct TakenCase {
  const char* name;
  const char* command;
  const char* keys;
  bool taken;
};

class PtyHarnessTaken : public ::testing::TestWithParam<TakenCase> {};

TEST_P(PtyHarnessTaken, HoldsOnlyWhenEveryByteWasRead) {
  const TakenCase& c = GetParam();
  PtySession s(shell(c.command));
  ASSERT_TRUE(s.wait_for_text("ready"));
  s.send(c.keys);
  // A case that should hold returns as soon as it does and can have the full limit; one that
  // should not has to sit its limit out, so that is kept short.
  EXPECT_EQ(s.wait_until_taken(c.taken ? PtySession::kDefaultLimit : 300ms), c.taken);
}

// Raw mode hands over a byte without waiting for a newline, dd takes exactly one, and the sleep
// that replaces the shell never reads. Of "ab", the b therefore stays unread.
constexpr const char* kReadsOneByte = "stty raw -echo; echo ready; dd bs=1 count=1 status=none >/dev/null; exec sleep 30";

// NeverReads sleeps but leaves a byte behind, while BusyNeverWaits is sent nothing and never
// sleeps, so each fails one half of the condition alone.
INSTANTIATE_TEST_SUITE_P(
    Taken, PtyHarnessTaken,
    ::testing::Values(TakenCase{"OneByteReadThenAsleep", kReadsOneByte, "a", true},
                      TakenCase{"SecondByteLeftUnread", kReadsOneByte, "ab", false},
                      TakenCase{"NeverReads", "stty raw -echo; echo ready; exec sleep 30", "a", false},
                      TakenCase{"BusyNeverWaits", "echo ready; while :; do :; done", "", false}),
    name_of_case);

// --- Helpers for building tests -------------------------------------------------------

class PtyHarnessShellQuote : public ::testing::TestWithParam<std::string> {};

TEST_P(PtyHarnessShellQuote, ShellSeesTheTextUnchanged) {
  // The brackets make an empty text visible as [] and keep blanks at either end from being lost.
  PtySession s(shell("printf '[%s]' " + shell_quote(GetParam())));
  ASSERT_EQ(s.wait_exit(), kSuccess);
  EXPECT_EQ(s.row(1), "[" + GetParam() + "]");
}

INSTANTIATE_TEST_SUITE_P(Quote, PtyHarnessShellQuote,
                         ::testing::Values("", "plain", "two words", "it's", "$HOME `id` \\ \"q\" *", "''"));

}  // namespace
}  // namespace varnholt::testing

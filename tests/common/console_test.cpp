#include "console.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "failure.h"
#include "fake_terminal.h"
#include "signals.h"

namespace varnholt::testing {
namespace {


struct ConsoleFixture : ::testing::Test {
  std::shared_ptr<FakeTerminalState> terminal = std::make_shared<FakeTerminalState>();
  Console make(bool utf8 = true) { return Console(std::make_unique<FakeTerminal>(terminal), utf8); }
};

using ConsoleOutput = ConsoleFixture;

TEST_F(ConsoleOutput, ControlBytesActAndEveryOtherByteIsAGlyph) {
  const struct {
    std::string text;
    bool utf8;
    std::string sent;
  } cases[] = {
      {"Bob", true, "Bob"},
      {"\x07\r\n\x08", true, "\a\r\n"},  // the backspace at column 1 goes nowhere
      {"ab\x08", true, "ab\b"},
      {"Bj\x94rn", true, "Bj\xc3\xb6rn"},
      {"\x01\x1b[2J\x7f", true, "\xe2\x98\xba\xe2\x86\x90[2J\xe2\x8c\x82"},
      {"\xc9\xcd\xbb", true, "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97"},
      {"Bj\x94rn\x1b[2J", false, "Bj?rn?[2J"},
  };
  for (const auto& c : cases) {
    terminal->output.clear();
    Console console = make(c.utf8);
    console.write(c.text);
    console.flush();
    EXPECT_EQ(terminal->output, c.sent) << c.text;
  }
}

// Plain ASCII goes out in runs judged several bytes at a time; a byte that
// needs its glyph must be found wherever it stands in the run: first, last,
// across the middle, in a text shorter than a run, and beside another.
TEST_F(ConsoleOutput, AGlyphIsFoundWhereverItStandsInALongText) {
  const struct {
    char byte;
    std::string glyph;
  } glyphs[] = {
      {'\x00', " "},
      {'\x1f', "\xe2\x96\xbc"},  // the last control byte
      {'\x7f', "\xe2\x8c\x82"},  // DEL, just past "~"
      {'\x80', "\xc3\x87"},
      {'\xff', "\xc2\xa0"},
  };
  for (const auto& g : glyphs) {
    for (const std::size_t length : {1u, 2u, 7u, 8u, 9u, 13u, 16u, 17u, 30u}) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string text(length, ' ');
        std::string sent;
        for (std::size_t i = 0; i < length; ++i) {
          const char plain = static_cast<char>(i % 2 ? '~' : ' ' + i % 60);
          text[i] = i == at ? g.byte : plain;
          sent += i == at ? g.glyph : std::string(1, plain);
        }
        terminal->output.clear();
        Console console = make();
        console.write_glyphs(text);
        console.flush();
        ASSERT_EQ(terminal->output, sent) << "byte " << int(static_cast<unsigned char>(g.byte)) << " at " << at
                                          << " of " << length;
      }
    }
  }
  // Two side by side near the end, where the last eight are judged together
  // with bytes already sent: each is judged on its own, neither hides the other.
  const struct {
    std::string pair;
    std::string sent;
  } pairs[] = {
      {"\xff\x1f", "\xc2\xa0\xe2\x96\xbc"},
      {"\x1f ", "\xe2\x96\xbc "},
      {"\x01\x02", "\xe2\x98\xba\xe2\x98\xbb"},
      {"\x94\x94", "\xc3\xb6\xc3\xb6"},
  };
  for (const auto& p : pairs) {
    terminal->output.clear();
    Console console = make();
    console.write_glyphs("abcdefgh" + p.pair + "ij");
    console.flush();
    EXPECT_EQ(terminal->output, "abcdefgh" + p.sent + "ij");
  }
}

// A run of plain text stops at the row's end, wherever that falls in it, and
// a glyph past the end still comes out as its glyph on the next row.
TEST_F(ConsoleOutput, ARunBreaksAtTheRowsEndAndTheGlyphsAfterItAreKept) {
  const struct {
    std::size_t column;  // where the text starts
    std::string text;
    std::string sent;
  } cases[] = {
      {75, "abcdefgh\x94", "abcdef\r\ngh\xc3\xb6"},
      {73, "abcdefgh\x94", "abcdefgh\r\n\xc3\xb6"},
      {72, "abcdefgh\x94", "abcdefgh\xc3\xb6\r\n"},
      {1, std::string(79, 'x') + "\x94y", std::string(79, 'x') + "\xc3\xb6\r\ny"},
  };
  for (const auto& c : cases) {
    terminal->output.clear();
    Console console = make();
    console.write(std::string(c.column - 1, '.'));
    console.write_glyphs(c.text);
    console.flush();
    EXPECT_EQ(terminal->output, std::string(c.column - 1, '.') + c.sent) << c.column;
  }
}

TEST_F(ConsoleOutput, TheCursorMovesToTheNextRowAtOnceAfterColumnEighty) {
  Console console = make();
  console.write(std::string(80, 'x'));
  // Already at column 1 of the next row: finishing the line adds nothing.
  console.finish_line();
  console.write("y");
  console.flush();
  EXPECT_EQ(terminal->output, std::string(80, 'x') + "\r\ny");
}

// daily's line for a player, put together in one piece when it fits its
// row, must send what writing its parts a glyph at a time sends, and leave
// the cursor where that leaves it: the text after it breaks at the same place.
TEST_F(ConsoleOutput, APlayersRowIsWhatItsThreeWritesWouldBe) {
  std::string every_byte;
  for (unsigned b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  const struct {
    std::string before;  // written first, to start the row elsewhere
    std::string label;
    std::string name;
    bool utf8;
  } cases[] = {
      {"", "User: ", "Bob", true},
      {"", "User: ", "", true},
      {"", "User: ", every_byte.substr(0, 30), true},
      {"", "User: ", every_byte.substr(128, 30), true},
      {"", "User: ", every_byte.substr(226, 30), false},
      {"", "User: ", "\n\r\a\b\x1b[2J", true},
      {"", "User: ", std::string(73, 'W'), true},      // ends in column 79
      {"", "User: ", std::string(74, 'W'), true},      // fills the row: the next starts at once
      {"", "User: ", every_byte.substr(100, 90), true},  // wraps inside the name
      {"", "\aUser: ", "Bob", true},                  // a label that acts
      {std::string(50, '-'), "User: ", "Bob", true},  // the row starts afresh whatever came before
  };
  for (const auto& c : cases) {
    terminal->output.clear();
    Console by_parts = make(c.utf8);
    by_parts.write(c.before);
    by_parts.write("\n\r");
    by_parts.write(c.label);
    // A glyph at a time: each one judged on its own for the row's end.
    for (const char glyph : c.name) by_parts.write_glyphs(std::string_view(&glyph, 1));
    by_parts.write(std::string(60, 'z'));
    by_parts.flush();
    const std::string expected = terminal->output;

    terminal->output.clear();
    Console whole = make(c.utf8);
    whole.write(c.before);
    whole.write_row(c.label, c.name);
    whole.write(std::string(60, 'z'));
    whole.flush();
    EXPECT_EQ(terminal->output, expected) << c.label << c.name.size();
  }
}

TEST_F(ConsoleOutput, PositionsAreOneBasedAndOffScreenOnesIgnored) {
  Console console = make();
  console.go_to(1, 20);
  console.go_to(81, 1);
  console.go_to(1, 26);
  console.go_to(0, 5);
  console.clear();
  console.write("-2147483648\r\n");
  console.flush();
  EXPECT_EQ(terminal->output, "\x1b[20;1H\x1b[H\x1b[2J-2147483648\r\n");
}

TEST_F(ConsoleOutput, LineFeedKeepsTheColumnAndFinishLineStartsAFreshRow) {
  Console console = make();
  console.write("abc\n");
  // Still column 4: the row is full after 77 more characters.
  console.write(std::string(77, 'x'));
  console.write("y");
  console.finish_line();
  console.finish_line();  // already at column 1: nothing more
  EXPECT_EQ(terminal->output, "abc\n" + std::string(77, 'x') + "\r\ny\r\n");
}

TEST_F(ConsoleOutput, OutputIsOnTheScreenBeforeAKeyIsAwaited) {
  terminal->reads = {"q"};
  Console console = make();
  console.write("Prompt: ");
  EXPECT_EQ(terminal->output, "");
  EXPECT_EQ(console.read_key(), 'q');
  EXPECT_EQ(terminal->output, "Prompt: ");
}

TEST_F(ConsoleOutput, TextAsDrawnIsItsGlyphsOrQuestionMarks) {
  EXPECT_EQ(make(true).as_drawn("12\x82\xc9$"), "12\xc3\xa9\xe2\x95\x94$");
  EXPECT_EQ(make(false).as_drawn("12\x82\xc9$"), "12??$");
}

// --- The whole screen -------------------------------------------------------

using ConsoleScreen = ConsoleFixture;

// The note of a window too small for the record fits its width: the longest
// wording that fits one row, and below the shortest one's width that wording
// over several rows, never broken inside a word or number.
TEST_F(ConsoleScreen, TheSizeNoteFitsTheWindowWhole) {
  const std::string kLong = "Please make the terminal at least 80 columns by 25 rows ";
  const std::string kMedium = "Please make the terminal at least 80 by 25 ";
  const std::string kShort = "Make it 80 by 25 ";
  const struct {
    int columns;
    int rows;
    std::vector<std::string> note;
  } cases[] = {
      {79, 25, {kLong + "(it is 79 by 25)."}},
      {80, 24, {kLong + "(it is 80 by 24)."}},
      {74, 100, {kLong + "(it is 74 by 100)."}},
      {73, 100, {kMedium + "(it is 73 by 100)."}},
      {70, 24, {kMedium + "(it is 70 by 24)."}},
      {60, 20, {kMedium + "(it is 60 by 20)."}},
      {59, 20, {kShort + "(it is 59 by 20)."}},
      {40, 10, {kShort + "(it is 40 by 10)."}},
      {34, 10, {kShort + "(it is 34 by 10)."}},
      {33, 10, {"Make it 80 by 25 (it is 33 by", "10)."}},
      {20, 10, {"Make it 80 by 25 (it", "is 20 by 10)."}},
      {6, 30, {"Make", "it 80", "by 25", "(it is", "6 by", "30)."}},
      {3, 30, {"Mak", "e", "it", "80", "by", "25", "(it", "is", "3", "by", "30)", "."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " by " + std::to_string(c.rows));
    terminal->output.clear();
    terminal->size = WindowSize{c.columns, c.rows};
    Console console = make();
    console.enter_full_screen();
    std::string expected = "\x1b[H\x1b[2J";
    for (std::size_t i = 0; i < c.note.size(); ++i) expected += (i == 0 ? "" : "\r\n") + c.note[i];
    EXPECT_EQ(terminal->output, expected);
  }
}

// However the run ends, a screen that was drawn stays, and the cursor goes to
// column 1 below its last row: row 26 of a larger window, or a fresh row 25
// of a window of 25 after it scrolls.
TEST_F(ConsoleScreen, LeavingPutsTheCursorAtTheStartOfTheRowBelowTheScreen) {
  const std::string kClear = "\x1b[H\x1b[2J";
  enum class Ending { Release, FinishLineThenRelease, LastWordsThenRelease };
  const struct {
    const char* name;
    std::optional<WindowSize> size;
    bool drawn;
    Ending ending;
    std::string sent;  // after the screen
  } cases[] = {
      {"Esc", WindowSize{80, 25}, true, Ending::Release, "\x1b[25;1H\r\n"},
      {"no size known", std::nullopt, true, Ending::Release, "\x1b[25;1H\r\n"},
      {"a failure", WindowSize{80, 25}, true, Ending::FinishLineThenRelease, "\x1b[25;1H\r\n"},
      {"Ctrl-C", WindowSize{80, 25}, true, Ending::LastWordsThenRelease, "^C\r\n\x1b[25;1H\r\n"},
      {"nothing drawn yet", WindowSize{80, 25}, false, Ending::FinishLineThenRelease, ""},
      {"the size note", WindowSize{20, 25}, true, Ending::Release, "\x1b[2;1H\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    terminal->output.clear();
    terminal->size = c.size;
    Console console = make();
    console.enter_full_screen();
    if (c.drawn) {
      console.clear();
      console.write("Score: 0");
      console.go_to(28, 19);
      console.flush();
    }
    const std::size_t screen = terminal->output.size();
    if (c.ending == Ending::FinishLineThenRelease) console.finish_line();
    if (c.ending == Ending::LastWordsThenRelease) console.write_final("^C\r\n");
    console.release();
    EXPECT_EQ(terminal->output.substr(screen), c.sent);
  }
}

using ConsoleInput = ConsoleFixture;

TEST_F(ConsoleInput, KeysWithoutCharactersArriveAsZeroThenTheScanCode) {
  terminal->reads = {"\x1b[A", "\x1b", "", "x"};
  Console console = make();
  EXPECT_EQ(console.read_key(), 0);
  EXPECT_EQ(console.read_key(), 72);
  // ESC then a quiet spell is the ESC key; the x that follows is its own key.
  EXPECT_EQ(console.read_key(), 27);
  EXPECT_EQ(console.read_key(), 'x');
}

TEST_F(ConsoleInput, ReadLineEchoesAndEditsTheLine) {
  terminal->reads = {"12", "\x7f", "3\r", "\x04\x04\r"};
  Console console = make();
  EXPECT_EQ(console.read_line(), "13");
  console.flush();
  EXPECT_EQ(terminal->output, "12\b \b3\r\n");
  // The previous line is the template for Ctrl-D.
  EXPECT_EQ(console.read_line(), "13");
}

TEST_F(ConsoleInput, CtrlCIsActedOnAtTheNextWriteOrKeyRead) {
  Console console = make();
  {
    SignalFlags signals;
    std::raise(SIGINT);
    EXPECT_THROW(console.write("x"), Interrupted);
    EXPECT_THROW(console.read_key(), Interrupted);
  }
  // The Ctrl-C belonged to the run whose handlers are gone.
  terminal->reads = {"k"};
  EXPECT_EQ(console.read_key(), 'k');
}

}  // namespace
}  // namespace varnholt::testing

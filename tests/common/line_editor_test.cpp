/*
 * Types key strings into a LineEditor and compares both the echo it returns and the line it ends
 * up holding. feed_all pushes bytes through feed() one at a time, the script table covers the
 * single edits, and the last two tests follow the template across lines. Every line starts with
 * begin(), and one editor must live on between lines for the template to carry over.
 */
#include "line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace varnholt::testing {
namespace {

using namespace std::string_literals;

// Feeds every key of `keys` and returns all that was echoed; expects the
// line to end (done) on the last key and on no other.
std::string feed_all(LineEditor& editor, std::string_view keys) {
  std::string echo;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Plain char may be signed, so the cast keeps code page bytes such as 0x82 in the range 128 to
    // 255.
    const auto step = editor.feed(static_cast<std::uint8_t>(keys[i]));
    echo += step.echo;
    EXPECT_EQ(step.done, i + 1 == keys.size()) << "key #" << i;
  }
  return echo;
}

struct Script {
  const char* name;
  std::string previous;  // a line finished before, the template; "" for none
  std::string keys;      // ends with Enter
  std::string line;
  std::string echo;
};

// Step back, overwrite with a space, step back again: the echo that wipes one character.
const std::string kBs = "\b \b";
const std::string k126(LineEditor::kMaxLength, 'a');

// Literals are split after some hex escapes because "\x7fc" would read as one escape. Keys holding
// a NUL need the s suffix, or the string would end at the first one.
const Script kScripts[] = {
    {"plain typing", "", "hello\r", "hello", "hello\r\n"},
    {"empty line", "", "\r", "", "\r\n"},
    {"cp437 bytes", "", "caf\x82 \xC9\r", "caf\x82 \xC9", "caf\x82 \xC9\r\n"},
    {"backspace 8", "", "helx\blo\r", "hello", "helx" + kBs + "lo\r\n"},
    {"backspace 127", "", "ab\x7f" "c\r", "ac", "ab" + kBs + "c\r\n"},
    {"ctrl-s", "", "ab\x13" "c\r", "ac", "ab" + kBs + "c\r\n"},
    {"backspace on empty", "", "\b\x7f\x13ok\r", "ok", "ok\r\n"},
    {"backspace past start", "", "a\b\bb\r", "b", "a" + kBs + "b\r\n"},
    {"esc mid-line", "", "abc\x1bxy\r", "xy", "abc" + kBs + kBs + kBs + "xy\r\n"},
    {"ctrl-a mid-line", "", "ab\x01xy\r", "xy", "ab" + kBs + kBs + "xy\r\n"},
    {"esc on empty", "", "\x1b\x01z\r", "z", "z\r\n"},
    {"126 limit", "", k126 + "bcd\r", k126, k126 + "\r\n"},
    {"room again after backspace", "", k126 + "b\bc\r", k126.substr(1) + "c",
     k126 + kBs + "c\r\n"},
    {"ctrl-d", "hello", "\x04\x04\r", "he", "he\r\n"},
    {"ctrl-d after typing", "hello", "J\x04\x04\x04\x04\x04\x04\r", "Jello", "Jello\r\n"},
    {"ctrl-f", "hello", "\x06\r", "hello", "hello\r\n"},
    {"ctrl-f after typing", "hello", "HE\x06\r", "HEllo", "HEllo\r\n"},
    {"ctrl-f then more typing", "hi", "\x06!\r", "hi!", "hi!\r\n"},
    {"template shorter than line", "hi", "abc\x04\x06\r", "abc", "abc\r\n"},
    {"no template", "", "\x04\x06x\r", "x", "x\r\n"},
    {"template as long as the limit", k126, "\x06x\x04\r", k126, k126 + "\r\n"},
    {"arrow key is not H", "", "ab\0Hc\r"s, "abc", "abc\r\n"},
    {"scan codes equal to edit keys", "", "ab\0\b\0\x1b\0\x04\0\rc\r"s, "abc", "abc\r\n"},
    {"other control codes", "", "a\x02\x03\x05\x07\t\n\x0b\x0c\x0e\x1a\x1c\x1f" "b\r", "ab",
     "ab\r\n"},
};

TEST(LineEditorScript, ScriptedKeys) {
  for (const Script& s : kScripts) {
    SCOPED_TRACE(s.name);
    LineEditor editor;
    editor.begin();
    if (!s.previous.empty()) {
      // Enter makes this line the template, which is then copied from the current column: after
      // "J" over "hello", four Ctrl-D add "ello" and two more echo nothing.
      feed_all(editor, s.previous + "\r");
      editor.begin();
    }
    EXPECT_EQ(feed_all(editor, s.keys), s.echo);
    EXPECT_EQ(editor.line(), s.line);
  }
}

TEST(LineEditorTemplate, IsTheLastFinishedLine) {
  LineEditor editor;
  editor.begin();
  feed_all(editor, "first\r");
  editor.begin();
  feed_all(editor, "second\r");
  editor.begin();
  // begin() empties the line but keeps the template.
  EXPECT_EQ(editor.line(), "");
  EXPECT_EQ(feed_all(editor, "\x06\r"), "second\r\n");
  EXPECT_EQ(editor.line(), "second");
}

TEST(LineEditorTemplate, UnfinishedLineDoesNotReplaceIt) {
  LineEditor editor;
  editor.begin();
  feed_all(editor, "kept\r");
  editor.begin();
  // Fed directly, since feed_all would expect the last key to finish the line.
  editor.feed('x');  // abandoned without Enter
  editor.begin();
  EXPECT_EQ(editor.line(), "");
  EXPECT_EQ(feed_all(editor, "\x06\r"), "kept\r\n");
}

}  // namespace
}  // namespace varnholt::testing

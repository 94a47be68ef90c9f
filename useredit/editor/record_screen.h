#pragma once
// The record screen: every field of one player with the letter that edits it,
// the score, and the command prompt on row 19. Row 20 is left to the edit
// prompts; row 21 says what the last command found, the last row where the
// record stands in the file.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console.h"
#include "record_fields.h"
#include "user_record.h"

namespace varnholt {

// "[ABCDEFGHIJKLMNOP-+[ESC]]? ": the keys of the edit commands, then paging
// and ESC.
inline constexpr auto kCommandPromptChars = [] {
  constexpr std::string_view kAfterLetters = "-+[ESC]]? ";
  std::array<char, 1 + kFieldLetters.size() + kAfterLetters.size()> text{};
  text[0] = '[';
  const auto after_letters = std::copy(kFieldLetters.begin(), kFieldLetters.end(), text.begin() + 1);
  std::copy(kAfterLetters.begin(), kAfterLetters.end(), after_letters);
  return text;
}();
inline constexpr std::string_view kCommandPrompt(kCommandPromptChars.data(), kCommandPromptChars.size());

// A row for each field the editor changes, the score, an empty row, then
// the command prompt.
inline constexpr int kScoreRow = static_cast<int>(kEditableFieldCount) + 1;
inline constexpr int kCommandPromptRow = kScoreRow + 2;
inline constexpr int kEditPromptRow = kCommandPromptRow + 1;
inline constexpr int kNoteRow = kEditPromptRow + 1;
inline constexpr int kPositionRow = 25;

// Where the shown record stands in the player file.
struct FilePosition {
  RecordIndex index = 0;
  std::int64_t count = 0;
};

// One record's screen as code page 437 text. Every byte of a row is drawn as
// its glyph, so a stored name can neither ring nor move the cursor.
struct RecordScreen {
  std::array<std::string, kCommandPromptRow> rows;  // from row 1, the command prompt last
  std::string note;                          // row 21, or nothing
  std::string position;                      // the last row, or nothing
};

RecordScreen record_screen(const UserRecord& record, const std::optional<FilePosition>& position = std::nullopt,
                           std::string_view note = {});

// Clears the screen, draws it and leaves the cursor after the command
// prompt; it reaches the terminal in one write at the next key wait.
void draw_record_screen(Console& console, const RecordScreen& screen);

}  // namespace varnholt

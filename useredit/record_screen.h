#pragma once
// The record screen: every field of one player with the letter that edits it,
// the score, and the command prompt on row 19. Row 20 is left to the edit
// prompts; row 21 says what the last command found, the last row where the
// record stands in the file.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console.h"
#include "user_record.h"

namespace varnholt {

inline constexpr std::string_view kCommandPrompt = "[ABCDEFGHIJKLMNOP-+[ESC]]? ";
inline constexpr int kCommandPromptRow = 19;
inline constexpr int kEditPromptRow = 20;
inline constexpr int kNoteRow = 21;
inline constexpr int kPositionRow = 25;

// The weighted holdings, summed modulo 2^32 and shown signed, so a large
// holding can show a negative score. Population and TurnsLeft do not count.
std::int32_t score_of(const UserRecord& record);

// Where the shown record stands in the player file.
struct FilePosition {
  RecordIndex index = 0;
  std::int64_t count = 0;
};

// One record's screen as code page 437 text. Every byte of a row is drawn as
// its glyph, so a stored name can neither ring nor move the cursor.
struct RecordScreen {
  std::array<std::string, kCommandPromptRow> rows;  // rows 1 to 19, the command prompt last
  std::string note;                          // row 21, or nothing
  std::string position;                      // the last row, or nothing
};

RecordScreen record_screen(const UserRecord& record, const std::optional<FilePosition>& position = std::nullopt,
                           std::string_view note = {});

// Clears the screen, draws it and leaves the cursor after the command
// prompt; it reaches the terminal in one write at the next key wait.
void draw_record_screen(Console& console, const RecordScreen& screen);

}  // namespace varnholt

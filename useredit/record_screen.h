#pragma once
// The record screen: every field of one player with the letter that edits it,
// the score, and the command prompt on row 19. Row 20 is left to the edit
// prompts.
#include <cstdint>
#include <string>
#include <string_view>

#include "console.h"
#include "user_record.h"

namespace varnholt {

inline constexpr std::string_view kCommandPrompt = "[ABCDEFGHIJKLMNOP-+[ESC]]? ";
inline constexpr int kCommandPromptRow = 19;
inline constexpr int kEditPromptRow = 20;

// The weighted holdings, summed modulo 2^32 and shown signed, so a large
// holding can show a negative score. Population and TurnsLeft do not count.
std::int32_t score_of(const UserRecord& record);

// Rows 1 to 19 as code page 437 text with CR LF line ends (the names as their
// stored bytes), ending after the command prompt where the cursor waits.
std::string record_screen_text(const UserRecord& record);

// Clears the screen and draws the record, every byte of a name as its glyph;
// it reaches the terminal in one write at the next key wait.
void draw_record_screen(Console& console, const UserRecord& record);

}  // namespace varnholt

#pragma once
// How the operator types a holding: one token of at most 32 characters, an
// optional sign, then decimal digits or "$" and hexadecimal digits.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console.h"

namespace varnholt {

inline constexpr std::size_t kMaxTokenLength = 32;

// Decimal within the signed 32-bit range, or "$" and at most eight
// significant hex digits taken as a 32-bit pattern ($FFFFFFFF is -1); a
// leading "-" negates either. Nothing for anything else.
std::optional<std::int32_t> parse_number(std::string_view token);

// The first token of `line`: blanks and control codes (every code up to 32)
// skipped, then up to the next such code, at most 32 characters. Empty when
// the line holds none.
std::string_view first_token(std::string_view line);

// Reads lines until one holds a token and returns it; the rest of that line
// is dropped, as is every line with nothing on it.
std::string read_token(Console& console);

// Reads a number for `subject` (e.g. "Money of record 2"); a token that is
// not a number is failure 106, reported with the token as the screen shows it.
std::int32_t read_number(Console& console, std::string_view subject);

// A number as a script or a spreadsheet writes it in a cell or an argument:
// blanks around it are dropped, and so is an integral fraction (the ".0" of
// 7.0, which JSON and spreadsheets write for a whole number).
std::string_view whole_number_text(std::string_view text);

// The number `token` (a command-line value or a cell of a list) stands for,
// read by whole_number_text and parse_number; failure 106 at `where` when it
// is none, with a short excerpt of the token.
std::int32_t number_or_fail(std::string_view token, std::string_view where);

// A record number, as every mode reads one (the editor's go to, --show and
// --set, a list's Index, a journal line's record): decimal digits, by
// whole_number_text, so 7, 07, " 7" and 7.0 are all record 7. Nothing for
// anything else (7.5, -1, a name).
std::optional<std::int64_t> read_record_number(std::string_view text);

}  // namespace varnholt

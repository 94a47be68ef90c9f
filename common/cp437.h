#pragma once
// The game's text is code page 437, one byte a character. These turn a byte
// into what the operator's terminal must receive to show that glyph, and a
// typed Unicode character back into its byte.
#include <cstdint>
#include <optional>
#include <string_view>

namespace varnholt {

// The code page 437 byte whose glyph is `code_point`, if there is one. ASCII
// maps to itself; the control pictures are not taken back (a typed U+263A is 0x01).
std::optional<std::uint8_t> unicode_to_cp437(char32_t code_point);

// What to send a terminal to draw the glyph of `byte`: when `utf8` is set, the
// UTF-8 encoding of the glyph code page 437 draws for it, the pictures of
// 0x00-0x1F and 0x7F included (0x01 is U+263A, 0x1B is U+2190); else the byte
// itself for printable ASCII and "?" otherwise. Never a control character.
std::string_view glyph_for_terminal(std::uint8_t byte, bool utf8);

}  // namespace varnholt

#pragma once
// The game's text is code page 437, one byte a character. These turn a byte
// into what the operator's terminal must receive to show that glyph, and a
// typed Unicode character back into its byte.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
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

// The most bytes glyph_for_terminal gives for one byte.
inline constexpr std::size_t kGlyphBytesMax = 3;

// What glyph_for_terminal gives for each byte of `text`, written from `out`,
// which must have room for kGlyphBytesMax * text.size() + 1 bytes (the byte
// after the last glyph may be overwritten); the end of what was written.
// For whatever writes names by the million: daily's lines and the list.
char* put_glyphs(char* out, std::string_view text, bool utf8);
// put_glyphs in UTF-8, and whether `text` holds a comma, a double quote or a
// backslash: what CSV quotes for and JSON escapes. Rare in a name, so the
// list writes each name at once and looks at it again only when marked.
struct MarkedGlyphs {
  char* end;
  bool marked;
};
MarkedGlyphs put_utf8_glyphs_marked(char* out, std::string_view text);
// The same, added to the end of `out`.
void append_glyphs(std::string& out, std::string_view text, bool utf8);

// Code page 437 text as UTF-8, every byte as its glyph: control bytes as
// their pictures, 0x00 as a blank. For text that leaves the screen (a list,
// a journal), which must read the same whatever the reader's locale.
std::string cp437_to_utf8(std::string_view text);
// The same, added to the end of `out`.
void append_cp437_as_utf8(std::string& out, std::string_view text);

// UTF-8 text as code page 437 bytes, by unicode_to_cp437 for each character.
// Nothing when the text is not valid UTF-8 or holds a character that code
// page 437 has no byte for (a control character among them).
std::optional<std::string> utf8_to_cp437(std::string_view text);

}  // namespace varnholt

#include "cp437.h"

#include "utf8.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace varnholt {
namespace {

// Code page 437 as the IBM PC draws it, one row of 16 bytes a line.
constexpr std::array<char32_t, 256> kGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 0x00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 0x10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 0x20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 0x30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 0x40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 0x50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 0x60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 0x70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The non-ASCII glyphs (0x01-0x1F, 0x7F-0xFF) sorted by code point.
constexpr std::size_t kReverseSize = 0x1F + 0x81;
using ReverseEntry = std::pair<char32_t, std::uint8_t>;

// The condition picks 31 low bytes and 129 high ones, which fills the 160 entries exactly, so it
// must change together with kReverseSize. Byte 0x00 is left out because its glyph is a blank,
// which already belongs to 0x20. Pairs sort by code point first, the order the binary search
// needs.
constexpr std::array<ReverseEntry, kReverseSize> build_reverse() {
  std::array<ReverseEntry, kReverseSize> entries{};
  std::size_t n = 0;
  for (unsigned b = 0x01; b <= 0xFF; ++b) {
    if (b < 0x20 || b >= 0x7F) entries[n++] = {kGlyphs[b], static_cast<std::uint8_t>(b)};
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}
constexpr auto kReverse = build_reverse();

// What glyph_for_terminal sends, for every byte in both modes.
struct Glyph {
  char bytes[4]{};
  std::size_t size = 0;
};

// Three bytes reach up to 0xFFFF, enough for every entry of kGlyphs. 0x2588, for example, becomes
// E2 96 88.
constexpr Glyph encode_utf8(char32_t cp) {
  Glyph g;
  auto put = [&g](char32_t v) { g.bytes[g.size++] = static_cast<char>(v); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
  return g;
}

// The first 256 entries are the plain mode, where a byte outside printable ASCII becomes "?"; the
// next 256 are UTF-8. Readers pick a half by adding 0 or 256 to the byte.
constexpr std::array<Glyph, 512> build_terminal_glyphs() {
  std::array<Glyph, 512> table{};
  for (unsigned b = 0; b < 256; ++b) {
    table[b] = b >= 0x20 && b < 0x7F ? encode_utf8(b) : encode_utf8(U'?');
    table[256 + b] = encode_utf8(kGlyphs[b]);  // 0x00 is already a blank
  }
  return table;
}
constexpr auto kTerminalGlyphs = build_terminal_glyphs();

// The same glyphs laid out for one four-byte store each: the glyph's bytes,
// then in the last byte, which the next glyph overwrites, their count and
// kQuoteMark for the bytes text formats quote or escape.
struct PackedGlyph {
  char bytes[4];
};

constexpr unsigned kQuoteMark = 0x80;
constexpr unsigned kGlyphSize = 0x03;

constexpr bool is_quoted(unsigned byte) { return byte == ',' || byte == '"' || byte == '\\'; }

constexpr std::array<PackedGlyph, 512> build_packed_glyphs() {
  std::array<PackedGlyph, 512> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Glyph& g = kTerminalGlyphs[i];
    for (std::size_t k = 0; k < g.size; ++k) table[i].bytes[k] = g.bytes[k];
    // The count is at most 3 and stays clear of the mark bit, so both share the byte: a comma
    // stores 0x81, a three-byte glyph 0x03. The remainder finds the source byte in either half.
    table[i].bytes[3] = static_cast<char>(g.size | (is_quoted(i % 256) ? kQuoteMark : 0));
  }
  return table;
}
constexpr auto kPackedGlyphs = build_packed_glyphs();
// Callers size their buffers by kGlyphBytesMax for each byte of text, so a longer glyph must stop
// the build.
static_assert(std::all_of(kTerminalGlyphs.begin(), kTerminalGlyphs.end(),
                          [](const Glyph& g) { return g.size >= 1 && g.size <= kGlyphBytesMax; }));

}  // namespace

// Printable ASCII has the same number in both sets and skips the search. Control characters and
// DEL are not in the reverse table and give nullopt, though bytes of those numbers have glyphs:
// 0x7F is refused, while 0x2302 gives 0x7F.
std::optional<std::uint8_t> unicode_to_cp437(char32_t code_point) {
  if (code_point >= 0x20 && code_point < 0x7F) return static_cast<std::uint8_t>(code_point);
  auto it = std::lower_bound(kReverse.begin(), kReverse.end(), code_point,
                             [](const ReverseEntry& e, char32_t cp) { return e.first < cp; });
  if (it == kReverse.end() || it->first != code_point) return std::nullopt;
  return it->second;
}

// The view points into a static table, so it stays valid after the call.
std::string_view glyph_for_terminal(std::uint8_t byte, bool utf8) {
  const Glyph& g = kTerminalGlyphs[(utf8 ? 256u : 0u) + byte];
  return {g.bytes, g.size};
}

std::string cp437_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  append_cp437_as_utf8(out, text);
  return out;
}

namespace {

// The glyphs of `text` from `out` from one half of kPackedGlyphs, and the
// marks of its bytes together.
MarkedGlyphs put_packed(char* out, std::string_view text, const PackedGlyph* table) {
  unsigned marks = 0;
  for (const char c : text) {
    const PackedGlyph& g = table[static_cast<std::uint8_t>(c)];
    // Four bytes are stored whatever the glyph's size, but `out` moves on only by the count. Bytes
    // 0x82 and ',' in UTF-8 store C3 A9 00 02, then 2C 00 00 81 from offset 2, and end at offset
    // 3. The last store can thus reach one byte past the text, which is why buffers need one byte
    // extra.
    std::memcpy(out, g.bytes, 4);
    const auto last = static_cast<std::uint8_t>(g.bytes[3]);
    out += last & kGlyphSize;
    // The counts get mixed together here too, but only the mark bit is read afterwards.
    marks |= last;
  }
  return {out, (marks & kQuoteMark) != 0};
}

}  // namespace

char* put_glyphs(char* out, std::string_view text, bool utf8) {
  // With no marks to gather, each glyph is one word loaded once and stored
  // once, its count taken from the register (its last byte the highest or
  // the lowest, as the processor stores words).
  constexpr unsigned kLastByte = std::endian::native == std::endian::little ? 24 : 0;
  const PackedGlyph* const table = kPackedGlyphs.data() + (utf8 ? 256 : 0);
  for (const char c : text) {
    std::uint32_t glyph = 0;
    std::memcpy(&glyph, table[static_cast<std::uint8_t>(c)].bytes, 4);
    std::memcpy(out, &glyph, 4);
    out += glyph >> kLastByte & kGlyphSize;
  }
  return out;
}

// The mark covers the text as a whole: it says that a comma, double quote or backslash occurs
// somewhere, not where.
MarkedGlyphs put_utf8_glyphs_marked(char* out, std::string_view text) {
  return put_packed(out, text, kPackedGlyphs.data() + 256);
}

// Grows the string to the worst case, writes in place and cuts it back to what was used. `text`
// must not be a view of `out`, since the resize can move its bytes.
void append_glyphs(std::string& out, std::string_view text, bool utf8) {
  const std::size_t before = out.size();
  out.resize(before + kGlyphBytesMax * text.size() + 1);
  char* const end = put_glyphs(out.data() + before, text, utf8);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

void append_cp437_as_utf8(std::string& out, std::string_view text) { append_glyphs(out, text, true); }

namespace {

}  // namespace

// One code point without a glyph discards the whole result, so a caller never gets a partly
// converted text. An empty text gives an empty string, not nullopt. Byte 0x00 does not survive a
// round trip: it goes out as a space and comes back as 0x20.
std::optional<std::string> utf8_to_cp437(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    // The loop relies on next_utf8 to move `at` forward, as nothing else here does.
    const auto cp = next_utf8(text, at);
    if (!cp) return std::nullopt;
    const auto byte = unicode_to_cp437(*cp);
    if (!byte) return std::nullopt;
    out += static_cast<char>(*byte);
  }
  return out;
}

}  // namespace varnholt

#include "cp437.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnholt::testing {
namespace {

// Decodes one well-formed UTF-8 sequence that must fill `s`; nullopt otherwise.
std::optional<char32_t> decode_single_utf8(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(s[0]);
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 0;
  if (length == 0 || s.size() != length) return std::nullopt;
  char32_t cp = length == 1 ? lead : lead & (length == 2 ? 0x1Fu : 0x0Fu);
  for (std::size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (c & 0x3Fu);
  }
  const char32_t smallest[] = {0, 0, 0x80, 0x800};
  if (cp < smallest[length]) return std::nullopt;  // overlong
  return cp;
}

// The code point of the glyph a UTF-8 terminal is sent for `byte`.
std::optional<char32_t> glyph_of(std::uint8_t byte) { return decode_single_utf8(glyph_for_terminal(byte, true)); }

TEST(Cp437Table, SpotChecksAcrossAllRegions) {
  struct Row {
    std::uint8_t byte;
    char32_t code_point;
  };
  const Row rows[] = {
      // Pictures of the control codes.
      {0x00, U' '}, {0x01, U'☺'}, {0x02, U'☻'}, {0x03, U'♥'}, {0x07, U'•'}, {0x08, U'◘'},
      {0x0A, U'◙'}, {0x0D, U'♪'}, {0x0F, U'☼'}, {0x10, U'►'}, {0x13, U'‼'}, {0x14, U'¶'},
      {0x15, U'§'}, {0x1B, U'←'}, {0x1C, U'∟'}, {0x1E, U'▲'}, {0x1F, U'▼'},
      // ASCII and the house.
      {0x20, U' '}, {0x30, U'0'}, {0x41, U'A'}, {0x7A, U'z'}, {0x7E, U'~'}, {0x7F, U'⌂'},
      // Accented letters, currency and punctuation.
      {0x80, U'Ç'}, {0x81, U'ü'}, {0x82, U'é'}, {0x8E, U'Ä'}, {0x90, U'É'}, {0x98, U'ÿ'},
      {0x9B, U'¢'}, {0x9C, U'£'}, {0x9E, U'₧'}, {0x9F, U'ƒ'}, {0xA5, U'Ñ'}, {0xA8, U'¿'},
      {0xA9, U'⌐'}, {0xAF, U'»'},
      // Shades, box drawing and blocks.
      {0xB0, U'░'}, {0xB2, U'▓'}, {0xB3, U'│'}, {0xBA, U'║'}, {0xBF, U'┐'}, {0xC0, U'└'},
      {0xC4, U'─'}, {0xC5, U'┼'}, {0xC9, U'╔'}, {0xCD, U'═'}, {0xCE, U'╬'}, {0xD8, U'╪'},
      {0xD9, U'┘'}, {0xDA, U'┌'}, {0xDB, U'█'}, {0xDC, U'▄'}, {0xDF, U'▀'},
      // Greek and mathematics.
      {0xE0, U'α'}, {0xE1, U'ß'}, {0xE3, U'π'}, {0xE6, U'µ'}, {0xEA, U'Ω'}, {0xEC, U'∞'},
      {0xEF, U'∩'}, {0xF0, U'≡'}, {0xF1, U'±'}, {0xF4, U'⌠'}, {0xF8, U'°'}, {0xF9, U'∙'},
      {0xFA, U'·'}, {0xFB, U'√'}, {0xFC, U'ⁿ'}, {0xFD, U'²'}, {0xFE, U'■'}, {0xFF, U'\u00A0'},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "byte 0x" << std::hex << int{row.byte});
    EXPECT_EQ(glyph_of(row.byte), row.code_point);
  }
}

TEST(Cp437Table, RoundTripsEveryByteButTheBlankOfZero) {
  for (unsigned b = 0x01; b <= 0xFF; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    EXPECT_EQ(unicode_to_cp437(glyph_of(byte).value()), byte) << "byte " << b;
  }
  // 0x00 is drawn as a blank, which reads back as the space.
  EXPECT_EQ(unicode_to_cp437(glyph_of(0x00).value()), 0x20);
}

TEST(Cp437Table, ReverseLookup) {
  EXPECT_EQ(unicode_to_cp437(U'A'), 'A');
  EXPECT_EQ(unicode_to_cp437(U'☺'), 0x01);
  EXPECT_EQ(unicode_to_cp437(U'⌂'), 0x7F);
  EXPECT_EQ(unicode_to_cp437(U'\u00A0'), 0xFF);
  EXPECT_EQ(unicode_to_cp437(U'╔'), 0xC9);
  // Raw control codes are not glyphs; nor is what the code page lacks.
  for (char32_t cp = 0; cp < 0x20; ++cp) EXPECT_EQ(unicode_to_cp437(cp), std::nullopt) << std::uint32_t{cp};
  EXPECT_EQ(unicode_to_cp437(0x7F), std::nullopt);
  EXPECT_EQ(unicode_to_cp437(0x80), std::nullopt);
  EXPECT_EQ(unicode_to_cp437(U'€'), std::nullopt);
  EXPECT_EQ(unicode_to_cp437(0x1F600), std::nullopt);
}

TEST(Cp437Terminal, Utf8Encodings) {
  EXPECT_EQ(glyph_for_terminal(0x41, true), "A");
  EXPECT_EQ(glyph_for_terminal(0x00, true), " ");
  EXPECT_EQ(glyph_for_terminal(0x82, true), "\xC3\xA9");      // é
  EXPECT_EQ(glyph_for_terminal(0xC9, true), "\xE2\x95\x94");  // ╔
  EXPECT_EQ(glyph_for_terminal(0x01, true), "\xE2\x98\xBA");  // ☺
  EXPECT_EQ(glyph_for_terminal(0xFF, true), "\xC2\xA0");      // no-break space
}

TEST(Cp437Terminal, PlainModeSendsAsciiOrQuestionMark) {
  EXPECT_EQ(glyph_for_terminal('A', false), "A");
  EXPECT_EQ(glyph_for_terminal(' ', false), " ");
  EXPECT_EQ(glyph_for_terminal('~', false), "~");
  for (unsigned b : {0x00u, 0x01u, 0x0Au, 0x1Bu, 0x7Fu, 0x80u, 0xC9u, 0xFFu})
    EXPECT_EQ(glyph_for_terminal(static_cast<std::uint8_t>(b), false), "?") << b;
}

TEST(Cp437Terminal, NeverSendsAControlCharacter) {
  for (unsigned b = 0; b <= 0xFF; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    for (bool utf8 : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "byte " << b << (utf8 ? " utf8" : " plain"));
      const std::string_view out = glyph_for_terminal(byte, utf8);
      ASSERT_FALSE(out.empty());
      for (char c : out) {
        const auto u = static_cast<unsigned char>(c);
        EXPECT_TRUE(u >= 0x20 && u != 0x7F) << "output byte " << int{u};
        if (!utf8) {
          EXPECT_LT(u, 0x7F);
        }
      }
      if (utf8) {
        const auto cp = decode_single_utf8(out);
        ASSERT_TRUE(cp.has_value());
        EXPECT_FALSE(*cp < 0x20 || (*cp >= 0x7F && *cp <= 0x9F)) << "code point " << std::uint32_t{*cp};
      }
    }
  }
}

}  // namespace
}  // namespace varnholt::testing

namespace varnholt::testing {
namespace {

TEST(Cp437Text, EveryByteBecomesItsGlyphInUtf8AndBack) {
  std::string all;
  for (unsigned b = 1; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = cp437_to_utf8(all);
  EXPECT_EQ(cp437_to_utf8("Bj\x94rn\x01\x1b"), "Bj\u00f6rn\u263a\u2190");
  EXPECT_EQ(cp437_to_utf8(std::string(1, '\0')), " ");
  EXPECT_EQ(utf8_to_cp437(utf8), all);
}

TEST(Cp437Text, Utf8ThatCodePage437CannotHoldIsRefused) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"ASCII", "Aldric", "Aldric"},
      {"letters of the code page", "\u00c9mile \u00e6", "\x90mile \x91"},
      {"a control character", "a\tb", std::nullopt},
      {"DEL", "a\x7f", std::nullopt},
      {"a letter the code page lacks", "\u0141ukasz", std::nullopt},
      {"a lone continuation byte", "a\x80", std::nullopt},
      {"a cut-off sequence", "\xc3", std::nullopt},
      {"an overlong slash", "\xc0\xaf", std::nullopt},
      {"a surrogate", "\xed\xa0\x80", std::nullopt},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_to_cp437(c.text), c.bytes) << c.what;
}

// The packed table daily and the list write names with must give, for every
// byte in both modes, what glyph_for_terminal gives; the byte after the last
// glyph may be overwritten, no byte before it.
TEST(Cp437Text, PackedGlyphsAreTheTerminalsGlyphsForEveryByte) {
  std::string every_byte;
  for (unsigned b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  for (const bool utf8 : {true, false}) {
    std::string expected;
    for (const char c : every_byte) expected += glyph_for_terminal(static_cast<std::uint8_t>(c), utf8);
    std::string out(kGlyphBytesMax * every_byte.size() + 1, '#');
    const char* end = put_glyphs(out.data(), every_byte, utf8);
    EXPECT_EQ(std::string_view(out.data(), static_cast<std::size_t>(end - out.data())), expected) << utf8;
    std::string appended = "before ";
    append_glyphs(appended, every_byte, utf8);
    EXPECT_EQ(appended, "before " + expected) << utf8;
  }
  std::string none = "kept";
  append_glyphs(none, "", true);
  EXPECT_EQ(none, "kept");
}

// The list writes names by the marked table and quotes or escapes a name
// only when it is marked: each byte alone and all 256 in one text give the
// UTF-8 glyphs put_glyphs gives, marked exactly when a comma, a double quote
// or a backslash is among them.
TEST(Cp437Text, MarkedGlyphsAreTheUtf8GlyphsMarkedForCommaQuoteAndBackslash) {
  std::string every_byte;
  for (unsigned b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  std::vector<std::string> texts = {"", every_byte, "plain name", std::string(30, '\xdb')};
  for (const char c : every_byte) texts.emplace_back(1, c);
  for (const std::string& text : texts) {
    std::string expected(kGlyphBytesMax * text.size() + 1, '#');
    expected.resize(static_cast<std::size_t>(put_glyphs(expected.data(), text, true) - expected.data()));
    std::string out(kGlyphBytesMax * text.size() + 1, '#');
    const MarkedGlyphs glyphs = put_utf8_glyphs_marked(out.data(), text);
    EXPECT_EQ(std::string_view(out.data(), static_cast<std::size_t>(glyphs.end - out.data())), expected) << text;
    EXPECT_EQ(glyphs.marked, text.find_first_of(",\"\\") != std::string::npos) << text;
  }
}

}  // namespace
}  // namespace varnholt::testing

#include "key_decoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace varnholt::testing {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Codes = std::vector<int>;

// Sequences are written with "\033" for ESC: an octal escape stops after three
// digits, so "\033a" is ESC a (where "\x1ba" would not be).

Codes collect(KeyDecoder::Keys& keys) {
  Codes codes(keys.begin(), keys.end());
  keys.clear();
  return codes;
}

// Feeds all of `input` at once and returns the codes that came out.
Codes feed(KeyDecoder& decoder, const std::string& input) {
  KeyDecoder::Keys keys;
  for (const char c : input) decoder.feed(static_cast<std::uint8_t>(c), keys);
  return collect(keys);
}

// A quiet spell long enough for whatever is pending to count.
void fall_quiet(KeyDecoder& decoder, KeyDecoder::Keys& keys) {
  if (const auto patience = decoder.patience()) decoder.idle(*patience, keys);
}

// `input` arriving at once, then nothing more: what a terminal sends for one
// key, or for keys typed faster than they are read.
Codes decode(const std::string& input) {
  KeyDecoder decoder;
  KeyDecoder::Keys keys;
  for (const char c : input) decoder.feed(static_cast<std::uint8_t>(c), keys);
  fall_quiet(decoder, keys);
  return collect(keys);
}

// Feeds `input` a byte at a time with `pause` of quiet between bytes, as
// over a slow link where every byte is a read of its own, then nothing more.
Codes decode_slowly(const std::string& input, std::chrono::milliseconds pause) {
  KeyDecoder decoder;
  KeyDecoder::Keys keys;
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (i > 0) decoder.idle(pause, keys);
    decoder.feed(static_cast<std::uint8_t>(input[i]), keys);
  }
  fall_quiet(decoder, keys);
  return collect(keys);
}

Codes text(const std::string& s) { return Codes(s.begin(), s.end()); }

struct Case {
  const char* name;
  std::string input;
  Codes expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// clang-format off
const Case kCases[] = {
    // Ordinary bytes
    {"Letters", "aZ", {'a', 'Z'}},
    {"Enter", "\r", {13}},
    {"Backspace", "\b\x7f", {8, 127}},
    {"CtrlC", "\x03", {3}},
    {"Tab", "\t", {9}},
    {"NulDropped", "x\0y"s, {'x', 'y'}},

    // Cursor keys, normal mode (xterm, VTE, tmux, screen, PuTTY)
    {"CsiUp", "\033[A", {0, 72}},
    {"CsiDown", "\033[B", {0, 80}},
    {"CsiRight", "\033[C", {0, 77}},
    {"CsiLeft", "\033[D", {0, 75}},
    {"CsiHome", "\033[H", {0, 71}},
    {"CsiEnd", "\033[F", {0, 79}},
    // Cursor keys, application mode
    {"Ss3Up", "\033OA", {0, 72}},
    {"Ss3Down", "\033OB", {0, 80}},
    {"Ss3Right", "\033OC", {0, 77}},
    {"Ss3Left", "\033OD", {0, 75}},
    {"Ss3Home", "\033OH", {0, 71}},
    {"Ss3End", "\033OF", {0, 79}},

    // VT220 numbered keys (xterm, VTE, Linux console, rxvt, PuTTY)
    {"Tilde1Home", "\033[1~", {0, 71}},
    {"Tilde2Ins", "\033[2~", {0, 82}},
    {"Tilde3Del", "\033[3~", {0, 83}},
    {"Tilde4End", "\033[4~", {0, 79}},
    {"Tilde5PgUp", "\033[5~", {0, 73}},
    {"Tilde6PgDn", "\033[6~", {0, 81}},
    {"RxvtHome", "\033[7~", {0, 71}},
    {"RxvtEnd", "\033[8~", {0, 79}},

    // Function keys
    {"Ss3F1", "\033OP", {0, 59}},
    {"Ss3F2", "\033OQ", {0, 60}},
    {"Ss3F3", "\033OR", {0, 61}},
    {"Ss3F4", "\033OS", {0, 62}},
    {"TildeF1", "\033[11~", {0, 59}},
    {"TildeF2", "\033[12~", {0, 60}},
    {"TildeF3", "\033[13~", {0, 61}},
    {"TildeF4", "\033[14~", {0, 62}},
    {"TildeF5", "\033[15~", {0, 63}},
    {"TildeF6", "\033[17~", {0, 64}},
    {"TildeF7", "\033[18~", {0, 65}},
    {"TildeF8", "\033[19~", {0, 66}},
    {"TildeF9", "\033[20~", {0, 67}},
    {"TildeF10", "\033[21~", {0, 68}},
    {"TildeF11", "\033[23~", {0, 133}},
    {"TildeF12", "\033[24~", {0, 134}},
    {"LinuxF1", "\033[[A", {0, 59}},
    {"LinuxF2", "\033[[B", {0, 60}},
    {"LinuxF3", "\033[[C", {0, 61}},
    {"LinuxF4", "\033[[D", {0, 62}},
    {"LinuxF5", "\033[[E", {0, 63}},
    {"ShiftTab", "\033[Z", {0, 15}},

    // Application keypad
    {"KeypadPlus", "\033Ok", {'+'}},
    {"KeypadPlusPutty", "\033Ol", {'+'}},
    {"KeypadMinus", "\033Om", {'-'}},
    {"KeypadEnter", "\033OM", {13}},
    {"KeypadStar", "\033Oj", {'*'}},
    {"KeypadSlash", "\033Oo", {'/'}},
    {"KeypadDot", "\033On", {'.'}},
    {"KeypadDigits", "\033Op\033Oq\033Or\033Os\033Ot\033Ou\033Ov\033Ow\033Ox\033Oy", text("0123456789")},

    // xterm modifiers: Ctrl
    {"CtrlUp", "\033[1;5A", {0, 141}},
    {"CtrlDown", "\033[1;5B", {0, 145}},
    {"CtrlRight", "\033[1;5C", {0, 116}},
    {"CtrlLeft", "\033[1;5D", {0, 115}},
    {"CtrlHome", "\033[1;5H", {0, 119}},
    {"CtrlEnd", "\033[1;5F", {0, 117}},
    {"CtrlUpApplicationMode", "\033O5A", {0, 141}},
    {"CtrlIns", "\033[2;5~", {0, 146}},
    {"CtrlDel", "\033[3;5~", {0, 147}},
    {"CtrlPgUp", "\033[5;5~", {0, 132}},
    {"CtrlPgDn", "\033[6;5~", {0, 118}},
    {"CtrlF1", "\033[1;5P", {0, 94}},
    {"CtrlF4", "\033[1;5S", {0, 97}},
    {"CtrlF5", "\033[15;5~", {0, 98}},
    {"CtrlF10", "\033[21;5~", {0, 103}},
    {"CtrlF11", "\033[23;5~", {0, 137}},
    {"CtrlF12", "\033[24;5~", {0, 138}},
    // Alt
    {"AltUp", "\033[1;3A", {0, 152}},
    {"AltDown", "\033[1;3B", {0, 160}},
    {"AltRight", "\033[1;3C", {0, 157}},
    {"AltLeft", "\033[1;3D", {0, 155}},
    {"AltHome", "\033[1;3H", {0, 151}},
    {"AltEnd", "\033[1;3F", {0, 159}},
    {"AltIns", "\033[2;3~", {0, 162}},
    {"AltDel", "\033[3;3~", {0, 163}},
    {"AltPgUp", "\033[5;3~", {0, 153}},
    {"AltPgDn", "\033[6;3~", {0, 161}},
    {"AltF2", "\033[1;3Q", {0, 105}},
    {"AltF9", "\033[20;3~", {0, 112}},
    {"AltF11", "\033[23;3~", {0, 139}},
    {"AltF12", "\033[24;3~", {0, 140}},
    // Shift: a navigation key is the plain key, a function key has its own code
    {"ShiftUp", "\033[1;2A", {0, 72}},
    {"ShiftLeft", "\033[1;2D", {0, 75}},
    {"ShiftHome", "\033[1;2H", {0, 71}},
    {"ShiftEnd", "\033[1;2F", {0, 79}},
    {"ShiftIns", "\033[2;2~", {0, 82}},
    {"ShiftDel", "\033[3;2~", {0, 83}},
    {"ShiftPgUp", "\033[5;2~", {0, 73}},
    {"ShiftPgDn", "\033[6;2~", {0, 81}},
    {"ShiftF1", "\033[1;2P", {0, 84}},
    {"ShiftF3", "\033[1;2R", {0, 86}},
    {"ShiftF5", "\033[15;2~", {0, 88}},
    {"ShiftF10", "\033[21;2~", {0, 93}},
    {"ShiftF11", "\033[23;2~", {0, 135}},
    {"ShiftF12", "\033[24;2~", {0, 136}},
    // Older xterm, VTE and Konsole: modifier after SS3
    {"Ss3CtrlF1", "\033O5P", {0, 94}},
    {"Ss3ShiftF2", "\033O1;2Q", {0, 85}},
    // Combinations the PC keyboard has no code for
    {"ShiftAltUp", "\033[1;4A", {}},
    {"CtrlShiftUp", "\033[1;6A", {}},
    {"CtrlAltDel", "\033[3;7~", {}},
    {"CtrlShiftAltF1", "\033[1;8P", {}},
    {"MetaUp", "\033[1;9A", {}},
    {"CtrlShiftF5", "\033[15;6~", {}},
    {"CtrlKeypadPlus", "\033O5k", {}},

    // rxvt
    {"RxvtCtrlF1", "\033[11^", {0, 94}},
    {"RxvtCtrlF12", "\033[24^", {0, 138}},
    {"RxvtCtrlHome", "\033[7^", {0, 119}},
    {"RxvtCtrlEnd", "\033[8^", {0, 117}},
    {"RxvtCtrlPgUp", "\033[5^", {0, 132}},
    {"RxvtCtrlDel", "\033[3^", {0, 147}},
    {"RxvtShiftIns", "\033[2$", {0, 82}},
    {"RxvtShiftHome", "\033[7$", {0, 71}},
    {"RxvtShiftF11", "\033[23$", {0, 135}},
    {"RxvtShiftF12", "\033[24$", {0, 136}},
    {"RxvtCtrlShiftIns", "\033[2@", {}},
    {"RxvtShiftUp", "\033[a", {0, 72}},
    {"RxvtShiftDown", "\033[b", {0, 80}},
    {"RxvtShiftRight", "\033[c", {0, 77}},
    {"RxvtShiftLeft", "\033[d", {0, 75}},
    {"RxvtCtrlUp", "\033Oa", {0, 141}},
    {"RxvtCtrlDown", "\033Ob", {0, 145}},
    {"RxvtCtrlRight", "\033Oc", {0, 116}},
    {"RxvtCtrlLeft", "\033Od", {0, 115}},

    // Alt+key: ESC and the key
    {"AltLowerX", "\033x", {0, 45}},
    {"AltUpperX", "\033X", {0, 45}},
    {"AltQ", "\033q", {0, 16}},
    {"AltA", "\033a", {0, 30}},
    {"AltM", "\033M", {0, 50}},
    {"AltLowerO", "\033o", {0, 24}},
    // Every letter, by the rows of the keyboard: Q to P, A to L, Z to M
    {"AltTopRow", "\033q\033w\033e\033r\033t\033y\033u\033i\033o\033p",
     {0, 16, 0, 17, 0, 18, 0, 19, 0, 20, 0, 21, 0, 22, 0, 23, 0, 24, 0, 25}},
    {"AltHomeRow", "\033a\033s\033d\033f\033g\033h\033j\033k\033l",
     {0, 30, 0, 31, 0, 32, 0, 33, 0, 34, 0, 35, 0, 36, 0, 37, 0, 38}},
    {"AltBottomRow", "\033z\033x\033c\033v\033b\033n\033m", {0, 44, 0, 45, 0, 46, 0, 47, 0, 48, 0, 49, 0, 50}},
    // (ESC O starts an SS3 key, so Alt with a capital O cannot be told from one)
    {"AltCapitalsTopRow", "\033Q\033W\033E\033R\033T\033Y\033U\033I\033P",
     {0, 16, 0, 17, 0, 18, 0, 19, 0, 20, 0, 21, 0, 22, 0, 23, 0, 25}},
    {"AltCapitalsHomeRow", "\033A\033S\033D\033F\033G\033H\033J\033K\033L",
     {0, 30, 0, 31, 0, 32, 0, 33, 0, 34, 0, 35, 0, 36, 0, 37, 0, 38}},
    {"AltCapitalsBottomRow", "\033Z\033X\033C\033V\033B\033N\033M",
     {0, 44, 0, 45, 0, 46, 0, 47, 0, 48, 0, 49, 0, 50}},
    {"Alt1", "\0331", {0, 120}},
    {"Alt9", "\0339", {0, 128}},
    {"Alt0", "\0330", {0, 129}},
    {"AltMinus", "\033-", {0, 130}},
    {"AltEquals", "\033=", {0, 131}},
    // Alt and a key that is not a letter: the PC keyboard's code (Shift makes
    // no difference with Alt), or nothing; never the ESC key
    {"AltShiftedDigit", "\033!\033(\033)", {0, 120, 0, 128, 0, 129}},
    {"AltUnderscore", "\033_", {0, 130}},
    {"AltPlus", "\033+", {0, 131}},
    {"AltEnter", "\033\r", {0, 28}},
    {"AltBackspace", "\033\x7f\033\b", {0, 14, 0, 14}},
    {"AltTab", "\033\t", {0, 165}},
    {"AltSpace", "\033 ", {}},
    {"AltComma", "\033,\033<", {0, 51, 0, 51}},
    {"AltPeriod", "\033.", {0, 52}},
    {"AltSlash", "\033/\033?", {0, 53, 0, 53}},
    {"AltSemicolon", "\033;\033:", {0, 39, 0, 39}},
    {"AltQuote", "\033'\033\"", {0, 40, 0, 40}},
    {"AltBackquote", "\033`\033~", {0, 41, 0, 41}},
    {"AltBackslash", "\033\\\033|", {0, 43, 0, 43}},
    {"AltBrackets", "\033{\033]\033}", {0, 26, 0, 27, 0, 27}},
    {"AltHash", "\033#", {0, 122}},
    {"AltCharacterWithoutKey", "\033\xc3\xa9x", {'x'}},
    // ESC and a control code: Alt with Ctrl and a key, which the PC keyboard
    // has no code for
    {"EscNul", "\033\0"s, {}},
    {"EscCtrlB", "\033\x02x", {'x'}},
    {"EscCtrlA", "\033\x01", {}},
    // A lone ESC with nothing after it is the ESC key
    {"LoneEsc", "\033", {27}},
    {"EscAfterAKey", "x\033", {'x', 27}},
    // ESCs together are Alt-Esc (code 1), never the ESC key
    {"AltEsc", "\033\033", {0, 1}},
    {"AltEscTwice", "\033\033\033\033", {0, 1}},
    {"ThreeEscs", "\033\033\033", {0, 1}},
    // ESC before a whole key that starts with ESC: rxvt's Alt with a cursor or
    // function key, or an ESC before an Alt key; Alt twice is Alt
    {"RxvtAltUp", "\033\033[A", {0, 152}},
    {"RxvtAltF1", "\033\033[11~", {0, 104}},
    {"RxvtAltPgDn", "\033\033[6~", {0, 161}},
    {"RxvtAltUpApplication", "\033\033OA", {0, 152}},
    {"RxvtAltCtrlF1", "\033\033[11^", {}},
    {"RxvtAltKeypadPlus", "\033\033Ok", {}},
    {"RxvtAltLinuxF1", "\033\033[[A", {0, 104}},
    {"EscThenAltX", "\033\033x", {0, 45}},
    {"EscThenAltBackslash", "\033\033\\", {0, 43}},
    {"EscThenAltEnter", "\033\033\r", {0, 28}},
    {"EscThenXtermAltUp", "\033\033[1;3A", {0, 152}},
    {"EscThenCtrlAltUp", "\033\033[1;7A", {}},
    {"EscThenAltCharacterWithoutKey", "\033\033\xc3\xa9x", {'x'}},
    {"ThreeEscsThenUp", "\033\033\033[A", {0, 152}},
    {"ThreeEscsThenX", "\033\033\033x", {0, 45}},
    // xterm's eight-bit Alt in a UTF-8 locale (0x80 + key) at the key wait
    {"EightBitAltX", "\xc3\xb8", {0, 45}},
    {"EightBitAltUpperX", "\xc3\x98", {0, 45}},
    {"EightBitAltI", "\xc3\xa9", {0, 23}},
    {"EightBitAltPlus", "\xc2\xab", {0, 131}},
    {"EightBitAltEnter", "\xc2\x8d", {0, 28}},
    {"EightBitAltSpace", "\xc2\xa0", {}},
    {"EightBitAltEsc", "\xc2\x9bx", {0, 1, 'x'}},  // U+009B
    // Bracketed paste: dropped at the key wait
    {"PasteAtKeyWait", "\033[200~b5000\r\033[201~x", {'x'}},
    {"PasteWithEscapes", "\033[200~\033\033[A\033[201x\033[201~q", {'q'}},
    {"PasteEndOutsidePaste", "\033[201~q", {'q'}},

    // Sequences that are no key are dropped whole, never leaking letters
    {"FocusIn", "\033[Ix", {'x'}},
    {"FocusOut", "\033[Ox", {'x'}},
    {"UnknownFinal", "\033[999zab", {'a', 'b'}},
    {"UnknownNumber", "\033[9~\033[25~\033[0~\033[~x", {'x'}},
    {"MouseSgr", "\033[<0;1;1Mab", {'a', 'b'}},
    {"MouseSgrRelease", "\033[<0;41;12mq", {'q'}},
    {"MouseUrxvt", "\033[32;50;10Mq", {'q'}},
    {"MouseX10", "\033[M aBq", {'q'}},
    {"CursorReport", "\033[24;80Rq", {'q'}},
    {"CursorReportRow1", "\033[1;80Rq", {'q'}},
    {"DeviceAttributes", "\033[?1;2cq", {'q'}},
    {"ModeReport", "\033[2;1$yq", {'q'}},
    {"PrivateModeReport", "\033[?2004;1$yq", {'q'}},
    {"ModifyOtherKeys", "\033[27;5;13~q", {'q'}},
    {"KittyKey", "\033[97;5uq", {'q'}},
    {"SubParameters", "\033[1:5Aq", {'q'}},
    {"ThreeParameters", "\033[1;5;5Aq", {'q'}},
    {"Intermediate", "\033[2 qx", {'x'}},
    {"KeypadFive", "\033[E\033[G\033OEx", {'x'}},
    {"HighBytesInCsi", "\033[1\xc3\xa9" "Ax", {'x'}},
    {"LinuxUnknown", "\033[[Zx", {'x'}},
    {"Ss3Unknown", "\033Ozx", {'x'}},
    // A control byte inside a sequence abandons it and counts on its own
    {"CsiCutByEnter", "\033[1;\r", {13}},
    {"CsiCutByEsc", "\033[1;\033[B", {0, 80}},
    {"CsiCutByDelete", "\033[\x7f", {127}},
    {"Ss3CutByBackspace", "\033O\b", {8}},
    {"Ss3ParamsCutByTab", "\033O1;\t", {9}},
    {"LinuxCutByEsc", "\033[[\033OP", {0, 59}},
    {"MouseX10CutByEnter", "\033[M \r", {13}},
    {"NulInsideCsi", "\033[1\0"s, {}},

    // UTF-8 to code page 437 (U+0080 to U+00FF only in an entry: see below)
    {"Utf8LightShade", "\xe2\x96\x91", {0xB0}},
    {"Utf8Sigma", "\xcf\x83", {0xE5}},
    {"Utf8AmongAscii", "a\xe2\x96\x91z", {'a', 0xB0, 'z'}},
    {"Utf8NotInCp437", "\xe2\x82\xac\xf0\x9f\x98\x80x", {'x'}},   // euro sign, emoji
    {"Utf8ControlPicture", "\xe2\x98\xba\xe2\x86\x90x", {'x'}},   // U+263A (0x01), U+2190 (0x1B)
    {"Utf8HousePicture", "\xe2\x8c\x82x", {'x'}},                 // U+2302 (0x7F)
    {"Utf8StrayContinuation", "\xa9x", {'x'}},
    {"Utf8BadLead", "\xc0\xaf\xc1\xbf\xf5\x80\xffx", {'x'}},
    {"Utf8Overlong", "\xe0\x80\xaf\xf0\x80\x80\xafx", {'x'}},
    {"Utf8Surrogate", "\xed\xa0\x80x", {'x'}},
    {"Utf8BeyondUnicode", "\xf4\x90\x80\x80x", {'x'}},
    {"Utf8CutByAscii", "\xc3x", {'x'}},
    {"Utf8CutByLead", "\xe2\x96\xe2\x96\x91", {0xB0}},
    {"Utf8CutByEsc", "\xe2\033[A", {0, 72}},
};
// clang-format on

class KeyDecoderTable : public ::testing::TestWithParam<Case> {};

TEST_P(KeyDecoderTable, DecodesAtOnce) { EXPECT_EQ(decode(GetParam().input), GetParam().expected); }

// Over a slow link every byte may come in a read of its own; short pauses
// between the bytes change nothing.
TEST_P(KeyDecoderTable, DecodesByteByByte) {
  EXPECT_EQ(decode_slowly(GetParam().input, 10ms), GetParam().expected);
  EXPECT_EQ(decode_slowly(GetParam().input, 40ms), GetParam().expected);
}

std::string case_name(const ::testing::TestParamInfo<Case>& param_info) { return param_info.param.name; }

INSTANTIATE_TEST_SUITE_P(Sequences, KeyDecoderTable, ::testing::ValuesIn(kCases), case_name);

TEST(KeyDecoderEscape, LoneEscWaitsThenIsTheEscKey) {
  KeyDecoder decoder;
  KeyDecoder::Keys keys;
  decoder.feed(27, keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(decoder.patience(), KeyDecoder::kEscapeWait);
  decoder.idle(49ms, keys);
  EXPECT_TRUE(keys.empty());
  decoder.idle(50ms, keys);
  EXPECT_EQ(collect(keys), Codes{27});
  EXPECT_EQ(decoder.patience(), std::nullopt);
  decoder.idle(1000ms, keys);
  EXPECT_TRUE(keys.empty());
}

// Alt-Esc arrives as ESC ESC in one read; Esc pressed twice is two reads with
// the ESC wait run out between them. Only the wait tells them apart.
TEST(KeyDecoderEscape, EscEscTogetherIsAltEscButTwoPressesAreTwoEscKeys) {
  KeyDecoder decoder;
  KeyDecoder::Keys keys;
  EXPECT_EQ(feed(decoder, "\033\033"), Codes{});
  EXPECT_EQ(decoder.patience(), KeyDecoder::kEscapeWait);
  decoder.idle(49ms, keys);
  EXPECT_TRUE(keys.empty());
  decoder.idle(50ms, keys);
  EXPECT_EQ(collect(keys), (Codes{0, 1}));
  EXPECT_EQ(decoder.patience(), std::nullopt);

  for (int press = 0; press < 2; ++press) {
    EXPECT_EQ(feed(decoder, "\033"), Codes{});
    decoder.idle(50ms, keys);
    EXPECT_EQ(collect(keys), Codes{27}) << "press " << press;
  }
  // A second ESC within the wait of the first is Alt-Esc, however it came.
  EXPECT_EQ(feed(decoder, "\033"), Codes{});
  decoder.idle(40ms, keys);
  EXPECT_EQ(feed(decoder, "\033"), Codes{});
  decoder.idle(50ms, keys);
  EXPECT_EQ(collect(keys), (Codes{0, 1}));
}

// In an entry the characters U+0080 to U+00FF are typed as themselves (those
// code page 437 has), and a paste is typed: its printable characters only.
TEST(KeyDecoderEntry, CharactersAndPastesAreTyped) {
  const struct {
    const char* name;
    std::string input;
    Codes expected;
  } cases[] = {
      {"e acute", "\xc3\xa9", {0x82}},
      {"pound", "\xc2\xa3", {0x9C}},
      {"u umlaut", "\xc3\xbc", {0x81}},
      {"sharp s", "\xc3\x9f", {0xE1}},
      {"among ASCII", "a\xc3\xa9z", {'a', 0x82, 'z'}},
      {"o slash has no byte", "\xc3\xb8x", {'x'}},
      {"C1 control has no byte", "\xc2\x9bx", {'x'}},
      {"ESC and a letter stays Alt", "\033x", {0, 45}},
      {"paste", "\033[200~b5000\033[201~", text("b5000")},
      {"paste of code page 437 letters", "\033[200~Ren\xc3\xa9 \xc3\x89\033[201~", {'R', 'e', 'n', 0x82, ' ', 0x90}},
      {"paste drops control codes", "\033[200~a\x01" "b\033c\x7f\033[201~", text("abc")},
      {"paste keeps a false end marker", "\033[200~\033[20x\033[201~", text("[20x")},
      {"paste then typing", "\033[200~ab\033[201~\r", {'a', 'b', 13}},
      {"long paste", "\033[200~" + std::string(300, 'p') + "\033[201~", text(std::string(300, 'p'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    decoder.set_taker(KeyTaker::Text);
    EXPECT_EQ(feed(decoder, c.input), c.expected);
  }
}

// Line ends and tabs between pasted pieces: blanks in text (CR LF one blank,
// none at the paste's end),
// the end of what is typed in a number, the rest of that paste dropped but
// typing after it kept.
TEST(KeyDecoderEntry, PastedLineEndsAreBlanksInTextAndEndANumber) {
  const struct {
    const char* name;
    KeyTaker taker;
    std::string input;
    Codes expected;
  } cases[] = {
      {"two lines into text", KeyTaker::Text, "\033[200~Sir\r\nBjorn\r\n\033[201~", text("Sir Bjorn")},
      {"LF and CR alone into text", KeyTaker::Text, "\033[200~a\nb\rc\r\rd\033[201~", text("a b c  d")},
      {"two cells into text", KeyTaker::Text, "\033[200~a\tb\033[201~", text("a b")},
      {"a line end at the end, then typing", KeyTaker::Text, "\033[200~a\n\033[201~b", text("ab")},
      {"two lines into a number", KeyTaker::Number, "\033[200~12\r34\r\033[201~", text("12")},
      {"CR LF into a number", KeyTaker::Number, "\033[200~12\r\n34\r\n\033[201~", text("12")},
      {"two cells into a number", KeyTaker::Number, "\033[200~12\t34\033[201~", text("12")},
      {"typing after a cut paste", KeyTaker::Number, "\033[200~1\n2\033[201~3\r", {'1', '3', 13}},
      {"the next paste is typed again", KeyTaker::Number, "\033[200~1\n2\033[201~\033[200~4\033[201~", text("14")},
      {"a number paste without line ends", KeyTaker::Number, "\033[200~-42\033[201~", text("-42")},
      {"at the key wait", KeyTaker::KeyWait, "\033[200~12\r34\033[201~", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    decoder.set_taker(c.taker);
    EXPECT_EQ(feed(decoder, c.input), c.expected);
  }
}

// A paste whose end never comes is over after the sequence wait.
TEST(KeyDecoderEntry, UnendedPasteEndsAfterTheSecond) {
  KeyDecoder decoder;
  KeyDecoder::Keys keys;
  decoder.set_taker(KeyTaker::Text);
  EXPECT_EQ(feed(decoder, "\033[200~ab"), text("ab"));
  EXPECT_EQ(decoder.patience(), 1000ms);
  decoder.idle(1000ms, keys);
  EXPECT_EQ(feed(decoder, "\033x"), (Codes{0, 45}));
}

// A sequence cut by a pause longer than the ESC wait cannot be told from the
// ESC key followed by typing: what comes out is ESC, '[' and 'A'.
TEST(KeyDecoderEscape, EscThenLongPauseThenRestOfSequence) {
  KeyDecoder decoder;
  KeyDecoder::Keys keys;
  EXPECT_EQ(feed(decoder, "\033"), Codes{});
  decoder.idle(60ms, keys);
  EXPECT_EQ(collect(keys), Codes{27});
  EXPECT_EQ(feed(decoder, "[A"), (Codes{'[', 'A'}));
}

TEST(KeyDecoderEscape, NothingPendingNothingToWaitFor) {
  KeyDecoder decoder;
  KeyDecoder::Keys keys;
  EXPECT_EQ(decoder.patience(), std::nullopt);
  EXPECT_EQ(feed(decoder, "a\033[A\033[1;5A"), (Codes{'a', 0, 72, 0, 141}));
  EXPECT_EQ(decoder.patience(), std::nullopt);
  decoder.idle(5000ms, keys);
  EXPECT_TRUE(keys.empty());
}

TEST(KeyDecoderSplit, BegunSequenceWaitsASecond) {
  for (const std::string begun : {"\033[", "\033O", "\033[[", "\033[1;", "\033O1", "\033[M "}) {
    SCOPED_TRACE(begun.substr(1));
    KeyDecoder decoder;
    EXPECT_EQ(feed(decoder, begun), Codes{});
    EXPECT_EQ(decoder.patience(), 1000ms);
  }
}

TEST(KeyDecoderSplit, SequenceCompletedWithinTheSecond) {
  KeyDecoder decoder;
  KeyDecoder::Keys keys;
  EXPECT_EQ(feed(decoder, "\033[1"), Codes{});
  decoder.idle(40ms, keys);
  decoder.idle(999ms, keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(feed(decoder, ";5A"), (Codes{0, 141}));
}

TEST(KeyDecoderSplit, UnfinishedSequenceDroppedAfterTheSecond) {
  KeyDecoder decoder;
  KeyDecoder::Keys keys;
  EXPECT_EQ(feed(decoder, "\033[1;5"), Codes{});
  decoder.idle(1000ms, keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(decoder.patience(), std::nullopt);
  // What follows is typing of its own.
  EXPECT_EQ(feed(decoder, "A"), Codes{'A'});
}

TEST(KeyDecoderSplit, UnfinishedSs3AndLinuxPrefixDropped) {
  for (const std::string begun : {"\033O", "\033[["}) {
    KeyDecoder decoder;
    KeyDecoder::Keys keys;
    feed(decoder, begun);
    decoder.idle(1000ms, keys);
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(feed(decoder, "x"), Codes{'x'});
  }
}

TEST(KeyDecoderUtf8, TruncatedCharacterDroppedAfterTheEscWait) {
  KeyDecoder decoder;
  KeyDecoder::Keys keys;
  EXPECT_EQ(feed(decoder, "\xe2\x96"), Codes{});
  EXPECT_EQ(decoder.patience(), KeyDecoder::kEscapeWait);
  decoder.idle(49ms, keys);
  EXPECT_EQ(feed(decoder, "\x91"), Codes{0xB0});  // still in time

  EXPECT_EQ(feed(decoder, "\xc3"), Codes{});
  decoder.idle(50ms, keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(decoder.patience(), std::nullopt);
  EXPECT_EQ(feed(decoder, "\xa9x"), Codes{'x'});  // the late continuation byte is stray
}

TEST(KeyDecoderReset, ForgetsPartialSequence) {
  for (const std::string begun : {"\033", "\033[1;", "\033O", "\033[[", "\033[M", "\xc3", "\033\033", "\033[200~ab"}) {
    KeyDecoder decoder;
    KeyDecoder::Keys keys;
    feed(decoder, begun);
    decoder.reset();
    EXPECT_EQ(decoder.patience(), std::nullopt);
    decoder.idle(5000ms, keys);
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(feed(decoder, "A"), Codes{'A'});
  }
}

TEST(KeyDecoderLong, LongestParsedSequenceIs32Bytes) {
  const std::string body = std::string(25, '0') + "1;5";  // ESC [, 28 bytes, final: 31
  EXPECT_EQ(decode("\033[" + body + "A"), (Codes{0, 141}));
  EXPECT_EQ(decode("\033[0" + body + "A"), (Codes{0, 141}));   // 32 bytes
  EXPECT_EQ(decode("\033[00" + body + "Ax"), Codes{'x'});      // 33 bytes: dropped whole
}

TEST(KeyDecoderLong, GarbageCsiSwallowedToItsFinalByte) {
  const std::string garbage = "\033[" + std::string(200, '1') + ";" + std::string(100, '?') + "!\"#";
  EXPECT_EQ(decode(garbage + "zhi"), text("hi"));
  EXPECT_EQ(decode_slowly(garbage + "zhi", 10ms), text("hi"));
  EXPECT_EQ(decode("\033O" + std::string(100, '5') + "Phi"), text("hi"));

  KeyDecoder decoder;
  KeyDecoder::Keys keys;
  EXPECT_EQ(feed(decoder, garbage), Codes{});
  EXPECT_EQ(decoder.patience(), 1000ms);
  EXPECT_EQ(feed(decoder, "\r\033[B"), (Codes{13, 0, 80}));  // a control byte ends it
  feed(decoder, garbage);
  decoder.idle(1000ms, keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(feed(decoder, "x"), Codes{'x'});
}

TEST(KeyDecoderLong, ParameterNumbersSaturate) {
  EXPECT_EQ(decode("\033[99999999999999999999~\033[1;99999999999999999Ax"), Codes{'x'});
  EXPECT_EQ(decode("\033[0000000000000000000003~"), (Codes{0, 83}));
}

}  // namespace
}  // namespace varnholt::testing

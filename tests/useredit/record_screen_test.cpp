/*
 * Checks what the record screen shows for a player: the score worked out from the holdings, the
 * text of the rows, and what reaches the terminal when they are drawn. Most of the tests build a
 * UserRecord, turn it into rows with record_screen and compare text, without a terminal. The test
 * of control bytes goes on through draw_record_screen and a Console into a fake terminal, because
 * the bytes sent are what matters there.
 */
#include "record_screen.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "fake_terminal.h"

namespace varnholt::testing {
namespace {

// Rows 1 to 19 as the screen draws them: CR LF between rows.
std::string rows_text(const UserRecord& record) {
  // The CR LF goes in front of a row once there is text, so none follows the prompt. The loop
  // binds to a member of the temporary that record_screen returns, which keeps that temporary
  // alive until the loop ends.
  std::string text;
  for (const std::string& row : record_screen(record).rows) text += (text.empty() ? "" : "\r\n") + row;
  return text;
}

// Fields not listed stay as a new UserRecord has them; the expected scores below count on that
// being zero.
UserRecord with(std::vector<std::pair<Field, std::int32_t>> values) {
  UserRecord record;
  for (const auto& [field, value] : values) record.set(field, value);
  return record;
}

TEST(Score, WeightsEachHoldingAndWrapsAt32Bits) {
  struct Case {
    const char* name;
    UserRecord record;
    std::int32_t score;
  };
  // The first case is 1000 + 500 + 2 * 1500 + 1 * 10000 = 14500. The second is 5000 * 500000 =
  // 2500000000, which is past the largest 32-bit number and comes out 2^32 lower, as -1794967296.
  // With one of each holding the score is the sum of the weights, so a single wrong weight shows.
  const std::vector<Case> cases = {
      {"money, food, knights and a castle", with({{Field("Money"), 1000}, {Field("Food"), 500}, {Field("Knights"), 2}, {Field("Castles"), 1}}), 14500},
      {"market zones wrap negative", with({{Field("MarketTradeZones"), 5000}}), -1794967296},
      {"a castle of -1 costs 10000", with({{Field("Money"), 10000}, {Field("Castles"), -1}}), 0},
      {"castles 0x8000 widen with their sign", with({{Field("Castles"), -32768}}), -327680000},
      {"population and turns left do not count", with({{Field("Population"), 99999}, {Field("TurnsLeft"), 77}}), 0},
      {"knights outweigh thieves", with({{Field("Knights"), 1}, {Field("Thieves"), 1}}), 2500},
      {"one of each counted holding", with({{Field("Money"), 1}, {Field("Food"), 1}, {Field("Soldiers"), 1}, {Field("Thieves"), 1},
                                            {Field("Knights"), 1}, {Field("Sneakers"), 1}, {Field("Catapults"), 1},
                                            {Field("Dragons"), 1}, {Field("Reapers"), 1}, {Field("Castles"), 1},
                                            {Field("AgriculturalZones"), 1}, {Field("IndustrialZones"), 1},
                                            {Field("MarketTradeZones"), 1}}),
       682602},
      {"sum wraps past the largest", with({{Field("Money"), INT_MAX}, {Field("Food"), 1}}), INT_MIN},
      {"negative holdings", with({{Field("Money"), -5}, {Field("Dragons"), -1}}), -6005},
  };
  for (const auto& c : cases) EXPECT_EQ(score_of(c.record), c.score) << c.name;
}

TEST(RecordScreen, ShowsEveryRowWithItsLetterAndThePromptLast) {
  UserRecord record = with({{Field("Money"), 1000},   {Field("Food"), 500},        {Field("Population"), 12},
                            {Field("Knights"), 2},    {Field("Sneakers"), -3},     {Field("Catapults"), 4},
                            {Field("Dragons"), 5},    {Field("Thieves"), 6},       {Field("Reapers"), 7},
                            {Field("Soldiers"), 8},   {Field("Castles"), -1},      {Field("TurnsLeft"), 40},
                            {Field("AgriculturalZones"), 9}, {Field("IndustrialZones"), 10}, {Field("MarketTradeZones"), 11}});
  record.set_user("Aldric");
  record.set_alt_name("The Bold");
  const std::string expected =
      "A) User: Aldric    (The Bold)\r\n"
      "B) Money: 1000\r\n"
      "C) Food: 500\r\n"
      "D) Population: 12\r\n"
      "E) Knights: 2\r\n"
      "F) Sneakers: -3\r\n"
      "G) Catapults: 4\r\n"
      "H) Dragons: 5\r\n"
      "I) Thieves: 6\r\n"
      "J) Reapers: 7\r\n"
      "K) Soldiers: 8\r\n"
      "L) Castles: -1\r\n"
      "M) TurnsLeft: 40\r\n"
      "N) Agricultural Zones: 9\r\n"
      "O) Industrial Zones: 10\r\n"
      "P) Market / Trade Zones: 11\r\n"
      "Score: 7047300\r\n"
      "\r\n"
      "[ABCDEFGHIJKLMNOP-+[ESC]]? ";
  // The terms stand in the order Money, Food, Knights, Sneakers and on down the rows, with
  // Population and TurnsLeft left out; the -6000 is -3 Sneakers at 2000 each.
  EXPECT_EQ(score_of(record), 1000 + 500 + 3000 - 6000 + 16000 + 30000 + 6000 + 56000 + 800 - 10000 + 450000 +
                                  1000000 + 5500000);
  EXPECT_EQ(rows_text(record), expected);
}

TEST(RecordScreen, NamesShowAtMost30CharactersWhateverTheLengthByteSays) {
  UserRecord record;
  // Starts at 1 because the byte at the offset itself is the name's length, set below.
  for (std::size_t i = 1; i <= kNameCapacity; ++i) {
    record.bytes()[kUserOffset + i] = 'u';
    record.bytes()[kAltNameOffset + i] = 'a';
  }
  record.bytes()[kUserOffset] = 255;
  record.bytes()[kAltNameOffset] = 31;
  const std::string text = rows_text(record);
  const std::string row1 = text.substr(0, text.find("\r\n"));
  EXPECT_EQ(row1, "A) User: " + std::string(30, 'u') + "    (" + std::string(30, 'a') + ")");
  // 9 for "A) User: ", 30 for the name, 5 for the blanks and bracket, 30 and the closing bracket.
  EXPECT_EQ(row1.size(), 75u);
}

TEST(RecordScreen, ControlBytesInNamesAreDrawnAsGlyphsNeverSent) {
  // The console takes over the FakeTerminal, so the test keeps a share of its state to read the
  // output from afterwards.
  auto terminal = std::make_shared<FakeTerminalState>();
  Console console(std::make_unique<FakeTerminal>(terminal), true);
  UserRecord record;
  record.set_user("A\a\b\n\r\x1b[2J");
  record.set_alt_name("\x9b" "31m");
  draw_record_screen(console, record_screen(record));
  console.flush();
  const std::string& sent = terminal->output;
  // Bell, backspace, line feed, carriage return, ESC: bullet, inverse bullet,
  // inverse circle, note and left arrow, then the rest of the name as text.
  EXPECT_TRUE(sent.starts_with("\x1b[H\x1b[2JA) User: A\xe2\x80\xa2")) << sent;
  // Byte 0x9B is the cent sign in code page 437, and the "31m" behind it must arrive as plain
  // text, not as the end of a color sequence.
  EXPECT_NE(sent.find("A\xe2\x80\xa2\xe2\x97\x98\xe2\x97\x99\xe2\x99\xaa\xe2\x86\x90[2J    (\xc2\xa2" "31m)\r\n"),
            std::string::npos)
      << sent;
  EXPECT_EQ(sent.find('\a'), std::string::npos);
  EXPECT_EQ(sent.find('\b'), std::string::npos);
  EXPECT_EQ(sent.find('\x1b', 1), sent.find("\x1b[2J"));
  EXPECT_EQ(terminal->writes.size(), 1u);
}

TEST(RecordScreen, SixteenBitHoldingsShowSigned) {
  UserRecord record;
  record.bytes()[76] = 0xFF;  // Castles 0xFFFF
  record.bytes()[77] = 0xFF;
  // The low byte comes first, so 0x00 then 0x80 is 0x8000, which is -32768 when read as signed.
  record.bytes()[80] = 0x00;  // TurnsLeft 0x8000
  record.bytes()[81] = 0x80;
  const std::string text = rows_text(record);
  EXPECT_NE(text.find("\r\nL) Castles: -1\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nM) TurnsLeft: -32768\r\n"), std::string::npos);
  // One castle of -1 at 10000; the TurnsLeft add nothing.
  EXPECT_NE(text.find("\r\nScore: -10000\r\n"), std::string::npos);
}

}  // namespace
}  // namespace varnholt::testing

/*
 * Checks UserRecord from both sides: a value set through a Field or a name setter is looked up in
 * the raw bytes, and raw bytes are read back through the accessors. The field tests cover offsets,
 * byte order, sign and 16-bit truncation. The name tests cover the length byte, the
 * thirty-character limit and what stays behind when a shorter name is set.
 */
#include "user_record.h"

#include <gtest/gtest.h>

#include <numeric>

namespace varnholt::testing {
namespace {

// Byte i holds the value i, so neighbouring bytes differ and a write that lands one byte off
// changes something the tests compare.
UserRecord counting_record() {
  UserRecord::Bytes bytes;
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
  return UserRecord(bytes);
}

struct FieldCase {
  Field field;
  std::size_t offset;
  std::size_t size;
};

// Offsets of the record as the game lays it out; four 32-bit fields sit at odd offsets.
const FieldCase kFields[] = {
    {Field("Money"), 31, 4},           {Field("Food"), 40, 4},          {Field("Population"), 44, 4},
    {Field("Knights"), 48, 4},         {Field("Sneakers"), 52, 4},      {Field("Catapults"), 56, 4},
    {Field("Dragons"), 60, 4},         {Field("Thieves"), 64, 4},       {Field("Reapers"), 68, 4},
    {Field("Soldiers"), 72, 4},        {Field("Castles"), 76, 2},       {Field("TurnsLeft"), 80, 2},
    {Field("AgriculturalZones"), 113, 4}, {Field("IndustrialZones"), 117, 4}, {Field("MarketTradeZones"), 121, 4},
};

TEST(UserRecordFields, EachFieldReadsAndWritesLittleEndianAtItsOffsetAndNothingElse) {
  for (const FieldCase& c : kFields) {
    SCOPED_TRACE(c.offset);
    UserRecord record = counting_record();
    const UserRecord before = record;
    // The 32-bit value is 0xF8A432EB, four different bytes, so a wrong byte order shows. In 16
    // bits -2 is 0xFFFE, which is stored as FE FF.
    const std::int32_t value = c.size == 4 ? std::int32_t{-123456789} : std::int32_t{-2};
    record.set(c.field, value);
    EXPECT_EQ(record.get(c.field), value);
    const auto pattern = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < kRecordSize; ++i) {
      if (i >= c.offset && i < c.offset + c.size) {
        // The lowest byte comes first: for Money, bytes 31 to 34 must be EB, 32, A4 and F8. The
        // shift works on the unsigned pattern, so no sign bits come into it.
        EXPECT_EQ(record.bytes()[i], static_cast<std::uint8_t>(pattern >> (8 * (i - c.offset)))) << "byte " << i;
      } else {
        EXPECT_EQ(record.bytes()[i], before.bytes()[i]) << "byte " << i;
      }
    }
  }
}

TEST(UserRecordFields, ReadsStoredBytesAsSignedValues) {
  UserRecord record;
  record.bytes()[31] = 0x00;  // Money 0xFFFFFF00 = -256, at an odd offset
  record.bytes()[32] = 0xFF;
  record.bytes()[33] = 0xFF;
  record.bytes()[34] = 0xFF;
  record.bytes()[76] = 0xFF;  // Castles 0xFFFF = -1, sign-extended
  record.bytes()[77] = 0xFF;
  record.bytes()[80] = 0x10;  // TurnsLeft 0x2710 = 10000
  record.bytes()[81] = 0x27;
  EXPECT_EQ(record.get(Field("Money")), -256);
  EXPECT_EQ(record.get(Field("Castles")), -1);
  EXPECT_EQ(record.get(Field("TurnsLeft")), 10000);
}

TEST(UserRecordFields, SixteenBitFieldsKeepTheLowBitsOfTheValue) {
  // Above 32767 the value wraps by 65536: 40000 - 65536 = -25536, and 70000 - 65536 = 4464.
  const struct {
    std::int32_t value;
    std::int32_t stored;
  } cases[] = {{40000, -25536}, {70000, 4464}, {65535, -1}, {-32768, -32768}, {32767, 32767}, {65536, 0}};
  for (const auto& c : cases) {
    UserRecord record;
    record.set(Field("Castles"), c.value);
    record.set(Field("TurnsLeft"), c.value);
    EXPECT_EQ(record.get(Field("Castles")), c.stored) << c.value;
    EXPECT_EQ(record.get(Field("TurnsLeft")), c.stored) << c.value;
    EXPECT_EQ(record.bytes()[78], 0) << "Castles must not spill into the reserved bytes";
    EXPECT_EQ(record.bytes()[82], 0) << "TurnsLeft must not spill into AltName";
  }
}

TEST(UserRecordNames, SettingANameReplacesOnlyTheLengthAndItsCharacters) {
  UserRecord record;
  record.set_user("Roberta");
  record.set_alt_name("Night Warden");
  record.set_user("Bob");
  EXPECT_EQ(record.bytes()[kUserOffset], 3);
  EXPECT_EQ(record.user().text(), "Bob");
  // The three new characters cover "Rob" and the old "erta" stays behind them; the length byte
  // alone ends the name.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record.bytes()[1]), 7), "Boberta");
  EXPECT_EQ(record.alt_name().text(), "Night Warden");

  record.set_user("");
  EXPECT_EQ(record.bytes()[kUserOffset], 0);
  EXPECT_EQ(record.user().text(), "");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record.bytes()[1]), 7), "Boberta");
}

TEST(UserRecordNames, LongNamesKeepThirtyCharactersAndNeverTouchMoney) {
  UserRecord record;
  record.set(Field("Money"), 0x01020304);
  // The characters start at byte 1 and Money at byte 31, so 30 fit exactly. All 35 would run over
  // the four bytes of Money.
  record.set_user(std::string(35, 'x'));
  EXPECT_EQ(record.bytes()[kUserOffset], 30);
  EXPECT_EQ(record.user().text(), std::string(30, 'x'));
  EXPECT_EQ(record.get(Field("Money")), 0x01020304);
}

TEST(UserRecordNames, AStoredLengthAboveThirtyShowsThirtyCharacters) {
  UserRecord record = counting_record();
  // The raw length stays at 200 and the limit is applied when the name is read. Its first
  // character is byte 1, which counting_record() set to 1.
  record.bytes()[0] = 200;
  EXPECT_EQ(record.bytes()[kUserOffset], 200);
  EXPECT_EQ(record.user().text().size(), kNameCapacity);
  EXPECT_EQ(static_cast<std::uint8_t>(record.user().text()[0]), 1);
}

TEST(UserRecordNames, NameBytesAreCarriedUnconverted) {
  UserRecord record;
  // Neither the byte above 0x7F nor the escape character may be translated or dropped on the way
  // in or out.
  record.set_user("Bj\x94rn\x1b[2J");
  EXPECT_EQ(record.user().text(), "Bj\x94rn\x1b[2J");
}

}  // namespace
}  // namespace varnholt::testing

#include "record_fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "user_record.h"

namespace varnholt::testing {
namespace {

// The player record as the game lays it out, byte for byte: every view of
// the fields (the record's accessors, the screen, the commands, the list)
// is read from the table, so a slip in one of its lines moves a field for all.
TEST(RecordFields, LieWhereTheGameKeepsThem) {
  struct Line {
    std::string_view name;
    char letter;
    std::size_t offset;
    std::size_t width;
    FieldKind kind;
  };
  const Line expected[] = {
      {"User", 'A', 0, 31, FieldKind::Name},
      {"Money", 'B', 31, 4, FieldKind::Number32},
      {"Reserved35", '\0', 35, 5, FieldKind::Reserved},
      {"Food", 'C', 40, 4, FieldKind::Number32},
      {"Population", 'D', 44, 4, FieldKind::Number32},
      {"Knights", 'E', 48, 4, FieldKind::Number32},
      {"Sneakers", 'F', 52, 4, FieldKind::Number32},
      {"Catapults", 'G', 56, 4, FieldKind::Number32},
      {"Dragons", 'H', 60, 4, FieldKind::Number32},
      {"Thieves", 'I', 64, 4, FieldKind::Number32},
      {"Reapers", 'J', 68, 4, FieldKind::Number32},
      {"Soldiers", 'K', 72, 4, FieldKind::Number32},
      {"Castles", 'L', 76, 2, FieldKind::Number16},
      {"Reserved78", '\0', 78, 2, FieldKind::Reserved},
      {"TurnsLeft", 'M', 80, 2, FieldKind::Number16},
      {"AltName", '\0', 82, 31, FieldKind::Name},
      {"AgriculturalZones", 'N', 113, 4, FieldKind::Number32},
      {"IndustrialZones", 'O', 117, 4, FieldKind::Number32},
      {"MarketTradeZones", 'P', 121, 4, FieldKind::Number32},
      {"Reserved125", '\0', 125, 3, FieldKind::Reserved},
  };
  ASSERT_EQ(kRecordFields.size(), std::size(expected));
  for (std::size_t i = 0; i < kRecordFields.size(); ++i) {
    const RecordField& field = kRecordFields[i];
    SCOPED_TRACE(std::string(expected[i].name));
    EXPECT_EQ(field.name, expected[i].name);
    EXPECT_EQ(field.letter, expected[i].letter);
    EXPECT_EQ(field.offset, expected[i].offset);
    EXPECT_EQ(field.width, expected[i].width);
    EXPECT_EQ(field.kind, expected[i].kind);
  }
}

// A key reaches the field it names and no other. The second name and the
// reserved ranges have no key: a NUL (the lead byte of a scan code) or any
// key past P must start no edit.
TEST(RecordFields, EditorKeysFindTheirFieldsAndNothingElse) {
  const struct {
    char key;
    const char* field;  // nullptr: no edit
  } cases[] = {
      {'A', "User"},    {'B', "Money"},    {'L', "Castles"},           {'M', "TurnsLeft"},
      {'N', "AgriculturalZones"},          {'P', "MarketTradeZones"},  {'\0', nullptr},
      {'Q', nullptr},   {'Z', nullptr},    {'b', nullptr},             {'@', nullptr},      {'+', nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.key));
    const RecordField* field = field_with_letter(c.key);
    if (c.field == nullptr) {
      EXPECT_EQ(field, nullptr) << field->name;
    } else {
      ASSERT_NE(field, nullptr);
      EXPECT_EQ(field->name, c.field);
    }
  }
  EXPECT_EQ(kFieldLetters, "ABCDEFGHIJKLMNOP");
}

// --set and the journal name fields as the record does, in any case, or by
// the editor's key. The reserved ranges are the game's: no name reaches them.
TEST(RecordFields, ANameOrKeyFindsANameOrNumberNeverAReservedRange) {
  const struct {
    std::string_view asked;
    const char* field;  // nullptr: none
  } cases[] = {
      {"Money", "Money"},
      {"mONEY", "Money"},
      {"b", "Money"},
      {"B", "Money"},
      {"user", "User"},
      {"a", "User"},
      {"ALTNAME", "AltName"},
      {"marketTradeZones", "MarketTradeZones"},
      {"p", "MarketTradeZones"},
      {"Reserved35", nullptr},
      {"reserved78", nullptr},
      {"Reserved125", nullptr},
      {"", nullptr},
      {std::string_view("\0", 1), nullptr},
      {"q", nullptr},
      {"Gold", nullptr},
      {"Money ", nullptr},
      {"Market Trade Zones", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.asked));
    const RecordField* field = find_record_field(c.asked);
    if (c.field == nullptr) {
      EXPECT_EQ(field, nullptr) << field->name;
    } else {
      ASSERT_NE(field, nullptr);
      EXPECT_EQ(field->name, c.field);
    }
  }
}

// Records whose numbers sit at the edges of their fields and whose names
// hold every byte 0x00-0xFF (a tab and a line feed among them), empty, full
// and behind a length byte past the name's room.
std::vector<UserRecord> records_at_the_edges() {
  std::vector<UserRecord> records;
  for (const std::int32_t value : {0, -1, 1, 9, 10, -10, 32767, -32768, 32768, 65535, 65536,
                                   std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()}) {
    UserRecord record;
    for (const RecordField& field : kRecordFields) {
      if (const auto number = field.number()) record.set(*number, value);
    }
    records.push_back(record);
  }
  for (std::size_t first = 0; first < 256; first += kNameCapacity) {
    UserRecord record;
    std::string name;
    for (std::size_t byte = first; byte < first + kNameCapacity && byte < 256; ++byte)
      name += static_cast<char>(byte);
    record.set_user(name);
    record.set_name(record_field("AltName"), name);
    records.push_back(record);
  }
  for (const std::uint8_t length : {std::uint8_t{0}, std::uint8_t{30}, std::uint8_t{31}, std::uint8_t{255}}) {
    UserRecord record;
    record.bytes()[kUserOffset] = length;
    record.bytes()[kAltNameOffset] = length;
    for (std::size_t i = 1; i <= kNameCapacity; ++i) {
      record.bytes()[kUserOffset + i] = static_cast<std::uint8_t>('\t' + i % 3);
      record.bytes()[kAltNameOffset + i] = static_cast<std::uint8_t>(0xFF - i);
    }
    records.push_back(record);
  }
  return records;
}

// The text a pass over the whole file builds in place is the text of
// field_text, for every field, added after what the buffer already holds.
TEST(RecordFields, FieldTextAddedToABufferIsFieldText) {
  for (const UserRecord& record : records_at_the_edges()) {
    for (const RecordField& field : kRecordFields) {
      if (field.kind == FieldKind::Reserved) continue;
      std::string out = "before\t";
      append_field_text(out, record, field);
      EXPECT_EQ(out, "before\t" + field_text(record, field)) << field.name;
    }
  }
}

}  // namespace
}  // namespace varnholt::testing

// The list's rows as they are put together now, a batch at a time with the
// numbers eight digits at a time and the names through the packed glyph
// table, against the rows as they were written before, one string append at
// a time: the same bytes, in every format, for the values where formatting
// goes wrong first.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "game_fixture.h"
#include "list_reference.h"
#include "record_listing.h"
#include "scratch_dir.h"
#include "tool_process.h"
#include "user_record.h"

namespace varnholt::testing {
namespace {

constexpr ListFormat kFormats[] = {ListFormat::Table, ListFormat::Csv, ListFormat::Json};

const char* format_name(ListFormat format) {
  switch (format) {
    case ListFormat::Table: return "table";
    case ListFormat::Csv: return "csv";
    case ListFormat::Json: return "json";
    case ListFormat::Xlsx: return "xlsx";
  }
  return "";
}

UserRecord named(std::string_view user, std::string_view alt) {
  UserRecord record;
  put_name(record, kUserOffset, static_cast<std::uint8_t>(std::min(user.size(), kNameCapacity)), user);
  put_name(record, kAltNameOffset, static_cast<std::uint8_t>(std::min(alt.size(), kNameCapacity)), alt);
  return record;
}

// Every number of the record set to `value` (the 16-bit ones keep its low
// bits), with a short name.
UserRecord holding(std::int32_t value) {
  UserRecord record = named("Ada", "");
  for (const Field field : kNumberFields) record.set(field, value);
  return record;
}

std::vector<UserRecord> at_the_ends_of_the_range() {
  std::vector<UserRecord> records;
  for (const std::int32_t value : {0, -1, 1, INT32_MIN, INT32_MAX, INT32_MIN + 1, -32768, 32767, 65535}) {
    records.push_back(holding(value));
  }
  // Each step to one digit more, with either sign, over the fifteen fields.
  std::int64_t power = 1;
  for (std::size_t step = 0; step < 10; ++step, power *= 10) {
    UserRecord record = named("Steps", "");
    for (std::size_t f = 0; f < kNumberFields.size(); ++f) {
      const std::int64_t near = power - 1 + static_cast<std::int64_t>(f % 3);
      record.set(kNumberFields[f], static_cast<std::int32_t>(f % 2 == 0 ? near : -near));
    }
    records.push_back(record);
  }
  return records;
}

// Every byte 0x00 to 0xFF in a name, thirty a name, in User and backwards in
// AltName.
std::vector<UserRecord> every_name_byte() {
  std::string all;
  for (unsigned b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::vector<UserRecord> records;
  for (std::size_t from = 0; from < all.size(); from += kNameCapacity) {
    const std::string user = all.substr(from, kNameCapacity);
    records.push_back(named(user, std::string(user.rbegin(), user.rend())));
  }
  return records;
}

// Names of no character, of thirty, and length bytes above 30 (shown as
// thirty), with the bytes behind a name's length not shown.
std::vector<UserRecord> name_lengths() {
  const std::string thirty = "Abcdefghijklmnopqrstuvwxyz\x8e\x99\x9a\xe4";
  std::vector<UserRecord> records;
  for (const unsigned length : {0u, 1u, 29u, 30u, 31u, 200u, 255u}) {
    UserRecord record;
    put_name(record, kUserOffset, static_cast<std::uint8_t>(length), thirty);
    put_name(record, kAltNameOffset, static_cast<std::uint8_t>(255 - length), thirty);
    records.push_back(record);
  }
  return records;
}

// What CSV quotes and JSON escapes.
std::vector<UserRecord> quotes_and_commas() {
  return {named("a,b", "\"quoted\""), named("back\\slash", ","), named("\"", "\\"), named(",\",\\", "plain")};
}

std::vector<UserRecord> random_players(std::size_t count) {
  std::mt19937 random(19);
  std::vector<UserRecord> records(count);
  for (UserRecord& record : records) {
    for (std::uint8_t& byte : record.bytes()) byte = static_cast<std::uint8_t>(random());
  }
  return records;
}

std::span<const std::uint8_t> as_bytes(const std::string& file) {
  return {reinterpret_cast<const std::uint8_t*>(file.data()), file.size()};
}

TEST(ListRows, SameBytesAsTheRowAtATimeWriterForEdgeValues) {
  const struct {
    const char* what;
    std::vector<UserRecord> records;
  } cases[] = {
      {"no players", {}},
      {"numbers at the ends of their range and at every digit count", at_the_ends_of_the_range()},
      {"every name byte", every_name_byte()},
      {"name lengths 0, 30 and length bytes above 30", name_lengths()},
      {"quotes, commas and backslashes in names", quotes_and_commas()},
      {"random bytes everywhere", random_players(200)},
  };
  for (const auto& c : cases) {
    const std::string file = file_of(c.records);
    for (const ListFormat format : kFormats) {
      EXPECT_EQ(list_text(format, as_bytes(file)), reference_list(format, as_bytes(file)))
          << c.what << ", " << format_name(format);
    }
  }
}

// The real program on a file of more than one batch of random records: its
// batches, read into the reused buffer and written out one at a time, make
// the same list.
TEST(ListRows, TheProgramsListOverSeveralBatchesIsTheReferences) {
  ScratchDir dir;
  const std::string file = file_of(random_players(2 * kRecordsPerBatch + 3));
  dir.write("Varnholt.dat", file);
  for (const ListFormat format : kFormats) {
    const ToolResult run = run_tool({USEREDIT_PATH, {"--list", std::string("--format=") + format_name(format)}, dir.path()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out == reference_list(format, as_bytes(file))) << format_name(format);
  }
}

}  // namespace
}  // namespace varnholt::testing

/*
 * Tables of typed text and expected results pin down how number entry reads a line: cutting out a
 * token, turning it into a 32-bit value, trimming a whole number's zero fraction and reading a
 * record number. Each test builds its own table and passes the entries one by one to a single
 * function, so the tests share no state and can run in any order. Refusal is an empty optional
 * where a number is wanted, which keeps it distinct from a valid 0.
 */
#include "number_entry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace varnholt::testing {
namespace {

using namespace std::string_literals;

TEST(FirstToken, SkipsEveryCodeUpTo32AndStopsAtTheNextOrAt32Characters) {
  struct Case {
    const char* name;
    std::string line;
    std::string token;
  };
  // The s suffix applies to the joined literal, so the NUL entry is five characters long and does
  // not end at the NUL. Literals are split after \0 and \x82 because a digit straight after would
  // be read as part of the escape. The \xff entry needs codes compared as unsigned: as a signed
  // char it is -1, which would pass for a blank.
  const std::vector<Case> cases = {
      {"empty line", "", ""},
      {"blanks only", "   ", ""},
      {"control codes only", "\t\x01\x1f ", ""},
      {"token alone", "42", "42"},
      {"blanks and tabs before", " \t \t42", "42"},
      {"stops at a blank", "12 34", "12"},
      {"stops at a tab", "12\t34", "12"},
      {"stops at a NUL", "12\0"s "34", "12"},
      {"32 characters kept", std::string(32, '7') + " x", std::string(32, '7')},
      {"33rd character cut", std::string(33, '7'), std::string(32, '7')},
      {"code page 437 bytes are not blanks", "\xff\x82" "5 6", "\xff\x82" "5"},
      {"delete is not a blank", "\x7f" "5", "\x7f" "5"},
  };
  for (const auto& c : cases) EXPECT_EQ(first_token(c.line), c.token) << c.name;
}

// The sign applies after the hex pattern is read as two's complement: $FFFFFFFF is -1, so
// -$FFFFFFFF is 1. Decimal range depends on the sign, since 2147483648 is refused but -2147483648
// is accepted. Leading zeros do not count towards the length in either form.
TEST(ParseNumber, DecimalWithin32BitsOrDollarAndAPatternOfEightHexDigits) {
  struct Case {
    const char* name;
    std::string token;
    std::optional<std::int32_t> value;  // nothing: not a number
  };
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  // Not const, because the loop below appends to it. Eighteen nines still fit a signed 64-bit
  // integer and nineteen do not, so the two entries catch a range check made only after an
  // accumulator has overflowed.
  std::vector<Case> cases = {
      {"zero", "0", 0},
      {"decimal", "5000", 5000},
      {"minus", "-42", -42},
      {"plus", "+7", 7},
      {"minus zero", "-0", 0},
      {"largest", "2147483647", kMax},
      {"smallest", "-2147483648", kMin},
      {"one past the largest", "2147483648", std::nullopt},
      {"one past the smallest", "-2147483649", std::nullopt},
      {"leading zeros do not count", "000000000002147483647", kMax},
      {"far too many digits", "99999999999999999999999", std::nullopt},
      {"eighteen digits, past the range", "999999999999999999", std::nullopt},
      {"nineteen digits, past the range", "9999999999999999999", std::nullopt},
      {"hex", "$1F", 31},
      {"hex in lower case", "$1f", 31},
      {"hex plus", "+$10", 16},
      {"all ones is -1", "$FFFFFFFF", -1},
      {"top bit alone", "$80000000", kMin},
      {"hex negated", "-$1", -1},
      {"all ones negated", "-$FFFFFFFF", 1},
      {"nine digits, the first a zero", "$0FFFFFFFF", -1},
      {"nine significant digits", "$100000000", std::nullopt},
      {"empty", "", std::nullopt},
      {"sign alone", "-", std::nullopt},
      {"plus alone", "+", std::nullopt},
      {"dollar alone", "$", std::nullopt},
      {"minus dollar alone", "-$", std::nullopt},
      {"two signs", "--1", std::nullopt},
      {"plus then minus", "+-1", std::nullopt},
      {"sign after the dollar", "$-1", std::nullopt},
      {"C hex", "0x1F", std::nullopt},
      {"not a hex digit", "$1G", std::nullopt},
      {"letter after digits", "12a", std::nullopt},
      {"blank inside", "1 2", std::nullopt},
      {"decimal point", "1.5", std::nullopt},
      {"code page 437 digit look-alike", "\xfd", std::nullopt},
      {"eight digits", "12345678", 12345678},
      {"ten digits, eight of them at once", "1234567890", 1234567890},
      {"ten digits, negative", "-2147483648", kMin},
      {"sixteen digits, two eights", "0000000002147483", 2147483},
      {"seventeen digits past the range", "10000000000000000", std::nullopt},
  };
  // A byte next to the digits ('/' and ':', either side of them), a blank or
  // a byte past ASCII in each place of a run of eight and beyond: no number.
  for (std::size_t at = 0; at < 10; ++at) {
    // '/' is 47 and ':' is 58, just outside the digits' 48 to 57. A sign is left out because in
    // the first place it would make a valid number, such as -234567890.
    for (const char odd : {'/', ':', ' ', '\xb0', '\0'}) {
      std::string token = "1234567890";
      // Replacing in place keeps the length at ten, even for NUL, so places 0 to 7 fall in the
      // first eight digits and 8 and 9 in the remainder.
      token[at] = odd;
      cases.push_back({"a byte that is no digit among ten", token, std::nullopt});
    }
  }
  // The token is printed because the fifty generated cases share one name.
  for (const auto& c : cases) EXPECT_EQ(parse_number(c.token), c.value) << c.name << " '" << c.token << "'";
}

// Only one fraction goes, and only if it is all zeros: 7.0.0 becomes 7.0, while 7.50 stays whole.
// The character before the point must be a decimal digit, so $1F.0 is unchanged. The result need
// not be a number: "1 0.0" gives "1 0".
TEST(WholeNumberText, DropsBlanksAroundAndAFractionOfZerosAfterADigit) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"7", "7"},         {"70", "70"},           {"7.0", "7"},     {"700.000", "700"}, {"7.", "7"},
      {"0.0", "0"},       {"0.", "0"},            {"00", "00"},     {"-3.0", "-3"},     {" \t7.0 \t", "7"},
      {"7.5", "7.5"},     {"7.50", "7.50"},       {"7.05", "7.05"}, {".0", ".0"},       {".", "."},
      {"a.0", "a.0"},     {"$1F.0", "$1F.0"},     {"7.0.0", "7.0"}, {"1.5.0", "1.5"},   {"7e0", "7e0"},
      {"", ""},           {"  ", ""},             {"1 0.0", "1 0"},
  };
  for (const auto& [text, whole] : cases) EXPECT_EQ(whole_number_text(text), whole) << "'" << text << "'";
}

// Every mode reads a record number this way: the editor's go to, --show
// and --set, a list's Index, a journal line's record.
TEST(ReadRecordNumber, DigitsWithBlanksAroundAndAWholeFraction) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::int64_t> index;
  };
  // Unlike parse_number, this accepts neither a sign nor a dollar. Zeros are dropped only behind a
  // point, so 10.00 is 10 and 70 stays 70. Eighteen nines are accepted, which is why the index is
  // 64 bits wide, and nineteen are refused, being past that type's largest value.
  const std::vector<Case> cases = {
      {"digits", "7", 7},
      {"leading zeros", "007", 7},
      {"a whole fraction", "7.0", 7},
      {"a longer whole fraction", "7.000", 7},
      {"a point alone after", "7.", 7},
      {"blanks and tabs around", " \t7 ", 7},
      {"the most digits", std::string(18, '9'), 999999999999999999},
      {"more digits than any file has records", std::string(19, '9'), std::nullopt},
      {"a fraction that is not whole", "7.5", std::nullopt},
      {"a fraction ending in a zero, not whole", "7.50", std::nullopt},
      {"a whole fraction of a number ending in a zero", "10.00", 10},
      {"a number ending in a zero", "70", 70},
      {"a fraction alone", ".0", std::nullopt},
      {"a sign", "-1", std::nullopt},
      {"a plus", "+7", std::nullopt},
      {"hexadecimal", "$7", std::nullopt},
      {"a blank inside", "1 2", std::nullopt},
      {"an exponent", "7e0", std::nullopt},
      {"a name", "Bob", std::nullopt},
      {"empty", "", std::nullopt},
      {"blanks alone", "  ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_record_number(c.text), c.index) << c.name;
}

}  // namespace
}  // namespace varnholt::testing

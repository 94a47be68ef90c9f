#include "decimal.h"

#include <gtest/gtest.h>

#include <charconv>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnholt::testing {
namespace {

std::string as_to_chars(std::int32_t value) {
  char digits[16];
  return {digits, std::to_chars(digits, digits + sizeof digits, value).ptr};
}

std::string as_put_decimal(std::int32_t value) {
  char digits[kDecimalRoom + 1];
  return {digits, put_decimal(digits, value)};
}

// Every length of number and each side of every step to one digit more, with
// either sign, and the ends of the range: the same text as std::to_chars, and
// the length decimal_length promises.
TEST(Decimal, SameTextAsToCharsAtEveryDigitCountAndTheRangesEnds) {
  std::vector<std::int32_t> values = {0, -1, 1, 9, -9, INT32_MAX, INT32_MIN, INT32_MIN + 1, INT32_MAX - 1};
  for (std::int64_t power = 10; power <= 1'000'000'000; power *= 10) {
    for (const std::int64_t near : {power - 1, power, power + 1}) {
      values.push_back(static_cast<std::int32_t>(near));
      values.push_back(static_cast<std::int32_t>(-near));
    }
  }
  for (const std::int64_t spread : {12345678LL, 100000001LL, 1999999999LL, 2000000000LL, 4200000007LL % INT32_MAX}) {
    values.push_back(static_cast<std::int32_t>(spread));
    values.push_back(static_cast<std::int32_t>(-spread));
  }
  for (const std::int32_t value : values) {
    const std::string text = as_to_chars(value);
    EXPECT_EQ(as_put_decimal(value), text) << value;
    EXPECT_EQ(decimal_length(value), text.size()) << value;
    // Right-aligned, in the narrowest column that holds it and a wider one.
    for (const std::size_t width : {text.size(), std::size_t{17}}) {
      char column[kDecimalColumnMax + kDecimalRoom];
      const char* end = put_decimal_right(column, value, width);
      EXPECT_EQ(std::string(static_cast<const char*>(column), end), std::string(width - text.size(), ' ') + text) << value << " in " << width;
    }
  }
}

// Numbers a prime step apart over the whole range, so that every group of
// four digits turns up in each place (a wrong line of the digit table shows
// only for the numbers that hold that group), with every digit count of both
// signs.
TEST(Decimal, SameTextAsToCharsAcrossTheWholeRange) {
  constexpr std::int64_t kStep = 7919;
  std::size_t differing = 0;
  for (std::int64_t n = INT32_MIN; n <= INT32_MAX; n += kStep) {
    const auto value = static_cast<std::int32_t>(n);
    char right[kDecimalColumnMax + kDecimalRoom];
    const std::string text = as_to_chars(value);
    const bool same = as_put_decimal(value) == text && decimal_length(value) == text.size() &&
                      std::string_view(right, put_decimal_right(right, value, 12)) == std::string(12 - text.size(), ' ') + text;
    if (!same && ++differing <= 5) ADD_FAILURE() << value << " is not written " << text;
  }
  EXPECT_EQ(differing, 0u);
}

// A record's index: by the 32-bit writer inside its range, by to_chars past
// either end of it, the same text on both sides of each edge.
TEST(Decimal, WideValuesTheSameTextOnBothSidesOfThe32BitRange) {
  for (const std::int64_t value : {std::int64_t{0}, std::int64_t{INT32_MAX}, std::int64_t{INT32_MAX} + 1,
                                   std::int64_t{INT32_MIN}, std::int64_t{INT32_MIN} - 1, std::int64_t{999999999999},
                                   INT64_MAX, INT64_MIN}) {
    char wide[kWideDecimalRoom];
    char expected[24];
    EXPECT_EQ(std::string(wide, put_wide_decimal(wide, value)),
              std::string(expected, std::to_chars(expected, expected + sizeof expected, value).ptr));
  }
}

}  // namespace
}  // namespace varnholt::testing

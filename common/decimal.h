#pragma once
// Signed 32-bit numbers in decimal, as the list writes fifteen of them for
// every player: the same text as std::to_chars, four digits at a time from
// a table, the leading zeros dropped by one shift. Inline: the list's rows
// call it a million times a second.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace varnholt {

// Room put_decimal needs from `out`: it writes a little past the number.
inline constexpr std::size_t kDecimalRoom = 16;

namespace decimal_detail {

// The four decimal digits of every number below 10^4, leading zeros
// included, as ASCII in one word, the first digit in the lowest byte. A
// table of 40 KB: a list of a million players looks it up 34 million times,
// and two loads cost less than any arithmetic that splits the digits.
inline constexpr auto kFourDigits = [] {
  std::array<std::uint32_t, 10000> words{};
  for (std::uint32_t n = 0; n < words.size(); ++n) {
    const std::uint32_t digits[4] = {n / 1000, n / 100 % 10, n / 10 % 10, n % 10};
    for (std::uint32_t k = 0; k < 4; ++k) words[n] |= ('0' + digits[k]) << (8 * k);
  }
  return words;
}();

// The eight decimal digits of `value` (below 10^8), leading zeros included,
// as ASCII in one word, the first digit in the lowest byte.
inline std::uint64_t eight_digits(std::uint32_t value) {
  const std::uint32_t high = value / 10000;
  return kFourDigits[high] | std::uint64_t{kFourDigits[value - high * 10000]} << 32;
}

inline std::uint32_t magnitude_of(std::int32_t value) {
  return value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
}

// A number's digits as two words of ASCII, the first digit in the lowest
// byte of each: `front` holds the first `front_size` of them (none, one or
// two), `back` the other `back_size` (one to eight).
struct DigitWords {
  std::uint64_t back;
  std::uint16_t front;
  unsigned front_size;
  unsigned back_size;
};

// The digits of `magnitude`, no leading zero. One branch, on whether it has
// more than eight digits, which a column of the list mostly answers the same
// way row after row.
inline DigitWords digit_words(std::uint32_t magnitude) {
  if (magnitude < 100000000) {
    const std::uint64_t digits = eight_digits(magnitude);
    // The leading zeros are the lowest bytes that are '0'; the last digit
    // stays even when it is one.
    const auto zeros = static_cast<unsigned>(
        std::countr_zero((digits ^ 0x3030303030303030) | std::uint64_t{1} << 56) / 8);
    return {digits >> (8 * zeros), 0, 0, 8 - zeros};
  }
  const std::uint32_t high = magnitude / 100000000;  // 1 to 42
  const unsigned front_size = high < 10 ? 1 : 2;
  const auto front = static_cast<std::uint16_t>(kFourDigits[high] >> (32 - 8 * front_size));
  return {eight_digits(magnitude - high * 100000000), front, front_size, 8};
}

// The digits from `out`; their end. Writes ten bytes whatever their number.
inline char* put_digit_words(char* out, const DigitWords& digits) {
  std::memcpy(out, &digits.front, 2);
  out += digits.front_size;
  std::memcpy(out, &digits.back, 8);
  return out + digits.back_size;
}

// 1 for a negative value, 0 otherwise, without a branch: the sign of random
// holdings is a coin toss the processor would guess wrong half the time.
inline std::size_t minus_sign(std::int32_t value) { return static_cast<std::uint32_t>(value) >> 31; }

}  // namespace decimal_detail

// How many characters put_decimal writes for `value`.
inline std::size_t decimal_length(std::int32_t value) {
  using namespace decimal_detail;
  const DigitWords digits = digit_words(magnitude_of(value));
  return digits.front_size + digits.back_size + minus_sign(value);
}

// `value` in decimal from `out` ("-" and at most ten digits, no leading
// zero); the end of the number.
inline char* put_decimal(char* out, std::int32_t value) {
  using namespace decimal_detail;
  if constexpr (std::endian::native != std::endian::little) {
    return std::to_chars(out, out + kDecimalRoom, value).ptr;
  } else {
    *out = '-';
    return put_digit_words(out + minus_sign(value), digit_words(magnitude_of(value)));
  }
}

// Room put_wide_decimal needs from `out`.
inline constexpr std::size_t kWideDecimalRoom = std::max<std::size_t>(20, kDecimalRoom);

// The same for a 64-bit value, such as a record's index: by put_decimal
// where it fits 32 bits, as every index of a real game does.
inline char* put_wide_decimal(char* out, std::int64_t value) {
  if (value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max())
    return put_decimal(out, static_cast<std::int32_t>(value));
  return std::to_chars(out, out + kWideDecimalRoom, value).ptr;
}

// The widest column put_decimal_right fills.
inline constexpr std::size_t kDecimalColumnMax = 32;

// `value` right-aligned in a column of `width` blanks from `out` (at least
// as wide as the number, at most kDecimalColumnMax); the column's end. May
// write up to kDecimalColumnMax bytes from `out`.
inline char* put_decimal_right(char* out, std::int32_t value, std::size_t width) {
  using namespace decimal_detail;
  static constexpr char kBlanks[kDecimalColumnMax + 1] = "                                ";
  std::memcpy(out, kBlanks, kDecimalColumnMax);
  if constexpr (std::endian::native != std::endian::little) {
    put_decimal(out + width - decimal_length(value), value);
  } else {
    const DigitWords digits = digit_words(magnitude_of(value));
    // The sign goes before the digits; for a positive number the first digit
    // takes its place.
    char* const start = out + width - digits.front_size - digits.back_size - minus_sign(value);
    *start = '-';
    put_digit_words(start + minus_sign(value), digits);
  }
  return out + width;
}

// `value` in decimal added to the end of `out`.
inline void append_decimal(std::string& out, std::int32_t value) {
  const std::size_t at = out.size();
  out.resize(at + kDecimalRoom);
  out.resize(static_cast<std::size_t>(put_decimal(out.data() + at, value) - out.data()));
}

}  // namespace varnholt

#pragma once
// Signed 32-bit numbers in decimal, as the list writes fifteen of them for
// every player: the same text as std::to_chars, four digits at a time from
// a table.
// Inline: the list's rows call it a million times a second.
#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// How many digits `value` has (1 for 0): for each bit length, 2^32 times the
// fewest digits a number of that length has, less the first number with one
// digit more, so that adding `value` carries into the high word exactly when
// it has that one more.
inline int digit_count(std::uint32_t value) {
  static constexpr auto kSteps = [] {
    std::array<std::uint64_t, 32> steps{};
    std::uint64_t power = 10;
    int digits = 1;
    for (int bits = 1; bits <= 32; ++bits) {
      const std::uint64_t lowest = std::uint64_t{1} << (bits - 1);
      for (; power <= lowest; power *= 10) ++digits;
      const std::uint64_t highest = (std::uint64_t{1} << bits) - 1;
      // A length whose numbers all have the same digits carries nothing more.
      steps[static_cast<std::size_t>(bits - 1)] =
          (std::uint64_t(digits) << 32) + (power <= highest ? (std::uint64_t{1} << 32) - power : 0);
    }
    return steps;
  }();
  return static_cast<int>((value + kSteps[static_cast<std::size_t>(31 - std::countl_zero(value | 1))]) >> 32);
}

// The `count` digits of `magnitude` from `out`; the end of them.
inline char* put_digits(char* out, std::uint32_t magnitude, int count) {
  const std::uint64_t low = eight_digits(magnitude % 100000000);
  if (count <= 8) {
    // The last `count` of the eight, moved down over the leading zeros.
    const std::uint64_t shown = low >> (8 * (8 - count));
    std::memcpy(out, &shown, 8);
    return out + count;
  }
  // The two digits before those, the first in the lower byte, the first
  // dropped for a nine-digit number.
  const std::uint32_t high = magnitude / 100000000;  // 1 to 42
  const auto front = static_cast<std::uint16_t>(kFourDigits[high] >> 16 >> (8 * (10 - count)));
  std::memcpy(out, &front, 2);
  out += count - 8;
  std::memcpy(out, &low, 8);
  return out + 8;
}

// 1 for a negative value, 0 otherwise, without a branch: the sign of random
// holdings is a coin toss the processor would guess wrong half the time.
inline std::size_t minus_sign(std::int32_t value) { return static_cast<std::uint32_t>(value) >> 31; }

}  // namespace decimal_detail

// How many characters put_decimal writes for `value`.
inline std::size_t decimal_length(std::int32_t value) {
  using namespace decimal_detail;
  return static_cast<std::size_t>(digit_count(magnitude_of(value))) + minus_sign(value);
}

// `value` in decimal from `out` ("-" and at most ten digits, no leading
// zero); the end of the number.
inline char* put_decimal(char* out, std::int32_t value) {
  using namespace decimal_detail;
  if constexpr (std::endian::native != std::endian::little) {
    return std::to_chars(out, out + kDecimalRoom, value).ptr;
  } else {
    *out = '-';
    out += minus_sign(value);
    const std::uint32_t magnitude = magnitude_of(value);
    return put_digits(out, magnitude, digit_count(magnitude));
  }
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
    const std::uint32_t magnitude = magnitude_of(value);
    const int count = digit_count(magnitude);
    // The sign goes before the digits; for a positive number the first digit
    // takes its place.
    char* const start = out + width - static_cast<std::size_t>(count) - minus_sign(value);
    *start = '-';
    put_digits(start + minus_sign(value), magnitude, count);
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

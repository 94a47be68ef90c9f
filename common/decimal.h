#pragma once
// Signed 32-bit numbers in decimal, as the list writes fifteen of them for
// every player: the same text as std::to_chars, eight digits at a time.
// Inline: the list's rows call it a million times a second.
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

// The eight decimal digits of `value` (below 10^8), leading zeros included,
// as ASCII in one word, the first digit in the lowest byte: two halves of
// four digits, each halved again into pairs and the pairs into digits, all
// lanes at once. Each step divides by multiplying by a rounded-up
// reciprocal, exact for the lanes' ranges (below 10^4, then below 100).
inline std::uint64_t eight_digits(std::uint32_t value) {
  const std::uint64_t halves = (value / 10000) | std::uint64_t{value % 10000} << 32;
  const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007F;
  const std::uint64_t pairs = hundreds | (halves - hundreds * 100) << 16;
  const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000F;
  const std::uint64_t digits = tens | (pairs - tens * 10) << 8;
  return digits | 0x3030303030303030;
}

inline std::uint32_t magnitude_of(std::int32_t value) {
  return value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
}

// How many digits `value` has (1 for 0).
inline int digit_count(std::uint32_t value) {
  static constexpr std::uint32_t kPowers[] = {1,      10,      100,      1000,      10000,
                                              100000, 1000000, 10000000, 100000000, 1000000000};
  const int guess = (32 - std::countl_zero(value | 1)) * 1233 >> 12;  // log10 from log2, at most one short
  return guess + ((value | 1) >= kPowers[guess] ? 1 : 0);             // 0 has one digit, as 1 does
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
  const auto front = static_cast<std::uint16_t>((('0' + high % 10) << 8 | ('0' + high / 10)) >> (8 * (10 - count)));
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

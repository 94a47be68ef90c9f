// Number entry against what the standard library can judge independently:
// every 32-bit value the library formats (decimal, "$" and hexadecimal, with
// or without a sign and leading zeros) reads back as itself, and any token of
// digits is taken or refused exactly as strtoll and strtoull bound it. The
// token is taken from a typed line by the rule the editor states.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "finding.h"
#include "number_entry.h"

namespace {

using varnholt::fuzz::escaped;
using varnholt::fuzz::finding;

std::string shown(std::optional<std::int32_t> value) {
  return value ? std::to_string(*value) : std::string("invalid");
}

void expect(std::string_view token, std::optional<std::int32_t> want, const char* because) {
  const std::optional<std::int32_t> got = varnholt::parse_number(token);
  if (got != want) {
    finding("parse_number(\"" + escaped(token) + "\") gave " + shown(got) + ", expected " + shown(want) + " (" +
            because + ")");
  }
}

std::string formatted(std::uint64_t value, int base, bool upper) {
  char digits[24];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), value, base).ptr;
  std::string text(digits, end);
  if (upper) std::transform(text.begin(), text.end(), text.begin(), [](char c) { return std::toupper(c); });
  return text;
}

// A value the standard library formats reads back as itself.
void check_round_trip(std::int32_t value, std::size_t zeros) {
  const std::string padding(zeros, '0');
  const auto magnitude = static_cast<std::uint64_t>(value < 0 ? -static_cast<std::int64_t>(value) : value);
  const std::string decimal = padding + formatted(magnitude, 10, false);
  expect((value < 0 ? "-" : "") + decimal, value, "a decimal from to_chars");
  if (value >= 0) expect("+" + decimal, value, "a decimal with a plus");
  const auto pattern = static_cast<std::uint32_t>(value);
  for (const bool upper : {false, true}) {
    const std::string hex = "$" + padding + formatted(pattern, 16, upper);
    expect(hex, value, "the 32-bit pattern in hexadecimal");
    expect("-" + hex, static_cast<std::int32_t>(0u - pattern), "a negated pattern, modulo 2^32");
  }
}

bool all_digits(std::string_view text, bool hex) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [hex](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (hex ? std::isxdigit(byte) : std::isdigit(byte)) != 0;
  });
}

// A token of digits is read as strtoll (decimal) or strtoull (after "$")
// bounds it; every other token is refused.
void check_bounds(std::string_view token) {
  std::string_view rest = token;
  const bool negative = !rest.empty() && rest.front() == '-';
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) rest.remove_prefix(1);
  const bool hex = !rest.empty() && rest.front() == '$';
  if (hex) rest.remove_prefix(1);
  const std::string digits(rest);
  if (!all_digits(digits, hex)) return expect(token, std::nullopt, "not a number");
  errno = 0;
  if (hex) {
    const unsigned long long pattern = std::strtoull(digits.c_str(), nullptr, 16);
    if (errno == ERANGE || pattern > std::numeric_limits<std::uint32_t>::max())
      return expect(token, std::nullopt, "more than 32 bits, by strtoull");
    const auto bits = static_cast<std::uint32_t>(pattern);
    return expect(token, static_cast<std::int32_t>(negative ? 0u - bits : bits), "a pattern, by strtoull");
  }
  const long long value = std::strtoll(((negative ? "-" : "") + digits).c_str(), nullptr, 10);
  if (errno == ERANGE || value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max())
    return expect(token, std::nullopt, "outside 32 bits, by strtoll");
  expect(token, static_cast<std::int32_t>(value), "a decimal, by strtoll");
}

bool is_blank(char c) { return static_cast<unsigned char>(c) <= 32; }

// Blanks (every code up to 32) skipped, then up to the next blank, cut at 32 characters.
std::string_view reference_token(std::string_view line) {
  while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
  const auto end = static_cast<std::size_t>(std::find_if(line.begin(), line.end(), is_blank) - line.begin());
  return line.substr(0, std::min<std::size_t>(end, 32));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);

  // The first bytes as a value, and the next as how many leading zeros.
  if (size >= 5) {
    std::int32_t value = 0;
    std::memcpy(&value, data, sizeof value);
    check_round_trip(value, data[4] % 40);
  }

  // The whole input as one token, whatever its length or bytes.
  check_bounds(line);

  // The input as a typed line: the same token is taken, and read the same way.
  const std::string_view token = varnholt::first_token(line);
  const std::string_view want = reference_token(line);
  if (token != want) {
    finding("first_token(\"" + escaped(line) + "\") gave \"" + escaped(token) + "\", the rules say \"" + escaped(want) +
            "\"");
  }
  check_bounds(token);
  return 0;
}

// Number entry against a plain restatement of its rules: for any bytes typed,
// the editor takes the same token and reads the same value (or refuses it) as
// the reference below, which shares no code with it.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "finding.h"
#include "number_entry.h"

namespace {

using varnholt::fuzz::escaped;
using varnholt::fuzz::finding;

bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return std::string_view("0123456789abcdefABCDEF").find(c) != std::string_view::npos; }

std::string_view without_leading_zeros(std::string_view digits) {
  return digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
}

// "$" and one or more hex digits, at most eight of them significant.
std::optional<std::uint32_t> reference_hex(std::string_view digits) {
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_hex_digit)) return std::nullopt;
  const std::string_view significant = without_leading_zeros(digits);
  if (significant.size() > 8) return std::nullopt;
  std::uint32_t pattern = 0;
  std::from_chars(significant.data(), significant.data() + significant.size(), pattern, 16);
  return pattern;
}

// One or more decimal digits; ten significant digits is already past 2^31.
std::optional<std::int64_t> reference_decimal(std::string_view digits) {
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_decimal_digit)) return std::nullopt;
  const std::string_view significant = without_leading_zeros(digits);
  if (significant.size() > 10) return std::nullopt;
  std::int64_t magnitude = 0;
  std::from_chars(significant.data(), significant.data() + significant.size(), magnitude);
  return magnitude;
}

std::optional<std::int32_t> reference_number(std::string_view token) {
  bool negative = false;
  if (!token.empty() && (token.front() == '+' || token.front() == '-')) {
    negative = token.front() == '-';
    token.remove_prefix(1);
  }
  if (!token.empty() && token.front() == '$') {
    const std::optional<std::uint32_t> pattern = reference_hex(token.substr(1));
    if (!pattern) return std::nullopt;
    // Negating the pattern is two's complement on 32 bits: -$1 is $FFFFFFFF.
    const std::uint32_t bits = negative ? ~*pattern + 1u : *pattern;
    return static_cast<std::int32_t>(bits);
  }
  const std::optional<std::int64_t> magnitude = reference_decimal(token);
  if (!magnitude) return std::nullopt;
  const std::int64_t value = negative ? -*magnitude : *magnitude;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(value);
}

bool is_blank(char c) { return static_cast<unsigned char>(c) <= 32; }

// Blanks (every code up to 32) skipped, then up to the next blank, cut at 32 characters.
std::string_view reference_token(std::string_view line) {
  while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
  const auto end = static_cast<std::size_t>(std::find_if(line.begin(), line.end(), is_blank) - line.begin());
  return line.substr(0, std::min<std::size_t>(end, 32));
}

std::string shown(std::optional<std::int32_t> value) {
  return value ? std::to_string(*value) : std::string("invalid");
}

void check_parse(std::string_view token) {
  const std::optional<std::int32_t> got = varnholt::parse_number(token);
  const std::optional<std::int32_t> want = reference_number(token);
  if (got != want) finding("parse_number(\"" + escaped(token) + "\") gave " + shown(got) + ", the rules say " + shown(want));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);

  // The whole input as one token, whatever its length or bytes.
  check_parse(line);

  // The input as a typed line: the same token is taken, and read the same way.
  const std::string_view token = varnholt::first_token(line);
  const std::string_view want = reference_token(line);
  if (token != want) {
    finding("first_token(\"" + escaped(line) + "\") gave \"" + escaped(token) + "\", the rules say \"" + escaped(want) +
            "\"");
  }
  check_parse(token);
  return 0;
}

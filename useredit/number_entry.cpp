#include "number_entry.h"

#include <algorithm>
#include <limits>

#include "failure.h"

namespace varnholt {

namespace {

constexpr std::size_t kMaxHexDigits = 8;

bool ends_a_token(char c) { return static_cast<unsigned char>(c) <= 32; }

std::optional<unsigned> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return std::nullopt;
}

// "$" digits as a 32-bit pattern; leading zeros do not count towards the eight.
std::optional<std::uint32_t> parse_hex(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  std::size_t significant = 0;
  for (const char c : digits) {
    const auto digit = hex_digit(c);
    if (!digit) return std::nullopt;
    if (significant == 0 && *digit == 0) continue;
    if (++significant > kMaxHexDigits) return std::nullopt;
    value = value << 4 | *digit;
  }
  return value;
}

// Decimal digits as a magnitude, stopping early once it is past any 32-bit value.
std::optional<std::int64_t> parse_decimal(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  constexpr std::int64_t kBeyond = std::int64_t{1} << 32;
  // Eighteen digits cannot overflow: only a longer run needs holding back at each digit.
  constexpr std::size_t kSafeDigits = 18;
  std::int64_t value = 0;
  // The plain loop, which every number a record holds takes: a revert reads
  // two of ten digits on each of a million journal lines.
  if (digits.size() <= kSafeDigits) {
    for (const char c : digits) {
      const unsigned digit = static_cast<unsigned char>(c) - unsigned{'0'};  // past 9 for any other byte
      if (digit > 9) return std::nullopt;
      value = value * 10 + digit;
    }
    return std::min(value, kBeyond);
  }
  for (const char c : digits) {
    const unsigned digit = static_cast<unsigned char>(c) - unsigned{'0'};
    if (digit > 9) return std::nullopt;
    value = std::min(value * 10 + digit, kBeyond);
  }
  return value;
}

[[noreturn]] void fail_not_a_number(std::string_view where, std::string_view shown) {
  fail(code::kInvalidNumber, std::string(where) + " (\"" + std::string(shown) + "\" is not a number)");
}

}  // namespace

std::optional<std::int32_t> parse_number(std::string_view token) {
  bool negative = false;
  if (!token.empty() && (token.front() == '+' || token.front() == '-')) {
    negative = token.front() == '-';
    token.remove_prefix(1);
  }
  if (!token.empty() && token.front() == '$') {
    const auto pattern = parse_hex(token.substr(1));
    if (!pattern) return std::nullopt;
    const std::uint32_t bits = negative ? 0u - *pattern : *pattern;
    return static_cast<std::int32_t>(bits);
  }
  const auto magnitude = parse_decimal(token);
  if (!magnitude) return std::nullopt;
  const std::int64_t value = negative ? -*magnitude : *magnitude;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::string_view first_token(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size() && ends_a_token(line[start])) ++start;
  std::size_t end = start;
  while (end < line.size() && end - start < kMaxTokenLength && !ends_a_token(line[end])) ++end;
  return line.substr(start, end - start);
}

std::string read_token(Console& console) {
  for (;;) {
    const std::string line = console.read_line(KeyTaker::Number);
    const std::string_view token = first_token(line);
    if (!token.empty()) return std::string(token);
  }
}

std::string_view whole_number_text(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  // Only a text ending in a zero or a point can end in a fraction of zeros.
  if (!text.empty() && text.back() >= '1' && text.back() <= '9') return text;
  const std::size_t point = text.rfind('.');
  if (point == std::string_view::npos || point == 0 || text[point - 1] < '0' || text[point - 1] > '9') return text;
  if (text.find_first_not_of('0', point + 1) != std::string_view::npos) return text;
  return text.substr(0, point);
}

std::int32_t number_or_fail(std::string_view token, std::string_view where) {
  const auto value = parse_number(whole_number_text(token));
  // The report shows the excerpt as it shows any outside text, escaped.
  if (!value) fail_not_a_number(where, excerpt(token));
  return *value;
}

std::optional<std::int64_t> read_record_number(std::string_view text) {
  constexpr std::size_t kMostDigits = 18;
  const std::string_view digits = whole_number_text(text);
  if (digits.empty() || digits.size() > kMostDigits) return std::nullopt;
  std::int64_t index = 0;
  for (const char c : digits) {
    const unsigned digit = static_cast<unsigned char>(c) - unsigned{'0'};  // past 9 for any other byte
    if (digit > 9) return std::nullopt;
    index = index * 10 + digit;
  }
  return index;
}

std::int32_t read_number(Console& console, std::string_view subject) {
  const std::string token = read_token(console);
  if (const auto value = parse_number(token)) return *value;
  // The token as the operator saw it typed: code page 437 glyphs where the
  // locale is UTF-8.
  fail_not_a_number("number entry for " + std::string(subject), console.as_drawn(token));
}

}  // namespace varnholt

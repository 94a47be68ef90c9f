#pragma once
// UTF-8, the one decoder: for the keys a terminal sends, the names typed on a
// command line and the text a report shows.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace varnholt {

// How many bytes a character that starts with `lead` has, 2 to 4; 0 when no
// character of more than one byte starts so (ASCII, a continuation byte, or a
// byte UTF-8 never uses).
constexpr std::size_t utf8_multibyte_length(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

constexpr bool is_utf8_continuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The next character of `text` from `at`, which moves past the bytes taken;
// nothing for a malformed, cut-short, overlong or surrogate sequence.
std::optional<char32_t> next_utf8(std::string_view text, std::size_t& at);

}  // namespace varnholt

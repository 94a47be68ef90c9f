/*
 * Decodes one UTF-8 character per call, moving the caller's position on even when the result is
 * nothing, so a loop over text cannot stall.
 */
#include "utf8.h"

namespace varnholt {

// `at` must be below text.size(): the first byte is read unchecked.
std::optional<char32_t> next_utf8(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<std::uint8_t>(text[at++]);
  if (lead < 0x80) return lead;
  const std::size_t length = utf8_multibyte_length(lead);
  if (length == 0) return std::nullopt;
  constexpr char32_t kLeadBits[] = {0, 0, 0x1F, 0x0F, 0x07};
  char32_t code_point = lead & kLeadBits[length];
  for (std::size_t i = 1; i < length; ++i) {
    if (at >= text.size()) return std::nullopt;
    const auto next = static_cast<std::uint8_t>(text[at++]);
    if (!is_utf8_continuation(next)) return std::nullopt;
    // E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    code_point = code_point << 6 | (next & 0x3Fu);
  }
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};  // shorter forms are overlong
  const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
  if (code_point < kSmallest[length] || surrogate || code_point > 0x10FFFF) return std::nullopt;
  return code_point;
}

}  // namespace varnholt

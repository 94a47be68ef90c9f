#pragma once
// Little-endian two's-complement fields as the game stores them, assembled byte
// by byte so that alignment and host byte order never matter.
#include <cstddef>
#include <cstdint>
#include <span>

namespace varnholt {

inline std::int32_t load_le32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  // Each byte is widened to unsigned first: as a plain int, 0x80 or more shifted by 24 would reach
  // the sign bit.
  const std::uint32_t v = std::uint32_t{bytes[offset]} | std::uint32_t{bytes[offset + 1]} << 8 |
                          std::uint32_t{bytes[offset + 2]} << 16 | std::uint32_t{bytes[offset + 3]} << 24;
  return static_cast<std::int32_t>(v);
}

inline std::int16_t load_le16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  // The bytes are promoted to int for the shift; cut back to 16 bits, FE FF is 0xFFFE, returned as
  // -2.
  const auto v = static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
  return static_cast<std::int16_t>(v);
}

inline void store_le32(std::span<std::uint8_t> bytes, std::size_t offset, std::int32_t value) {
  // Written out byte by byte, not in a loop: the compiler makes the four stores one.
  const auto v = static_cast<std::uint32_t>(value);
  bytes[offset] = static_cast<std::uint8_t>(v);
  bytes[offset + 1] = static_cast<std::uint8_t>(v >> 8);
  bytes[offset + 2] = static_cast<std::uint8_t>(v >> 16);
  bytes[offset + 3] = static_cast<std::uint8_t>(v >> 24);
}

inline void store_le16(std::span<std::uint8_t> bytes, std::size_t offset, std::int16_t value) {
  const auto v = static_cast<std::uint16_t>(value);
  bytes[offset] = static_cast<std::uint8_t>(v);
  bytes[offset + 1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace varnholt

#pragma once
// One player of the game: a 128-byte record of Varnholt.dat, kept as its raw
// bytes so that whatever we do not change (the game's reserved ranges, the
// characters behind a name's length) goes back to the file exactly as read.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "le_bytes.h"

namespace varnholt {

inline constexpr std::size_t kRecordSize = 128;
inline constexpr std::size_t kNameCapacity = 30;

// A player's record number in the file; record n starts at byte 128 * n.
using RecordIndex = std::int64_t;

// The numeric holdings, in the order of the record. Castles and TurnsLeft are
// 16-bit in the file; every other one is 32-bit.
enum class Field {
  Money,
  Food,
  Population,
  Knights,
  Sneakers,
  Catapults,
  Dragons,
  Thieves,
  Reapers,
  Soldiers,
  Castles,
  TurnsLeft,
  AgriculturalZones,
  IndustrialZones,
  MarketTradeZones,
};

struct FieldLayout {
  std::size_t offset;
  std::size_t size;  // 2 or 4 bytes
};

constexpr FieldLayout layout_of(Field field) {
  switch (field) {
    case Field::Money: return {31, 4};
    case Field::Food: return {40, 4};
    case Field::Population: return {44, 4};
    case Field::Knights: return {48, 4};
    case Field::Sneakers: return {52, 4};
    case Field::Catapults: return {56, 4};
    case Field::Dragons: return {60, 4};
    case Field::Thieves: return {64, 4};
    case Field::Reapers: return {68, 4};
    case Field::Soldiers: return {72, 4};
    case Field::Castles: return {76, 2};
    case Field::TurnsLeft: return {80, 2};
    case Field::AgriculturalZones: return {113, 4};
    case Field::IndustrialZones: return {117, 4};
    case Field::MarketTradeZones: return {121, 4};
  }
  return {0, 0};
}

inline constexpr std::size_t kUserOffset = 0;
inline constexpr std::size_t kAltNameOffset = 82;

// A length-prefixed name as stored: one length byte, then 30 character bytes
// of which only the first `length` are the name. Characters are code page 437
// bytes, neither converted nor checked.
class ShortString {
 public:
  explicit ShortString(std::span<const std::uint8_t, 1 + kNameCapacity> field) : field_(field) {}
  // The name as shown: at most 30 characters, whatever the length byte says.
  std::string_view text() const {
    const std::size_t length = std::min<std::size_t>(field_[0], kNameCapacity);
    return {reinterpret_cast<const char*>(field_.data() + 1), length};
  }

 private:
  std::span<const std::uint8_t, 1 + kNameCapacity> field_;
};

// Inline, with the layout known at compile time: the daily pass reads and
// sets TurnsLeft once for every player.
inline std::int32_t field_of(std::span<const std::uint8_t, kRecordSize> bytes, Field field) {
  const FieldLayout at = layout_of(field);
  return at.size == 2 ? load_le16(bytes, at.offset) : load_le32(bytes, at.offset);
}

inline void store_field(std::span<std::uint8_t, kRecordSize> bytes, Field field, std::int32_t value) {
  const FieldLayout at = layout_of(field);
  if (at.size == 2) {
    store_le16(bytes, at.offset, static_cast<std::int16_t>(value));
  } else {
    store_le32(bytes, at.offset, value);
  }
}

// A record where it lies inside a larger buffer, as in a batch of the daily
// pass: the fields of UserRecord, read and changed in place.
class UserRecordView {
 public:
  explicit UserRecordView(std::span<std::uint8_t, kRecordSize> bytes) : bytes_(bytes) {}

  // Inline: find reads both names of every record it passes.
  ShortString user() const { return ShortString(bytes_.subspan<kUserOffset, 1 + kNameCapacity>()); }
  ShortString alt_name() const { return ShortString(bytes_.subspan<kAltNameOffset, 1 + kNameCapacity>()); }
  // 16-bit fields come back sign-extended.
  std::int32_t get(Field field) const { return field_of(bytes_, field); }
  // 16-bit fields keep the low 16 bits of the value, as the game does.
  void set(Field field, std::int32_t value) { store_field(bytes_, field, value); }

 private:
  std::span<std::uint8_t, kRecordSize> bytes_;
};

class UserRecord {
 public:
  using Bytes = std::array<std::uint8_t, kRecordSize>;

  UserRecord() = default;  // all zero bytes
  explicit UserRecord(const Bytes& bytes) : bytes_(bytes) {}

  const Bytes& bytes() const { return bytes_; }
  Bytes& bytes() { return bytes_; }

  ShortString user() const;
  ShortString alt_name() const;
  // Replaces the length byte and the first n character bytes only; the bytes
  // after the new name keep what the record held. Longer text keeps 30.
  void set_user(std::string_view name);
  // Only test data and the demo generator write the second name.
  void set_alt_name(std::string_view name);

  // As UserRecordView's.
  std::int32_t get(Field field) const { return field_of(bytes_, field); }
  void set(Field field, std::int32_t value) { store_field(bytes_, field, value); }

  friend bool operator==(const UserRecord&, const UserRecord&) = default;

 private:
  Bytes bytes_{};
};

}  // namespace varnholt

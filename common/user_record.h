#pragma once
// One player of the game: a 128-byte record of Varnholt.dat, kept as its raw
// bytes so that whatever we do not change (the game's reserved ranges, the
// characters behind a name's length) goes back to the file exactly as read.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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

FieldLayout layout_of(Field field);

inline constexpr std::size_t kUserOffset = 0;
inline constexpr std::size_t kAltNameOffset = 82;

// A length-prefixed name as stored: one length byte, then 30 character bytes
// of which only the first `length` are the name. Characters are code page 437
// bytes, neither converted nor checked.
class ShortString {
 public:
  explicit ShortString(std::span<const std::uint8_t, 1 + kNameCapacity> field) : field_(field) {}
  // The name as shown: at most 30 characters, whatever the length byte says.
  std::string_view text() const;

 private:
  std::span<const std::uint8_t, 1 + kNameCapacity> field_;
};

// A record where it lies inside a larger buffer, as in a batch of the daily
// pass: the fields of UserRecord, read and changed in place.
class UserRecordView {
 public:
  explicit UserRecordView(std::span<std::uint8_t, kRecordSize> bytes) : bytes_(bytes) {}

  ShortString user() const;
  // 16-bit fields come back sign-extended.
  std::int32_t get(Field field) const;
  // 16-bit fields keep the low 16 bits of the value, as the game does.
  void set(Field field, std::int32_t value);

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
  std::int32_t get(Field field) const;
  void set(Field field, std::int32_t value);

  friend bool operator==(const UserRecord&, const UserRecord&) = default;

 private:
  Bytes bytes_{};
};

}  // namespace varnholt

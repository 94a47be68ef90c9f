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
#include "record_fields.h"

namespace varnholt {

// A player's record number in the file; record n starts at byte 128 * n.
using RecordIndex = std::int64_t;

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
  const RecordField& at = field.row();
  return at.kind == FieldKind::Number16 ? load_le16(bytes, at.offset) : load_le32(bytes, at.offset);
}

inline void store_field(std::span<std::uint8_t, kRecordSize> bytes, Field field, std::int32_t value) {
  const RecordField& at = field.row();
  if (at.kind == FieldKind::Number16) {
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
  // Every byte of `record` put in place of this one's.
  void assign(const std::array<std::uint8_t, kRecordSize>& record) { std::copy(record.begin(), record.end(), bytes_.begin()); }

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
  // The name field `field` of kRecordFields.
  ShortString name(const RecordField& field) const;
  // Replaces the length byte and the first n character bytes only; the bytes
  // after the new name keep what the record held. Longer text keeps 30.
  void set_name(const RecordField& field, std::string_view name);
  void set_user(std::string_view name);
  // The demo generator writes the second name; the tools never change it.
  void set_alt_name(std::string_view name);

  // As UserRecordView's.
  std::int32_t get(Field field) const { return field_of(bytes_, field); }
  void set(Field field, std::int32_t value) { store_field(bytes_, field, value); }

  friend bool operator==(const UserRecord&, const UserRecord&) = default;

 private:
  Bytes bytes_{};
};

}  // namespace varnholt

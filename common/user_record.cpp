/*
 * Reads and writes the length-prefixed names inside a record's raw bytes: the members pick the
 * offset, and two local helpers do the work there.
 */
#include "user_record.h"

#include <algorithm>

namespace varnholt {

namespace {

void store_name(UserRecord::Bytes& bytes, std::size_t offset, std::string_view name) {
  // A 35-character name is cut to 30, so the copy cannot run into the next field.
  const std::size_t length = std::min(name.size(), kNameCapacity);
  bytes[offset] = static_cast<std::uint8_t>(length);
  std::copy_n(name.begin(), length, bytes.begin() + static_cast<std::ptrdiff_t>(offset + 1));
}

// The result points into `bytes`, so it must not outlive the record.
ShortString name_at(std::span<const std::uint8_t, kRecordSize> bytes, std::size_t offset) {
  return ShortString(bytes.subspan(offset).first<1 + kNameCapacity>());
}

}  // namespace

ShortString UserRecord::user() const { return name_at(bytes_, kUserOffset); }

ShortString UserRecord::alt_name() const { return name_at(bytes_, kAltNameOffset); }

ShortString UserRecord::name(const RecordField& field) const { return name_at(bytes_, field.offset); }

void UserRecord::set_name(const RecordField& field, std::string_view name) { store_name(bytes_, field.offset, name); }

void UserRecord::set_user(std::string_view name) { store_name(bytes_, kUserOffset, name); }

void UserRecord::set_alt_name(std::string_view name) { store_name(bytes_, kAltNameOffset, name); }

}  // namespace varnholt

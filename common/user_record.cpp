#include "user_record.h"

#include <algorithm>

#include "le_bytes.h"

namespace varnholt {

FieldLayout layout_of(Field field) {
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

std::string_view ShortString::text() const {
  const std::size_t length = std::min<std::size_t>(field_[0], kNameCapacity);
  return {reinterpret_cast<const char*>(field_.data() + 1), length};
}

namespace {

void store_name(UserRecord::Bytes& bytes, std::size_t offset, std::string_view name) {
  const std::size_t length = std::min(name.size(), kNameCapacity);
  bytes[offset] = static_cast<std::uint8_t>(length);
  std::copy_n(name.begin(), length, bytes.begin() + static_cast<std::ptrdiff_t>(offset + 1));
}

ShortString name_at(std::span<const std::uint8_t, kRecordSize> bytes, std::size_t offset) {
  return ShortString(bytes.subspan(offset).first<1 + kNameCapacity>());
}

std::int32_t field_of(std::span<const std::uint8_t, kRecordSize> bytes, Field field) {
  const FieldLayout at = layout_of(field);
  return at.size == 2 ? load_le16(bytes, at.offset) : load_le32(bytes, at.offset);
}

void store_field(std::span<std::uint8_t, kRecordSize> bytes, Field field, std::int32_t value) {
  const FieldLayout at = layout_of(field);
  if (at.size == 2) {
    store_le16(bytes, at.offset, static_cast<std::int16_t>(value));
  } else {
    store_le32(bytes, at.offset, value);
  }
}

}  // namespace

ShortString UserRecordView::user() const { return name_at(bytes_, kUserOffset); }

std::int32_t UserRecordView::get(Field field) const { return field_of(bytes_, field); }

void UserRecordView::set(Field field, std::int32_t value) { store_field(bytes_, field, value); }

ShortString UserRecord::user() const { return name_at(bytes_, kUserOffset); }

ShortString UserRecord::alt_name() const { return name_at(bytes_, kAltNameOffset); }

void UserRecord::set_user(std::string_view name) { store_name(bytes_, kUserOffset, name); }

void UserRecord::set_alt_name(std::string_view name) { store_name(bytes_, kAltNameOffset, name); }

std::int32_t UserRecord::get(Field field) const { return field_of(bytes_, field); }

void UserRecord::set(Field field, std::int32_t value) { store_field(bytes_, field, value); }

}  // namespace varnholt

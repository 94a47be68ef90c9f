/*
 * Looks up a row of the field table by letter or name, and turns a record's fields into labels,
 * text and a score. The text functions branch on whether the row has a number: numbers become
 * decimal digits, names go from CP437 to UTF-8.
 */
#include "record_fields.h"

#include <utility>

#include "cp437.h"
#include "data_files.h"
#include "decimal.h"
#include "user_record.h"

namespace varnholt {

const RecordField* find_record_field(std::string_view name) {
  for (const RecordField& field : kRecordFields) {
    if (field.kind == FieldKind::Reserved) continue;
    // Without the '\0' test, a name of one NUL character could match a field that has no letter.
    const bool by_letter = name.size() == 1 && field.letter != '\0' &&
                           same_name_ignoring_case(name, std::string_view(&field.letter, 1));
    if (by_letter || same_name_ignoring_case(name, field.name)) return &field;
  }
  return nullptr;
}

// The field needs a letter: '\0' would put a NUL byte at the front of the label.
std::string screen_label(const RecordField& field) {
  std::string label(1, field.letter);
  label += ") ";
  label += field.caption;
  label += ": ";
  return label;
}

std::int32_t score_of(const UserRecord& record) { return score_of(record.bytes()); }

namespace {

// Number `I` of the record times its weight, the field's offset, width and
// weight known when compiled.
template <std::size_t I>
std::uint32_t weighted(std::span<const std::uint8_t, kRecordSize> record) {
  constexpr Field field = kNumberFields[I];
  // Unsigned, so that overflow wraps instead of being undefined: -1 with weight 10 gives
  // 4294967286, which the final cast in score_of turns back into -10.
  return static_cast<std::uint32_t>(field_of(record, field)) * field.row().weight;
}

}  // namespace

// Unrolled when compiled: the list writes a score for every player.
std::int32_t score_of(std::span<const std::uint8_t, kRecordSize> record) {
  const std::uint32_t sum = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (weighted<I>(record) + ...);
  }(std::make_index_sequence<kNumberFieldCount>{});
  return static_cast<std::int32_t>(sum);
}

std::string field_text(const UserRecord& record, const RecordField& field) {
  if (const auto number = field.number()) return std::to_string(record.get(*number));
  return cp437_to_utf8(record.name(field).text());
}

void append_field_text(std::string& out, const UserRecord& record, const RecordField& field) {
  if (const auto number = field.number()) return append_decimal(out, record.get(*number));
  append_cp437_as_utf8(out, record.name(field).text());
}

}  // namespace varnholt

#pragma once
// The list as useredit wrote it before it was put together a batch at a time:
// a row at a time into a string, numbers by std::to_chars, names a glyph at a
// time from glyph_for_terminal, JSON strings escaped by nlohmann::json. Kept
// as the reference the faster writer must match byte for byte.
#include <cstdint>
#include <span>
#include <string>

#include "record_listing.h"

namespace varnholt::testing {

// The whole list of `records` (whole records from record 0) in `format`.
std::string reference_list(ListFormat format, std::span<const std::uint8_t> records);

}  // namespace varnholt::testing

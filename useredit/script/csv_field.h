#pragma once
// One field of a CSV row as RFC 4180 writes it. No Debian package offers a
// maintained C++ CSV writer, and the rule is short: a field holding a comma,
// a double quote, CR or LF is put in double quotes, and each double quote in
// it doubled; any other field is written as it is.
#include <string>
#include <string_view>

namespace varnholt {

void append_csv_field(std::string& out, std::string_view field);

}  // namespace varnholt

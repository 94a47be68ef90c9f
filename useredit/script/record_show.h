#pragma once
// useredit --show: one record as the editor's rows from the names to the
// score, as plain text.
#include <string>

#include "user_record.h"

namespace varnholt {

// The rows of the record screen from the names to the score, each ended by a
// line feed, with the names in UTF-8 and no escape sequence.
std::string record_show_text(const UserRecord& record);

}  // namespace varnholt

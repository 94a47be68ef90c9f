#pragma once
// Which record a command line means: "RECORD" is a record index (from 0, as
// the editor counts) or a player's User name.
#include <string_view>

#include "player_file.h"

namespace varnholt {

// A record number (read_record_number: 7, 07, 7.0) is an index, which must
// name a whole record of the file.
// Anything else is a User name, matched whole without regard to case (A to Z
// and the code page 437 letters, as find folds them), against every record. No such record, no player of that name, or
// several of it: DataError naming the candidates.
RecordIndex choose_record(const PlayerFile& players, std::string_view record);

}  // namespace varnholt

#pragma once
// Finding a player by name in a player file of any size: the file is read a
// batch at a time under a read lock, and the names are compared where they
// lie in the batch. One rule of case for every lookup of a player's name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "player_file.h"
#include "user_record.h"

namespace varnholt {

// The letter `byte` stands for without regard to case: A to Z and the code
// page 437 capitals that have a small letter (Ä, Ç, É, Σ, ...) become that
// small letter; every other byte is itself.
std::uint8_t fold_case(std::uint8_t byte);
std::string fold_case(std::string_view text);

// `name` is `folded` (already case-folded), or contains it, without regard
// to case.
bool name_equals(std::string_view name, std::string_view folded);
bool name_contains(std::string_view name, std::string_view folded);

// The first record after `from` whose User or AltName contains `text`
// without regard to case, going on from record 0 after the last of `count`
// records, and to `from` itself last. Nothing when no player's names hold it.
std::optional<RecordIndex> next_player_holding(const PlayerFile& file, std::int64_t count, RecordIndex from,
                                       std::string_view text);

}  // namespace varnholt

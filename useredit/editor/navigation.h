#pragma once
// The two keys that take the operator straight to a player: "#" and a record
// number, "/" and part of a name. Enter on an empty line goes back to the
// record as it was.
#include <cstdint>
#include <optional>
#include <string_view>

#include "console.h"
#include "editor_loop.h"
#include "player_file.h"

namespace varnholt {

inline constexpr std::string_view kGoToPrompt = "Go to record: ";
inline constexpr std::string_view kFindPrompt = "Find player: ";
inline constexpr std::string_view kNoSuchRecord = "no such record";
inline constexpr std::string_view kNotFound = "not found";

// A typed record number, as read_record_number reads one, below `count`.
// Nothing for anything else.
std::optional<RecordIndex> parse_record_number(std::string_view line, std::int64_t count);

// Asks on row 20 and moves to the record, or leaves a note for row 21.
void go_to_record(Console& console, EditorState& state);
void ask_and_find_player(Console& console, PlayerFile& file, EditorState& state);

}  // namespace varnholt

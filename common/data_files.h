#pragma once
// The names of the game's data files, as the game spells them. The tools
// find them in the game's directory without regard to case (GameDirectory).
#include <string>
#include <string_view>

namespace varnholt {

inline constexpr char kPlayerFileName[] = "Varnholt.dat";
inline constexpr char kSettingsFileName[] = "varnholt.sts";
inline constexpr char kTodaysNewsName[] = "Todays.nws";
inline constexpr char kYesterdaysNewsName[] = "YESTDAY.NWS";
inline constexpr char kJournalName[] = "useredit.log";

// The last part of a path: how a report names the file.
std::string base_name(std::string_view path);

// ASCII letters compared without regard to case; other bytes exactly.
bool same_name_ignoring_case(std::string_view a, std::string_view b);

}  // namespace varnholt

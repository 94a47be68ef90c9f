#pragma once
// The game's data files, found in the current directory by name without
// regard to case, as the game's own file system did: VARNHOLT.DAT and
// varnholt.dat are both the player file. When several names differ only in
// case, the exact spelling below wins; otherwise the one that sorts first
// byte by byte (so "VARNHOLT.DAT" before "Varnholt.DAT" before "varnholt.dat").
#include <string>
#include <string_view>

namespace varnholt {

inline constexpr char kPlayerFileName[] = "Varnholt.dat";
inline constexpr char kSettingsFileName[] = "varnholt.sts";
inline constexpr char kTodaysNewsName[] = "Todays.nws";
inline constexpr char kYesterdaysNewsName[] = "YESTDAY.NWS";

// The directory entry of `dir` that stands for `name`, as a path to open; the
// name as spelled (in `dir`) when none exists yet.
std::string find_data_file(std::string_view name, std::string_view dir = ".");

// `name` inside `dir`; just `name` for the current directory.
std::string path_in(std::string_view dir, std::string_view name);

// The last part of a path: how a report names the file.
std::string base_name(std::string_view path);

// ASCII letters compared without regard to case; other bytes exactly.
bool same_name_ignoring_case(std::string_view a, std::string_view b);

}  // namespace varnholt

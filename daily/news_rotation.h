#pragma once
// The news rotation: yesterday's news becomes a copy of today's, and today's
// is erased so that the game starts a new one.
#include <string_view>

#include "console.h"

namespace varnholt {

// Announces the rotation, copies Todays.nws over YESTDAY.NWS in `dir` and
// erases Todays.nws. Yesterday's file is replaced in one step, so it is
// always either the old file or a whole copy; today's is erased only once
// the copy is safely on disk. A YESTDAY.NWS that links to a regular file
// stays a link, and the file it leads to is replaced. First, copies that
// killed runs left behind are removed. No today's news is code 2 (nothing
// is copied); a today's news without write permission is code 5 after the
// copy; either news file that is neither a regular file nor a link to one
// is code 5 with both left as they were. A stop signal during the copy (a
// hang-up too) ends the run with both news files as they were.
void rotate_news(Console& console, std::string_view dir = ".");

}  // namespace varnholt

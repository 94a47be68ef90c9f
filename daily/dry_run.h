#pragma once
// daily --dry-run: the day's change-over read through and shown, with nothing
// written: no byte, no time stamp, no file made or removed, no lock held.
#include "console.h"
#include "game_directory.h"

namespace varnholt {

// Reads the settings and every player record as a real run would, names each
// player as it would, then says what the news rotation would remove, copy and
// erase. Ends as the real run would where that can be known beforehand: the
// player file unopenable for writing (the open failure), a settings file or
// player file that ends inside a record (100), no today's news (2), a
// read-only today's news (5).
void dry_run(Console& console, const GameDirectory& game);

}  // namespace varnholt

#pragma once
// The news rotation: yesterday's news becomes a copy of today's, and today's
// is erased so that the game starts a new one.
#include <string_view>

#include "console.h"
#include "game_directory.h"

namespace varnholt {

// Announces the rotation, copies Todays.nws over YESTDAY.NWS in the game's
// directory and erases Todays.nws. Yesterday's file is replaced in one step,
// so it is always either the old file or a whole copy; today's is erased only
// once the copy is safely on disk. The game may go on writing today's news
// meanwhile and loses nothing: once the copy has read to the end, Todays.nws
// is set aside under a name of its own (the game starts a new one), what
// came since is copied too, and only then is the set-aside file erased. A
// run killed in between leaves that file, and the next run either erases it
// (yesterday's news holds it) or copies it first.
// A YESTDAY.NWS that links to a regular file stays a link, followed from the
// game's directory, and the file it leads to is replaced. First, copies that
// killed runs left behind are removed. No today's news is code 2 (nothing
// is copied); a today's news without write permission is code 5 after the
// copy; either news file that is neither a regular file nor a link to one,
// or that is another of the game's files (or the two news files one file),
// is code 5 with both left as they were. A stop signal during the copy (a
// hang-up too) ends the run with both news files as they were.
void rotate_news(Console& console, const GameDirectory& game);

// For a dry run: announces the rotation as rotate_news does, then says what
// it would remove, copy and erase, with names and sizes, reading today's news
// through and changing nothing. Ends with the failure the real rotation would
// meet where it can be known beforehand: no today's news (2), a read-only
// today's news or a news file that is no regular file or a directory the
// rotation cannot write in (5).
void show_news_rotation(Console& console, const GameDirectory& game);

}  // namespace varnholt

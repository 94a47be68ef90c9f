#pragma once
// No privilege crosses into the game's directory. The game's own account can
// write there, so it can plant links to any file on the machine; a tool
// started as root (from the system's crontab, say) that followed them would
// read or change that file for the account. So a tool started as root first
// judges the directory it opened by what it is, not by the name it was given:
// from the directory up to /, through "..", every directory must be one that
// only root or the game's owner can change:
//   - the game's directory itself, when root owns it: no write permission
//     for group or others, sticky or not;
//   - every directory above it: owned by root or by the game's owner, and no
//     write permission for group or others, unless it is sticky (as /tmp is)
//     and the entry on the way down belongs to root or that owner, so that
//     nobody else can rename or remove it.
// Then it does its work as the owner of the game's directory (unless root
// owns it), with that account's groups as a login gives them, and no more.
// An owner the password database does not know is refused: no group could be
// chosen for it that it truly has. Descriptors opened before (the log cron
// appends to, the terminal) stay usable.
#include "failure.h"
#include "game_directory.h"

namespace varnholt {

// Called before the first data file is opened. Not root: nothing happens.
// Root: the judgement above (RootRefused), then the change of user; a change
// that the system refuses is a failure report (code 5 for EPERM).
void act_as_owner_of_game_directory(const GameDirectory& game);

}  // namespace varnholt

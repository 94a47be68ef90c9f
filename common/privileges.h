#pragma once
// No privilege crosses through the game's directory. The game's own account
// can write there, so it can plant links to any file on the machine; a tool
// started as root (from the system's crontab, say) that followed them would
// read or change that file for the account. So a tool started as root does
// its work as the owner of the game's directory, with that account's rights
// and no more: root's supplementary groups are dropped, then the group
// becomes the account's own (the directory's group when the account is not
// in the password database), then the user. Root stays root only in a
// directory root owns. Already-open descriptors (the log cron appends to)
// stay usable.
namespace varnholt {

// Called in the game's directory before the first data file is opened; a
// change that the system refuses is a failure report (code 5 for EPERM).
void act_as_owner_of_game_directory();

}  // namespace varnholt

#pragma once
// No privilege crosses into the game's directory. The game's own account can
// write there, so it can plant links to any file on the machine; a tool
// started as root (from the system's crontab, say) that followed them would
// read or change that file for the account. So a tool started as root first
// judges the directory it opened by what it is, not by the name it was given:
// from the directory up to /, through "..", every directory must be one that
// only root or the game's owner can change:
//   - the game's directory itself, when root owns it: no write permission
//     for group or others, sticky or not (its entries are the data files,
//     some of which may not exist yet);
//   - every directory above it: owned by root or by the game's owner, and no
//     write permission for group or others, unless it is sticky (as /tmp is)
//     and the entry on the way down belongs to root or that owner, so that
//     nobody else can rename or remove it.
// Then it does its work as the owner of the game's directory (unless root
// owns it), with that account's groups as a login gives them, and no more.
// When root owns the game's directory, root works as root, and the owner's
// rights no longer bound where a data file's links lead: then every
// directory a data file lies in after its links are followed, and every one
// above it, must pass the same judgement with root as the only owner (sticky
// only with an entry of root's), or the run is refused before anything is
// read. An owner the password database does not know is refused: no group
// could be chosen for it that it truly has. Descriptors opened before (the
// log cron appends to) stay usable; the console opens afterwards, through
// /dev/tty, which any account may open on its own controlling terminal.
#include <sys/types.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "failure.h"
#include "game_directory.h"

namespace varnholt {

// What the judgement looks at of one directory on the way from a place up to /.
struct DirectoryStep {
  std::string name;                  // as the kernel names it, for the refusal
  uid_t owner;
  mode_t mode;
  std::optional<uid_t> entry_owner;  // the owner of the entry on the way down; nothing when there is none
};

// Why root, at work as `owner` (0: as root itself), may not rely on the
// directories `steps`: the first is the place in question, described by
// `place` ("the game's directory", "where YESTDAY.NWS leads"), each next one
// the directory above, the last /. Nothing when every one is safe. A first
// directory that `owner` itself owns, when that is not root, is its own
// business: root works there with no more rights than the owner has.
std::optional<std::string> why_unsafe_for_root(std::span<const DirectoryStep> steps, uid_t owner,
                                               std::string_view place);

// The steps from the directory `dir_fd` up to /, the first with `entry_owner`.
std::vector<DirectoryStep> steps_up_from(int dir_fd, std::optional<uid_t> entry_owner);

// Enters the game's directory: the only way to a GameDirectory, and so to
// its data files. Not root: nothing to judge. Root: the judgement above
// (RootRefused), then the change of user, or, when root owns the directory,
// the judgement of where every data file's links lead (RootRefused naming the
// link); a change that the system refuses is a failure report (code 5 for
// EPERM).
GameDirectory enter_game(OpenedDirectory opened);

}  // namespace varnholt

#pragma once
// The one door into the game's directory. It is opened once, by the name the
// operator gave (or "."), and from then on every data file is reached through
// this descriptor and a name inside it, never by a path built again from the
// directory's name: whatever the game's account renames or links around the
// directory meanwhile, the tools stay in the directory they opened.
#include <string>
#include <string_view>

#include "file.h"
#include "safe_open.h"

namespace varnholt {

// The game's directory as opened by its name, not yet entered: nothing can
// be opened from it. enter_game (privileges.h) judges it and makes the
// GameDirectory.
class OpenedDirectory {
 public:
  // Not open.
  OpenedDirectory() = default;
  // Opens the directory `path` (relative to the current one). On failure the
  // result is not open and `err` holds the system's error number.
  static OpenedDirectory open(const std::string& path, int& err);
  bool is_open() const { return dir_.is_open(); }
  int fd() const { return dir_.fd(); }

 private:
  friend class GameDirectory;
  explicit OpenedDirectory(File dir) : dir_(std::move(dir)) {}
  File dir_;
};

// The game's directory once entered: a value that exists only after root's
// judgement and the change to the game owner's account (enter_game), so that
// no mode can open a data file without them.
class GameDirectory {
 public:
  // Not open: nothing can be opened from it.
  GameDirectory() = default;

  bool is_open() const { return dir_.is_open(); }
  int fd() const { return dir_.fd(); }

  // The entry that stands for the data file `name`, found without regard to
  // case as the game's own file system did: VARNHOLT.DAT and varnholt.dat are
  // both the player file. When several names differ only in case, the exact
  // spelling wins, otherwise the one that sorts first byte by byte. The name
  // as spelled when there is none.
  std::string find(std::string_view name) const;

  // Opens the data file `name` (an entry of the directory, as find() gives
  // it) as open_regular_at does. When root works as root, its links are
  // followed one at a time and each directory they lead into judged as the
  // game's own directory was (RootRefused naming the link); O_NOFOLLOW opens
  // the entry itself.
  File open_data_file(const std::string& name, int flags, OpenFailure& failure, mode_t mode = 0) const;
  // Follows the links of `name` one at a time, judging each directory they
  // lead into when root works as root.
  LinkEnd follow(const std::string& name) const;

  // Flushes the directory's entries (a new, renamed or erased name) to disk;
  // 0 or the errno value.
  int sync() const;

  // For a test that works in-process in a directory it made: entered
  // without judgement and without a change of account.
  static GameDirectory open_for_test(const std::string& path, int& err);

 private:
  friend GameDirectory enter_game(OpenedDirectory opened);
  GameDirectory(OpenedDirectory opened, bool root_at_work) : dir_(std::move(opened.dir_)), root_at_work_(root_at_work) {}
  File dir_;
  bool root_at_work_ = false;  // root works as root: where links lead is judged
};

}  // namespace varnholt

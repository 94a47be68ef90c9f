#pragma once
// The one door into the game's directory. It is opened once, by the name the
// operator gave (or "."), and from then on every data file is reached through
// this descriptor and a name inside it, never by a path built again from the
// directory's name: whatever the game's account renames or links around the
// directory meanwhile, the tools stay in the directory they opened.
#include <string>
#include <string_view>

#include "file.h"

namespace varnholt {

class GameDirectory {
 public:
  GameDirectory() = default;
  // Opens the directory `path` (relative to the current one). On failure the
  // result is not open and `err` holds the system's error number.
  static GameDirectory open(const std::string& path, int& err);

  bool is_open() const { return dir_.is_open(); }
  int fd() const { return dir_.fd(); }

  // The entry that stands for the data file `name`, found without regard to
  // case as the game's own file system did: VARNHOLT.DAT and varnholt.dat are
  // both the player file. When several names differ only in case, the exact
  // spelling wins, otherwise the one that sorts first byte by byte. The name
  // as spelled when there is none.
  std::string find(std::string_view name) const;

  // Flushes the directory's entries (a new, renamed or erased name) to disk;
  // 0 or the errno value.
  int sync() const;

 private:
  explicit GameDirectory(File dir) : dir_(std::move(dir)) {}
  File dir_;
};

}  // namespace varnholt

#pragma once
// Everything a run could have changed in a directory: which names it holds,
// and for each its type, permissions, size, bytes and change times (and the
// directory's own), so that "nothing changed" can be checked down to a time
// stamp. Access times are left out: reading is allowed.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace varnholt::testing {

struct EntrySnapshot {
  mode_t mode = 0;  // type and permission bits
  std::vector<unsigned char> bytes;
  long long mtime_ns = 0;
  long long ctime_ns = 0;

  friend bool operator==(const EntrySnapshot&, const EntrySnapshot&) = default;
};

struct DirSnapshot {
  EntrySnapshot self;  // the directory itself (no bytes)
  std::map<std::string, EntrySnapshot> entries;

  friend bool operator==(const DirSnapshot&, const DirSnapshot&) = default;
};

DirSnapshot snapshot_of(const std::filesystem::path& dir);

// Sets the modification time of `dir` and everything in it a year back, so
// that a write in the next moment shows however coarse the file system's clock.
void age_entries(const std::filesystem::path& dir);

// The names whose entry differs between the two, for a failure message.
std::string differences(const DirSnapshot& before, const DirSnapshot& after);

}  // namespace varnholt::testing

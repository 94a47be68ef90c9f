#pragma once
// Every state a power cut can leave a run's files in, worked out from the
// shim's record of operations (VARNHOLT_FAULT_OPS) and the directories as
// they were before the run.
//
// The disk, a conservative model of ext4: per file, each write after the
// file's last flush is kept, dropped, cut at a sector boundary, or kept in
// any subset of its pages; per directory, the name operations (create,
// rename, unlink) after its last flush reach the disk as an in-order prefix;
// nothing orders one file or directory against another except through a
// flush. A write of many pages is explored page by page at its first, middle
// and last pages, which separates any two records or lines on pages of their
// own; a sector (512 bytes) is never torn, so a record never is by the disk.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnholt::testing {

using FileBytes = std::vector<std::uint8_t>;

// A name in one of the run's directories: a file's bytes, or a link.
struct StateEntry {
  std::shared_ptr<const FileBytes> bytes;  // null for a link
  std::string link;                        // what a link says
  int file = -1;                           // which file: names of one file share it
  // When the file was last changed, for a file the run found: the order in
  // which a killed run's set-aside files are taken.
  std::optional<std::timespec> changed;
};

// A directory's names, by the directory's place under the run's root ("game").
using StateTree = std::map<std::string, std::map<std::string, StateEntry>>;

struct CrashState {
  std::size_t point = 0;  // operations made before the cut
  std::size_t points = 0;  // operations the run made
  StateTree tree;
  // Every file that reached the disk as it was last flushed or with all of
  // its writes since: the states the programs are run again on.
  bool extreme = false;
  std::string shape;  // which names and which way each file went, for reports

  // The bytes `dir`/`name` holds, a link in the tree followed; nothing when
  // there is no such file.
  const FileBytes* file(const std::string& dir, const std::string& name) const;
  // Writes the state under `root` (which holds none of its directories yet).
  void lay_out(const std::filesystem::path& root) const;
};

class DiskHistory {
 public:
  // The directories `dirs` under `root` as they are before the run: all on disk.
  DiskHistory(const std::filesystem::path& root, const std::vector<std::string>& dirs);
  // Adds the operations the shim recorded in `ops`, in order.
  void read_operations(const std::filesystem::path& ops);
  std::size_t operations() const { return ops_.size(); }

  // Hands every distinct crash state to `visit`, from before the first
  // operation to after the last one.
  void for_each_state(const std::function<void(const CrashState&)>& visit) const;
  // What the run left once everything it did reached the disk.
  CrashState final_state() const;

 private:
  struct Operation {
    enum class Kind { Create, Rename, Unlink, Write, Truncate, Sync } kind;
    std::string dir, name, to_dir, to_name;  // for name operations
    int file = -1;
    std::int64_t offset = 0;  // a write's, or a truncation's size
    FileBytes bytes;
  };
  struct FileOutcome;
  std::vector<FileOutcome> outcomes(int file, std::size_t point) const;
  std::map<std::string, StateEntry> names_after(const std::string& dir, std::size_t point, std::size_t pending) const;
  int file_for(const std::string& ident, bool fresh);

  std::map<std::string, std::string> dir_of_ident_;  // "dev:ino" of a directory -> its place
  std::map<std::string, std::map<std::string, std::pair<int, std::string>>> before_;  // names: file or link
  std::vector<FileBytes> initial_;       // each file's bytes before the run (empty: made by it)
  std::vector<std::optional<std::timespec>> changed_;  // and when it was last changed
  std::map<std::string, int> file_of_ident_;
  std::vector<Operation> ops_;
};

}  // namespace varnholt::testing

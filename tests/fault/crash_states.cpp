/*
 * Rebuilds the states a disk could hold if a recorded run had stopped at any point. The
 * constructor takes a snapshot of the watched directories, so it must run before the recorded
 * operations touch them; read_operations then turns the log into a list, one entry per line.
 * for_each_state walks the crash points and, at each one, combines a prefix of every directory's
 * unflushed name changes with one possible content for each file still named. Files are known
 * throughout by a number that indexes their snapshot, which keeps hard links and reused inodes
 * apart. The resulting CrashState can be queried or written out as a real tree.
 */
#include "crash_states.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

#include "run_checks.h"
#include "scratch_dir.h"

namespace varnholt::testing {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kSector = 512;
constexpr std::int64_t kPage = 4096;

// Device and inode together, as "dev:ino". The log has to name files and directories in this same
// form, since the text is the lookup key.
std::string ident_of(const struct stat& st) { return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino); }

struct stat status(const fs::path& path, bool follow) {
  struct stat st {};
  const int result = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (result != 0) throw std::runtime_error("cannot look at " + path.string());
  return st;
}

// Two digits make one byte, high half first: "4a" gives 4 << 4 | 10 = 74. Digits must be
// lowercase, nothing is checked, and an odd last digit is dropped.
FileBytes from_hex(std::string_view hex) {
  FileBytes bytes(hex.size() / 2);
  const auto digit = [](char c) { return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10); };
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(digit(hex[2 * i]) << 4 | digit(hex[2 * i + 1]));
  return bytes;
}

// The first, middle and last of `points`, without repeats.
std::vector<std::int64_t> sampled(const std::vector<std::int64_t>& points) {
  // Keeps the number of states down for long writes: of 8 points, those at indexes 0, 4 and 7
  // remain.
  if (points.size() <= 3) return points;
  return {points.front(), points[points.size() / 2], points.back()};
}

// Boundaries of `unit` strictly inside [from, to).
std::vector<std::int64_t> inner_boundaries(std::int64_t from, std::int64_t to, std::int64_t unit) {
  std::vector<std::int64_t> found;
  // Starts one unit past the one holding `from`, so `from` is left out even when it is a boundary
  // itself. With unit 512, [100, 1500) gives 512 and 1024, and [512, 1500) gives only 1024.
  for (std::int64_t b = (from / unit + 1) * unit; b < to; b += unit) found.push_back(b);
  return found;
}

// The result depends on the order of the calls, so trees must be hashed in a fixed order; the
// sorted maps in CrashState provide one.
std::uint64_t mix(std::uint64_t seed, std::uint64_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

std::uint64_t hash_of(const FileBytes& bytes) {
  return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

// One way a file can reach the disk at a crash point.
struct DiskHistory::FileOutcome {
  std::shared_ptr<const FileBytes> bytes;
  std::uint64_t hash = 0;
  // Set for contents that leave off at one place in the order of changes, as opposed to those with
  // a hole in the middle. A state is extreme only if all its files' outcomes are.
  bool extreme = false;
  std::string how;
};

DiskHistory::DiskHistory(const fs::path& root, const std::vector<std::string>& dirs) {
  for (const std::string& dir : dirs) {
    // Follows links, so a watched directory reached through a symlink is known by the inode of the
    // real one.
    dir_of_ident_[ident_of(status(root / dir, true))] = dir;
    auto& names = before_[dir];
    for (const auto& entry : fs::directory_iterator(root / dir)) {
      const std::string name = entry.path().filename().string();
      const struct stat st = status(entry.path(), false);
      if (S_ISLNK(st.st_mode)) {
        // File number -1 marks a symlink; the second field then holds its target. For regular
        // files that field stays empty.
        names[name] = {-1, fs::read_symlink(entry.path()).string()};
        continue;
      }
      if (!S_ISREG(st.st_mode)) continue;
      const auto known = file_of_ident_.find(ident_of(st));
      // A second name for an inode already seen is a hard link. It shares the file number, so both
      // names later get the same content.
      if (known != file_of_ident_.end()) {
        names[name] = {known->second, ""};
        continue;
      }
      const int file = file_for(ident_of(st), true);
      initial_[static_cast<std::size_t>(file)] = read_file(entry.path());
      changed_[static_cast<std::size_t>(file)] = std::timespec{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
      names[name] = {file, ""};
    }
  }
}

// With `fresh`, a new number is given even if the ident is known, because an inode can be reused
// after an unlink and the new file must not inherit the old one's content. Without it, an unknown
// ident gives -1. `initial_` and `changed_` grow together, so one number indexes both.
int DiskHistory::file_for(const std::string& ident, bool fresh) {
  const auto known = file_of_ident_.find(ident);
  if (!fresh) return known == file_of_ident_.end() ? -1 : known->second;
  const int file = static_cast<int>(initial_.size());
  initial_.emplace_back();
  changed_.emplace_back();
  file_of_ident_[ident] = file;
  return file;
}

// Fields are split at whitespace, so names cannot contain any. A line with an unknown kind, a
// blank one included, throws.
void DiskHistory::read_operations(const fs::path& ops) {
  std::ifstream in(ops);
  std::string line;
  const auto dir_of = [&](const std::string& ident) {
    const auto found = dir_of_ident_.find(ident);
    // An empty string means the directory is not watched.
    return found == dir_of_ident_.end() ? std::string() : found->second;
  };
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    // An operation on nothing of the run's stays as one that changes
    // nothing, so that an operation's place is its line's.
    ops_.push_back({Operation::Kind::Sync, "", "", "", "", -1, 0, {}});
    Operation& op = ops_.back();
    if (kind == "create" || kind == "unlink") {
      std::string dir, file;
      fields >> dir >> op.name >> file;
      op.dir = dir_of(dir);
      // Leaves before file_for, so a file created elsewhere gets no number and later writes to it
      // are ignored.
      if (op.dir.empty()) continue;
      if (kind == "create") op.file = file_for(file, true);
      op.kind = kind == "create" ? Operation::Kind::Create : Operation::Kind::Unlink;
    } else if (kind == "rename") {
      std::string from, to, file;
      fields >> from >> op.name >> to >> op.to_name >> file;
      op.dir = dir_of(from);
      op.to_dir = dir_of(to);
      op.file = file_for(file, false);
      if (op.dir.empty() || op.to_dir.empty() || op.file < 0) {
        // Everything is cleared, not just skipped: the entry is still a Sync, and a leftover
        // directory or file in it would count as a flush of that directory or file.
        op = {Operation::Kind::Sync, "", "", "", "", -1, 0, {}};
        continue;
      }
      op.kind = Operation::Kind::Rename;
    } else if (kind == "write" || kind == "trunc") {
      std::string file, hex;
      fields >> file >> op.offset >> hex;
      // For a truncation the offset is the new size and there are no bytes.
      op.file = file_for(file, false);
      if (op.file < 0) continue;
      op.kind = kind == "write" ? Operation::Kind::Write : Operation::Kind::Truncate;
      op.bytes = from_hex(hex);
    } else if (kind == "sync") {
      std::string what;
      fields >> what;
      // A filled `dir` tells a directory flush from a file flush; outcomes and names_after rely on
      // that.
      op.dir = dir_of(what);
      if (op.dir.empty()) op.file = file_for(what, false);
    } else {
      throw std::runtime_error("not an operation: " + line);
    }
  }
}

namespace {

// Bytes [from, to) of a write, laid on `bytes`.
void lay_on(FileBytes& bytes, std::int64_t offset, const FileBytes& data, std::int64_t from, std::int64_t to) {
  if (from >= to) return;
  const auto end = static_cast<std::size_t>(offset + to - offset);
  if (bytes.size() < end) bytes.resize(end, 0);
  std::copy(data.begin() + (from - offset), data.begin() + (to - offset), bytes.begin() + from);
}

}  // namespace

// `point` is the number of operations done before the crash. Changes up to the file's last flush
// are certain; later ones may be kept, lost, cut or missing a page. The first result is the one
// with all changes kept, which final_state depends on, so the list is never empty.
std::vector<DiskHistory::FileOutcome> DiskHistory::outcomes(int file, std::size_t point) const {
  // The file's changes, and where its last flush before the crash lies.
  std::vector<const Operation*> changes;
  // Counts changes, not operations: after write, write, sync, write it is 2, and one change is
  // pending.
  std::size_t flushed = 0;
  for (std::size_t i = 0; i < point; ++i) {
    const Operation& op = ops_[i];
    if (op.file != file || !op.dir.empty()) continue;
    if (op.kind == Operation::Kind::Sync) flushed = changes.size();
    if (op.kind == Operation::Kind::Write || op.kind == Operation::Kind::Truncate) changes.push_back(&op);
  }
  FileBytes durable = initial_[static_cast<std::size_t>(file)];
  const auto apply = [](FileBytes& bytes, const Operation& op, std::int64_t from, std::int64_t to) {
    if (op.kind == Operation::Kind::Truncate) {
      bytes.resize(static_cast<std::size_t>(op.offset), 0);
    } else {
      lay_on(bytes, op.offset, op.bytes, from, to);
    }
  };
  const auto whole = [&](FileBytes& bytes, const Operation& op) {
    apply(bytes, op, op.offset, op.offset + static_cast<std::int64_t>(op.bytes.size()));
  };
  for (std::size_t i = 0; i < flushed; ++i) whole(durable, *changes[i]);
  const std::vector<const Operation*> pending(changes.begin() + static_cast<std::ptrdiff_t>(flushed), changes.end());

  std::vector<FileOutcome> found;
  std::set<std::uint64_t> seen;
  const auto add = [&](FileBytes bytes, bool extreme, std::string how) {
    const std::uint64_t h = hash_of(bytes);
    // Equal contents are kept once, under the first description. If the repeat is extreme, the
    // mark moves to the one already found, so the order of the add calls doesn't lose it.
    if (!seen.insert(h).second) {
      if (extreme) {
        for (FileOutcome& o : found) o.extreme = o.extreme || o.hash == h;
      }
      return;
    }
    found.push_back({std::make_shared<const FileBytes>(std::move(bytes)), h, extreme, std::move(how)});
  };
  // Each pending change taken whole, or as `part` says for the one at `at`.
  using Part = std::function<void(FileBytes&, const Operation&)>;
  const auto with = [&](std::size_t at, const Part& part, bool later_kept) {
    FileBytes bytes = durable;
    for (std::size_t i = 0; i < pending.size(); ++i) {
      if (i < at) whole(bytes, *pending[i]);
      if (i == at) part(bytes, *pending[i]);
      if (i > at && later_kept) whole(bytes, *pending[i]);
    }
    return bytes;
  };
  // With `at` past the last change, the empty part is never called.
  add(with(pending.size(), {}, false), true, "kept");
  add(durable, true, "dropped");
  for (std::size_t j = 0; j < pending.size(); ++j) {
    const Operation& op = *pending[j];
    const std::string which = "change " + std::to_string(j + 1) + " of " + std::to_string(pending.size());
    const auto nothing = [](FileBytes&, const Operation&) {};
    add(with(j, nothing, false), true, "cut before " + which);
    add(with(j, nothing, true), false, which + " dropped alone");
    if (op.kind != Operation::Kind::Write) continue;
    const std::int64_t end = op.offset + static_cast<std::int64_t>(op.bytes.size());
    for (const std::int64_t cut : sampled(inner_boundaries(op.offset, end, kSector))) {
      const Part up_to = [&](FileBytes& bytes, const Operation& w) { apply(bytes, w, w.offset, cut); };
      // Keeps the write up to a sector boundary and drops all later changes. A write of 1000 bytes
      // at offset 100 is cut at 512 and at 1024. Only a cut in the last pending change is extreme.
      add(with(j, up_to, false), j + 1 == pending.size(), which + " cut at byte " + std::to_string(cut));
    }
    // The first page may begin before the write, so it is clamped to it below. A write of [5000,
    // 10000) touches pages 4096 and 8192, which cover [5000, 8192) and [8192, 10000).
    std::vector<std::int64_t> pages{op.offset / kPage * kPage};
    for (const std::int64_t b : inner_boundaries(op.offset, end, kPage)) pages.push_back(b);
    // In a write within one page, losing the page is the same as losing the write, which is
    // already covered.
    if (pages.size() < 2) continue;
    for (const std::int64_t page : sampled(pages)) {
      const std::int64_t from = std::max(page, op.offset);
      const std::int64_t to = std::min(page + kPage, end);
      // A lost middle page leaves the old bytes, or zeros where the file had none. A lost last
      // page can also leave the file shorter.
      const Part without = [&](FileBytes& bytes, const Operation& w) {
        apply(bytes, w, w.offset, from);
        apply(bytes, w, to, end);
      };
      const Part only = [&](FileBytes& bytes, const Operation& w) { apply(bytes, w, from, to); };
      add(with(j, without, true), false, which + " without its page at " + std::to_string(page));
      add(with(j, only, true), false, which + " with only its page at " + std::to_string(page));
    }
  }
  return found;
}

// Names in `dir` when its changes up to the last flush and the first `pending` after it reached
// the disk. Changes survive in order: after create a, rename a to b, sync, unlink b, a `pending`
// of 0 gives b and 1 gives nothing. Contents are left null for the caller to fill in.
std::map<std::string, StateEntry> DiskHistory::names_after(const std::string& dir, std::size_t point,
                                                           std::size_t pending) const {
  std::vector<const Operation*> changes;
  std::size_t flushed = 0;
  for (std::size_t i = 0; i < point; ++i) {
    const Operation& op = ops_[i];
    if (op.kind == Operation::Kind::Sync && op.dir == dir) flushed = changes.size();
    const bool names_here = op.kind != Operation::Kind::Sync && op.kind != Operation::Kind::Write &&
                            op.kind != Operation::Kind::Truncate && (op.dir == dir || op.to_dir == dir);
    if (names_here) changes.push_back(&op);
  }
  std::map<std::string, StateEntry> names;
  for (const auto& [name, what] : before_.at(dir)) names[name] = {nullptr, what.second, what.first, std::nullopt};
  // The limit lets a caller pass a large `pending` to mean all of them.
  for (std::size_t i = 0; i < std::min(changes.size(), flushed + pending); ++i) {
    const Operation& op = *changes[i];
    if (op.kind == Operation::Kind::Create) names[op.name] = {nullptr, "", op.file, std::nullopt};
    if (op.kind == Operation::Kind::Unlink) names.erase(op.name);
    if (op.kind == Operation::Kind::Rename) {
      // Each directory applies its own half of a rename. As directories are flushed separately, a
      // moved file can show up in both or in neither.
      if (op.dir == dir) names.erase(op.name);
      if (op.to_dir == dir) names[op.to_name] = {nullptr, "", op.file, std::nullopt};
    }
  }
  for (auto& [name, entry] : names) {
    if (entry.file >= 0) entry.changed = changed_[static_cast<std::size_t>(entry.file)];
  }
  return names;
}

void DiskHistory::for_each_state(const std::function<void(const CrashState&)>& visit) const {
  // Shared by all crash points, so a tree that several points can produce is visited once, with
  // the earliest point.
  std::unordered_set<std::uint64_t> seen;
  for (std::size_t point = 0; point <= ops_.size(); ++point) {
    // How many name operations each directory has after its last flush.
    std::vector<std::string> dirs;
    std::vector<std::size_t> pending;
    for (const auto& [dir, names] : before_) {
      // Must count the same operations as names_after, since the result bounds the prefix passed
      // to it.
      std::size_t since = 0;
      for (std::size_t i = 0; i < point; ++i) {
        const Operation& op = ops_[i];
        if (op.kind == Operation::Kind::Sync && op.dir == dir) since = 0;
        const bool names_here = op.kind == Operation::Kind::Create || op.kind == Operation::Kind::Unlink ||
                                op.kind == Operation::Kind::Rename;
        if (names_here && (op.dir == dir || op.to_dir == dir)) ++since;
      }
      dirs.push_back(dir);
      pending.push_back(since);
    }
    // Outcomes depend only on file and point, so they are reused for all name prefixes at this
    // point.
    std::map<int, std::vector<FileOutcome>> cache;
    std::vector<std::size_t> prefix(dirs.size(), 0);
    for (;;) {
      CrashState state;
      state.point = point;
      state.points = ops_.size();
      std::vector<int> files;
      for (std::size_t d = 0; d < dirs.size(); ++d) {
        state.tree[dirs[d]] = names_after(dirs[d], point, prefix[d]);
        for (const auto& [name, entry] : state.tree[dirs[d]]) {
          // Only files that still have a name matter, and each is listed once so that hard links
          // don't multiply the combinations.
          if (entry.file >= 0 && std::find(files.begin(), files.end(), entry.file) == files.end()) files.push_back(entry.file);
        }
      }
      std::string names_shape;
      for (std::size_t d = 0; d < dirs.size(); ++d)
        names_shape += dirs[d] + " " + std::to_string(prefix[d]) + "/" + std::to_string(pending[d]) + " names; ";
      for (const int f : files) {
        // Filled before the loop below, which keeps pointers into these lists.
        if (!cache.contains(f)) cache[f] = outcomes(f, point);
      }
      // Every combination of the files' outcomes.
      std::vector<std::size_t> pick(files.size(), 0);
      for (;;) {
        bool extreme = true;
        std::string shape = names_shape;
        std::map<int, const FileOutcome*> chosen;
        for (std::size_t i = 0; i < files.size(); ++i) {
          const FileOutcome& o = cache[files[i]][pick[i]];
          chosen[files[i]] = &o;
          extreme = extreme && o.extreme;
          if (cache[files[i]].size() > 1) shape += "file " + std::to_string(files[i]) + " " + o.how + "; ";
        }
        CrashState s = state;
        std::uint64_t tree_hash = 0;
        for (auto& [dir, names] : s.tree) {
          tree_hash = mix(tree_hash, std::hash<std::string>{}(dir));
          for (auto& [name, entry] : names) {
            tree_hash = mix(tree_hash, std::hash<std::string>{}(name));
            tree_hash = mix(tree_hash, std::hash<std::string>{}(entry.link));
            if (entry.file < 0) continue;
            entry.bytes = chosen[entry.file]->bytes;
            tree_hash = mix(tree_hash, chosen[entry.file]->hash);
            // The file number tells two names of one file from two files with equal content.
            tree_hash = mix(tree_hash, static_cast<std::uint64_t>(entry.file));
          }
        }
        // The end of the run is a state of its own: what a finished run promised.
        tree_hash = mix(tree_hash, point == ops_.size() ? 1 : 0);
        if (seen.insert(tree_hash).second) {
          s.extreme = extreme;
          s.shape = shape;
          visit(s);
        }
        // Counts up like an odometer, first file fastest. With 2 and 3 outcomes it goes (0,0),
        // (1,0), (0,1) and so on through six picks; when all have wrapped, the loop ends. Without
        // files there is exactly one pass.
        std::size_t i = 0;
        while (i < files.size() && ++pick[i] == cache[files[i]].size()) pick[i++] = 0;
        if (i == files.size()) break;
      }
      // The same counting over the directories, where each prefix runs from 0 to `pending`
      // inclusive.
      std::size_t d = 0;
      while (d < dirs.size() && ++prefix[d] > pending[d]) prefix[d++] = 0;
      if (d == dirs.size()) break;
    }
  }
}

CrashState DiskHistory::final_state() const {
  CrashState state;
  state.point = state.points = ops_.size();
  state.extreme = true;
  for (const auto& [dir, names] : before_) {
    state.tree[dir] = names_after(dir, ops_.size(), ops_.size());
    for (auto& [name, entry] : state.tree[dir]) {
      // The front outcome is the one with every change kept, flushed or not.
      if (entry.file >= 0) entry.bytes = outcomes(entry.file, ops_.size()).front().bytes;
    }
  }
  return state;
}

// Follows symlinks within the tree, taking targets relative to the link's directory. Gives null
// for a missing name, a target outside the tree, or a chain not resolved in 8 lookups, which also
// ends loops. An empty file gives a non-null pointer to no bytes. The pointer lives only as long
// as something holds those bytes.
const FileBytes* CrashState::file(const std::string& dir, const std::string& name) const {
  fs::path at = fs::path(dir) / name;
  for (int links = 0; links < 8; ++links) {
    const auto place = tree.find(at.parent_path().string());
    if (place == tree.end()) return nullptr;
    const auto entry = place->second.find(at.filename().string());
    if (entry == place->second.end()) return nullptr;
    if (entry->second.bytes) return entry->second.bytes.get();
    at = (at.parent_path() / entry->second.link).lexically_normal();
  }
  return nullptr;
}

// Expects `root` to hold none of these names yet, as creating a link over an existing one throws.
// An entry without bytes is taken for a symlink, so contents must have been filled in first.
void CrashState::lay_out(const fs::path& root) const {
  std::map<int, fs::path> written;
  for (const auto& [dir, names] : tree) {
    fs::create_directories(root / dir);
    for (const auto& [name, entry] : names) {
      const fs::path path = root / dir / name;
      if (!entry.bytes) {
        fs::create_symlink(entry.link, path);
      } else if (written.contains(entry.file)) {
        fs::create_hard_link(written[entry.file], path);
      } else {
        write_bytes(path, *entry.bytes);
        written[entry.file] = path;
        // Done after the write, which would otherwise move the modification time. The one value
        // sets both access and modification time.
        if (entry.changed) {
          const struct timespec times[2] = {*entry.changed, *entry.changed};
          ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        }
      }
    }
  }
}

}  // namespace varnholt::testing

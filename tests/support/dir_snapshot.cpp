/*
 * Captures a directory and its direct entries through lstat, and lists what differs between two
 * captures. Nothing descends into subdirectories, which count only by their own mode and times.
 * Ageing has to come before the first capture, since it changes the very time stamps that are
 * compared.
 */
#include "dir_snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

namespace varnholt::testing {

namespace {

long long nanoseconds(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

EntrySnapshot entry_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) throw std::system_error(errno, std::generic_category(), "lstat " + path.string());
  EntrySnapshot entry{st.st_mode, {}, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
  // Only regular files are read; opening a FIFO here, for one, could block. A symbolic link is
  // recorded as itself, because lstat does not follow it.
  if (S_ISREG(st.st_mode)) {
    std::ifstream in(path, std::ios::binary);
    entry.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return entry;
}

}  // namespace

DirSnapshot snapshot_of(const std::filesystem::path& dir) {
  DirSnapshot snapshot;
  snapshot.self = entry_of(dir);
  for (const auto& item : std::filesystem::directory_iterator(dir)) {
    snapshot.entries[item.path().filename().string()] = entry_of(item.path());
  }
  return snapshot;
}

void age_entries(const std::filesystem::path& dir) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // The first element is the access time, which is left alone; the second puts the modification
  // time 365 days back, with no nanoseconds.
  const timespec times[2] = {{0, UTIME_OMIT}, {now.tv_sec - 365 * 24 * 3600, 0}};
  const auto age = [&](const std::filesystem::path& path) {
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
      throw std::system_error(errno, std::generic_category(), "utimensat " + path.string());
  };
  for (const auto& item : std::filesystem::directory_iterator(dir)) age(item.path());
  age(dir);
}

std::string differences(const DirSnapshot& before, const DirSnapshot& after) {
  std::string out;
  if (!(before.self == after.self)) out += " (the directory itself)";
  std::set<std::string> names;
  for (const auto& [name, entry] : before.entries) names.insert(name);
  for (const auto& [name, entry] : after.entries) names.insert(name);
  for (const std::string& name : names) {
    const auto b = before.entries.find(name);
    const auto a = after.entries.find(name);
    if (b == before.entries.end()) {
      out += " " + name + " (created)";
    } else if (a == after.entries.end()) {
      out += " " + name + " (removed)";
    } else if (!(b->second == a->second)) {
      // Differing bytes win over a differing time stamp, so a file rewritten with new contents is
      // named once, as (bytes).
      out += " " + name + (b->second.bytes != a->second.bytes ? " (bytes)" : " (time stamp or mode)");
    }
  }
  return out.empty() ? "nothing" : "changed:" + out;
}

}  // namespace varnholt::testing

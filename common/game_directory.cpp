#include "game_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>

#include "data_files.h"
#include "privileges.h"

namespace varnholt {

OpenedDirectory OpenedDirectory::open(const std::string& path, int& err) {
  // Held as a place, not for reading: a directory the account may only enter
  // is a game's directory all the same.
  return OpenedDirectory(File::open(path, O_PATH | O_DIRECTORY, 0, err));
}

GameDirectory GameDirectory::open_for_test(const std::string& path, int& err) {
  return GameDirectory(OpenedDirectory::open(path, err), false);
}

int GameDirectory::sync() const { return sync_directory(fd()); }

std::string GameDirectory::find(std::string_view name) const {
  const std::string exact(name);
  struct stat st {};
  // Only a name that is not there is looked for in other spellings; any other
  // failure to look is met again, and reported, when the file is opened.
  if (::fstatat(fd(), exact.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return exact;
  // A listing of its own: readdir moves the position of the descriptor it reads.
  const int listing_fd = ::openat(fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return exact;  // opening the file itself will report why
  std::unique_ptr<DIR, int (*)(DIR*)> entries(::fdopendir(listing_fd), ::closedir);
  if (!entries) {
    ::close(listing_fd);
    return exact;
  }
  std::optional<std::string> best;
  while (const dirent* entry = ::readdir(entries.get())) {
    const std::string_view candidate = entry->d_name;
    if (same_name_ignoring_case(candidate, name) && (!best || candidate < *best)) best = std::string(candidate);
  }
  return best.value_or(exact);
}

LinkEnd GameDirectory::follow(const std::string& name) const {
  return follow_links(fd(), name, [&](int dir_fd, const struct stat* entry) {
    if (!root_at_work_) return;
    const auto steps = steps_up_from(dir_fd, entry != nullptr ? std::optional<uid_t>(entry->st_uid) : std::nullopt);
    if (const auto why = why_unsafe_for_root(steps, 0, "where " + name + " leads")) throw RootRefused(*why);
  });
}

File GameDirectory::open_data_file(const std::string& name, int flags, OpenFailure& failure, mode_t mode) const {
  if (!root_at_work_ || (flags & O_NOFOLLOW) != 0) return open_regular_at(fd(), name, flags, failure, mode);
  LinkEnd end = follow(name);
  if (end.failure.failed()) {
    failure = end.failure;
    return File();
  }
  return open_regular_at(end.fd, end.name, flags | O_NOFOLLOW, failure, mode);
}

}  // namespace varnholt

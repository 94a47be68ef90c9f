/*
 * Opens a file below a directory descriptor and hands it over only when kind_of_file finds it
 * regular, first by name and again on the open descriptor. The outcome goes into the caller's
 * OpenFailure, cleared at the start of each call, and reason() puts it into words.
 */
#include "safe_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace varnholt {

std::string OpenFailure::reason() const {
  if (not_regular != nullptr) return std::string(not_regular) + ", not a regular file";
  return std::strerror(err);
}

const char* kind_of_file(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFREG: return nullptr;
    case S_IFDIR: return "a directory";
    case S_IFIFO: return "a FIFO";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    case S_IFSOCK: return "a socket";
    case S_IFLNK: return "a symbolic link";
    default: return "not a file";
  }
}

File open_regular_at(int dir_fd, const std::string& name, int flags, OpenFailure& failure, mode_t mode) {
  failure = {};
  struct stat st {};
  // With O_NOFOLLOW the link itself is looked at and refused as "a symbolic link"; without it, the
  // link's target is judged.
  const int look = (flags & O_NOFOLLOW) != 0 ? AT_SYMLINK_NOFOLLOW : 0;
  if (::fstatat(dir_fd, name.c_str(), &st, look) == 0) {
    failure.not_regular = kind_of_file(st.st_mode);
    if (failure.not_regular != nullptr) return File();
  } else if (errno != ENOENT || (flags & O_CREAT) == 0) {
    // ENOENT together with O_CREAT does not end here: the open below makes the file.
    failure.err = errno;
    return File();
  }
  int fd;
  do {
    fd = ::openat(dir_fd, name.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    failure.err = errno;
    return File();
  }
  File file(fd);
  if (::fstat(fd, &st) != 0) {
    failure.err = errno;
  } else if ((failure.not_regular = kind_of_file(st.st_mode)) == nullptr) {
    // F_SETFL replaces the status flags as a whole, so the current ones are read and written back
    // without O_NONBLOCK.
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0 && ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0) return file;
    failure.err = errno;
  }
  // A file this call made (O_EXCL) and cannot hand over is not left behind.
  if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) ::unlinkat(dir_fd, name.c_str(), 0);
  return File();
}

}  // namespace varnholt

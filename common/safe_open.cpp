/*
 * Opens regular files relative to a directory descriptor and follows symbolic links one by one, so
 * that a caller can judge the directories they lead to. Both jobs report through OpenFailure,
 * which holds either a system error number or words for what was found instead of a file. The
 * opener checks a name before opening it and the descriptor afterwards. The link walk opens no
 * data file; it ends with a directory descriptor and a last name.
 */
#include "safe_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace varnholt {

std::string OpenFailure::reason() const {
  if (not_regular != nullptr) return std::string(not_regular) + ", not a regular file";
  return std::strerror(err);
}

// Null means a regular file, so callers test for null to go on.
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
  const int look = (flags & O_NOFOLLOW) != 0 ? AT_SYMLINK_NOFOLLOW : 0;
  // A missing name is a failure only without O_CREAT; otherwise the open below makes it.
  if (::fstatat(dir_fd, name.c_str(), &st, look) == 0) {
    failure.not_regular = kind_of_file(st.st_mode);
    if (failure.not_regular != nullptr) return File();
  } else if (errno != ENOENT || (flags & O_CREAT) == 0) {
    failure.err = errno;
    return File();
  }
  // O_NONBLOCK keeps the open from waiting for a writer if a FIFO has taken the name since the
  // look above.
  const int fd =
      retry_on_eintr([&] { return ::openat(dir_fd, name.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode); });
  if (fd < 0) {
    failure.err = errno;
    return File();
  }
  File file(fd);
  // Judges what was really opened, as the name may have changed hands since the first look.
  if (::fstat(fd, &st) != 0) {
    failure.err = errno;
  } else if ((failure.not_regular = kind_of_file(st.st_mode)) == nullptr) {
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0 && ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0) return file;
    failure.err = errno;
  }
  // A file this call made (O_EXCL) and cannot hand over is not left behind.
  if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) ::unlinkat(dir_fd, name.c_str(), 0);
  return File();
}

namespace {

// As many links in a row as the kernel itself follows.
constexpr int kMostLinks = 40;

constexpr const char* kLeadsNowhere = "a link that leads to no file";

bool read_link(int dir_fd, const std::string& name, std::string& target, OpenFailure& failure) {
  std::vector<char> text(4096);
  const ssize_t n = ::readlinkat(dir_fd, name.c_str(), text.data(), text.size());
  if (n < 0) {
    failure.err = errno;
    return false;
  }
  // readlinkat cuts a long target without saying so, so a full buffer counts as too long: 4095
  // bytes is the most accepted.
  if (static_cast<std::size_t>(n) >= text.size()) {
    failure.not_regular = kLeadsNowhere;
    return false;
  }
  target.assign(text.data(), static_cast<std::size_t>(n));
  return true;
}

}  // namespace

LinkEnd follow_links(int dir_fd, const std::string& name, const LinkArrival& arrive) {
  LinkEnd end;
  end.fd = dir_fd;
  end.name = name;
  for (int links = 0;; ++links) {
    struct stat st {};
    if (::fstatat(end.fd, end.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // A name missing at the start is no failure here; one missing after a link is a dangling
      // link.
      if (errno != ENOENT) end.failure.err = errno;
      if (errno == ENOENT && links > 0) end.failure.not_regular = kLeadsNowhere;
      return end;
    }
    if (!S_ISLNK(st.st_mode)) {
      end.status = st;
      return end;
    }
    std::string target;
    // Forty links are followed; a forty-first ends the walk, and so does a loop.
    if (links == kMostLinks) {
      end.failure.not_regular = kLeadsNowhere;
      return end;
    }
    if (!read_link(end.fd, end.name, target, end.failure)) return end;
    if (links == 0) end.link = target;
    const auto slash = target.rfind('/');
    std::string last = slash == std::string::npos ? target : target.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") {
      end.failure.not_regular = "a directory";
      return end;
    }
    // "../store/A.DAT" opens "../store" and goes on with "A.DAT"; "/A.DAT" opens "/". A target
    // without a slash stays in the same directory, and arrive is not called.
    if (slash != std::string::npos) {
      int err = 0;
      File next = File::open_at(end.fd, slash == 0 ? "/" : target.substr(0, slash), O_PATH | O_DIRECTORY, err);
      if (!next.is_open()) {
        if (err == ENOENT || err == ENOTDIR || err == ELOOP) {
          end.failure.not_regular = kLeadsNowhere;
        } else {
          end.failure.err = err;
        }
        return end;
      }
      // Replaced only now, since the open above may start from the descriptor held until here.
      end.held = std::move(next);
      end.fd = end.held.fd();
      struct stat entry {};
      const bool there = ::fstatat(end.fd, last.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
      arrive(end.fd, there ? &entry : nullptr);
    }
    end.name = std::move(last);
  }
}

}  // namespace varnholt

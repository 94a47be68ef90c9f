/*
 * Wraps a Linux file descriptor in an owning object and does positioned reads and writes, syncing
 * and locking through it. Open, size, transfer, sync and lock calls report an errno value, 0 for
 * success, rather than throw, so the caller decides what a failure means. Reads and writes carry
 * their own offset and leave the descriptor's file position alone. Two free helpers write to a raw
 * descriptor and sync a directory.
 */
#include "file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace varnholt {

File::~File() {
  // Reached with the descriptor still open only while unwinding from a failure
  // that is already being reported; a close error then has nothing to add.
  if (fd_ >= 0) ::close(fd_);
}

File& File::operator=(File&& other) noexcept {
  // Without this check a self-move would close the descriptor and then keep its dead number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

File File::open(const std::string& path, int flags, mode_t mode, int& err) {
  return open_at(AT_FDCWD, path, flags, err, mode);
}

File File::open_at(int dir_fd, const std::string& name, int flags, int& err, mode_t mode) {
  const int fd = retry_on_eintr([&] { return ::openat(dir_fd, name.c_str(), flags | O_CLOEXEC, mode); });
  err = fd < 0 ? errno : 0;
  return File(fd);
}

int File::release() { return std::exchange(fd_, -1); }

int File::size(std::int64_t& bytes) const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return errno;
  bytes = st.st_size;
  return 0;
}

// Loops because pread may return fewer bytes than asked. End of file is not an error: 128 bytes
// asked at offset 256 of a 300-byte file give 0 with `got` at 44, so callers must compare `got`
// with the buffer's size.
int File::read_at(std::span<std::uint8_t> buffer, std::int64_t offset, std::size_t& got) const {
  got = 0;
  while (got < buffer.size()) {
    const ssize_t n = retry_on_eintr([&] {
      return ::pread(fd_, buffer.data() + got, buffer.size() - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
    });
    if (n < 0) return errno;
    if (n == 0) break;  // end of file
    got += static_cast<std::size_t>(n);
  }
  return 0;
}

// On failure `put` still tells how many bytes had already reached the file.
int File::write_at(std::span<const std::uint8_t> bytes, std::int64_t offset, std::size_t& put) const {
  put = 0;
  while (put < bytes.size()) {
    const ssize_t n = retry_on_eintr([&] {
      return ::pwrite(fd_, bytes.data() + put, bytes.size() - put, static_cast<off_t>(offset) + static_cast<off_t>(put));
    });
    if (n < 0) return errno;
    // A write that makes no progress would repeat forever, so it ends as a full disk, which
    // code_for_errno reports as kShortWrite.
    if (n == 0) return ENOSPC;
    put += static_cast<std::size_t>(n);
  }
  return 0;
}

// Only starts the writing and ignores its result; sync_data is still needed before the bytes can
// be relied on to survive a crash.
void File::start_writeback(std::int64_t offset, std::int64_t length) const {
#ifdef SYNC_FILE_RANGE_WRITE
  ::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
#else
  (void)offset;
  (void)length;
#endif
}

int File::sync_data() const {
  return errno_of([&] { return ::fdatasync(fd_); });
}

int File::sync() const {
  return errno_of([&] { return ::fsync(fd_); });
}

int File::close() {
  // The object gives up the descriptor first, so the destructor cannot close it a second time.
  const int fd = release();
  if (fd < 0) return EBADF;
  // On Linux the descriptor is gone even when close reports EINTR; retrying
  // could close a descriptor another part of the program just opened.
  if (::close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

namespace {

int fcntl_lock(int fd, std::int64_t offset, std::int64_t length, short type, int command) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  lock.l_pid = 0;  // must be 0 for open file description locks
  if (::fcntl(fd, command, &lock) != 0) return errno;
  return 0;
}

}  // namespace

// These locks belong to the open file description, not the process, so two separate opens in one
// program can conflict. A length of 0 reaches to the end of the file, however far it grows.
int File::set_lock(std::int64_t offset, std::int64_t length, LockKind kind, bool wait) const {
  const short type = kind == LockKind::Read ? F_RDLCK : F_WRLCK;
  return fcntl_lock(fd_, offset, length, type, wait ? F_OFD_SETLKW : F_OFD_SETLK);
}

int File::clear_lock(std::int64_t offset, std::int64_t length) const {
  return fcntl_lock(fd_, offset, length, F_UNLCK, F_OFD_SETLK);
}

int File::try_lock(std::int64_t offset, std::int64_t length, LockKind kind) const {
  return set_lock(offset, length, kind, false);
}

int File::unlock(std::int64_t offset, std::int64_t length) const {
  return errno_of([&] {
    // clear_lock returns the error number itself, so it is put back into the errno and -1 form of
    // a system call.
    errno = clear_lock(offset, length);
    return errno == 0 ? 0 : -1;
  });
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = retry_on_eintr([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

int sync_directory(int dir_fd) {
  int err = 0;
  File listing = File::open_at(dir_fd, ".", O_RDONLY | O_DIRECTORY, err);
  if (!listing.is_open()) return err;
  if (const int sync_err = listing.sync()) return sync_err;
  return listing.close();
}

int File::try_hold_whole() const {
  return errno_of([&] { return ::flock(fd_, LOCK_EX | LOCK_NB); });
}

int File::hold_whole() const {
  return errno_of([&] { return ::flock(fd_, LOCK_EX); });
}

int File::truncate(std::int64_t bytes) const {
  return errno_of([&] { return ::ftruncate(fd_, static_cast<off_t>(bytes)); });
}

}  // namespace varnholt

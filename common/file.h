#pragma once
// A thin seam over the file calls the tools make: an owned descriptor whose
// operations loop over short transfers and EINTR and hand back the system's
// error number, so that the caller, which knows which record of which file it
// was working on, says where a failure happened.
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace varnholt {

// Makes a system call again for as long as a signal cuts it short: `call`
// returns what the system call returns, -1 with errno set on failure. What
// the last call returned. The one way the tools retry; a wait that a signal
// must be able to end (a lock, a key) is not retried this way.
template <class Call>
auto retry_on_eintr(Call call) -> decltype(call()) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

// 0, or the errno value of a call retried as above that failed.
template <class Call>
int errno_of(Call call) {
  return retry_on_eintr(call) == -1 ? errno : 0;
}

// An advisory lock on a byte range: any number of readers share a read lock;
// a write lock is held alone, so it waits for readers and writers alike.
enum class LockKind { Read, Write };

class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  ~File();
  File(File&& other) noexcept : fd_(other.release()) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens `path`; on failure the File is closed and `err` holds errno.
  static File open(const std::string& path, int flags, mode_t mode, int& err);
  // The same for `name` inside the directory `dir_fd`.
  static File open_at(int dir_fd, const std::string& name, int flags, int& err, mode_t mode = 0);

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  int release();

  // Each returns 0 or an errno value.
  int size(std::int64_t& bytes) const;
  // Reads until `buffer` is full or the file ends; `got` says how much came.
  int read_at(std::span<std::uint8_t> buffer, std::int64_t offset, std::size_t& got) const;
  // Writes all of `bytes` unless the system refuses; `put` says how much went.
  // A write that makes no progress without an error sets ENOSPC.
  int write_at(std::span<const std::uint8_t> bytes, std::int64_t offset, std::size_t& put) const;
  int sync_data() const;
  // Asks the kernel to start writing [offset, offset + length) to disk and
  // returns at once; a hint, whatever comes of it.
  void start_writeback(std::int64_t offset, std::int64_t length) const;
  int sync() const;
  // Closes and reports what close said; the File is closed either way.
  int close();

  // Advisory lock on a byte range, held by this open file description (a
  // lock that another descriptor's close does not drop). Waits for holders it
  // cannot share with; `interrupted` is asked after a signal whether to give
  // up (EINTR). A read lock needs the file open for reading, a write lock
  // for writing (EBADF otherwise).
  template <class ShouldStop>
  int lock(std::int64_t offset, std::int64_t length, LockKind kind, ShouldStop interrupted) const {
    for (;;) {
      const int err = set_lock(offset, length, kind, true);
      if (err != EINTR || interrupted()) return err;
    }
  }
  // The same lock if no holder stands in its way: EAGAIN or EACCES if one does.
  int try_lock(std::int64_t offset, std::int64_t length, LockKind kind) const;
  int unlock(std::int64_t offset, std::int64_t length) const;

  // Holds the whole file for this open file description (flock), without
  // waiting: EWOULDBLOCK when another holds it. Independent of the record
  // locks above on Linux's local file systems.
  int try_hold_whole() const;
  // The same, waiting for another holder to let go.
  int hold_whole() const;

  // Cuts the file back to `bytes` long.
  int truncate(std::int64_t bytes) const;

 private:
  // Takes a lock of `kind` on the range, waiting for holders in its way when
  // `wait`; 0 or the errno value.
  int set_lock(std::int64_t offset, std::int64_t length, LockKind kind, bool wait) const;
  // Drops whatever lock this open file description holds on the range.
  int clear_lock(std::int64_t offset, std::int64_t length) const;
  int fd_ = -1;
};

// Writes all of `bytes` to the file, pipe or terminal `fd` at its current
// position, looping over short writes and EINTR; false (errno set) when the
// descriptor refuses.
bool write_all(int fd, std::string_view bytes);

// Flushes the entries of the directory `dir_fd` (a new, renamed or erased
// name) to disk; 0 or the errno value. `dir_fd` may be held as a place only.
int sync_directory(int dir_fd);

}  // namespace varnholt

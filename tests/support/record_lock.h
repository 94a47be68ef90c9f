#pragma once
// Another program at work on the player file: the advisory record lock the
// game and the tools take, and a look at who is waiting for one.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace varnholt::testing {

// The advisory write lock the tools take on a record of the player file,
// held by the test as the game or the editor would.
class RecordLock {
 public:
  RecordLock(const std::filesystem::path& player_file, std::int64_t index);
  ~RecordLock();
  RecordLock(const RecordLock&) = delete;
  RecordLock& operator=(const RecordLock&) = delete;

  int fd() const { return fd_; }
  ino_t inode() const;
  void release();

 private:
  int fd_ = -1;
  std::int64_t index_;
  bool held_ = false;
};

// Some process waits in the kernel for a lock on the file `inode`.
bool someone_waits_for_lock(ino_t inode);
// Asks `done` until it holds or `limit` has passed.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace varnholt::testing

/*
 * Holds a write lock on one record of the player file and tells whether another process is stuck
 * waiting on that file. The constructor locks or throws, release() unlocks early, and closing the
 * descriptor in the destructor drops a lock still held. A test can pass inode() to
 * someone_waits_for_lock and poll it through wait_until before letting go.
 */
#include "record_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

#include "system_error.h"
#include "user_record.h"

namespace varnholt::testing {

namespace {

void set_lock(int fd, std::int64_t index, short type, int command) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(index * static_cast<std::int64_t>(kRecordSize));
  lock.l_len = static_cast<off_t>(kRecordSize);
  if (::fcntl(fd, command, &lock) != 0) throw_errno("fcntl lock");
}

}  // namespace

RecordLock::RecordLock(const std::filesystem::path& player_file, std::int64_t index) : index_(index) {
  fd_ = ::open(player_file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) throw_errno("open player file");
  // F_OFD_SETLK fails at once if the record is already locked, and the lock belongs to this open
  // file, not to the process.
  set_lock(fd_, index_, F_WRLCK, F_OFD_SETLK);
  held_ = true;
}

RecordLock::~RecordLock() {
  if (fd_ >= 0) ::close(fd_);
}

ino_t RecordLock::inode() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) throw_errno("fstat");
  return st.st_ino;
}

void RecordLock::release() {
  if (!held_) return;
  set_lock(fd_, index_, F_UNLCK, F_OFD_SETLK);
  held_ = false;
}

bool someone_waits_for_lock(ino_t inode) {
  // A waiter is listed as "N: -> OFDLCK ADVISORY WRITE -1 MAJ:MIN:INODE START END".
  std::ifstream locks("/proc/locks");
  // The colon and the space bound the number, so inode 12 does not match 112 or 120.
  const std::string file_id = ":" + std::to_string(inode) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && line.find(file_id) != std::string::npos) return true;
  }
  return false;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Asked before the clock is checked, so even a zero limit gets one look.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace varnholt::testing

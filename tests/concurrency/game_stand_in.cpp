/*
 * Runs a child process that changes the player file in a loop, and lets the test learn when it is
 * busy and what it did. Two channels join them: a control pipe whose closing tells the child to
 * stop, and the child's standard output, which carries one 'r' after the first full round and then
 * the raw counts. stop() relies on that order when it takes the output apart.
 */
#include "game_stand_in.h"

#include "file.h"
#include "system_error.h"
#include "tool_process.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace varnholt::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// However the test goes, the stand-in stops by itself after this long.
constexpr auto kOwnLimit = 120s;
// Records between two looks at the control pipe.
constexpr std::uint64_t kStepsPerLook = 64;

// Record 3, for example, is locked as the 128 bytes from 384. Taking a lock waits for its holder
// and starts again when a signal interrupts it.
bool set_lock(int fd, RecordIndex index, short type) {
  // The zeroed struct matters: open file description locks require l_pid to be 0.
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(index * static_cast<std::int64_t>(kRecordSize));
  lock.l_len = static_cast<off_t>(kRecordSize);
  while (::fcntl(fd, type == F_UNLCK ? F_OFD_SETLK : F_OFD_SETLKW, &lock) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Carries on after a short transfer. Reaching the end of the file counts as failure, so a partial
// record is never accepted.
bool transfer(int fd, std::uint8_t* bytes, off_t offset, bool write) {
  std::size_t done = 0;
  while (done < kRecordSize) {
    const ssize_t n = write ? ::pwrite(fd, bytes + done, kRecordSize - done, offset + static_cast<off_t>(done))
                            : ::pread(fd, bytes + done, kRecordSize - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// What the game does to a player between two of its turns: Food + 1.
bool add_food(int fd, RecordIndex index) {
  // The lock must be held before the read, because the whole record is written back and would undo
  // a change made in between.
  if (!set_lock(fd, index, F_WRLCK)) return false;
  const auto offset = static_cast<off_t>(index * static_cast<std::int64_t>(kRecordSize));
  UserRecord record;
  bool ok = transfer(fd, record.bytes().data(), offset, false);
  if (ok) {
    record.set(Field("Food"), record.get(Field("Food")) + 1);
    ok = transfer(fd, record.bytes().data(), offset, true);
  }
  // The unlock stands first in the condition so that it also runs after a failed transfer.
  return set_lock(fd, index, F_UNLCK) && ok;
}

// Does not wait. The hang-up when the other end closes makes poll return nonzero just as a byte
// would.
bool stop_asked(int control) {
  pollfd p{control, POLLIN, 0};
  return ::poll(&p, 1, 0) != 0;
}

// The child's whole life.
[[noreturn]] void play(const char* path, std::int64_t records, RecordIndex hot, int control, int report) {
  const int fd = ::open(path, O_RDWR | O_CLOEXEC);
  // The exit status tells stop() which step failed: 2 open, 3 update, 4 report, 5 close.
  if (fd < 0) ::_exit(2);
  std::vector<std::uint32_t> counts(static_cast<std::size_t>(records));
  const auto own_deadline = Clock::now() + kOwnLimit;
  std::int64_t next = 0;
  bool announced = false;
  for (std::uint64_t step = 1;; ++step) {
    // Steps 1 to 7 take records 0 to 6, step 8 takes `hot`, and step 9 goes on with record 7.
    const RecordIndex index = step % 8 == 0 ? hot : next++ % records;
    if (!add_food(fd, index)) ::_exit(3);
    ++counts[static_cast<std::size_t>(index)];
    // `next` is not wrapped, so it equals `records` when each record has had its turn once.
    if (!announced && next == records) announced = write_all(report, "r");
    if (step % kStepsPerLook == 0 && (stop_asked(control) || Clock::now() > own_deadline)) break;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(counts.data()), counts.size() * sizeof counts[0]);
  if (!write_all(report, bytes)) ::_exit(4);
  ::_exit(::close(fd) == 0 ? 0 : 5);
}

}  // namespace

GameStandIn::GameStandIn(const std::filesystem::path& player_file, std::int64_t records, RecordIndex hot)
    : records_(records) {
  std::array<int, 2> control{};
  if (::pipe2(control.data(), O_CLOEXEC) != 0) throw_errno("pipe2");
  UniqueFd control_read(control[0]);
  control_.reset(control[1]);
  const std::string path = player_file.string();
  const int stop = control_read.get();
  const int keep = control_.get();
  run_.emplace(Launch{.body = [path, records, hot, stop, keep]() -> int {
    // Only the test holds the other end, so that closing it is heard.
    ::close(keep);
    play(path.c_str(), records, hot, stop, STDOUT_FILENO);
  }});
}

bool GameStandIn::wait_until_busy(std::chrono::milliseconds limit) {
  return run_->read_until(1, limit) && run_->result().out[0] == 'r';
}

std::vector<std::uint32_t> GameStandIn::stop(std::chrono::milliseconds limit) {
  control_.reset();
  if (!wait_until_busy(limit)) throw std::runtime_error("the game stand-in never went round the file");
  std::vector<std::uint32_t> counts(static_cast<std::size_t>(records_));
  // One byte for the 'r' and four for each count: 100 records make 401 bytes.
  const std::size_t report = 1 + counts.size() * sizeof counts[0];
  if (!run_->read_until(report, limit)) throw std::runtime_error("the game stand-in did not report its counts in time");
  const int status = run_->finish().status;
  if (status != 0) throw std::runtime_error("the game stand-in failed with status " + std::to_string(status));
  // The counts start at an odd position in the text, so they are copied out, not read in place.
  std::memcpy(counts.data(), run_->result().out.data() + 1, report - 1);
  return counts;
}

}  // namespace varnholt::testing

#pragma once
// Runs a real tool as an unkind environment leaves it: standard descriptors
// closed, standard output a pipe whose reader quits or stops reading, signals
// sent while it copies the news, a file-size limit, no controlling terminal
// (as under cron). Every wait is bounded: a run that does not end in time
// is killed and reported so.
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace varnholt::testing {

struct HostileLaunch {
  std::string program;
  std::filesystem::path game;  // the working directory
  std::set<int> closed;        // of 0, 1 and 2: closed when the tool starts
  // Standard output and error into this file instead of a pipe, for runs the
  // test does not read while they go on.
  std::optional<std::filesystem::path> output_file = std::nullopt;
  std::vector<std::string> args = {};  // after the program's name
  std::vector<std::string> env = {};   // settings on top of this process's environment
  // Started as root: the supplementary groups root has when it starts the tool.
  std::optional<std::vector<gid_t>> root_groups = std::nullopt;
  // Started as root: the account database the tool sees, put in place of
  // /etc/passwd and /etc/group in a mount namespace of the tool's own, so
  // that a test can have accounts of its own without touching the machine's.
  std::optional<std::filesystem::path> passwd = std::nullopt;
  std::optional<std::filesystem::path> group = std::nullopt;
  // RLIMIT_FSIZE, as `ulimit -f` or a service's LimitFSIZE= sets it: no
  // write may reach past this many bytes of any regular file.
  std::optional<rlim_t> file_size_limit = std::nullopt;
  // The pipe of standard output and error made this small (F_SETPIPE_SZ),
  // so that a run the test does not read stops at a known point.
  std::optional<int> pipe_size = std::nullopt;
};

// Whether this process may give a child a mount namespace of its own (root,
// and a kernel and container that allow it).
bool can_replace_account_database();

// One started run; killed and reaped if the test leaves it unfinished.
class HostileRun {
 public:
  static constexpr int kDidNotEnd = -1;
  static constexpr std::chrono::seconds kLimit{60};  // a loaded CI machine; longer means hung

  explicit HostileRun(const HostileLaunch& launch);
  ~HostileRun();
  HostileRun(const HostileRun&) = delete;
  HostileRun& operator=(const HostileRun&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int sig) const;
  // Reads standard output and error to their end (or only the first
  // `keep` bytes, then closes the pipe as `head -c` does) and waits for the
  // end: the exit status, 128 + signal, or kDidNotEnd.
  int finish(std::optional<std::size_t> keep = std::nullopt);
  const std::string& output() const { return output_; }
  // True once the run is asleep with its output pipe full: it is blocked
  // writing its console text and goes on only when the test reads.
  bool blocked_on_output() const;

 private:
  bool wait_exit(std::chrono::steady_clock::time_point deadline);
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int output_fd_ = -1;
  int status_ = kDidNotEnd;
  std::optional<std::filesystem::path> output_file_;
  std::string output_;
};

// Waits (bounded) until a file whose name holds `part` is created in
// one of `dirs`; started before the run, so that no creation is missed.
class CreationWatch {
 public:
  CreationWatch(const std::vector<std::filesystem::path>& dirs, std::string part);
  ~CreationWatch();
  CreationWatch(const CreationWatch&) = delete;
  CreationWatch& operator=(const CreationWatch&) = delete;
  bool wait(std::chrono::milliseconds limit = std::chrono::seconds(30));

 private:
  int fd_ = -1;
  std::string part_;
};

// Asks `done` until it holds or `limit` has passed.
bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace varnholt::testing

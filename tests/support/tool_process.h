#pragma once
// Starts one of the tools, or a piece of test code in a process of its own,
// as a script, cron or an unkind environment would: in a session of its own
// (no controlling terminal), standard input from /dev/null, standard output
// and error captured. Every wait is bounded: a run that does not end in time
// is killed and reported so. (A run on a terminal is PtySession's.)
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "file.h"
#include "scratch_dir.h"

namespace varnholt::testing {

struct ToolResult {
  int status = -1;    // the exit status, 128 + the signal that ended it, or -1: it did not end in time
  std::string out{};  // standard output (and standard error, when they share a pipe or a file)
  std::string err{};  // standard error, when it has a pipe of its own
};

// Where standard output and error go.
enum class Output {
  apart,     // a pipe each
  together,  // one pipe for both, as `2>&1` does
};

// How a run is started. Only `program` is needed; everything else has the
// plain value a script would give it.
struct Launch {
  std::string program{};            // path of the binary
  std::vector<std::string> args{};  // after argv[0]
  std::filesystem::path cwd{};      // where it starts; empty: where the test runs
  std::vector<std::string> env{};   // "NAME=value" set, "NAME" removed; LC_ALL=C.UTF-8 is preset
  // The environment holds nothing but `env` and the preset, as under cron;
  // otherwise `env` is applied to this process's environment.
  bool bare_environment = false;
  Output output = Output::apart;
  // Standard output and error into this file instead of a pipe, for runs the
  // test does not read while they go on.
  std::optional<std::filesystem::path> output_file = std::nullopt;
  std::set<int> closed = {};  // of 0, 1 and 2: closed when the run starts
  // Started as root: the run drops to user and group 65534 first. That user
  // runs a copy of the program, since the build tree may lie under a
  // directory only its owner can enter.
  bool as_nobody = false;
  std::optional<std::string> preload = std::nullopt;  // a library loaded into the tool only (LD_PRELOAD)
  // RLIMIT_FSIZE, as `ulimit -f` or a service's LimitFSIZE= sets it: no
  // write may reach past this many bytes of any regular file.
  std::optional<rlim_t> file_size_limit = std::nullopt;
  // The pipe of standard output made this small (F_SETPIPE_SZ), so that a
  // run the test does not read stops at a known point.
  std::optional<int> pipe_size = std::nullopt;
  // Started as root: the supplementary groups root has when it starts the tool.
  std::optional<std::vector<gid_t>> root_groups = std::nullopt;
  // Started as root: the account database the tool sees, put in place of
  // /etc/passwd and /etc/group in a mount namespace of the run's own, so
  // that a test can have accounts of its own without touching the machine's.
  std::optional<std::filesystem::path> passwd = std::nullopt;
  std::optional<std::filesystem::path> group = std::nullopt;
  // Run in the new process instead of `program`: test code that must live
  // apart, such as a stand-in for the game. Its value is the exit status.
  std::function<int()> body = {};
};

// The plain launch under its older name: a script's run of a tool.
using ToolCall = Launch;

// One started run; killed and reaped if the test leaves it unfinished.
class ToolProcess {
 public:
  static constexpr int kDidNotEnd = -1;
  static constexpr std::chrono::seconds kLimit{120};  // a loaded CI machine; longer means hung

  explicit ToolProcess(const Launch& launch);
  ~ToolProcess();
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int sig) const;
  // Reads until standard output holds `bytes` bytes; false when it ended
  // short or `limit` passed first.
  bool read_until(std::size_t bytes, std::chrono::milliseconds limit);
  // The status once the run has ended, without waiting for it.
  std::optional<int> exit_status();
  // True once the run is asleep with its output pipe full: it is blocked
  // writing and goes on only when the test reads.
  bool blocked_on_output() const;
  // Reads standard output and error to their end (or only the first `keep`
  // bytes of standard output, then closes the pipe as `head -c` does) and
  // waits for the end; a run that takes longer than `limit` is killed and
  // its status is kDidNotEnd.
  const ToolResult& finish(std::optional<std::size_t> keep = std::nullopt, std::chrono::seconds limit = kLimit);
  const ToolResult& result() const { return result_; }

 private:
  bool drain(std::chrono::steady_clock::time_point deadline, std::optional<std::size_t> keep);
  bool wait_exit(std::chrono::steady_clock::time_point deadline);
  void kill_and_reap();

  std::optional<ScratchDir> program_copy_;  // for a run as user 65534; removed once the run is reaped
  pid_t pid_ = -1;
  File pidfd_;
  File out_;  // the read ends of the pipes, while open
  File err_;
  std::optional<std::filesystem::path> output_file_;
  ToolResult result_;
};

// Runs to the end; throws when the run cannot be started or takes longer than `limit`.
ToolResult run_tool(const Launch& launch, std::chrono::seconds limit = ToolProcess::kLimit);

// The state letter of /proc/<pid>/stat: R running, S asleep, T stopped, ...;
// '?' when the process is gone.
char process_state(pid_t pid);

// Whether this process may give a run an account database of its own (root,
// and a kernel and container that allow a mount namespace).
bool can_replace_account_database();

}  // namespace varnholt::testing

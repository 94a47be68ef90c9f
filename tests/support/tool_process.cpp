/*
 * Forks a child, shapes its surroundings, then execs a program or calls a function in it, while
 * the parent collects the output through pipes and waits on a pidfd. The constructor prepares
 * strings, pipes and a ChildPlan before the fork, and become_run applies the plan in the child and
 * does not return. In the parent, drain moves pipe data into result_, wait_exit reaps the child
 * and records its status, and finish runs both under one deadline. A positive pid_ means a child
 * not yet reaped; reaping sets it to -1, so no later signal can reach a reused pid.
 */
#include "tool_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "spawn_args.h"
#include "system_error.h"

namespace varnholt::testing {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uid_t kNobody = 65534;

// Everything the child needs, worked out before the fork: between fork and
// exec only calls that are safe there, and no allocation, since a test may
// start a run from a thread of its own.
struct ChildPlan {
  // The plan only borrows: launch and the constructor's locals own what it points to, and the
  // child works on its own copy of that memory.
  const Launch& launch;
  const char* cwd;          // nullptr: stays where the test runs
  const char* output_file;  // nullptr: the pipes below
  int out_write;
  int err_write;
  char* const* argv;
  char* const* envp;
};

// A deadline already past gives 0, with which poll looks once and returns; a negative timeout
// would make it wait for ever.
int millis_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

// An exit with 3 gives 3, an end by SIGKILL (9) gives 137.
int status_of(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

// The mount namespace and the account database of `launch`, if it has one.
bool replace_account_database(const Launch& launch) {
  if (!launch.passwd && !launch.group) return true;
  // The mounts are made private before anything is bound: with shared propagation the binds below
  // would show up outside this namespace too.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (launch.passwd && ::mount(launch.passwd->c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0) return false;
  return !launch.group || ::mount(launch.group->c_str(), "/etc/group", nullptr, MS_BIND, nullptr) == 0;
}

bool limit_file_size(const Launch& launch) {
  if (!launch.file_size_limit) return true;
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  // Only the soft limit changes. A value above the hard limit makes setrlimit fail, and the run
  // ends with 126.
  limit.rlim_cur = *launch.file_size_limit;
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// Standard input from /dev/null, output and error into the pipes or the file.
bool set_standard_descriptors(const ChildPlan& plan) {
  const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_fd < 0 || ::dup2(null_fd, STDIN_FILENO) < 0) return false;
  int out = plan.out_write;
  int err = plan.err_write;
  // One open serves both streams, so they share a file offset and neither overwrites what the
  // other wrote.
  if (plan.output_file != nullptr) out = err = ::open(plan.output_file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) return false;
  // This comes last, since the dup2 calls above would open these numbers again.
  for (const int fd : plan.launch.closed) ::close(fd);
  return true;
}

// The user id goes last: once it is given up, the process may no longer change its groups.
bool become_nobody(const Launch& launch) {
  return !launch.as_nobody || (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0);
}

[[noreturn]] void become_run(const ChildPlan& plan) {
  const Launch& launch = plan.launch;
  sigset_t none;
  // A signal mask survives fork and exec, so a signal blocked in the test's thread would otherwise
  // stay blocked in the tool.
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // An ignored signal stays ignored across exec; handlers would be reset anyway.
  for (const int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGXFSZ}) ::signal(sig, SIG_DFL);
  // A session of its own: no controlling terminal, as under cron.
  if (::setsid() < 0 || (plan.cwd != nullptr && ::chdir(plan.cwd) != 0)) ::_exit(126);
  // A step that fails here shows up as the run's exit status: 125 for the groups, 124 for the
  // account database, 126 for the other steps and 127 for a failed exec.
  if (launch.root_groups && ::setgroups(launch.root_groups->size(), launch.root_groups->data()) != 0) ::_exit(125);
  if (!replace_account_database(launch)) ::_exit(124);
  // Privileges are dropped last, so the steps before, opening the output file among them, still
  // run as the user who started the test.
  if (!limit_file_size(launch) || !set_standard_descriptors(plan) || !become_nobody(launch)) ::_exit(126);
  // _exit runs no exit handlers and flushes no stdio buffers copied from the test, so a body must
  // flush its own buffered output.
  if (launch.body) ::_exit(launch.body());
  ::execve(plan.argv[0], plan.argv, plan.envp);
  ::_exit(127);
}

// A copy of `program` in a fresh directory that every user may enter.
std::string copy_for_nobody(const std::string& program, std::optional<ScratchDir>& holder) {
  namespace fs = std::filesystem;
  const ScratchDir& dir = holder.emplace();
  fs::permissions(dir.path(), static_cast<fs::perms>(0755));
  const fs::path copy = dir.file(fs::path(program).filename());
  fs::copy_file(program, copy);
  fs::permissions(copy, static_cast<fs::perms>(0755));
  return copy.string();
}

std::vector<std::string> environment_of(const Launch& launch) {
  // Later settings win: launch.env can replace or remove LC_ALL, and preload overrides an
  // LD_PRELOAD given in env.
  std::vector<std::string> settings{"LC_ALL=C.UTF-8"};
  settings.insert(settings.end(), launch.env.begin(), launch.env.end());
  if (launch.preload) settings.push_back("LD_PRELOAD=" + *launch.preload);
  return launch.bare_environment ? with_settings({}, settings) : environment_with(settings);
}

// A pipe as two owned ends, [0] to read and [1] to write.
std::array<File, 2> make_pipe() {
  std::array<int, 2> fds{};
  // Close-on-exec keeps these ends out of programs started from other threads, where a stray write
  // end would hold back end of file.
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) throw_errno("pipe2");
  return {File(fds[0]), File(fds[1])};
}

}  // namespace

// The name in parentheses before the state may hold blanks, so the state is
// found after the last ')'.
char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string line(std::istreambuf_iterator<char>(stat), {});
  const auto name_end = line.rfind(')');
  // In "7 (a b) S 1" the last ')' is at 6 and the state at 8. A stat file that cannot be read
  // leaves the line empty and gives '?'.
  return name_end == std::string::npos || name_end + 2 >= line.size() ? '?' : line[name_end + 2];
}

ToolProcess::ToolProcess(const Launch& launch) : output_file_(launch.output_file) {
  const bool copied = launch.as_nobody && !launch.body;
  std::vector<std::string> args{copied ? copy_for_nobody(launch.program, program_copy_) : launch.program};
  args.insert(args.end(), launch.args.begin(), launch.args.end());
  std::vector<std::string> env = environment_of(launch);
  // These point into args and env, so neither may change from here on.
  const std::vector<char*> argv = c_strings(args);
  const std::vector<char*> envp = c_strings(env);
  const std::string cwd = launch.cwd.string();
  const std::string output_file = launch.output_file ? launch.output_file->string() : std::string();

  std::array<File, 2> out;
  std::array<File, 2> err;
  // With an output file no pipe is made, so drain later finds nothing open and returns at once.
  if (!launch.output_file) {
    out = make_pipe();
    if (launch.output == Output::apart) err = make_pipe();
    if (launch.pipe_size && ::fcntl(out[0].fd(), F_SETPIPE_SZ, *launch.pipe_size) < 0) throw_errno("F_SETPIPE_SZ");
  }
  const ChildPlan plan{launch,
                       cwd.empty() ? nullptr : cwd.c_str(),
                       launch.output_file ? output_file.c_str() : nullptr,
                       out[1].fd(),
                       err[1].is_open() ? err[1].fd() : out[1].fd(),
                       argv.data(),
                       envp.data()};
  pid_ = ::fork();
  if (pid_ < 0) throw_errno("fork");
  if (pid_ == 0) {
    // Test code run in the child holds no read end: closing it is then heard.
    ::close(out[0].release());
    ::close(err[0].release());
    become_run(plan);
  }
  // Only the read ends are kept: while the parent still held a write end, drain could not meet end
  // of file.
  out_ = std::move(out[0]);
  err_ = std::move(err[0]);
  // A pidfd turns readable when the process ends, which lets poll wait for that with a timeout.
  pidfd_ = File(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
  if (!pidfd_.is_open()) throw_errno("pidfd_open");
}

ToolProcess::~ToolProcess() { kill_and_reap(); }

void ToolProcess::kill_and_reap() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int ignored = 0;
  while (::waitpid(pid_, &ignored, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

void ToolProcess::signal(int sig) const {
  if (pid_ > 0 && ::kill(pid_, sig) != 0) throw_errno("kill");
}

// Both pipes are polled together, so a run that fills one while the other is quiet does not get
// stuck. True means both ended or `keep` bytes are held, false that the deadline passed.
bool ToolProcess::drain(Clock::time_point deadline, std::optional<std::size_t> keep) {
  std::array<char, 65536> buffer{};
  std::array<std::pair<File*, std::string*>, 2> pipes{{{&out_, &result_.out}, {&err_, &result_.err}}};
  while (out_.is_open() || err_.is_open()) {
    if (keep && result_.out.size() >= *keep) return true;
    std::array<pollfd, 2> fds{{{out_.fd(), POLLIN, 0}, {err_.fd(), POLLIN, 0}}};
    const int ready = ::poll(fds.data(), fds.size(), millis_until(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw_errno("poll");
    if (ready == 0) return false;
    for (std::size_t i = 0; i < pipes.size(); ++i) {
      auto [pipe, into] = pipes[i];
      if (!pipe->is_open() || fds[i].revents == 0) continue;
      // With 10 to keep and 8 held, at most 2 are read and the rest stays in the pipe. The check
      // at the top of the loop ensures that `keep` is the larger here.
      const std::size_t want = keep && i == 0 ? std::min(buffer.size(), *keep - into->size()) : buffer.size();
      const ssize_t n = ::read(pipe->fd(), buffer.data(), want);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw_errno("read");
      if (n == 0) {
        pipe->close();
      } else {
        into->append(buffer.data(), static_cast<std::size_t>(n));
      }
    }
  }
  return true;
}

bool ToolProcess::read_until(std::size_t bytes, std::chrono::milliseconds limit) {
  // drain's result is not enough, since it is also true when the output ended short.
  drain(Clock::now() + limit, bytes);
  return result_.out.size() >= bytes;
}

bool ToolProcess::wait_exit(Clock::time_point deadline) {
  if (pid_ <= 0) return true;
  pollfd p{pidfd_.fd(), POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&p, 1, millis_until(deadline));
    if (ready > 0) break;
    if (ready == 0) return false;
    if (errno != EINTR) throw_errno("poll");
  }
  int wait_status = 0;
  while (::waitpid(pid_, &wait_status, 0) < 0) {
    if (errno != EINTR) throw_errno("waitpid");
  }
  pid_ = -1;
  result_.status = status_of(wait_status);
  return true;
}

std::optional<int> ToolProcess::exit_status() {
  if (pid_ > 0 && !wait_exit(Clock::now())) return std::nullopt;
  return result_.status;
}

// Both signs are needed: a full pipe alone may belong to a run still computing, and a sleeping run
// may be waiting for something else.
bool ToolProcess::blocked_on_output() const {
  if (pid_ <= 0 || !out_.is_open()) return false;
  int waiting = 0;
  if (::ioctl(out_.fd(), FIONREAD, &waiting) != 0) throw_errno("FIONREAD");
  const int capacity = ::fcntl(out_.fd(), F_GETPIPE_SZ);
  if (capacity < 0) throw_errno("F_GETPIPE_SZ");
  return waiting == capacity && process_state(pid_) == 'S';
}

const ToolResult& ToolProcess::finish(std::optional<std::size_t> keep, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  const bool whole = drain(deadline, keep);
  // Closed before the wait: a run still writing past `keep` then gets SIGPIPE instead of blocking
  // on a full pipe until the deadline.
  out_.close();
  err_.close();
  if (!whole || !wait_exit(deadline)) {
    kill_and_reap();
    result_.status = kDidNotEnd;
    return result_;
  }
  // Read only after the run has ended, so the file is complete; `keep` does not shorten it.
  if (output_file_) {
    std::ifstream in(*output_file_, std::ios::binary);
    result_.out = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return result_;
}

ToolResult run_tool(const Launch& launch, std::chrono::seconds limit) {
  ToolProcess run(launch);
  const ToolResult& result = run.finish(std::nullopt, limit);
  if (result.status == ToolProcess::kDidNotEnd) throw std::runtime_error("the tool did not end in time: " + launch.program);
  return result;
}

bool can_replace_account_database() {
  if (::geteuid() != 0) return false;
  // Binding /etc/passwd over itself tries the same calls as a real replacement without changing
  // any account; if they are refused, the child ends with 124.
  ToolProcess probe({.passwd = "/etc/passwd", .body = [] { return 0; }});
  return probe.finish().status == 0;
}

}  // namespace varnholt::testing

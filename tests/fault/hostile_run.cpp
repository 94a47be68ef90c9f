/*
 * Starts a program in a forked child under hostile conditions, collects what it prints and reports
 * how it ended, and watches directories for files being created. The HostileRun constructor sets
 * up a pipe and forks; the child applies the launch settings and execs, while the parent keeps the
 * read end and a pidfd. finish drains the pipe and then reaps the child through wait_exit, which
 * clears pid_ so that signal and the destructor leave a reaped process alone. CreationWatch and
 * poll_until let a test act at a chosen moment of the run.
 */
#include "hostile_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <grp.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "spawn_args.h"
#include "system_error.h"

namespace varnholt::testing {

namespace {

using Clock = std::chrono::steady_clock;

int millis_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

// In the forked child: only calls that are safe between fork and exec.
[[noreturn]] void become_tool(const HostileLaunch& launch, int output_fd, const char* output_file, char* const argv[],
                             char* const env[]) {
  // The signal mask and ignored signals both survive execve, so without these resets the tool
  // would start with whatever the test process had blocked or ignored.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (const int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGXFSZ}) ::signal(sig, SIG_DFL);
  // A session of its own: no controlling terminal, as under cron.
  if (::setsid() < 0 || ::chdir(launch.game.c_str()) != 0) ::_exit(126);
  // The exit code names the setup step that failed: 124 mounts, 125 groups, 126 other setup, 127
  // the exec itself.
  if (launch.root_groups && ::setgroups(launch.root_groups->size(), launch.root_groups->data()) != 0) ::_exit(125);
  if (launch.passwd || launch.group) {
    // Mounts are made private first; under shared propagation the bind mounts below would also
    // appear in the parent's namespace.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(124);
    if (launch.passwd && ::mount(launch.passwd->c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0) ::_exit(124);
    if (launch.group && ::mount(launch.group->c_str(), "/etc/group", nullptr, MS_BIND, nullptr) != 0) ::_exit(124);
  }
  if (launch.file_size_limit) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    // Only the soft limit changes, and a value above the hard limit makes setrlimit fail. It also
    // bounds output_file, which is a regular file.
    limit.rlim_cur = *launch.file_size_limit;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
  }
  const int null_fd = ::open("/dev/null", O_RDONLY);
  if (null_fd < 0 || ::dup2(null_fd, STDIN_FILENO) < 0) ::_exit(126);
  // Opened after the chdir, so a relative path would start from launch.game here but from the
  // test's own directory in finish; an absolute path names the same file in both.
  if (output_file != nullptr) output_fd = ::open(output_file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (output_fd < 0 || ::dup2(output_fd, STDOUT_FILENO) < 0 || ::dup2(output_fd, STDERR_FILENO) < 0) ::_exit(126);
  // Done last: a descriptor closed earlier would have its number reused by the opens above or
  // refilled by dup2.
  for (const int fd : launch.closed) ::close(fd);
  ::execve(argv[0], argv, env);
  ::_exit(127);
}

// The state letter of /proc/<pid>/stat: R running, S asleep, ...; the name
// in parentheses before it may hold blanks, so it is found after the last ')'.
char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string line(std::istreambuf_iterator<char>(stat), {});
  const auto name_end = line.rfind(')');
  // For "42 (a b) S" the last ')' is at 7, so the state is at 9. A process already gone gives an
  // empty line and '?'.
  return name_end == std::string::npos || name_end + 2 >= line.size() ? '?' : line[name_end + 2];
}

// An exit with 3 gives 3; death by SIGKILL, signal 9, gives 137.
int decode(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

}  // namespace

// Tries the mounts in a throwaway child, because unshare would move the caller itself into the new
// namespace.
bool can_replace_account_database() {
  if (::geteuid() != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    const bool can = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                     ::mount("/etc/passwd", "/etc/passwd", nullptr, MS_BIND, nullptr) == 0;
    ::_exit(can ? 0 : 1);
  }
  int wait_status = 0;
  while (::waitpid(child, &wait_status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

// Asks at least once, even with a limit of zero. The limit is checked only between calls, so
// `done` itself must not block.
bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

HostileRun::HostileRun(const HostileLaunch& launch) {
  std::vector<std::string> args = {launch.program};
  args.insert(args.end(), launch.args.begin(), launch.args.end());
  std::vector<std::string> settings = {"LC_ALL=C.UTF-8"};
  settings.insert(settings.end(), launch.env.begin(), launch.env.end());
  std::vector<std::string> env = environment_with(settings);
  const std::vector<char*> argv = c_strings(args);
  const std::vector<char*> envp = c_strings(env);
  int fds[2];
  // Close-on-exec keeps the tool from holding the read end, which would prevent SIGPIPE when the
  // test closes its own.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw_errno("pipe2");
  // The kernel may round the size up, which is why blocked_on_output asks for the real capacity.
  if (launch.pipe_size && ::fcntl(fds[0], F_SETPIPE_SZ, *launch.pipe_size) < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw_errno("F_SETPIPE_SZ");
  }
  pid_ = ::fork();
  if (pid_ < 0) throw_errno("fork");
  const std::string output_file = launch.output_file ? launch.output_file->string() : std::string();
  if (pid_ == 0) become_tool(launch, fds[1], launch.output_file ? output_file.c_str() : nullptr, argv.data(), envp.data());
  ::close(fds[1]);
  // The parent's write end had to be closed, or finish would never see end of file. With an
  // output_file the child's copy closes at exec, so finish goes straight on to waiting.
  output_fd_ = fds[0];
  output_file_ = launch.output_file;
  // A pidfd turns readable when the process ends, so poll can wait for that with a deadline, which
  // waitpid lacks.
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd_ < 0) throw_errno("pidfd_open");
}

HostileRun::~HostileRun() {
  if (output_fd_ >= 0) ::close(output_fd_);
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int ignored = 0;
    ::waitpid(pid_, &ignored, 0);
  }
  if (pidfd_ >= 0) ::close(pidfd_);
}

void HostileRun::signal(int sig) const {
  if (pid_ > 0 && ::kill(pid_, sig) != 0) throw_errno("kill");
}

bool HostileRun::blocked_on_output() const {
  if (pid_ <= 0 || output_fd_ < 0) return false;
  int waiting = 0;
  if (::ioctl(output_fd_, FIONREAD, &waiting) != 0) throw_errno("FIONREAD");
  const int capacity = ::fcntl(output_fd_, F_GETPIPE_SZ);
  if (capacity < 0) throw_errno("F_GETPIPE_SZ");
  // Both are needed: a full pipe may belong to a tool still computing, and a sleeping tool may be
  // waiting for something else.
  return waiting == capacity && process_state(pid_) == 'S';
}

// On a timeout pid_ and status_ stay as they were, so the destructor still has a process to kill
// and reap.
bool HostileRun::wait_exit(Clock::time_point deadline) {
  pollfd p{pidfd_, POLLIN, 0};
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
  status_ = decode(wait_status);
  return true;
}

int HostileRun::finish(std::optional<std::size_t> keep) {
  const auto deadline = Clock::now() + kLimit;
  std::array<char, 65536> buffer{};
  while (output_fd_ >= 0) {
    if (keep && output_.size() >= *keep) break;
    pollfd p{output_fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, millis_until(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw_errno("poll");
    if (ready == 0) return status_;  // did not end in time: the destructor kills it
    // With keep at 70000, a first read that fills the buffer leaves at most 4464 bytes to ask for.
    const std::size_t want = keep ? std::min(buffer.size(), *keep - output_.size()) : buffer.size();
    const ssize_t n = ::read(output_fd_, buffer.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw_errno("read");
    if (n == 0) break;
    output_.append(buffer.data(), static_cast<std::size_t>(n));
  }
  // Closed before the wait, so that a tool still writing after `keep` bytes gets SIGPIPE instead
  // of blocking on a full pipe.
  if (output_fd_ >= 0) ::close(output_fd_);
  output_fd_ = -1;
  wait_exit(deadline);
  // Read only after the tool has ended; the whole file is taken, whatever `keep` says.
  if (output_file_ && status_ != kDidNotEnd) {
    std::ifstream in(*output_file_, std::ios::binary);
    output_ = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return status_;
}

CreationWatch::CreationWatch(const std::vector<std::filesystem::path>& dirs, std::string part)
    : part_(std::move(part)) {
  // Events queue from the moment a watch is added, so a file created before wait is called is
  // still found.
  fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd_ < 0) throw_errno("inotify_init1");
  for (const auto& dir : dirs) {
    if (::inotify_add_watch(fd_, dir.c_str(), IN_CREATE) < 0) throw_errno("inotify_add_watch " + dir.string());
  }
}

CreationWatch::~CreationWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool CreationWatch::wait(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  alignas(inotify_event) std::array<char, 4096> buffer{};
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, millis_until(deadline));
    if (ready == 0) return false;
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw_errno("poll");
    }
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw_errno("read inotify");
    }
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
      // The name is padded with null bytes that len counts, so the view stops at the first null
      // while the step below uses len. A match drops the remaining events of this read.
      if (event->len > 0 && std::string_view(event->name).find(part_) != std::string_view::npos) return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

}  // namespace varnholt::testing

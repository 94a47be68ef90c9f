/*
 * Forks a child, points its standard output at a pipe and gathers what it writes together with its
 * exit status. The constructor prepares the strings and the pipe, then forks; the child goes
 * through become_daily and does not return. finish reads the pipe to its end before it waits for
 * the child. pid_ and output_fd_ record what is still owned: finish sets them to -1, and the
 * destructor cleans up whatever is left.
 */
#include "daily_runner.h"

#include "system_error.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace varnholt::testing {

namespace {

constexpr uid_t kNobody = 65534;

// Runs in the forked child: only calls that are safe between fork and exec.
[[noreturn]] void become_daily(const char* dir, int output_fd, bool as_nobody, char* const argv[], char* const env[]) {
  // 126 reports a failed setup and 127 a failed exec, so a test can tell both from daily's own
  // codes.
  if (::setsid() < 0 || ::chdir(dir) != 0 || ::dup2(output_fd, STDOUT_FILENO) < 0) ::_exit(126);
  ::close(output_fd);
  // The order matters: once setuid has given up root, the groups can no longer be changed.
  if (as_nobody && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(126);
  ::execve(argv[0], argv, env);
  ::_exit(127);
}

// Puts a copy of daily in a fresh directory that every user may enter and
// returns its path: user 65534 cannot reach a checkout under a 0700 home.
std::string copy_for_nobody(std::optional<ScratchDir>& holder) {
  namespace fs = std::filesystem;
  // The holder is a member of DailyProcess, so the copy outlives the destructor's body, which
  // reaps the child.
  const ScratchDir& dir = holder.emplace();
  fs::permissions(dir.path(), static_cast<fs::perms>(0755));
  const fs::path copy = dir.file("daily");
  fs::copy_file(DAILY_PATH, copy);
  fs::permissions(copy, static_cast<fs::perms>(0755));
  return copy.string();
}

int status_of(int wait_status) {
  // Exit status 5 stays 5; death by SIGKILL, signal 9, becomes 137.
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

}  // namespace

DailyProcess::DailyProcess(const std::filesystem::path& dir, bool as_nobody, std::vector<std::string> args) {
  std::string program = as_nobody ? copy_for_nobody(program_copy_) : DAILY_PATH;
  std::string dir_text = dir.string();
  std::string locale = "LC_ALL=C.UTF-8";
  std::string path = "PATH=/usr/bin:/bin";
  // argv points into these strings, which stay unchanged until the fork. Building it here keeps
  // allocation out of the child.
  std::vector<char*> argv = {program.data()};
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  char* const env[] = {locale.data(), path.data(), nullptr};
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw_errno("pipe2");
  pid_ = ::fork();
  if (pid_ < 0) throw_errno("fork");
  if (pid_ == 0) become_daily(dir_text.c_str(), fds[1], as_nobody, argv.data(), env);
  ::close(fds[1]);
  output_fd_ = fds[0];
}

DailyProcess::~DailyProcess() {
  if (output_fd_ >= 0) ::close(output_fd_);
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int ignored = 0;
    ::waitpid(pid_, &ignored, 0);
  }
}

DailyResult DailyProcess::finish(std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  DailyResult result;
  char buffer[65536];
  for (;;) {
    // The time left is worked out anew each round, so a trickle of output cannot extend the limit.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // pid_ and output_fd_ are still set here, so the destructor kills and reaps the run.
    if (left.count() <= 0) throw std::runtime_error("daily did not end in time");
    pollfd pfd{output_fd_, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) throw_errno("poll");
    if (ready <= 0) continue;
    const ssize_t n = ::read(output_fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw_errno("read");
    if (n == 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(output_fd_);
  output_fd_ = -1;
  int wait_status = 0;
  while (::waitpid(pid_, &wait_status, 0) < 0) {
    if (errno != EINTR) throw_errno("waitpid");
  }
  // The number may be reused after the reaping; -1 keeps the destructor from killing a stranger.
  pid_ = -1;
  result.status = status_of(wait_status);
  return result;
}

DailyResult run_daily(const std::filesystem::path& dir, bool as_nobody, std::vector<std::string> args) {
  DailyProcess daily(dir, as_nobody, std::move(args));
  return daily.finish();
}

}  // namespace varnholt::testing

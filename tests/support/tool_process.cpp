#include "tool_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "file.h"
#include "spawn_args.h"
#include "system_error.h"

namespace varnholt::testing {

namespace {

// Runs in the forked child: only calls that are safe between fork and exec.
[[noreturn]] void become_tool(const char* dir, int out_fd, int err_fd, char* const argv[], char* const env[]) {
  const int null_fd = ::open("/dev/null", O_RDONLY);
  if (null_fd < 0 || ::dup2(null_fd, STDIN_FILENO) < 0) ::_exit(126);
  if (::setsid() < 0 || ::chdir(dir) != 0) ::_exit(126);
  if (::dup2(out_fd, STDOUT_FILENO) < 0 || ::dup2(err_fd, STDERR_FILENO) < 0) ::_exit(126);
  ::execve(argv[0], argv, env);
  ::_exit(127);
}

// Both pipes read to their ends, so a tool that fills one never blocks.
void drain(std::array<File, 2>& pipes, std::array<std::string*, 2> into, std::chrono::steady_clock::time_point deadline) {
  char buffer[65536];
  while (pipes[0].is_open() || pipes[1].is_open()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("the tool did not end in time");
    std::array<pollfd, 2> fds{{{pipes[0].fd(), POLLIN, 0}, {pipes[1].fd(), POLLIN, 0}}};
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) throw_errno("poll");
    for (std::size_t i = 0; ready > 0 && i < 2; ++i) {
      if (!pipes[i].is_open() || fds[i].revents == 0) continue;
      const ssize_t n = ::read(pipes[i].fd(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw_errno("read");
      if (n == 0) {
        pipes[i].close();
      } else {
        into[i]->append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
}

}  // namespace

ToolResult run_tool(const ToolCall& call, std::chrono::seconds limit) {
  std::vector<std::string> args{call.program};
  args.insert(args.end(), call.args.begin(), call.args.end());
  std::vector<std::string> settings{"LC_ALL=C.UTF-8"};
  settings.insert(settings.end(), call.env.begin(), call.env.end());
  std::vector<std::string> env = environment_with(settings);
  const std::vector<char*> argv = c_strings(args);
  const std::vector<char*> envp = c_strings(env);
  const std::string dir = call.cwd.string();

  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw_errno("pipe2");
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    throw_errno("pipe2");
  }
  std::array<File, 2> pipes{File(out[0]), File(err[0])};
  File out_end(out[1]);
  File err_end(err[1]);
  const pid_t pid = ::fork();
  if (pid < 0) throw_errno("fork");
  if (pid == 0) become_tool(dir.c_str(), out[1], err[1], argv.data(), envp.data());
  out_end.close();
  err_end.close();

  ToolResult result;
  try {
    drain(pipes, {&result.out, &result.err}, std::chrono::steady_clock::now() + limit);
  } catch (...) {
    ::kill(pid, SIGKILL);
    int ignored = 0;
    ::waitpid(pid, &ignored, 0);
    throw;
  }
  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0) {
    if (errno != EINTR) throw_errno("waitpid");
  }
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return result;
}

}  // namespace varnholt::testing

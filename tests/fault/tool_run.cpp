#include "tool_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "pty_harness.h"

namespace varnholt::testing {
namespace {

using namespace std::chrono_literals;

// Long enough for a loaded CI machine; a run that takes longer has hung.
constexpr auto kRunLimit = 30s;
constexpr std::chrono::milliseconds kStepLimit = 10s;

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the driver sees of the tool's terminal through the slave side.
struct TerminalState {
  bool raw = false;            // no line-by-line input: the tool has set its modes
  bool input_pending = false;  // typed keys not read yet
};

std::optional<TerminalState> terminal_state(const std::string& slave) {
  const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // Keys written to the master reach the line discipline a moment later; a
  // poll of the slave hands it whatever is still on its way, so the count
  // below holds every key typed so far that the tool has not read.
  pollfd p{fd, POLLIN, 0};
  termios modes{};
  int queued = 0;
  const bool ok = ::poll(&p, 1, 0) >= 0 && ::tcgetattr(fd, &modes) == 0 && ::ioctl(fd, FIONREAD, &queued) == 0;
  ::close(fd);
  if (!ok) return std::nullopt;
  return TerminalState{(modes.c_lflag & ICANON) == 0, queued > 0};
}

// The tool: while it runs, the shell's only child.
pid_t tool_of(pid_t shell) {
  const std::string task = "/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children";
  std::ifstream in(task);
  pid_t pid = 0;
  return in >> pid ? pid : 0;
}

// The tool sleeps in a wait that only input can end: poll or ppoll with no
// time limit. Running, a timed wait (an escape sequence may still be coming)
// or any other call is not such a wait.
bool waits_only_for_input(pid_t tool) {
  if (tool <= 0) return false;
  std::ifstream in("/proc/" + std::to_string(tool) + "/syscall");
  std::string number;
  std::string fds;
  std::string count;
  std::string limit;
  if (!(in >> number >> fds >> count >> limit)) return false;  // "running", or not in a call, or gone
  const long call = std::strtol(number.c_str(), nullptr, 10);
  const unsigned long long argument = std::strtoull(limit.c_str(), nullptr, 16);
  if (call == SYS_ppoll) return argument == 0;
#ifdef SYS_poll
  if (call == SYS_poll) return static_cast<std::int32_t>(static_cast<std::uint32_t>(argument)) < 0;
#endif
  return false;
}

// The terminal the shell was started on, once it is known.
std::string slave_of(pid_t shell) {
  std::array<char, 256> target{};
  const std::string link = "/proc/" + std::to_string(shell) + "/fd/0";
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size() - 1);
  return n > 0 ? std::string(target.data(), static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

RunOutcome run_without_terminal(const Launch& launch) {
  Launch together = launch;
  together.output = Output::together;
  ToolProcess run(together);
  const ToolResult& result = run.finish(std::nullopt, kRunLimit);
  return RunOutcome{.status = result.status, .output = result.out};
}

RunOutcome run_in_terminal(const Launch& run, const std::filesystem::path& work, const std::vector<std::string>& keys) {
  const auto before = work / "modes-before";
  const auto after = work / "modes-after";
  const auto status = work / "status";
  for (const auto& file : {before, after, status}) std::filesystem::remove(file);

  std::string command = "stty -g > " + shell_quote(before.string()) + "; ";
  if (run.preload) command += "LD_PRELOAD=" + shell_quote(*run.preload) + " ";
  command += shell_quote(run.program);
  for (const std::string& arg : run.args) command += " " + shell_quote(arg);
  command += "; echo $? > " + shell_quote(status.string()) + "; stty -g > " +
             shell_quote(after.string());
  PtySession::Options options;
  options.argv = {"/bin/sh", "-c", command};
  options.cwd = run.cwd.string();
  options.extra_env = run.env;
  PtySession session(options);

  std::string slave;
  const auto ended = [&] { return std::filesystem::exists(status); };
  // A key typed while the tool is busy may reach the terminal just after the
  // tool has given it back its modes; the terminal then echoes it, and the
  // echo lands among the tool's last words. So a key is typed only when every
  // key before it has been read, the terminal is raw and the tool sleeps until
  // the next key: it cannot give the terminal back before that key is in.
  // The terminal is looked at first: once nothing typed is left on its way,
  // a tool found waiting stays waiting.
  const auto waits_for_key = [&] {
    if (slave.empty()) slave = slave_of(session.pid());
    if (slave.empty()) return false;
    const auto now = terminal_state(slave);
    return now && now->raw && !now->input_pending && waits_only_for_input(tool_of(session.pid()));
  };
  for (const std::string& key : keys) {
    const bool ready = session.wait_for([&](const PtySession&) { return ended() || waits_for_key(); }, kStepLimit);
    if (!ready || ended()) break;
    session.send(key);
  }

  RunOutcome outcome;
  outcome.through_terminal = true;
  const bool finished = session.wait_for([&](const PtySession&) { return ended(); }, kRunLimit) &&
                        session.wait_exit(kStepLimit).has_value();
  outcome.output = session.raw_output();
  if (!finished) return outcome;  // the session's end kills what is left
  outcome.status = std::stoi(read_text(status));
  outcome.modes_before = read_text(before);
  outcome.modes_after = read_text(after);
  return outcome;
}

}  // namespace varnholt::testing

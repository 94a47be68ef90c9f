/*
 * Times whole programs: a forked child sets up its session, directory and output, then becomes the
 * program through execve, while the parent waits and turns the child's resource usage into a
 * Measure. RunsInTurn gathers such measures in pairs and reduces them to medians and peaks. System
 * call failures mostly surface as exceptions carrying errno.
 */
#include "child_run.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace varnholt::bench {

namespace fs = std::filesystem;

void throw_errno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// Needs at least one value; sorts its own copy, so the caller's order stays.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Dividing within each pair keeps ratio() apart from the quotient of the medians: pairs 2/1, 9/3
// and 4/4 give 2, while the medians 4 and 3 would give 1.33.
void RunsInTurn::add(const Measure& ours, const Measure& floor) {
  ratios_.push_back(ours.seconds / floor.seconds);
  seconds_.push_back(ours.seconds);
  floor_seconds_.push_back(floor.seconds);
  cpu_seconds_.push_back(ours.cpu_seconds);
  floor_cpu_seconds_.push_back(floor.cpu_seconds);
  peak_kib_ = std::max(peak_kib_, ours.peak_kib);
  floor_peak_kib_ = std::max(floor_peak_kib_, floor.peak_kib);
}

void print_load_average() {
  double load[1] = {0};
  if (::getloadavg(load, 1) == 1) std::printf("load average while starting: %.2f\n", load[0]);
}

void stay_on_this_processor() {
  const int cpu = ::sched_getcpu();
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(static_cast<std::size_t>(cpu), &set);
  if (::sched_setaffinity(0, sizeof set, &set) == 0) std::printf("every run on processor %d\n", cpu);
}

Measure run_child(const fs::path& dir, const fs::path& sink, const std::function<int()>& body) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) throw_errno("fork");
  if (pid == 0) {
    const int out = ::open(sink.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The sink is already open here, so a relative path to it is resolved before chdir. _exit
    // keeps the child from flushing stdio buffers copied from the parent.
    if (out < 0 || ::setsid() < 0 || ::chdir(dir.c_str()) != 0 || ::dup2(out, STDOUT_FILENO) < 0) ::_exit(126);
    ::_exit(body());
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) throw_errno("wait4");
  }
  const auto stop = std::chrono::steady_clock::now();
  // This is the raw wait status: exit code 127 appears in the message as 32512.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("a run failed with status " + std::to_string(status));
  const auto cpu = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return {std::chrono::duration<double>(stop - start).count(), cpu(usage.ru_utime) + cpu(usage.ru_stime),
          usage.ru_maxrss};
}

fs::path fresh_directory(const std::string& name) {
  std::string pattern = (fs::temp_directory_path() / (name + ".XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw_errno("mkdtemp");
  return pattern;
}

Measure run_program(const std::filesystem::path& dir, const std::filesystem::path& sink,
                    std::vector<std::string> args) {
  // These pointers reach into args, which must stay unchanged until execve has used them.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  char locale[] = "LC_ALL=C.UTF-8";
  char path[] = "PATH=/usr/local/bin:/usr/bin:/bin";
  char* const env[] = {locale, path, nullptr};
  return run_child(dir, sink, [&] {
    ::execve(argv[0], argv.data(), env);
    return 127;
  });
}

}  // namespace varnholt::bench

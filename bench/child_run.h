#pragma once
// What the benchmarks that time whole programs share: a fresh program run in
// a session of its own, measured, and a scratch directory to run it in.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace varnholt::bench {

[[noreturn]] void throw_errno(const std::string& what);

struct Measure {
  double seconds;
  double cpu_seconds;  // user and system time: less disturbed by a busy machine
  long peak_kib;
};

// Runs `body` in a child of its own session (no terminal) in `dir`, with
// standard output on `sink`; its wall time, CPU time and peak resident memory.
// Throws when the child does not end with status 0.
Measure run_child(const std::filesystem::path& dir, const std::filesystem::path& sink,
                  const std::function<int()>& body);

// Runs the program args[0] with `args` in `dir` as run_child does, in an
// environment of the UTF-8 locale and a plain PATH alone.
Measure run_program(const std::filesystem::path& dir, const std::filesystem::path& sink,
                    std::vector<std::string> args);

// The middle value of `values` (the upper one of an even count).
double median(std::vector<double> values);

// Runs of a program and of its floor, taken in turn so that whatever else
// the machine does weighs on both alike.
class RunsInTurn {
 public:
  void add(const Measure& ours, const Measure& floor);
  // The median of the runs' ratios, pair by pair, and the lowest and the
  // highest of them: how steady the machine was.
  double ratio() const { return median(ratios_); }
  double lowest_ratio() const { return *std::min_element(ratios_.begin(), ratios_.end()); }
  double highest_ratio() const { return *std::max_element(ratios_.begin(), ratios_.end()); }
  double seconds() const { return median(seconds_); }
  double floor_seconds() const { return median(floor_seconds_); }
  double cpu_seconds() const { return median(cpu_seconds_); }
  double floor_cpu_seconds() const { return median(floor_cpu_seconds_); }
  long peak_kib() const { return peak_kib_; }
  long floor_peak_kib() const { return floor_peak_kib_; }

 private:
  std::vector<double> ratios_, seconds_, floor_seconds_, cpu_seconds_, floor_cpu_seconds_;
  long peak_kib_ = 0;
  long floor_peak_kib_ = 0;
};

// A line with the load average as a run starts: wall times from a busy
// machine say little.
void print_load_average();

// Keeps this process, and every child it starts from now on, on the
// processor it is running on, and prints which. The processors of a shared
// machine differ in speed, by up to half from one to another and from one
// minute to the next, and not alike for every kind of work: a program that
// computes slows down more on a slow one than cat, which mostly waits for
// memory. A ratio of two runs on two processors says little.
void stay_on_this_processor();

// A new directory under $TMPDIR (or /tmp) whose name starts with `name`.
std::filesystem::path fresh_directory(const std::string& name);

}  // namespace varnholt::bench

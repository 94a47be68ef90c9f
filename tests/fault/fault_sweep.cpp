/*
 * Runs tools under injected call failures in parallel and turns the outcome into text. `sweep`
 * pairs each scenario with each fault class, puts the job numbers in a pipe and starts worker
 * processes that draw from it. Each worker writes what it found to a text file of its own, which
 * the parent reads once the workers have ended. A job's number is its position in both `jobs` and
 * `classes`, and that is how a line of results finds its entry. The pipe must be filled and its
 * write end closed before the first worker starts. The reporting functions only add up a finished
 * SweepResult.
 */
#include "fault_sweep.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "pty_harness.h"
#include "scratch_dir.h"
#include "system_error.h"
#include "tool_process.h"

namespace varnholt::testing {
namespace {

// A run that still meets calls of the kind after this many has lost its way.
constexpr unsigned long kMostCalls = 2000;
// As long as the test may take: a worker still busy then is killed.
constexpr std::chrono::seconds kSweepLimit{1200};

struct Job {
  std::size_t scenario;
  FaultClass fault;
};

// The results file holds one record per line, so a line break inside a violation would cut it in
// two for `read_results`.
std::string one_line(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

std::string describe(const Injection& injection) { return injection.call + " " + injection.target; }

// Fails call 1, then 2, then 3, until a run reports no injection. A tool that makes three calls of
// the kind has runs 1 to 3 hit and run 4 untouched, which gives `runs` 4 and `calls` 3.
ClassResult run_class(const Scenario& scenario, const Job& job, const std::filesystem::path& work,
                      const std::string& shim) {
  ClassResult result{job.scenario, job.fault, 0, 0, {}};
  const auto game = work / "game";
  const auto log = work / "injections";
  for (unsigned long call = 1;; ++call) {
    const FaultPlan plan{job.fault.kind, job.fault.failure, call, scenario.torn_at};
    std::filesystem::remove_all(game);
    std::filesystem::create_directories(game);
    // A log left from the run before would make an untouched run look hit, and the loop would miss
    // its end.
    std::filesystem::remove(log);
    scenario.lay_out(game);
    const Launch run{.program = scenario.program, .cwd = game, .env = shim_environment(plan, game, log), .preload = shim};
    const RunOutcome outcome =
        scenario.in_terminal ? run_in_terminal(run, work, scenario.keys) : run_without_terminal(run);
    const std::vector<Injection> injections = read_injections(log);
    ++result.runs;
    const std::string which = injections.empty() ? "untouched run" : describe(injections.front());
    for (const std::string& violation : scenario.check(game, outcome, plan, injections)) {
      result.violations.push_back(job.fault.failure + " on " + job.fault.kind + " call " + std::to_string(call) + " (" +
                                  which + "), status " + std::to_string(outcome.status) + ": " + violation);
    }
    // Tested after the checks, so the untouched run must hold the invariants too, and before
    // `calls` is set, so that run is not counted as a failed call.
    if (injections.empty()) return result;
    result.calls = call;
    if (call == kMostCalls) {
      result.violations.push_back("more than " + std::to_string(kMostCalls) + " " + job.fault.kind + " calls");
      return result;
    }
  }
}

// One worker process: takes job numbers from the queue until it is empty and
// writes what each found to `results`.
void work(const std::vector<Scenario>& scenarios, const std::vector<Job>& jobs, int queue,
          const std::filesystem::path& work_dir, const std::string& shim, const std::filesystem::path& results) {
  std::ofstream out(results);
  std::uint32_t index = 0;
  for (;;) {
    const ssize_t n = ::read(queue, &index, sizeof index);
    if (n < 0 && errno == EINTR) continue;
    // With the write end closed everywhere, an empty pipe reads as 0 bytes, which ends the worker.
    if (n != static_cast<ssize_t>(sizeof index)) return;
    ClassResult result;
    try {
      result = run_class(scenarios[jobs[index].scenario], jobs[index], work_dir, shim);
    } catch (const std::exception& error) {
      // An exception costs one class: any partial result is replaced by this violation, and the
      // worker goes on to the next number.
      result = ClassResult{jobs[index].scenario, jobs[index].fault, 0, 0, {}};
      result.violations.push_back("the driver failed: " + std::string(error.what()));
    }
    out << "class " << index << ' ' << result.runs << ' ' << result.calls << '\n';
    for (const auto& violation : result.violations) out << "violation " << index << ' ' << one_line(violation) << '\n';
    // Flushed after each class, so a worker killed later loses just the class it was on.
    out.flush();
  }
}

void read_results(const std::filesystem::path& file, std::vector<ClassResult>& classes) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string what;
    std::size_t index = 0;
    fields >> what >> index;
    // The index comes from a text file, so it is checked before it is used on `classes`.
    if (index >= classes.size()) continue;
    if (what == "class") {
      fields >> classes[index].runs >> classes[index].calls;
    } else if (what == "violation") {
      std::string text;
      // Skips the blank after the index, then takes the rest of the line, as a violation contains
      // spaces itself.
      std::getline(fields >> std::ws, text);
      classes[index].violations.push_back(text);
    }
  }
}

std::size_t worker_count(std::size_t jobs) {
  // hardware_concurrency may return 0 when the number is unknown; one worker is used then. With 8
  // cores and 3 jobs, 3 workers start.
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::min(cores, jobs);
}

}  // namespace

SweepResult sweep(const std::vector<Scenario>& scenarios, const std::string& shim) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<Job> jobs;
  for (std::size_t s = 0; s < scenarios.size(); ++s) {
    for (const FaultClass& fault : fault_classes()) jobs.push_back({s, fault});
  }
  std::vector<ClassResult> classes;
  // Same order as `jobs`. The zero `runs` stays if no worker reports the class, which is looked
  // for at the end.
  for (const Job& job : jobs) classes.push_back({job.scenario, job.fault, 0, 0, {}});

  // The job queue: every number written up front, each worker reads one at a time.
  std::array<int, 2> queue{};
  if (::pipe2(queue.data(), O_CLOEXEC) != 0) throw_errno("pipe2");
  UniqueFd queue_read(queue[0]);
  {
    // This scope closes the write end before any worker exists. A worker that inherited it would
    // keep the pipe open and wait for ever on an empty queue.
    UniqueFd queue_write(queue[1]);
    for (std::uint32_t i = 0; i < jobs.size(); ++i) {
      if (::write(queue_write.get(), &i, sizeof i) != static_cast<ssize_t>(sizeof i)) throw_errno("write to the queue");
    }
  }

  ScratchDir base;
  // A deque adds at the end without moving the processes already in it.
  std::deque<ToolProcess> workers;
  const std::size_t count = worker_count(jobs.size());
  for (std::size_t w = 0; w < count; ++w) {
    const auto dir = base.make_dir("worker-" + std::to_string(w));
    // `dir` is copied because it belongs to one turn of the loop; the rest is captured by
    // reference and outlives the workers.
    const auto body = [&, dir] {
      try {
        work(scenarios, jobs, queue_read.get(), dir, shim, dir / "results");
      } catch (...) {
      }
      return 0;
    };
    workers.emplace_back(Launch{.output_file = dir / "output", .body = body});
  }
  queue_read.reset();
  for (ToolProcess& worker : workers) worker.finish(std::nullopt, kSweepLimit);
  for (std::size_t w = 0; w < count; ++w) {
    read_results(base.path() / ("worker-" + std::to_string(w)) / "results", classes);
  }
  for (auto& result : classes) {
    // A class whose driver failed also has zero runs, but it already carries a violation saying
    // so.
    if (result.runs == 0 && result.violations.empty()) result.violations.push_back("no result: its worker died");
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return SweepResult{classes, elapsed.count()};
}

// Includes the sweep's own troubles, such as a dead worker or a failed driver, since these are
// stored as violations too.
std::size_t violation_count(const SweepResult& result) {
  std::size_t n = 0;
  for (const auto& c : result.classes) n += c.violations.size();
  return n;
}

namespace {

struct Figures {
  std::size_t runs = 0;
  std::size_t failed_runs = 0;  // runs in which a call was made to fail
  std::size_t violations = 0;
  std::map<std::string, unsigned long> calls;  // per kind: the most calls made to fail in one class
};

// Adds up the classes that `take` accepts. Runs are summed, but calls per kind take the maximum,
// as classes that differ in failure alone go through the same kind of call: 12 and 12 give 12, not
// 24.
Figures figures_of(const SweepResult& result, const std::function<bool(const ClassResult&)>& take) {
  Figures f;
  // Every kind gets an entry, even if no class is taken, because `kinds_line` uses at(), which
  // throws on a missing key.
  for (const auto& kind : call_kinds()) f.calls[std::string(kind.name)] = 0;
  for (const auto& c : result.classes) {
    if (!take(c)) continue;
    f.runs += c.runs;
    f.failed_runs += c.calls;
    f.violations += c.violations.size();
    f.calls[c.fault.kind] = std::max(f.calls[c.fault.kind], c.calls);
  }
  return f;
}

// With stat at 4, sync at 2 and rename at 0 as the kinds, this gives "2 of 3 kinds failed (calls
// per run: stat 4, sync 2); never called: rename".
std::string kinds_line(const Figures& f) {
  std::string failed;
  std::string never;
  std::size_t covered = 0;
  for (const auto& kind : call_kinds()) {
    const unsigned long calls = f.calls.at(std::string(kind.name));
    if (calls > 0) {
      ++covered;
      failed += std::string(failed.empty() ? "" : ", ") + std::string(kind.name) + " " + std::to_string(calls);
    } else {
      never += std::string(never.empty() ? "" : ", ") + std::string(kind.name);
    }
  }
  return std::to_string(covered) + " of " + std::to_string(call_kinds().size()) +
         " kinds failed (calls per run: " + failed + ")" + (never.empty() ? "" : "; never called: " + never);
}

}  // namespace

std::string summary(const std::string& program, const std::vector<Scenario>& scenarios, const SweepResult& result) {
  std::ostringstream out;
  for (std::size_t s = 0; s < scenarios.size(); ++s) {
    const Figures f = figures_of(result, [s](const ClassResult& c) { return c.scenario == s; });
    out << "fault injection, " << program << " (" << scenarios[s].name << "): " << f.runs << " runs (" << f.failed_runs
        << " with a failed call), " << kinds_line(f) << ", " << f.violations << " invariant violations\n";
  }
  // Over all scenarios a kind counts as failed once any one of them reached it, so this line can
  // list fewer uncalled kinds than the lines above.
  const Figures all = figures_of(result, [](const ClassResult&) { return true; });
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", result.seconds);
  out << "fault injection, " << program << ": " << all.runs << " runs (" << all.failed_runs << " with a failed call), "
      << kinds_line(all) << ", " << all.violations << " invariant violations, " << seconds << " s\n";
  return out.str();
}

std::string violation_listing(const std::vector<Scenario>& scenarios, const SweepResult& result) {
  std::ostringstream out;
  for (const auto& c : result.classes) {
    for (const auto& v : c.violations) out << scenarios[c.scenario].name << ": " << v << '\n';
  }
  return out.str();
}

}  // namespace varnholt::testing

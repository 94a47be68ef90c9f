#pragma once
// The sweep: for each way a tool is run, each kind of call and each failure,
// the 1st, 2nd, 3rd ... call of that kind is made to fail in a fresh copy of
// the game until a run goes by untouched, and every run is checked.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fault_plan.h"
#include "tool_run.h"

namespace varnholt::testing {

struct Scenario {
  std::string name;     // e.g. "no terminal"
  std::string program;  // path of the binary
  bool in_terminal = false;
  std::vector<std::string> keys;  // typed in the terminal
  // Where in a record a torn write stops: between bytes the run changes.
  std::size_t torn_at = 1;
  // Writes the game's files into the empty directory `game`.
  std::function<void(const std::filesystem::path& game)> lay_out;
  // Everything wrong after one run; nothing when every invariant holds.
  std::function<std::vector<std::string>(const std::filesystem::path& game, const RunOutcome& outcome,
                                         const FaultPlan& plan, const std::vector<Injection>& injections)>
      check;
};

struct ClassResult {
  std::size_t scenario = 0;
  FaultClass fault;
  std::size_t runs = 0;
  unsigned long calls = 0;  // calls of the kind made to fail, one per run
  std::vector<std::string> violations;
};

struct SweepResult {
  std::vector<ClassResult> classes;
  double seconds = 0;
};

// Runs every class of every scenario, spread over worker processes.
SweepResult sweep(const std::vector<Scenario>& scenarios, const std::string& shim);

// The figures, one line per scenario and a last line for the program:
// runs, kinds whose calls were made to fail, violations.
std::string summary(const std::string& program, const std::vector<Scenario>& scenarios, const SweepResult& result);
std::size_t violation_count(const SweepResult& result);
std::string violation_listing(const std::vector<Scenario>& scenarios, const SweepResult& result);

}  // namespace varnholt::testing

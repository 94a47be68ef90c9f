#pragma once
// Runs a real tool once with the fault shim preloaded: either as cron does,
// without a terminal, or in a pseudo-terminal from a shell that records the
// terminal's modes before and after it, with keys typed as an operator would.
#include <filesystem>
#include <string>
#include <vector>

#include "tool_process.h"

namespace varnholt::testing {

struct RunOutcome {
  static constexpr int kDidNotEnd = ToolProcess::kDidNotEnd;
  int status = kDidNotEnd;  // exit status, 128 + signal, or kDidNotEnd
  // What the run wrote: standard output without a terminal, everything the
  // terminal received with one.
  std::string output{};
  bool through_terminal = false;
  std::string modes_before{};  // `stty -g` around the run, in a terminal
  std::string modes_after{};
};

// No controlling terminal; standard output and error captured together.
RunOutcome run_without_terminal(const Launch& launch);

// In a pseudo-terminal. Each of `keys` is typed once the tool has read
// everything typed before it and, with the terminal in raw mode, waits for
// the next key; a run that has ended takes no more. So every key reaches a
// raw terminal, and the output holds no echo of one.
// The launch's program, arguments, directory, environment and preload are
// used; `work`, outside the game, takes the driver's own files.
RunOutcome run_in_terminal(const Launch& launch, const std::filesystem::path& work,
                           const std::vector<std::string>& keys);

}  // namespace varnholt::testing

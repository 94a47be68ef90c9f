#pragma once
// Runs a real tool once with the fault shim preloaded: either as cron does,
// without a terminal, or in a pseudo-terminal from a shell that records the
// terminal's modes before and after it, with keys typed as an operator would.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace varnholt::testing {

struct ToolRun {
  std::string program;                 // path of the binary
  std::filesystem::path game;          // its working directory
  std::filesystem::path work;          // for the driver's own files, outside `game`
  std::vector<std::string> env;        // "NAME=value" added to the environment
  std::optional<std::string> preload;  // the shim, loaded into the tool only
  std::vector<std::string> args{};     // after the program's name
};

struct RunOutcome {
  static constexpr int kDidNotEnd = -1;
  int status = kDidNotEnd;  // exit status, 128 + signal, or kDidNotEnd
  // What the run wrote: standard output without a terminal, everything the
  // terminal received with one.
  std::string output;
  bool through_terminal = false;
  std::string modes_before;  // `stty -g` around the run, in a terminal
  std::string modes_after;
};

// No controlling terminal; standard output and error captured.
RunOutcome run_without_terminal(const ToolRun& run);

// In a pseudo-terminal. Each of `keys` is typed once the tool has read
// everything typed before it and, with the terminal in raw mode, waits for
// the next key; a run that has ended takes no more. So every key reaches a
// raw terminal, and the output holds no echo of one.
RunOutcome run_in_terminal(const ToolRun& run, const std::vector<std::string>& keys);

}  // namespace varnholt::testing

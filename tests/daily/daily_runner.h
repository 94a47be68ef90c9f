#pragma once
// Runs the real daily program the way cron does: in the game's directory,
// in a session of its own (so there is no controlling terminal), with its
// standard output captured.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace varnholt::testing {

struct DailyResult {
  int status = -1;     // the exit status, or 128 + the signal that ended it
  std::string output;  // everything written to standard output
};

class DailyProcess {
 public:
  // `as_nobody`: the run drops to user and group 65534 first (the test must
  // be root, and the directory and files open to that user). That user runs
  // a copy of the program, since the build tree may lie under a directory
  // only its owner can enter.
  explicit DailyProcess(const std::filesystem::path& dir, bool as_nobody = false, std::vector<std::string> args = {});
  // Kills and reaps a run that was not finished.
  ~DailyProcess();
  DailyProcess(const DailyProcess&) = delete;
  DailyProcess& operator=(const DailyProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Reads the output to its end and reaps the run; throws if it takes longer
  // than `limit`.
  DailyResult finish(std::chrono::seconds limit = std::chrono::seconds(60));

 private:
  std::optional<ScratchDir> program_copy_;  // removed once the run is reaped
  pid_t pid_ = -1;
  int output_fd_ = -1;
};

DailyResult run_daily(const std::filesystem::path& dir, bool as_nobody = false, std::vector<std::string> args = {});

}  // namespace varnholt::testing

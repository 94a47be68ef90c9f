#pragma once
// The real daily program as cron runs it: in the game's directory, with
// cron's bare environment, in a session of its own (no controlling terminal).
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tool_process.h"

namespace varnholt::testing {

// `as_nobody`: the run drops to user and group 65534 first (the test must be
// root, and the directory and files open to that user).
inline Launch cron_daily(const std::filesystem::path& dir, bool as_nobody = false, std::vector<std::string> args = {}) {
  return {.program = DAILY_PATH,
          .args = std::move(args),
          .cwd = dir,
          .env = {"PATH=/usr/bin:/bin"},
          .bare_environment = true,
          .as_nobody = as_nobody};
}

inline ToolResult run_daily(const std::filesystem::path& dir, bool as_nobody = false,
                            std::vector<std::string> args = {}) {
  return run_tool(cron_daily(dir, as_nobody, std::move(args)));
}

}  // namespace varnholt::testing

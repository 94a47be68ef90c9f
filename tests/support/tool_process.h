#pragma once
// Runs one of the tools to its end as a script or cron would: in a session of
// its own (no controlling terminal), in a given directory, with standard
// output and standard error captured apart.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace varnholt::testing {

struct ToolResult {
  int status = -1;    // the exit status, or 128 + the signal that ended it
  std::string out;    // standard output
  std::string err;    // standard error
};

struct ToolCall {
  std::string program;             // path of the binary
  std::vector<std::string> args;   // after argv[0]
  std::filesystem::path cwd;       // where it starts
  std::vector<std::string> env{};  // "NAME=value" set, "NAME" removed; LC_ALL=C.UTF-8 is preset
};

// Throws when the tool cannot be started or takes longer than `limit`.
ToolResult run_tool(const ToolCall& call, std::chrono::seconds limit = std::chrono::seconds(120));

}  // namespace varnholt::testing

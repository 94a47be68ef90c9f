#pragma once
// Which call of a tool run the shim makes fail, and how; what the shim says it
// did; and what a run may answer to each failure.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace varnholt::testing {

// One kind of call the shim counts, e.g. "read" or "lock".
struct CallKind {
  std::string_view name;
  bool moves_bytes;  // reads and writes: can also be cut short
};

// Every kind, in the order the summaries list them.
const std::vector<CallKind>& call_kinds();

// The failures: EIO, ENOSPC, EACCES, EINTR for every kind; "short" (half a
// transfer, then the rest) for reads and writes; "torn" (part of a write,
// then a full disk) for writes.
struct FaultClass {
  std::string kind;
  std::string failure;
};
std::vector<FaultClass> fault_classes();

struct FaultPlan {
  std::string kind;
  std::string failure;
  unsigned long call = 0;  // the Nth call of the kind, from 1
  // Where in its record a torn write stops: inside the changed field.
  std::size_t torn_at = 1;
};

// The environment that sets the shim up for `plan` in the game's directory
// `game`, with its record of what it did in `log`. LD_PRELOAD is not in it.
std::vector<std::string> shim_environment(const FaultPlan& plan, const std::filesystem::path& game,
                                          const std::filesystem::path& log);

// The environment that has the shim fail nothing and write every call it
// counts on the game's files in `game` to `trace`, in order.
std::vector<std::string> trace_environment(const std::filesystem::path& game, const std::filesystem::path& trace);

// One call the shim counted: a line of its trace.
struct TracedCall {
  std::string kind;    // e.g. "sync"
  std::string call;    // e.g. "fdatasync"
  std::string target;  // the path as the tool named it, e.g. "Varnholt.dat"
  std::size_t bytes = 0;     // of a write: what it was asked to move
  std::int64_t offset = -1;  // of a pwrite: where in the file; -1 for a write at the file's position
};
std::vector<TracedCall> read_trace(const std::filesystem::path& trace);

// One failure the shim made: a line of its log.
struct Injection {
  std::string kind;
  std::string call;    // e.g. "pread", "tcsetattr(cooked)"
  std::string target;  // the path as the tool named it, e.g. "Varnholt.dat", "/dev/tty"
  std::string failure;
};
std::vector<Injection> read_injections(const std::filesystem::path& log);

// EINTR and a short transfer are part of normal life: a run must get through
// them with the full result.
bool must_be_survived(std::string_view failure);

// The codes a failure may be reported with ("Runtime error NNN"): the
// system's error numbers as the failure table maps them.
std::set<int> codes_for(std::string_view failure);

// The injected call was the named one on the named file.
bool injected(const std::vector<Injection>& injections, std::string_view kind, std::string_view target);

}  // namespace varnholt::testing

/*
 * Turns a fault plan into the environment variables the shim reads, and parses the text files the
 * shim writes back into structs. A run is set up with one of the two environments; afterwards the
 * matching reader is given the same path. The remaining functions classify a failure by its name.
 * Kind and failure names are plain strings that must match the shim's spelling exactly, since it
 * compares them with strcmp and an unknown one makes nothing fail.
 */
#include "fault_plan.h"

#include <fstream>
#include <sstream>

namespace varnholt::testing {

const std::vector<CallKind>& call_kinds() {
  static const std::vector<CallKind> kinds = {
      {"open", false}, {"read", true},     {"write", true},   {"seek", false},   {"stat", false},
      {"sync", false}, {"lock", false},    {"rename", false}, {"unlink", false}, {"close", false},
      {"poll", false}, {"termios", false}, {"attr", false},
  };
  return kinds;
}

// Eleven kinds yield 4 classes, read 5 and write 6: 55 in all.
std::vector<FaultClass> fault_classes() {
  std::vector<FaultClass> classes;
  for (const CallKind& kind : call_kinds()) {
    for (const char* error : {"EIO", "ENOSPC", "EACCES", "EINTR"}) classes.push_back({std::string(kind.name), error});
    if (kind.moves_bytes) classes.push_back({std::string(kind.name), "short"});
    if (kind.name == "write") classes.push_back({std::string(kind.name), "torn"});
  }
  return classes;
}

// Paths are made absolute because the shim matches absolute paths against the directory by prefix,
// and a relative log would resolve against the tool's own working directory.
std::vector<std::string> shim_environment(const FaultPlan& plan, const std::filesystem::path& game,
                                          const std::filesystem::path& log) {
  return {
      "VARNHOLT_FAULT_KIND=" + plan.kind,
      "VARNHOLT_FAULT_CALL=" + std::to_string(plan.call),
      "VARNHOLT_FAULT_ERROR=" + plan.failure,
      "VARNHOLT_FAULT_TORN_AT=" + std::to_string(plan.torn_at),
      "VARNHOLT_FAULT_DIR=" + std::filesystem::absolute(game).string(),
      "VARNHOLT_FAULT_LOG=" + std::filesystem::absolute(log).string(),
  };
}

// With kind, call and error unset the shim's mode stays off, so calls are only traced.
std::vector<std::string> trace_environment(const std::filesystem::path& game, const std::filesystem::path& trace) {
  return {
      "VARNHOLT_FAULT_DIR=" + std::filesystem::absolute(game).string(),
      "VARNHOLT_FAULT_TRACE=" + std::filesystem::absolute(trace).string(),
  };
}

std::vector<TracedCall> read_trace(const std::filesystem::path& trace) {
  std::vector<TracedCall> calls;
  std::ifstream in(trace);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    TracedCall call;
    fields >> call.kind >> call.call >> call.target;
    std::string where;
    // Only writes have a fourth field: "512@131072" gives bytes 512 and offset 131072, while a
    // plain "512" leaves offset at -1.
    if (fields >> where) {
      const std::size_t at = where.find('@');
      call.bytes = std::stoull(where.substr(0, at));
      if (at != std::string::npos) call.offset = std::stoll(where.substr(at + 1));
    }
    calls.push_back(call);
  }
  return calls;
}

// The shim creates the log at its first failure, so a missing file gives an empty list. A torn
// write can give two entries, the second being "ENOSPC-after-torn".
std::vector<Injection> read_injections(const std::filesystem::path& log) {
  std::vector<Injection> injections;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Injection injection;
    fields >> injection.kind >> injection.call >> injection.target >> injection.failure;
    injections.push_back(injection);
  }
  return injections;
}

bool must_be_survived(std::string_view failure) { return failure == "EINTR" || failure == "short"; }

std::set<int> codes_for(std::string_view failure) {
  if (failure == "EIO") return {160, 161, 162};
  // A torn write itself succeeds; the tool sees ENOSPC at the next counted write, hence the shared
  // code.
  if (failure == "ENOSPC" || failure == "torn") return {101};
  if (failure == "EACCES") return {5};
  return {};
}

bool injected(const std::vector<Injection>& injections, std::string_view kind, std::string_view target) {
  for (const Injection& injection : injections) {
    // Matches the kind, not the call, so "open" also finds a failed openat.
    if (injection.kind == kind && injection.target == target) return true;
  }
  return false;
}

}  // namespace varnholt::testing

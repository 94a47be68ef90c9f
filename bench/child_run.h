#pragma once
// What the benchmarks that time whole programs share: a fresh program run in
// a session of its own, measured, and a scratch directory to run it in.
#include <filesystem>
#include <functional>
#include <string>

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

// A new directory under $TMPDIR (or /tmp) whose name starts with `name`.
std::filesystem::path fresh_directory(const std::string& name);

}  // namespace varnholt::bench

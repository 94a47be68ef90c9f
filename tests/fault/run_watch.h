#pragma once
// A bounded look at a run an unkind environment treats badly: the moment it
// creates a file.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace varnholt::testing {

// How long a look at a run may wait: a loaded CI machine; longer means the
// run never got there.
inline constexpr std::chrono::seconds kWatchLimit{30};

// Waits (bounded) until a file whose name holds `part` is created in
// one of `dirs`; started before the run, so that no creation is missed.
class CreationWatch {
 public:
  CreationWatch(const std::vector<std::filesystem::path>& dirs, std::string part);
  ~CreationWatch();
  CreationWatch(const CreationWatch&) = delete;
  CreationWatch& operator=(const CreationWatch&) = delete;
  bool wait(std::chrono::milliseconds limit = kWatchLimit);

 private:
  int fd_ = -1;
  std::string part_;
};

}  // namespace varnholt::testing

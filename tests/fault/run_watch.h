#pragma once
// Bounded looks at a run an unkind environment treats badly: the moment it
// creates a file, or any condition the test can ask about.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace varnholt::testing {

// Waits (bounded) until a file whose name holds `part` is created in
// one of `dirs`; started before the run, so that no creation is missed.
class CreationWatch {
 public:
  CreationWatch(const std::vector<std::filesystem::path>& dirs, std::string part);
  ~CreationWatch();
  CreationWatch(const CreationWatch&) = delete;
  CreationWatch& operator=(const CreationWatch&) = delete;
  bool wait(std::chrono::milliseconds limit = std::chrono::seconds(30));

 private:
  int fd_ = -1;
  std::string part_;
};

// Asks `done` until it holds or `limit` has passed.
bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace varnholt::testing

#pragma once
// An environment variable set for one test, the old value put back after.
#include <stdlib.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace varnholt::testing {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (::setenv(name, value.c_str(), 1) != 0) throw std::runtime_error(std::string("setenv ") + name);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace varnholt::testing

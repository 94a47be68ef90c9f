#pragma once
// The argument and environment arrays a test hands to exec
// when it starts one of the tools.
#include <string>
#include <vector>

namespace varnholt::testing {

// This process's environment with `settings` applied in order: "NAME=value"
// sets NAME, a bare "NAME" takes it out.
std::vector<std::string> environment_with(const std::vector<std::string>& settings);
// The same applied to `env` instead.
std::vector<std::string> with_settings(std::vector<std::string> env, const std::vector<std::string>& settings);

// Pointers to `strings`, ended by a null pointer; valid while `strings` lives
// unchanged.
std::vector<char*> c_strings(std::vector<std::string>& strings);

}  // namespace varnholt::testing

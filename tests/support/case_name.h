#pragma once
// Names each case of a table of cases after its `name`, so a failure says
// which case it was and --gtest_filter can pick one out.
#include <string>

namespace varnholt::testing {

inline constexpr auto name_of_case = [](const auto& param_info) { return std::string(param_info.param.name); };

}  // namespace varnholt::testing

// The environment and arguments the tests start the tools with.
#include "spawn_args.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "scoped_env.h"

namespace varnholt::testing {
namespace {

struct EnvCase {
  const char* name;
  std::vector<std::string> settings;
  std::vector<std::string> expected;  // the VARNHOLT_ entries that result, sorted
};

class EnvironmentWith : public ::testing::TestWithParam<EnvCase> {};

// Sorted because a replaced variable moves to the end of the environment, so its place there
// depends on the settings.
std::vector<std::string> ours(const std::vector<std::string>& env) {
  std::vector<std::string> out;
  std::copy_if(env.begin(), env.end(), std::back_inserter(out),
               [](const std::string& e) { return e.starts_with("VARNHOLT_"); });
  std::sort(out.begin(), out.end());
  return out;
}

TEST_P(EnvironmentWith, AppliesSettingsInOrderByWholeName) {
  // One name is the start of the other: a match by prefix would also hit VARNHOLT_AB when a
  // setting names VARNHOLT_A.
  const ScopedEnv a("VARNHOLT_A", "old");
  const ScopedEnv ab("VARNHOLT_AB", "kept");
  const std::vector<std::string> env = environment_with(GetParam().settings);
  EXPECT_EQ(ours(env), GetParam().expected);
  // Everything else passes through untouched.
  std::vector<std::string> rest = environment_with({});
  // What is left must occur exactly once in the edited environment, neither lost nor doubled.
  std::erase_if(rest, [](const std::string& e) { return e.starts_with("VARNHOLT_"); });
  for (const std::string& e : rest) EXPECT_EQ(std::count(env.begin(), env.end(), e), 1) << e;
}

// RemovedThenSet tells an empty value from an absent one: the bare name erases the entry, then
// "VARNHOLT_A=" adds one whose value is empty.
INSTANTIATE_TEST_SUITE_P(
    Settings, EnvironmentWith,
    ::testing::Values(EnvCase{"None", {}, {"VARNHOLT_A=old", "VARNHOLT_AB=kept"}},
                      EnvCase{"Replaced", {"VARNHOLT_A=new"}, {"VARNHOLT_A=new", "VARNHOLT_AB=kept"}},
                      EnvCase{"Removed", {"VARNHOLT_A"}, {"VARNHOLT_AB=kept"}},
                      EnvCase{"Added", {"VARNHOLT_C=1"}, {"VARNHOLT_A=old", "VARNHOLT_AB=kept", "VARNHOLT_C=1"}},
                      EnvCase{"LastWins", {"VARNHOLT_A=1", "VARNHOLT_A=2"}, {"VARNHOLT_A=2", "VARNHOLT_AB=kept"}},
                      EnvCase{"RemovedThenSet", {"VARNHOLT_A", "VARNHOLT_A="}, {"VARNHOLT_A=", "VARNHOLT_AB=kept"}}),
    [](const ::testing::TestParamInfo<EnvCase>& param) { return std::string(param.param.name); });

TEST(CStrings, PointsIntoTheStringsAndEndsWithNull) {
  std::vector<std::string> args = {"daily", "", "two words"};
  const std::vector<char*> argv = c_strings(args);
  // Three strings and the closing null make four. The loop below indexes argv, so a wrong size has
  // to stop the test here.
  ASSERT_EQ(argv.size(), 4u);
  // Both sides are char*, so this compares addresses: a copy with the same text would fail.
  for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(argv[i], args[i].data()) << i;
  EXPECT_EQ(argv.back(), nullptr);
}

}  // namespace
}  // namespace varnholt::testing

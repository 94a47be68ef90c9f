/*
 * Builds the arrays exec takes. The environment is copied into owned strings, edited entry by
 * entry, and only then exposed as raw pointers into those strings.
 */
#include "spawn_args.h"

#include <string_view>

extern char** environ;

namespace varnholt::testing {
namespace {

// Without an '=' find gives npos and substr the whole entry, so a bare NAME matches too.
std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

std::vector<std::string> environment_with(const std::vector<std::string>& settings) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  return with_settings(std::move(env), settings);
}

std::vector<std::string> with_settings(std::vector<std::string> env, const std::vector<std::string>& settings) {
  for (const std::string& setting : settings) {
    // Erasing first keeps one entry a name: A=1 then A=2 leaves only A=2.
    std::erase_if(env, [&](const std::string& e) { return name_of(e) == name_of(setting); });
    if (setting.find('=') != std::string::npos) env.push_back(setting);
  }
  return env;
}

std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace varnholt::testing

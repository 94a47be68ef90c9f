#include "number_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnholt {
namespace {

using namespace std::string_literals;

TEST(FirstToken, SkipsEveryCodeUpTo32AndStopsAtTheNextOrAt32Characters) {
  struct Case {
    const char* name;
    std::string line;
    std::string token;
  };
  const std::vector<Case> cases = {
      {"empty line", "", ""},
      {"blanks only", "   ", ""},
      {"control codes only", "\t\x01\x1f ", ""},
      {"token alone", "42", "42"},
      {"blanks and tabs before", " \t \t42", "42"},
      {"stops at a blank", "12 34", "12"},
      {"stops at a tab", "12\t34", "12"},
      {"stops at a NUL", "12\0"s "34", "12"},
      {"32 characters kept", std::string(32, '7') + " x", std::string(32, '7')},
      {"33rd character cut", std::string(33, '7'), std::string(32, '7')},
      {"code page 437 bytes are not blanks", "\xff\x82" "5 6", "\xff\x82" "5"},
      {"delete is not a blank", "\x7f" "5", "\x7f" "5"},
  };
  for (const auto& c : cases) EXPECT_EQ(first_token(c.line), c.token) << c.name;
}

}  // namespace
}  // namespace varnholt

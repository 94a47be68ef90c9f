#pragma once
// A tool's arguments, read and checked whole before anything is opened, so
// that a mistyped option never does the real thing.
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace varnholt {

struct KnownOption {
  std::string_view long_name;  // without the leading "--"
  char short_name;             // '\0' when there is only the long form
  bool takes_value;
};

struct GivenOption {
  std::string_view long_name;  // of the known option it matched
  std::string value;           // empty for an option without a value
};

struct GivenArguments {
  std::vector<GivenOption> options;   // in the order given
  std::vector<std::string> operands;  // every argument that is not an option
};

// What is wrong with the arguments, in words for the usage line.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads argv[1..] against `known` the GNU way: "--name=value" or "--name
// value", "-x value" or "-xvalue", short flags grouped ("-nq"), a long name
// shortened as long as it stays unambiguous, and "--" ending the options.
// Options and operands may be mixed. Throws UsageError.
GivenArguments read_arguments(int argc, char** argv, std::span<const KnownOption> known);

}  // namespace varnholt

#pragma once
// A tool's arguments, read and checked whole before anything is opened, so
// that a mistyped option never does the real thing.
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <optional>
#include <vector>

#include "failure.h"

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


// Reads argv[1..] against `known` the GNU way: "--name=value" or "--name
// value", "-x value" or "-xvalue", short flags grouped ("-nq"), a long name
// shortened as long as it stays unambiguous, and "--" ending the options.
// Options and operands may be mixed. Throws UsageError.
GivenArguments read_arguments(int argc, char** argv, std::span<const KnownOption> known);

// -h/--help, --version and -C/--directory, which every tool takes.
inline constexpr KnownOption kSharedOptions[] = {
    {"help", 'h', false},
    {"version", '\0', false},
    {"directory", 'C', true},
};

struct SharedOptions {
  bool help = false;
  bool version = false;
  // The game's directory; the current one when not given. An empty name
  // given is a directory that cannot be entered, never the current one.
  std::optional<std::string> directory;
};

// Takes `option` into `shared` if it is one of kSharedOptions.
bool take_shared_option(const GivenOption& option, SharedOptions& shared);

}  // namespace varnholt

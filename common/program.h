#pragma once
// The frame both tools run in: the informational arguments, the console, and
// the way every kind of ending becomes the operator's message and the exit
// status (0 normal end, 1 player file unopenable, 255 Ctrl-C, else the code).
#include <functional>
#include <optional>
#include <string_view>

#include "console.h"

namespace varnholt {

struct ProgramInfo {
  std::string_view name;
  std::string_view usage;  // the --help text, without the version line
};

// "--help" or "--version" as the only argument: prints to standard output and
// gives the exit status. Anything else is ignored and the run goes on.
std::optional<int> answer_informational_argument(int argc, char** argv, const ProgramInfo& info);

// Runs `body` on the console and turns the way it ended into the exit status.
// A failure's report goes to standard output after the terminal is restored.
int run_on_console(const std::function<void(Console&)>& body);

}  // namespace varnholt

#pragma once
// The frame both tools run in: the options every tool shares (help, version,
// the game's directory), the usage error, the console, and the way every kind
// of ending becomes the operator's message and the exit status (0 normal end,
// 1 player file unopenable, 255 Ctrl-C, else the code).
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "command_line.h"
#include "console.h"
#include "game_directory.h"

namespace varnholt {

// Wrong arguments: nothing was opened.
inline constexpr int kUsageStatus = 64;
// Started as root in a game's directory that root must not work in (see
// privileges.h): nothing was opened.
inline constexpr int kRefusedStatus = 77;
// What was asked does not fit the game's data: no such player, a name that
// several players share, a value the field cannot hold. Nothing was changed.
inline constexpr int kDataErrorStatus = 65;

// Ends a run with kDataErrorStatus and the message on standard error; text
// the operator typed is in it as visible() shows it.
class DataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ProgramInfo {
  std::string_view name;
  std::string_view usage;  // the --help text, without the version line
};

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

// "<name>: <problem>" and "Try '<name> --help'." on standard error; the usage status.
int report_usage_error(const ProgramInfo& info, std::string_view problem);

// Acts on the shared options before the tool's own work: prints the help or
// the version, or opens and enters the game's directory into `game`. The
// status to end with now, or nothing when the run goes on in `game`. A
// directory that cannot be entered is status 1, named with the system's reason.
std::optional<int> settle_shared_options(const ProgramInfo& info, const SharedOptions& shared, GameDirectory& game);

// How the console text of a run is shown. Quiet drops it, so a run from
// cron that goes well says nothing; the last words of a run (the open
// failure, "^C") and failure reports still go to standard output.
enum class ConsoleText { Shown, Quiet };

// Runs `body` on the console and turns the way it ended into the exit status.
// A failure's report goes to standard output after the terminal is restored;
// root's refusal (kRefusedStatus) to standard error, as "<name>: ...".
int run_on_console(const ProgramInfo& info, const std::function<void(Console&)>& body,
                   ConsoleText text = ConsoleText::Shown);

// Runs `body` without a console, for the modes whose standard output is data
// for scripts: every failure, report lines and the open failure included,
// goes to standard error (as "<name>: ..."), so that the data stays clean.
// The statuses are those of run_on_console, kUsageStatus for a UsageError
// and kDataErrorStatus for a DataError.
int run_without_console(const ProgramInfo& info, const std::function<void()>& body);

}  // namespace varnholt

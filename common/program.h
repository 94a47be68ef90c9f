#pragma once
// The frame both tools run in: what they answer before their own work
// (help, version, the game's directory, a usage error), the console, and the
// way every kind of ending becomes the operator's message and the exit status
// (0 normal end, 1 player file unopenable, 255 Ctrl-C, else the code).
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

struct ProgramInfo {
  std::string_view name;
  std::string_view usage;  // the --help text, without the version line
};

// What a tool does before its own work: the status to end with now, or
// nothing when the run goes on. --help and --version print their text;
// then the game's directory (-C, or the current one) is opened into `game`
// and entered (enter_game: root's judgement and the change of account). A
// directory that cannot be entered is status 1, named with the system's
// reason; root's refusal is status 77 on standard error; a failure to give up
// root is its report line, where `reports` says the run's reports go.
enum class Reports { OnStandardOutput, OnStandardError };
std::optional<int> answer_help_or_version(const ProgramInfo& info, const SharedOptions& shared);
std::optional<int> enter_game_directory(const ProgramInfo& info, const SharedOptions& shared, GameDirectory& game,
                                        Reports reports);

// "<name>: <problem>" and "Try '<name> --help'." on standard error; the usage status.
int report_usage_error(const ProgramInfo& info, std::string_view problem);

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

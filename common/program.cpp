#include "program.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "data_files.h"
#include "failure.h"
#include "privileges.h"
#include "signals.h"
#include "terminal.h"

namespace varnholt {

namespace {

// A console for a quiet run: text is dropped, and there is no keyboard.
class QuietPort final : public TerminalPort {
 public:
  void write(std::string_view) override {}
  bool has_keyboard() const override { return false; }
  std::size_t read(std::span<std::uint8_t>, std::optional<std::chrono::milliseconds>) override {
    fail(code::kDeviceNotReady, "read of key (a quiet run has no keyboard)");
  }
  void drop_pending_input() override {}
};

int print_answer(std::string_view text) { return write_all(STDOUT_FILENO, text) ? 0 : 1; }

// How a run ended: the last words are on the console, and what remains is
// done once the terminal has its modes back.
struct Ending {
  int status = 0;
  std::string report;  // for standard output, where scripts read it
  int signal = 0;      // to die by, as a well-behaved process does
  std::string refusal = {};  // for standard error: why root would not work here
};

// The last words of a run (the open failure, "^C") reach the operator even
// when the rest of the console text is dropped: then on standard output.
std::string say_last_words(Console& console, ConsoleText text, std::string words) {
  if (text == ConsoleText::Quiet) return words;
  console.write_final(words);
  return {};
}

Ending run_to_end(Console& console, ConsoleText text, const std::function<void(Console&)>& body) {
  try {
    body(console);
    return {};
  } catch (const RootRefused& refusal) {
    console.finish_line();
    return {kRefusedStatus, {}, 0, refusal.what()};
  } catch (const PlayerFileUnopenable&) {
    return {1, say_last_words(console, text, std::string("\a\n\rError opening ") + kPlayerFileName + "!"), 0};
  } catch (const RuntimeError& error) {
    console.finish_line();
    return {error.code(), report_line(error), 0};
  } catch (const Interrupted&) {
    console.drop_pending_input();
    return {255, say_last_words(console, text, "^C\r\n"), 0};
  } catch (const Terminated& stop) {
    console.finish_line();
    return {0, {}, stop.signal};
  }
}

// " In the game's directory '/srv/varnholt': Permission denied", as the
// failure to enter it is told (warn() shows it visible). The game's
// directory is the current one by now, entered by enter_game_directory.
std::string where_and_why(const PlayerFileUnopenable& failure) {
  std::string words = " In the game's directory";
  if (const std::unique_ptr<char, decltype(&std::free)> here(::getcwd(nullptr, 0), &std::free); here)
    words += " '" + std::string(here.get()) + "'";
  if (!failure.reason.empty()) words += ": " + failure.reason;
  return words;
}

}  // namespace

int report_usage_error(const ProgramInfo&, std::string_view problem) {
  warn(problem);
  write_all(STDERR_FILENO, "Try '" + std::string(program_name()) + " --help'.\n");
  return kUsageStatus;
}

namespace {

// Root's refusal, with what to mend; standard error, where cron's mail and
// the journal of a timer find it.
int report_refusal(std::string_view why) {
  warn("refusing to work as root: " + std::string(why) + " (make it root's or the game owner's alone, or run as the owner)");
  return kRefusedStatus;
}

}  // namespace

std::optional<int> answer_help_or_version(const ProgramInfo& info, const SharedOptions& shared) {
  if (shared.help) return print_answer(info.usage);
  if (shared.version) return print_answer(std::string(info.name) + " " VARNHOLT_VERSION "\n");
  return std::nullopt;
}

std::optional<int> enter_game_directory(const ProgramInfo&, const SharedOptions& shared, GameDirectory& game,
                                        Reports reports) {
  const std::string path = shared.directory.value_or(".");
  int err = 0;
  OpenedDirectory opened = path.empty() ? OpenedDirectory() : OpenedDirectory::open(path, err);
  // Entered as well, so that the right to enter it is checked as it always was.
  if (opened.is_open() && ::fchdir(opened.fd()) != 0) {
    err = errno;
    opened = OpenedDirectory();
  }
  if (!opened.is_open()) {
    if (path.empty()) err = ENOENT;
    warn("cannot enter the game's directory '" + path + "': " + std::strerror(err));
    return 1;
  }
  // Before any data file is opened, and before the console. A refusal goes
  // to standard error, where cron's mail and a timer's journal find it; a
  // failure where the run would report it.
  try {
    game = enter_game(std::move(opened));
  } catch (const RootRefused& refusal) {
    return report_refusal(refusal.what());
  } catch (const RuntimeError& error) {
    if (reports == Reports::OnStandardOutput) {
      write_all(STDOUT_FILENO, report_line(error));
    } else {
      warn(error);
    }
    return error.code();
  }
  return std::nullopt;
}

int run_on_console(const ProgramInfo&, const std::function<void(Console&)>& body, ConsoleText text) {
  SignalFlags stop_signals;
  Console console = text == ConsoleText::Quiet ? Console(std::make_unique<QuietPort>(), false) : Console::open();
  const Ending ending = run_to_end(console, text, body);
  console.release();
  if (ending.signal != 0) die_by_signal(ending.signal);
  if (!ending.refusal.empty()) return report_refusal(ending.refusal);
  if (!ending.report.empty()) write_all(STDOUT_FILENO, ending.report);
  return ending.status;
}

int run_without_console(const ProgramInfo& info, const std::function<void()>& body) {
  SignalFlags stop_signals;
  try {
    body();
    return 0;
  } catch (const UsageError& error) {
    return report_usage_error(info, error.what());
  } catch (const RootRefused& refusal) {
    return report_refusal(refusal.what());
  } catch (const PlayerFileUnopenable& failure) {
    warn(std::string("Error opening ") + kPlayerFileName + "!" + where_and_why(failure));
    return 1;
  } catch (const DataError& error) {
    // Its lines show outside text as visible() does already; the list of
    // candidates goes on below the first.
    write_all(STDERR_FILENO, std::string(program_name()) + ": " + error.what() + "\n");
    return kDataErrorStatus;
  } catch (const RuntimeError& error) {
    warn(error);
    return error.code();
  } catch (const Interrupted&) {
    return 255;
  } catch (const Terminated& stop) {
    die_by_signal(stop.signal);
  }
}

}  // namespace varnholt

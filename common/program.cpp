#include "program.h"

#include <unistd.h>

#include <string>

#include "data_files.h"
#include "failure.h"
#include "signals.h"
#include "terminal.h"

namespace varnholt {

std::optional<int> answer_informational_argument(int argc, char** argv, const ProgramInfo& info) {
  if (argc != 2) return std::nullopt;
  const std::string_view argument = argv[1];
  std::string text;
  if (argument == "--version") {
    text = std::string(info.name) + " " VARNHOLT_VERSION "\n";
  } else if (argument == "--help") {
    text = std::string(info.usage);
  } else {
    return std::nullopt;
  }
  return write_all(STDOUT_FILENO, text) ? 0 : 1;
}

namespace {

// How a run ended: the last words are on the console, and what remains is
// done once the terminal has its modes back.
struct Ending {
  int status = 0;
  std::string report;  // for standard output, where scripts read it
  int signal = 0;      // to die by, as a well-behaved process does
};

Ending run_to_end(Console& console, const std::function<void(Console&)>& body) {
  try {
    body(console);
    return {};
  } catch (const PlayerFileUnopenable&) {
    console.write_final(std::string("\a\n\rError opening ") + kPlayerFileName + "!");
    return {1, {}, 0};
  } catch (const RuntimeError& error) {
    console.finish_line();
    return {error.code(), report_line(error), 0};
  } catch (const Interrupted&) {
    console.drop_pending_input();
    console.write_final("^C\r\n");
    return {255, {}, 0};
  } catch (const Terminated& stop) {
    console.finish_line();
    return {0, {}, stop.signal};
  }
}

}  // namespace

int run_on_console(const std::function<void(Console&)>& body) {
  StopSignals stop_signals;
  Console console = Console::open();
  const Ending ending = run_to_end(console, body);
  console.release();
  if (ending.signal != 0) die_by_signal(ending.signal);
  if (!ending.report.empty()) write_all(STDOUT_FILENO, ending.report);
  return ending.status;
}

}  // namespace varnholt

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

int run_on_console(const std::function<void(Console&)>& body) {
  StopSignals stop_signals;
  Console console = Console::open();
  try {
    body(console);
    console.release();
    return 0;
  } catch (const PlayerFileUnopenable&) {
    console.write_final(std::string("\a\n\rError opening ") + kPlayerFileName + "!");
    console.release();
    return 1;
  } catch (const RuntimeError& error) {
    console.finish_line();
    console.release();
    write_all(STDOUT_FILENO, report_line(error));
    return error.code();
  } catch (const Interrupted&) {
    console.drop_pending_input();
    console.write_final("^C\r\n");
    console.release();
    return 255;
  } catch (const Terminated& stop) {
    console.finish_line();
    console.release();
    die_by_signal(stop.signal);
  }
}

}  // namespace varnholt

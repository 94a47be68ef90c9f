#include "script_modes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "bulk_modes.h"
#include "change_plan.h"

#include "change_journal.h"
#include "failure.h"
#include "field_assignment.h"
#include "player_file.h"
#include "record_choice.h"
#include "record_listing.h"
#include "record_show.h"
#include "terminal.h"

namespace varnholt {

namespace {

void write_result(std::string_view text, std::string_view what) {
  if (!write_all(STDOUT_FILENO, text)) fail_errno(errno, IoKind::Write, "write of " + std::string(what) + " to standard output");
}

// A reader that has seen enough (useredit --list | head) ends a mode that
// only reads the way it ends cat: by SIGPIPE, which shells do not report.
// Nothing is written to the player file by these modes, so nothing is cut short.
void end_quietly_when_the_reader_quits() { std::signal(SIGPIPE, SIG_DFL); }

void list(const GameDirectory& game, const UsereditOptions& options) {
  // A workbook is a ZIP archive: on a terminal it is noise, and may hold
  // bytes the terminal takes for commands.
  if (options.format == ListFormat::Xlsx && ::isatty(STDOUT_FILENO) == 1)
    throw UsageError("--format=xlsx writes a workbook, not text: send it to a file (> players.xlsx)");
  end_quietly_when_the_reader_quits();
  const PlayerFile players = PlayerFile::open(game, Access::ReadOnly);
  list_records(players, options.format, STDOUT_FILENO);
}

void show(const GameDirectory& game, const UsereditOptions& options) {
  end_quietly_when_the_reader_quits();
  const PlayerFile players = PlayerFile::open(game, Access::ReadOnly);
  const RecordIndex index = choose_record(players, options.record);
  write_result(record_show_text(players.read_locked(index)), "the record");
}

void set(const GameDirectory& game, const UsereditOptions& options, const ChangeJournal& journal) {
  // Every value is checked before the player file is even opened.
  const std::vector<Assignment> assignments = read_assignments(options.assignments);
  PlayerFile players = PlayerFile::open(game, Access::ReadWrite);
  const RecordIndex index = choose_record(players, options.record);
  std::string player;
  const std::vector<FieldChange> changes = apply_assignments(players, index, assignments, player);
  // The change stands either way; the operator learns that it is not traced.
  std::string cut_off;
  if (const auto why = journal.append(index, player, changes, &cut_off)) warn("the change is made, but " + *why);
  if (!cut_off.empty()) warn(cut_off_report(cut_off));
  std::string text;
  for (const FieldChange& change : changes) {
    text += std::string(change.field->name) + ": " + change.old_text + " -> " + change.new_text + "\n";
  }
  players.close();
  write_result(text, "the changes");
}

BulkInput bulk_input(const File& file, const std::string& name) {
  return {file.is_open() ? file.fd() : STDIN_FILENO, name};
}

// Every row is read and checked before the player file is opened for
// writing; the status is the run's own (bad rows, conflicts).
int bulk(const GameDirectory& game, const UsereditOptions& options, const ChangeJournal& journal,
         const BulkFiles& files) {
  std::vector<std::string> sources = {files.input_name};
  if (options.base) sources.insert(sources.begin(), files.base_name);
  ChangePlan plan(sources);
  const BulkInput input = bulk_input(files.input, files.input_name);
  const bool revert = options.mode == UsereditMode::Revert;
  std::uint64_t rows = 0;
  if (revert) {
    rows = plan_revert(plan, input);
  } else if (options.base) {
    rows = plan_merge(plan, input, bulk_input(files.base, files.base_name), options.input_format);
  } else {
    rows = plan_list(plan, input, options.input_format);
  }
  // An empty selection (jq, grep, tail) is a normal case, but never a silent one.
  if (rows == 0 && !plan.has_bad_rows()) {
    write_all(STDERR_FILENO, "useredit: " + files.input_name + " holds no " + (revert ? "journal lines" : "rows") +
                                 "; nothing changed\n");
    return 0;
  }
  PlayerFile players = PlayerFile::open(game, options.dry_run ? Access::ReadOnly : Access::ReadWrite);
  const int status = plan.run(players, journal, {options.dry_run, options.quiet, !revert && !options.rename});
  players.close();
  return status;
}

std::optional<int> open_input(const ProgramInfo& info, const std::string& path, File& file, std::string& name) {
  if (path == "-") {
    name = "standard input";
    return std::nullopt;
  }
  name = visible(path);
  int err = 0;
  file = File::open(path, O_RDONLY | O_CLOEXEC, 0, err);
  if (file.is_open()) return std::nullopt;
  return report_usage_error(info, "cannot read '" + name + "': " + std::strerror(err));
}

}  // namespace

std::optional<int> open_bulk_files(const ProgramInfo& info, const UsereditOptions& options, BulkFiles& files) {
  if (options.mode != UsereditMode::Apply && options.mode != UsereditMode::Revert) return std::nullopt;
  if (const auto status = open_input(info, options.input, files.input, files.input_name)) return status;
  if (options.base) return open_input(info, *options.base, files.base, files.base_name);
  return std::nullopt;
}

int run_script_mode(const ProgramInfo& info, const UsereditOptions& options, const GameDirectory& game,
                    const ChangeJournal& journal, const BulkFiles& files) {
  int status = 0;
  const int ended = run_without_console(info, [&] {
    switch (options.mode) {
      case UsereditMode::List: list(game, options); break;
      case UsereditMode::Show: show(game, options); break;
      case UsereditMode::Set: set(game, options, journal); break;
      case UsereditMode::Apply:
      case UsereditMode::Revert: status = bulk(game, options, journal, files); break;
      case UsereditMode::Edit: break;
    }
  });
  return ended != 0 ? ended : status;
}

}  // namespace varnholt

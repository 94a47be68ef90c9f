#include "useredit_options.h"

#include <array>
#include <optional>

namespace varnholt {

namespace {

constexpr std::array<KnownOption, 13> kUsereditOptions = {{
    kSharedOptions[0],
    kSharedOptions[1],
    kSharedOptions[2],
    {"list", '\0', false},
    {"format", '\0', true},
    {"show", '\0', true},
    {"set", '\0', true},
    {"apply", '\0', false},
    {"base", '\0', true},
    {"rename", '\0', false},
    {"revert", '\0', false},
    {"quiet", 'q', false},
    {"dry-run", 'n', false},
}};

// Edit doubles as "no mode chosen yet", so the first mode is accepted, and so is the same one
// repeated; --list followed by --apply throws.
void choose_mode(UsereditOptions& options, UsereditMode mode) {
  if (options.mode != UsereditMode::Edit && options.mode != mode)
    throw UsageError("only one of --list, --show, --set, --apply and --revert at a time");
  options.mode = mode;
}

bool is_bulk(UsereditMode mode) { return mode == UsereditMode::Apply || mode == UsereditMode::Revert; }

void take_format(UsereditOptions& options, const std::string& format) {
  if (options.mode == UsereditMode::List) {
    const auto named = list_format_named(format);
    if (!named) throw UsageError("unknown format '" + format + "' (table, csv, json or xlsx)");
    options.format = *named;
  } else if (options.mode == UsereditMode::Apply) {
    options.input_format = input_format_named(format);
    if (!options.input_format) throw UsageError("unknown format '" + format + "' for --apply (csv, json or xlsx)");
  } else {
    throw UsageError("--format goes with --list or --apply");
  }
}

void take_operands(UsereditOptions& options, const std::vector<std::string>& operands) {
  if (options.mode == UsereditMode::Set) {
    if (operands.empty()) throw UsageError("--set needs at least one FIELD=VALUE after the record");
    options.assignments = operands;
  } else if (is_bulk(options.mode) && operands.size() <= 1) {
    if (!operands.empty()) options.input = operands.front();
  } else if (!operands.empty()) {
    // A bulk mode gets here only with two or more operands, so index 1 exists and is the first one
    // too many: --apply a.csv b.csv names b.csv.
    throw UsageError("unexpected argument '" + operands[is_bulk(options.mode) ? 1 : 0] + "'");
  }
}

}  // namespace

UsereditOptions read_useredit_options(int argc, char** argv) {
  const GivenArguments given = read_arguments(argc, argv, kUsereditOptions);
  UsereditOptions options;
  std::optional<std::string> format;
  for (const GivenOption& option : given.options) {
    if (take_shared_option(option, options.shared)) continue;
    const std::string_view name = option.long_name;
    if (name == "list") {
      choose_mode(options, UsereditMode::List);
    } else if (name == "format") {
      format = option.value;
    } else if (name == "apply") {
      choose_mode(options, UsereditMode::Apply);
    } else if (name == "revert") {
      choose_mode(options, UsereditMode::Revert);
    } else if (name == "base") {
      options.base = option.value;
    } else if (name == "rename") {
      options.rename = true;
    } else if (name == "quiet") {
      options.quiet = true;
    } else if (name == "dry-run") {
      options.dry_run = true;
    } else {
      choose_mode(options, name == "show" ? UsereditMode::Show : UsereditMode::Set);
      if (!options.record.empty() && options.record != option.value) throw UsageError("one record at a time");
      options.record = option.value;
    }
  }
  if (format) take_format(options, *format);
  if (options.base && options.mode != UsereditMode::Apply) throw UsageError("--base goes with --apply");
  if (options.rename && options.mode != UsereditMode::Apply) throw UsageError("--rename goes with --apply");
  if ((options.quiet || options.dry_run) && !is_bulk(options.mode))
    throw UsageError("--quiet and --dry-run go with --apply and --revert");
  take_operands(options, given.operands);
  if (options.base && *options.base == "-" && options.input == "-")
    throw UsageError("--apply and --base cannot both read standard input");
  return options;
}

}  // namespace varnholt

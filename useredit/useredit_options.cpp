#include "useredit_options.h"

#include <array>
#include <optional>

namespace varnholt {

namespace {

constexpr std::array<KnownOption, 7> kUsereditOptions = {{
    kSharedOptions[0],
    kSharedOptions[1],
    kSharedOptions[2],
    {"list", '\0', false},
    {"format", '\0', true},
    {"show", '\0', true},
    {"set", '\0', true},
}};

void choose_mode(UsereditOptions& options, UsereditMode mode) {
  if (options.mode != UsereditMode::Edit && options.mode != mode)
    throw UsageError("only one of --list, --show and --set at a time");
  options.mode = mode;
}

}  // namespace

UsereditOptions read_useredit_options(int argc, char** argv) {
  const GivenArguments given = read_arguments(argc, argv, kUsereditOptions);
  UsereditOptions options;
  std::optional<std::string> format;
  for (const GivenOption& option : given.options) {
    if (take_shared_option(option, options.shared)) continue;
    if (option.long_name == "list") {
      choose_mode(options, UsereditMode::List);
    } else if (option.long_name == "format") {
      format = option.value;
    } else {
      choose_mode(options, option.long_name == "show" ? UsereditMode::Show : UsereditMode::Set);
      if (!options.record.empty() && options.record != option.value) throw UsageError("one record at a time");
      options.record = option.value;
    }
  }
  if (format) {
    if (options.mode != UsereditMode::List) throw UsageError("--format goes with --list");
    const auto named = list_format_named(*format);
    if (!named) throw UsageError("unknown format '" + *format + "' (table, csv or json)");
    options.format = *named;
  }
  if (options.mode == UsereditMode::Set) {
    if (given.operands.empty()) throw UsageError("--set needs at least one FIELD=VALUE after the record");
    options.assignments = given.operands;
  } else if (!given.operands.empty()) {
    throw UsageError("unexpected argument '" + given.operands.front() + "'");
  }
  return options;
}

}  // namespace varnholt

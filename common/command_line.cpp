/*
 * Turns argv into options and operands by way of getopt_long. The known options are translated
 * into its short string and long array, a loop maps each result back to the entry it came from,
 * and a refusal leaves as UsageError. getopt keeps its state in process-wide variables, so two
 * parses must not overlap.
 */
#include "command_line.h"

#include <getopt.h>

namespace varnholt {

namespace {

// kSharedOptions gives ":hC:": version has no short form and is skipped, and the colon after C
// asks for a value.
std::string short_options(std::span<const KnownOption> known) {
  // ':' first: a missing value comes back as ':', told apart from an unknown option.
  std::string text = ":";
  for (const KnownOption& entry : known) {
    if (entry.short_name == '\0') continue;
    text += entry.short_name;
    if (entry.takes_value) text += ':';
  }
  return text;
}

// getopt_long keeps pointers to the names, so they are copied into `names`.
std::vector<option> long_options(std::span<const KnownOption> known, std::vector<std::string>& names) {
  // Growing the vector would move the strings and leave the c_str() pointers already stored in
  // `options` dangling.
  names.reserve(known.size());
  std::vector<option> options;
  for (const KnownOption& entry : known) {
    names.emplace_back(entry.long_name);
    options.push_back({names.back().c_str(), entry.takes_value ? required_argument : no_argument, nullptr, 0});
  }
  // The all-zero entry ends the array, as getopt_long is given no count.
  options.push_back({nullptr, 0, nullptr, 0});
  return options;
}

const KnownOption* known_for_short(std::span<const KnownOption> known, int c) {
  for (const KnownOption& entry : known) {
    if (entry.short_name != '\0' && entry.short_name == c) return &entry;
  }
  return nullptr;
}

// Why getopt_long refused `argument` (a long option, an unknown short one, or
// a value where none belongs).
[[noreturn]] void refuse(std::string_view argument, int short_name, bool missing_value) {
  if (short_name != 0) {
    const std::string shown = std::string("-") + static_cast<char>(short_name);
    if (missing_value) throw UsageError("option '" + shown + "' needs a value");
    throw UsageError("unknown option '" + shown + "'");
  }
  const std::string given(argument);
  if (missing_value) throw UsageError("option '" + given + "' needs a value");
  if (given.find('=') != std::string::npos) {
    throw UsageError("unknown option, or one that takes no value: '" + given + "'");
  }
  throw UsageError("unknown or ambiguous option '" + given + "'");
}

}  // namespace

GivenArguments read_arguments(int argc, char** argv, std::span<const KnownOption> known) {
  const std::string shorts = short_options(known);
  std::vector<std::string> names;
  const std::vector<option> longs = long_options(known, names);
  GivenArguments given;
  // Keeps getopt from printing its own message beside the UsageError.
  opterr = 0;
  optind = 0;  // 0, not 1: makes glibc start afresh for every call
  for (;;) {
    int long_index = -1;
    const int c = ::getopt_long(argc, argv, shorts.c_str(), longs.data(), &long_index);
    if (c == -1) break;
    if (c == '?' || c == ':') {
      const std::string_view argument = optind > 0 && optind <= argc ? argv[optind - 1] : "";
      const bool long_form = argument.starts_with("--");
      refuse(argument, long_form ? 0 : optopt, c == ':');
    }
    // The long array has the order of `known`, so one index serves both. It stays -1 for a short
    // option, which is looked up by its letter.
    const KnownOption* match = long_index >= 0 ? &known[static_cast<std::size_t>(long_index)] : known_for_short(known, c);
    if (match == nullptr) refuse("", c, false);
    // The name stays a view of the caller's table, whose text must outlive the result.
    given.options.push_back({match->long_name, match->takes_value && optarg != nullptr ? optarg : ""});
  }
  for (int i = optind; i < argc; ++i) given.operands.emplace_back(argv[i]);
  return given;
}

// False leaves `shared` untouched, so the caller can try the option elsewhere. When --directory is
// repeated, the last value wins.
bool take_shared_option(const GivenOption& option, SharedOptions& shared) {
  if (option.long_name == "help") {
    shared.help = true;
  } else if (option.long_name == "version") {
    shared.version = true;
  } else if (option.long_name == "directory") {
    shared.directory = option.value;
  } else {
    return false;
  }
  return true;
}

}  // namespace varnholt

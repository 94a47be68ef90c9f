/*
 * Turns daily's command line into DailyOptions: a table lists what is accepted, then a loop sorts
 * what was given into shared and daily fields.
 */
#include "daily_options.h"

#include <array>

namespace varnholt {

namespace {

// The count and the shared rows are written out, so another option needs both changed.
constexpr std::array<KnownOption, 5> kDailyOptions = {{
    kSharedOptions[0],
    kSharedOptions[1],
    kSharedOptions[2],
    {"quiet", 'q', false},
    {"dry-run", 'n', false},
}};

}  // namespace

DailyOptions read_daily_options(int argc, char** argv) {
  const GivenArguments given = read_arguments(argc, argv, kDailyOptions);
  DailyOptions options;
  for (const GivenOption& option : given.options) {
    if (take_shared_option(option, options.shared)) continue;
    if (option.long_name == "quiet") options.quiet = true;
    if (option.long_name == "dry-run") options.dry_run = true;
  }
  if (!given.operands.empty()) throw UsageError("unexpected argument '" + given.operands.front() + "'");
  return options;
}

}  // namespace varnholt

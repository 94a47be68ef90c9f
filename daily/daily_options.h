#pragma once
// What daily is asked to do, from its command line.
#include "program.h"

namespace varnholt {

struct DailyOptions {
  SharedOptions shared;
  // No "User:" lines and no "Updating News Files.": a run that goes well
  // says nothing, as cron wants it.
  bool quiet = false;
  // Everything read, nothing written: what a run would do, and how it would end.
  bool dry_run = false;
};

// Throws UsageError for anything daily does not take, operands included.
DailyOptions read_daily_options(int argc, char** argv);

}  // namespace varnholt

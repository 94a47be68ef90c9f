#pragma once
// What useredit is asked to do, from its command line.
#include <string>
#include <vector>

#include "program.h"
#include "record_listing.h"

namespace varnholt {

// The editor on the screen, or one of the modes for scripts.
enum class UsereditMode { Edit, List, Show, Set };

struct UsereditOptions {
  SharedOptions shared;
  UsereditMode mode = UsereditMode::Edit;
  ListFormat format = ListFormat::Table;  // --list
  std::string record;                     // --show, --set
  std::vector<std::string> assignments;   // --set: FIELD=VALUE, not checked yet
};

// Throws UsageError for anything useredit does not take: two modes at once,
// --format without --list, arguments other than --set's FIELD=VALUEs.
UsereditOptions read_useredit_options(int argc, char** argv);

}  // namespace varnholt

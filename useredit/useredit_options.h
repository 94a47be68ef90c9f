#pragma once
// What useredit is asked to do, from its command line.
#include <optional>
#include <string>
#include <vector>

#include "change_input.h"
#include "program.h"
#include "record_listing.h"

namespace varnholt {

// The editor on the screen, or one of the modes for scripts.
enum class UsereditMode { Edit, List, Show, Set, Apply, Revert };

struct UsereditOptions {
  SharedOptions shared;
  UsereditMode mode = UsereditMode::Edit;
  ListFormat format = ListFormat::Table;    // --list
  std::optional<InputFormat> input_format;  // --apply: nothing to tell by the content
  std::string record;                       // --show, --set
  std::vector<std::string> assignments;     // --set: FIELD=VALUE, not checked yet
  std::string input = "-";                  // --apply, --revert: FILE, "-" for standard input
  std::optional<std::string> base;          // --apply --base ORIGINAL
  bool rename = false;                      // --apply: a User cell that differs renames the player
  bool quiet = false;                       // --apply, --revert: no line for each change
  bool dry_run = false;                     // --apply, --revert: nothing written
};

// Throws UsageError for anything useredit does not take: two modes at once,
// --format without --list or --apply, --base without --apply, arguments
// other than --set's FIELD=VALUEs and the one FILE of --apply and --revert.
UsereditOptions read_useredit_options(int argc, char** argv);

}  // namespace varnholt

#pragma once
// What useredit is asked to do, from its command line.
#include "program.h"

namespace varnholt {

struct UsereditOptions {
  SharedOptions shared;
};

// Throws UsageError for anything useredit does not take.
UsereditOptions read_useredit_options(int argc, char** argv);

}  // namespace varnholt

#include "useredit_options.h"

namespace varnholt {

UsereditOptions read_useredit_options(int argc, char** argv) {
  const GivenArguments given = read_arguments(argc, argv, kSharedOptions);
  UsereditOptions options;
  for (const GivenOption& option : given.options) take_shared_option(option, options.shared);
  if (!given.operands.empty()) throw UsageError("unexpected argument '" + given.operands.front() + "'");
  return options;
}

}  // namespace varnholt

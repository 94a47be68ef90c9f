/*
 * Splits text at line feeds, and reduces the journal to its changes by running its text through
 * the same splitter.
 */
#include "bulk_fixture.h"

namespace varnholt::testing {

std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  // Empty lines count: "a\n\nb" gives "a" and "".
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  return lines;
}

std::vector<std::string> journal_entries(const ScratchDir& dir) {
  if (!dir.exists("useredit.log")) return {};
  std::vector<std::string> changes;
  for (const std::string& line : text_lines(dir.read_string("useredit.log"))) {
    std::size_t at = 0;
    // Each pass steps past one tab, so "t\tada\t7\tBo" is kept from the 7 on.
    for (int tab = 0; tab < 2; ++tab) at = line.find('\t', at) + 1;
    changes.push_back(line.substr(at));
  }
  return changes;
}

}  // namespace varnholt::testing

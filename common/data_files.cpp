#include "data_files.h"

#include <algorithm>

namespace varnholt {

namespace {

char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string base_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool same_name_ignoring_case(std::string_view a, std::string_view b) {
  // A list's rows name their columns as its header does: most names are the same to the byte.
  if (a == b) return true;
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return fold(x) == fold(y); });
}

}  // namespace varnholt

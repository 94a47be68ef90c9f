#include "data_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace varnholt {

namespace {

char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string path_in(std::string_view dir, std::string_view name) {
  if (dir.empty() || dir == ".") return std::string(name);
  std::string path(dir);
  if (path.back() != '/') path += '/';
  return path + std::string(name);
}

std::string base_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool same_name_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return fold(x) == fold(y); });
}

std::string find_data_file(std::string_view name, std::string_view dir) {
  const std::string exact = path_in(dir, name);
  if (exists(exact)) return exact;
  const std::string dir_path = dir.empty() ? std::string(".") : std::string(dir);
  std::unique_ptr<DIR, int (*)(DIR*)> entries(::opendir(dir_path.c_str()), ::closedir);
  if (!entries) return exact;  // opening the file itself will report why
  std::optional<std::string> best;
  while (const dirent* entry = ::readdir(entries.get())) {
    const std::string_view candidate = entry->d_name;
    if (same_name_ignoring_case(candidate, name) && (!best || candidate < *best)) best = std::string(candidate);
  }
  return best ? path_in(dir, *best) : exact;
}

}  // namespace varnholt

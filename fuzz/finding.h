#pragma once
// How a fuzz target reports a broken property: a line saying what broke, then
// abort(), which libFuzzer turns into a saved crash input.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace varnholt::fuzz {

// Bytes as C-escaped text, so that control codes in a report stay visible.
inline std::string escaped(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    }
  }
  return out;
}

[[noreturn]] inline void finding(const std::string& what) {
  std::fprintf(stderr, "FINDING: %s\n", what.c_str());
  std::abort();
}

}  // namespace varnholt::fuzz

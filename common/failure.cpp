#include "failure.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "file.h"
#include "utf8.h"

namespace varnholt {

RuntimeError::RuntimeError(int code, std::string where)
    : std::runtime_error("Runtime error " + std::to_string(code) + " at " + where), code_(code), where_(std::move(where)) {}

// The one table from the system's error numbers to the codes the tools report.
// Anything not listed is passed on as the system's own number.
int code_for_errno(int err, IoKind kind) {
  switch (err) {
    case ENOENT: return code::kFileNotFound;
    case ENOTDIR: return code::kPathNotFound;
    case EMFILE:
    case ENFILE: return code::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR: return code::kAccessDenied;
    case EBADF: return code::kInvalidHandle;
    case EFBIG: return code::kFileTooLarge;
    case ENOSPC:
    case EDQUOT: return code::kShortWrite;
    case EROFS: return code::kWriteProtected;
    case EIO:
      switch (kind) {
        case IoKind::Write: return code::kWriteFault;
        case IoKind::Read: return code::kReadFault;
        case IoKind::Other: return code::kGeneralFailure;
      }
      return code::kGeneralFailure;
    default: return err;
  }
}

void fail(int code, std::string where) { throw RuntimeError(code, std::move(where)); }

void fail_errno(int err, IoKind kind, std::string where) {
  // The system's own words tell the operator what to mend; the code alone
  // only tells a script what kind of failure it was.
  fail(code_for_errno(err, kind), std::move(where) + " (" + std::strerror(err) + ")");
}

std::string record_location(std::string_view operation, std::int64_t index, std::string_view file) {
  return std::string(operation) + " of record " + std::to_string(index) + " in " + std::string(file);
}

namespace {

// How many bytes of `text` from `at` are one character that draws something
// (UTF-8, not a C1 control U+0080 to U+009F); 0 when none is there.
std::size_t printable_character_at(std::string_view text, std::size_t at) {
  std::size_t end = at;
  const auto code_point = next_utf8(text, end);
  return code_point && *code_point >= 0xA0 ? end - at : 0;
}

}  // namespace

std::string visible(std::string_view outside_text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(outside_text.size());
  for (std::size_t i = 0; i < outside_text.size();) {
    const auto c = static_cast<unsigned char>(outside_text[i]);
    if (c >= 0x20 && c < 0x7F) {
      if (c == '\\') shown += '\\';
      shown += static_cast<char>(c);
      ++i;
    } else if (const std::size_t length = c >= 0x80 ? printable_character_at(outside_text, i) : 0) {
      shown += outside_text.substr(i, length);
      i += length;
    } else {
      switch (c) {
        case '\n': shown += "\\n"; break;
        case '\r': shown += "\\r"; break;
        case '\t': shown += "\\t"; break;
        default: shown += std::string("\\x") + kHex[c >> 4] + kHex[c & 0xF]; break;
      }
      ++i;
    }
  }
  return shown;
}

std::string excerpt(std::string_view outside_text, std::size_t most) {
  if (outside_text.size() <= most) return std::string(outside_text);
  std::size_t end = most;
  while (end > 0 && (static_cast<unsigned char>(outside_text[end]) & 0xC0) == 0x80) --end;
  return std::string(outside_text.substr(0, end)) + "...";
}

namespace {

std::string report_text(const RuntimeError& error) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03d", error.code());
  return std::string("Runtime error ") + digits + " at " + error.where();
}

}  // namespace

std::string report_line(const RuntimeError& error) { return visible(report_text(error)) + "\r\n"; }

std::string_view program_name() { return program_invocation_short_name; }

void warn(std::string_view message) {
  write_all(STDERR_FILENO, std::string(program_name()) + ": " + visible(message) + "\n");
}

void warn(const RuntimeError& error) { warn(report_text(error)); }

}  // namespace varnholt

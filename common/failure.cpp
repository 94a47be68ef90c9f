#include "failure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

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

std::string report_line(const RuntimeError& error) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03d", error.code());
  return std::string("Runtime error ") + digits + " at " + error.where() + "\r\n";
}

}  // namespace varnholt

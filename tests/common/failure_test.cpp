#include "failure.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace varnholt {
namespace {

TEST(FailureCodes, SystemErrorsMapToTheDocumentedCodes) {
  const struct {
    int err;
    IoKind kind;
    int code;
  } cases[] = {
      {ENOENT, IoKind::Other, 2},   {ENOTDIR, IoKind::Other, 3}, {EMFILE, IoKind::Other, 4},
      {ENFILE, IoKind::Other, 4},   {EACCES, IoKind::Write, 5},  {EPERM, IoKind::Other, 5},
      {EISDIR, IoKind::Read, 5},    {EBADF, IoKind::Read, 6},    {ENOSPC, IoKind::Write, 101},
      {EDQUOT, IoKind::Write, 101}, {EROFS, IoKind::Write, 150}, {EIO, IoKind::Write, 160},
      {EIO, IoKind::Read, 161},     {EIO, IoKind::Other, 162},   {EINVAL, IoKind::Other, EINVAL},
      {EFBIG, IoKind::Write, 27},
  };
  for (const auto& c : cases) EXPECT_EQ(code_for_errno(c.err, c.kind), c.code) << "errno " << c.err;
}

TEST(FailureReport, CodeHasThreeDigitsAndTheLineEndsWithCrLf) {
  EXPECT_EQ(report_line(RuntimeError(2, "erase of Todays.nws")), "Runtime error 002 at erase of Todays.nws\r\n");
  EXPECT_EQ(report_line(RuntimeError(100, "read of record 2 in Varnholt.dat")),
            "Runtime error 100 at read of record 2 in Varnholt.dat\r\n");
}

TEST(FailureReport, FailThrowsTheMappedCode) {
  try {
    fail_errno(EIO, IoKind::Read, "read of record 7 in Varnholt.dat");
    FAIL() << "fail_errno returned";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.code(), 161);
    EXPECT_EQ(error.where(), "read of record 7 in Varnholt.dat (Input/output error)");
  }
}

}  // namespace
}  // namespace varnholt

/*
 * Checks how a failed system call becomes the one line the user sees. code_for_errno turns an
 * errno and the kind of operation into a code, fail_errno throws that code in a RuntimeError, and
 * report_line prints the error. Text from outside goes through visible on the way, so control
 * bytes come out as escapes.
 */
#include "failure.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace varnholt::testing {
namespace {

TEST(FailureCodes, SystemErrorsMapToTheDocumentedCodes) {
  // The kind matters for EIO, which gives 160 for a write, 161 for a read and 162 otherwise.
  // EINVAL comes back as its own errno number.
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

// Text from outside (a link's target, a typed argument) reaches a report on
// one line, and sends the terminal nothing but what it draws.
TEST(FailureReport, OutsideTextShowsControlBytesAsVisibleEscapes) {
  const struct {
    const char* what;
    // A std::string, not a C string, so that a case can hold a NUL: the length 4 keeps the bytes
    // after it.
    std::string given;
    std::string shown;
  } cases[] = {
      {"plain text", "YESTDAY.NWS", "YESTDAY.NWS"},
      {"line ends", "a\r\nUser: forged", "a\\r\\nUser: forged"},
      {"tab", "a\tb", "a\\tb"},
      {"escape sequence and bell", "\x1b[2J\a", "\\x1b[2J\\x07"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
      {"a backslash is doubled, so no escape can be forged", "a\\x1b", "a\\\\x1b"},
      {"UTF-8 letters stay", "Bj\xc3\xb6rn \xe2\x98\xba \xf0\x9f\x90\x89", "Bj\xc3\xb6rn \xe2\x98\xba \xf0\x9f\x90\x89"},
      {"a C1 control in UTF-8", "a\xc2\x9b" "2J", "a\\xc2\\x9b2J"},
      {"a lone byte of no UTF-8 (CSI on an eight-bit terminal)", "a\x9b" "2J", "a\\x9b2J"},
      {"an overlong form", "\xc0\xaf", "\\xc0\\xaf"},
      {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"a character cut short at the end", "ok\xe2\x98", "ok\\xe2\\x98"},
  };
  for (const auto& c : cases) EXPECT_EQ(visible(c.given), c.shown) << c.what;
  // The CR LF inside the text is escaped, so the only real one ends the report.
  EXPECT_EQ(report_line(RuntimeError(5, "open of x\r\ny")), "Runtime error 005 at open of x\\r\\ny\r\n");
}

TEST(FailureReport, FailThrowsTheMappedCode) {
  try {
    fail_errno(EIO, IoKind::Read, "read of record 7 in Varnholt.dat");
    // Reached only if nothing was thrown; without it the test would pass with no check made.
    FAIL() << "fail_errno returned";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.code(), 161);
    // The system's own wording for EIO follows the caller's text in parentheses.
    EXPECT_EQ(error.where(), "read of record 7 in Varnholt.dat (Input/output error)");
  }
}

}  // namespace
}  // namespace varnholt::testing

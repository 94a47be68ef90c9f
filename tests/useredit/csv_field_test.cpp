/*
 * Checks that append_csv_field quotes a field only for a comma, a double quote or a line break,
 * and doubles the quotes inside.
 */
#include "csv_field.h"

#include <gtest/gtest.h>

#include <string>

namespace varnholt::testing {
namespace {

TEST(CsvField, QuotesOnlyWhatRfc4180Requires) {
  const struct {
    const char* field;
    const char* written;
  } cases[] = {
      {"Aldric", "Aldric"},
      {"", ""},
      {" spaced ", " spaced "},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"line\nfeed", "\"line\nfeed\""},
      {"Bj\u00f6rn", "Bj\u00f6rn"},
  };
  for (const auto& c : cases) {
    // The text already in the buffer shows that the call appends and leaves earlier fields alone.
    std::string out = "x,";
    append_csv_field(out, c.field);
    EXPECT_EQ(out, std::string("x,") + c.written) << c.field;
  }
}

}  // namespace
}  // namespace varnholt::testing

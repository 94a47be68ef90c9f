#include "record_show.h"

#include "cp437.h"
#include "record_screen.h"

namespace varnholt {

std::string record_show_text(const UserRecord& record) {
  // Rows 2 to 17 are the editor's own; row 1's names go out in UTF-8.
  constexpr std::size_t kScoreRow = 17;
  const RecordScreen screen = record_screen(record);
  std::string text = "A) User: " + cp437_to_utf8(record.user().text()) + "    (" +
                     cp437_to_utf8(record.alt_name().text()) + ")\n";
  for (std::size_t row = 1; row < kScoreRow; ++row) text += screen.rows[row] + "\n";
  return text;
}

}  // namespace varnholt

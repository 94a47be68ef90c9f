#include "record_show.h"

#include "cp437.h"
#include "record_screen.h"

namespace varnholt {

std::string record_show_text(const UserRecord& record) {
  // The editor's rows, read as code page 437: only the names hold bytes
  // outside printable ASCII, and they go out as their glyphs in UTF-8.
  const RecordScreen screen = record_screen(record);
  std::string text;
  for (std::size_t row = 0; row < static_cast<std::size_t>(kScoreRow); ++row) {
    append_cp437_as_utf8(text, screen.rows[row]);
    text += '\n';
  }
  return text;
}

}  // namespace varnholt

#include "record_show.h"

#include "cp437.h"
#include "record_screen.h"

namespace varnholt {

std::string record_show_text(const UserRecord& record) {
  // Rows 2 to 17 come from the editor's own screen text, drawn for a copy
  // without names so that its first line end is row 1's.
  UserRecord nameless = record;
  nameless.set_user("");
  nameless.set_alt_name("");
  const std::string screen = record_screen_text(nameless);
  const std::string_view score = "Score: ";
  const std::size_t rows_from = screen.find("\r\n") + 2;
  const std::size_t rows_to = screen.find("\r\n", screen.find(score)) + 2;

  std::string text = "A) User: " + cp437_to_utf8(record.user().text()) + "    (" +
                     cp437_to_utf8(record.alt_name().text()) + ")\n";
  for (const char c : std::string_view(screen).substr(rows_from, rows_to - rows_from)) {
    if (c != '\r') text += c;
  }
  return text;
}

}  // namespace varnholt

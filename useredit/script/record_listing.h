#pragma once
// useredit --list: every record of the player file in file order, with its
// index, both names in UTF-8, the fifteen numbers and the score, as an
// aligned table, CSV or JSON. Streamed a batch of records at a time, so the
// output starts at once and memory stays the same for any size of file.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "player_file.h"

namespace varnholt {

// Xlsx is a workbook: bytes for a spreadsheet, not text (list_workbook.h).
enum class ListFormat { Table, Csv, Json, Xlsx };

// The column that holds each record's number, in every format; an applied
// list finds its records by it.
inline constexpr std::string_view kIndexColumn = "Index";
// The last column: the record's score, shown, never set.
inline constexpr std::string_view kListScoreColumn = "Score";

// "table", "csv", "json" or "xlsx" exactly; nothing for anything else.
std::optional<ListFormat> list_format_named(std::string_view name);

// Writes the list to descriptor `out`, reading the records a batch at a time
// under a read lock that is let go before the batch is written out, so a
// slow reader of the list never holds up the game. A partial record at the
// end of the file is code 100 once every whole record is listed (and a JSON
// array closed); a failed write is reported as a write failure.
void list_records(const PlayerFile& players, ListFormat format, int out);

// What list_records writes in a text format for a file that holds `records`
// (whole records, from record 0), as one text.
std::string list_text(ListFormat format, std::span<const std::uint8_t> records);

}  // namespace varnholt

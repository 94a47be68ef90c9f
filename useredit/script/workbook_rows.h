#pragma once
// The rows of a spreadsheet workbook (.xlsx, as LibreOffice, Excel and
// Gnumeric save one) for --apply: the first sheet, its first row naming the
// columns, each cell as the type it holds. Text stays text and a number a
// number; nothing is guessed from how a cell looks. The archive is read with
// minizip and inflated with ISA-L, its XML with expat and the sheet's rows
// with pugixml, all a piece at a time: the sheet of a million players is
// never in memory whole, only its table of shared texts.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "change_input.h"

namespace varnholt {

// A workbook begins as every ZIP archive does.
inline constexpr std::string_view kZipMagic = "PK\x03\x04";

// The most a workbook's table of shared texts may hold: more texts, or more
// bytes of them, than the list of the most players a sheet holds could need
// is refused before it costs the memory.
inline constexpr std::uint64_t kMostSharedTexts = 4u << 20;
inline constexpr std::uint64_t kMostSharedTextBytes = 64u << 20;
// The longest cell worth reading: a name is 30 characters, a number 11.
inline constexpr std::size_t kLongestCell = 4096;

// Hands the first sheet's headings and then every row after them to `sink`,
// in order, each row with its number as the spreadsheet shows it in place of
// a line.
// A cell holds its text, or a number as its integer digits when it is whole
// ("7", never "7.0" or "7E+0"); an empty cell, or a formula's empty result,
// is no cell. A row with a true/false, an error value, a formula saved
// without its value or a number its style shows as a date or a time is
// faulty; so is one with a cell under no heading.
// `fd` is read with pread from its start, so it must be a file, not a pipe.
// Nothing comes back when the sheet was read to its end, else where reading
// stopped and why (not a workbook, no sheet, not a sheet's XML, too large).
std::optional<InputFault> read_workbook_rows(int fd, const RowSink& sink);

}  // namespace varnholt

#pragma once
// useredit --list --format=xlsx: the list as a spreadsheet workbook, so that a
// spreadsheet opens it with every cell's type as the list means it: Index and
// the numbers as numbers, the names as text (their code page 437 glyphs in
// Unicode), nothing left for the spreadsheet to guess.
#include "player_file.h"

namespace varnholt {

// The most players one sheet holds: a sheet has 1,048,576 rows, the first
// of them the header.
inline constexpr std::int64_t kWorkbookMostPlayers = 1'048'575;

// Writes the workbook to descriptor `out`: one sheet, the list's columns in
// the list's order under a bold, frozen header row with an autofilter, each
// column as wide as its widest cell. The records are read a batch at a time
// under a read lock, as for the other formats; the workbook is put together
// in an unnamed temporary file (a ZIP archive is finished only at its end)
// and copied to `out` once whole, so a failure sends nothing. More players
// than a sheet holds is a DataError before anything is written.
void list_workbook(const PlayerFile& players, int out);

}  // namespace varnholt

#pragma once
// useredit.log in the game's directory: one line for every field useredit
// changes, on the screen or with --set, so that a wrong edit can be traced.
// The file is only ever appended to, whole lines at a time (a write that
// stops part-way is taken back, and a line a crash or a kill left cut short
// is taken off before the next append); the tools never rewrite or rotate it.
//
// A line, fields separated by tabs and ended by a line feed:
//   time (ISO 8601, local, with its offset)  login name  record index
//   player's name  field  old value  new value
// Names are UTF-8 from code page 437, where no byte is a tab or a line end.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "data_files.h"
#include "game_directory.h"
#include "record_fields.h"
#include "user_record.h"

namespace varnholt {

// One field of one record changed: its value before and after, as
// field_text shows them.
struct FieldChange {
  const RecordField* field;
  std::string old_text;
  std::string new_text;
};

// Who is at work: the name the operator logged in with, which a change of
// user (su, sudo, a drop of privileges) does not alter; failing that, the
// name of the real user, or its number.
std::string login_name();

class ChangeJournal {
 public:
  // Lines are written to useredit.log in the game's directory `game` in the
  // name of `login`.
  ChangeJournal(std::string login, const GameDirectory& game) : login_(std::move(login)), game_(&game) {}

  // The lines for `changes` of record `index`, whose player was `player`
  // (code page 437) before them, stamped `time`.
  std::string lines(std::string_view time, RecordIndex index, std::string_view player,
                    std::span<const FieldChange> changes) const;
  // The line of one such change, `field` from `old_text` to `new_text`,
  // added to the end of `out`: a pass over the file builds a batch's lines
  // in one buffer, a million of them without a string each.
  void append_line(std::string& out, std::string_view time, RecordIndex index, std::string_view player,
                   const RecordField& field, std::string_view old_text, std::string_view new_text) const;
  // The same line put at `at`, which has room for line_room() of its
  // parts, the record's index given as its digits; where it ends. A pass
  // writes a million of them into room it keeps, with nothing filled in
  // first, and the digits of a record's index once for all its lines.
  std::size_t line_room(std::string_view time, std::string_view index, std::string_view player,
                        const RecordField& field, std::string_view old_text, std::string_view new_text) const;
  char* put_line(char* at, std::string_view time, std::string_view index, std::string_view player,
                 const RecordField& field, std::string_view old_text, std::string_view new_text) const;

  // Appends the lines of the changes, made now, to the journal and flushes
  // it to disk, creating it if absent (its name flushed too). Nothing when
  // they are on disk; otherwise why they are not, the journal then as it was
  // (no part of a line left behind). A journal found ending in a line cut
  // short, by a run that stopped in the middle of writing it, is first cut
  // back to its last whole line; the text taken off goes to `cut_off` where
  // one is given (empty when the journal ended whole).
  std::optional<std::string> append(RecordIndex index, std::string_view player, std::span<const FieldChange> changes,
                                    std::string* cut_off = nullptr) const;
  // The same for lines made by lines() or append_line(), of many records at
  // once: a pass over the file appends a stretch of records' lines in one
  // write and one flush.
  std::optional<std::string> append_lines(std::string_view text, std::string* cut_off = nullptr) const;

 private:
  std::string login_;
  const GameDirectory* game_;
};

// What the operator is told of a cut line an append took off the journal's
// end, for warn(), which shows the cut text escaped.
std::string cut_off_report(std::string_view cut_off);

// The local time now, as 2026-12-18T01:20:00+01:00.
std::string iso8601_now();

}  // namespace varnholt

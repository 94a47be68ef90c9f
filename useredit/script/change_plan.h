#pragma once
// The changes of a bulk run (--apply, --apply --base, --revert), checked
// whole before anything is written and then made in one pass over the player
// file in file order: a batch of records at a time under their write lock,
// read afresh, changed and written, with one journal line a changed field.
// The records and the lines are made durable a stretch of batches at a
// time: the player file flushed, then the stretch's lines appended to the
// journal and flushed, then the next stretch. A change that rests on a value
// the record no longer holds is a conflict: reported, not made, and every
// other change still made.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "change_journal.h"
#include "failure.h"
#include "field_assignment.h"
#include "player_file.h"

namespace varnholt {

// One change of a record, as a cell of a row asked for it (CellChange,
// field_assignment.h), held in 24 bytes: a plan holds a million. Its value
// (what Set sets, what Add adds) and what it rests on (what SetIfHolding
// and MustHold must find) are held as they are where they fit in 32 bits,
// as every field's value does, and otherwise as their place in
// PlanValues::wide. A name, which only the User and AltName columns hold,
// is held as its place in PlanValues::names.
struct PlannedChange {
  std::int32_t value = 0;
  std::int32_t holding = 0;
  RecordIndex record = 0;  // until a name is looked up: -1 - its lookup's number
  std::uint32_t line = 0;  // of the input, for the reports
  std::uint8_t field = 0;  // place in kRecordFields, or kScoreColumn
  ChangeRule rule = ChangeRule::Set;
  std::uint8_t apart = 0;  // kValueApart, kHoldingApart: which is a place in PlanValues::wide
};
static_assert(sizeof(PlannedChange) == 24, "a million changes in 24 MB");
inline constexpr std::uint8_t kValueApart = 1;
inline constexpr std::uint8_t kHoldingApart = 2;

// What a plan's changes hold apart from themselves: the names, and the
// numbers past 32 bits (an amount too large for any field to take).
struct PlanValues {
  std::vector<std::string> names;
  std::vector<std::int64_t> wide;
  // Set, SetIfHolding: what the field becomes; Add: the amount.
  std::int64_t value(const PlannedChange& change) const {
    return (change.apart & kValueApart) != 0 ? wide[static_cast<std::size_t>(change.value)] : change.value;
  }
  // SetIfHolding, MustHold: what the record must show.
  std::int64_t holding(const PlannedChange& change) const {
    return (change.apart & kHoldingApart) != 0 ? wide[static_cast<std::size_t>(change.holding)] : change.holding;
  }
};

// `changes` in file order, those of one record in the order given: as
// std::stable_sort by record leaves them.
void sort_by_record(std::vector<PlannedChange>& changes);

// A row that cannot be made, and the status it calls for.
struct BadRow {
  std::uint8_t source = 0;  // which input: see ChangePlan::source_name
  std::uint64_t line = 0;
  int status = 0;
  std::string why;
};

// A stretch of a bulk pass ends after this many batches of records (1 MiB
// of the file) or once this long has passed since it began to read them,
// whichever comes first. A crash or a kill leaves at most one stretch of
// changes on disk without their journal lines: at most this many batches'
// records. Each stretch costs two flushes, the player
// file's and the journal's; on a disk a flush waits in proportion to what
// it writes, with little besides, so a stretch of a megabyte waits in all
// about as long as one of many, and the next stretch's changes are worked
// out while it waits. Its batches are held meanwhile: a megabyte of them.
inline constexpr std::size_t kBatchesPerCommit = 8;
inline constexpr std::chrono::milliseconds kLongestCommitWait{50};

struct PassOptions {
  bool dry_run = false;  // read under read locks, change nothing, show what would change
  bool quiet = false;    // no line on standard output for each change
  // --apply without --rename: a User or AltName cell that is not the
  // record's name changes nothing; the names left so are told once.
  bool keep_names = false;
};

class ChangePlan {
 public:
  // Names of the inputs as reports name them, by BadRow::source.
  explicit ChangePlan(std::vector<std::string> source_names) : sources_(std::move(source_names)) {}

  // The record of a row that names it by a User name (UTF-8): a placeholder
  // until the names are looked up.
  RecordIndex record_named(std::string_view name);

  // Room for the changes input file `fd` may hold, taken at once rather
  // than grown a doubling at a time (each growth a copy of them all), at
  // the fewest bytes an input of its kind takes for a change.
  void expect_input(int fd, std::int64_t bytes_per_change);
  // What `cell` asks of record `record` (for a name, the placeholder
  // record_named gave), read from line `line` of the input.
  void add(const CellChange& cell, RecordIndex record, std::uint32_t line);
  void reject(std::uint8_t source, std::uint64_t line, int status, std::string why);
  // Journal lines are undone newest first: the changes so far, in reverse.
  void reverse() { std::reverse(changes_.begin(), changes_.end()); }
  bool has_bad_rows() const { return !bad_rows_.empty(); }

  // Looks the names up, checks every change against the file and, when all
  // is well, makes them in one pass. The exit status: 0, the status of the
  // first bad row (nothing changed then), or kConflictStatus.
  int run(PlayerFile& players, const ChangeJournal& journal, const PassOptions& options);

 private:
  struct Lookup {
    std::string shown;      // as typed, made visible
    std::size_t named = 0;  // how many records bear the name
    RecordIndex first = 0;  // the first two of them
    RecordIndex second = 0;
  };
  void look_up_names(const PlayerFile& players);
  void place_records(const PlayerFile& players);
  void check_against_file(const PlayerFile& players, bool keep_names);
  bool check_name(const UserRecord& record, PlannedChange& change, bool keep_names);
  void tell_names_kept() const;
  int report_bad_rows() const;
  // The input whose rows are the changes (the last; a merge's original comes first).
  std::uint8_t main_source() const;
  int make_changes(PlayerFile& players, const ChangeJournal& journal, const PassOptions& options);

  std::vector<std::string> sources_;
  std::vector<PlannedChange> changes_;
  PlanValues values_;
  std::vector<Lookup> lookups_;
  std::unordered_map<std::string, std::size_t> lookup_of_;  // folded code page 437 name: its lookup
  std::vector<BadRow> bad_rows_;
  // A name the run leaves as the record has it, though its cell differs.
  struct NameKept {
    std::uint64_t line;
    RecordIndex record;
    std::string_view column;
    std::string held;  // as the list shows it
    std::string cell;
  };
  std::vector<NameKept> names_kept_;  // the first few
  std::size_t names_kept_count_ = 0;
};

}  // namespace varnholt

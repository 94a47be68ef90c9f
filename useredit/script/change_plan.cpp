#include "change_plan.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>

#include "cp437.h"
#include "decimal.h"
#include "failure.h"
#include "player_search.h"
#include "signals.h"
#include "terminal.h"

namespace varnholt {

namespace {

bool is_score(const PlannedChange& change) { return change.field == kScoreColumn; }
const RecordField& field_of(const PlannedChange& change) { return kRecordFields[change.field]; }
std::string_view column_name(const PlannedChange& change) {
  return is_score(change) ? std::string_view("Score") : field_of(change).name;
}

// The value of a column as the list shows it.
std::string value_text(const UserRecord& record, const PlannedChange& change) {
  if (is_score(change)) return std::to_string(score_of(record));
  return field_text(record, field_of(change));
}

// A field's value as the list shows it, made in room of its own that a
// pass keeps from change to change: a number's digits, or a name's glyphs.
class ValueText {
 public:
  std::string_view of(const UserRecord& record, const RecordField& field) {
    if (const auto number = field.number())
      return {digits_.data(), static_cast<std::size_t>(put_decimal(digits_.data(), record.get(*number)) - digits_.data())};
    name_.clear();
    append_field_text(name_, record, field);
    return name_;
  }

 private:
  std::array<char, kDecimalRoom> digits_{};
  std::string name_;
};

// How many of the names left as they are a run shows.
constexpr std::size_t kNamesKeptShown = 5;

enum class Outcome {
  Made,        // the field holds its new value
  Same,        // it held that value already
  Conflict,    // it no longer holds what the change rests on
  OutOfRange,  // a relative change would leave the field's range
};

bool is_name(const PlannedChange& change) { return !is_score(change) && field_of(change).is_name(); }

// A change's value or holding as a report shows it: the digits, or the name.
std::string shown(const PlannedChange& change, std::int64_t value, const PlanValues& values) {
  return is_name(change) ? values.names[static_cast<std::size_t>(value)] : std::to_string(value);
}

// The record shows `value` in the change's column: its number, or the name
// as the list shows it (the glyphs, not the bytes behind them, so that a
// name with a NUL or a length byte past 30 shows what it holds).
bool shows(const UserRecord& record, const PlannedChange& change, std::int64_t value, const PlanValues& values) {
  if (is_name(change)) return field_text(record, field_of(change)) == values.names[static_cast<std::size_t>(value)];
  if (is_score(change)) return score_of(record) == value;
  return record.get(*field_of(change).number()) == value;
}

// Makes `change` in `record` where its rule allows. A field that shows the
// value wanted already is no change, and no conflict: a run made twice
// changes nothing the second time.
Outcome make(UserRecord& record, const PlannedChange& change, const PlanValues& values) {
  // What a record must hold is checked before the pass, against the record as read.
  if (change.rule == ChangeRule::MustHold || change.rule == ChangeRule::Chosen) return Outcome::Same;
  const std::int64_t value = values.value(change);
  if (change.rule != ChangeRule::Add && shows(record, change, value, values)) return Outcome::Same;
  if (change.rule == ChangeRule::SetIfHolding && !shows(record, change, values.holding(change), values))
    return Outcome::Conflict;
  const RecordField& field = field_of(change);
  if (const auto number = field.number()) {
    const std::int32_t now = record.get(*number);
    std::int64_t result = value;
    if (change.rule == ChangeRule::Add) {
      const auto sum = relative_result(field, now, result);
      if (!sum) return Outcome::OutOfRange;
      result = *sum;
    }
    record.set(*number, static_cast<std::int32_t>(result));
    // A 16-bit field keeps the low bits of what it is given: the field as stored tells.
    return record.get(*number) == now ? Outcome::Same : Outcome::Made;
  }
  // Checked before the pass: a name the field can hold.
  const UserRecord before = record;
  record.set_name(field, name_bytes(field, values.names[static_cast<std::size_t>(value)]));
  return record == before ? Outcome::Same : Outcome::Made;
}

std::string wanted_text(const UserRecord& record, const PlannedChange& change, const PlanValues& values) {
  if (change.rule == ChangeRule::MustHold) return shown(change, values.holding(change), values);
  UserRecord wanted = record;
  PlannedChange unconditional = change;
  unconditional.rule = change.rule == ChangeRule::Add ? ChangeRule::Add : ChangeRule::Set;
  if (make(wanted, unconditional, values) == Outcome::OutOfRange) {
    const RecordField& field = field_of(change);
    return out_of_range(field, record.get(*field.number()), values.value(change));
  }
  return value_text(wanted, change);
}

}  // namespace

RecordIndex ChangePlan::record_named(std::string_view name) {
  const auto bytes = utf8_to_cp437(name);
  const std::string folded = bytes ? fold_case(*bytes) : std::string();
  if (bytes && !folded.empty()) {
    if (const auto found = lookup_of_.find(folded); found != lookup_of_.end())
      return -1 - static_cast<RecordIndex>(found->second);
    lookup_of_.emplace(folded, lookups_.size());
  }
  lookups_.push_back({visible(excerpt(name))});
  return -1 - static_cast<RecordIndex>(lookups_.size() - 1);
}

void ChangePlan::expect_input(int fd, std::int64_t bytes_per_change) {
  // A guess short of the mark costs one growth, and room past it is never
  // touched and so takes no memory. Bounded, so that a huge input does not
  // ask for the moon at once.
  constexpr std::int64_t kMostChanges = std::int64_t{1} << 22;
  struct stat input{};
  if (::fstat(fd, &input) != 0 || !S_ISREG(input.st_mode)) return;
  changes_.reserve(static_cast<std::size_t>(std::min(input.st_size / bytes_per_change, kMostChanges)));
  // Each change is written once, a million of them one after the other:
  // in pages of 2 MiB where the system allows, not a fault every 4 KiB.
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  const auto start = (reinterpret_cast<std::uintptr_t>(changes_.data()) + kLargePage - 1) & ~(kLargePage - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(changes_.data() + changes_.capacity()) & ~(kLargePage - 1);
  if (start < end) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

void ChangePlan::add(const CellChange& cell, RecordIndex record, std::uint32_t line) {
  PlannedChange change{0, 0, record, line, cell.field, cell.rule, 0};
  const auto hold = [&](const FieldValue& value, std::int32_t& slot, std::uint8_t apart) {
    std::int64_t number = value.number();
    if (value.is_name()) {
      values_.names.emplace_back(value.name());
      number = static_cast<std::int64_t>(values_.names.size() - 1);
    }
    if (number >= std::numeric_limits<std::int32_t>::min() && number <= std::numeric_limits<std::int32_t>::max()) {
      slot = static_cast<std::int32_t>(number);
      return;
    }
    values_.wide.push_back(number);
    slot = static_cast<std::int32_t>(values_.wide.size() - 1);
    change.apart |= apart;
  };
  hold(cell.value, change.value, kValueApart);
  hold(cell.holding, change.holding, kHoldingApart);
  changes_.push_back(change);
}

void ChangePlan::reject(std::uint8_t source, std::uint64_t line, int status, std::string why) {
  bad_rows_.push_back({source, line, status, std::move(why)});
}

void ChangePlan::look_up_names(const PlayerFile& players) {
  if (lookup_of_.empty()) return;
  // Looks only, and never waits on anything: a lock a stretch of batches.
  players.for_each_batch(0, BatchLock::ReadStretch, [&](RecordBatch& batch) {
    act_on_stop_signals();
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const auto found = lookup_of_.find(fold_case(batch.record(i).user().text()));
      if (found == lookup_of_.end()) continue;
      Lookup& lookup = lookups_[found->second];
      (lookup.named == 0 ? lookup.first : lookup.second) = batch.index(i);
      ++lookup.named;
    }
    return Pass::Continue;
  });
}

// Every change gets its record: a name looked up must be one player's, an
// index must lie in the file.
void ChangePlan::place_records(const PlayerFile& players) {
  look_up_names(players);
  const std::int64_t count = players.record_count();
  std::uint64_t last_rejected = 0;
  for (PlannedChange& change : changes_) {
    std::string why;
    if (change.record < 0) {
      const Lookup& lookup = lookups_[static_cast<std::size_t>(-1 - change.record)];
      if (lookup.named == 1) {
        change.record = lookup.first;
      } else if (lookup.named == 0) {
        why = "no player is named '" + lookup.shown + "'";
      } else {
        why = std::to_string(lookup.named) + " players are named '" + lookup.shown + "' (records " +
              std::to_string(lookup.first) + ", " + std::to_string(lookup.second) +
              (lookup.named > 2 ? ", ..." : "") + "); give the row the record's Index";
      }
    } else if (change.record >= count) {
      why = "no record " + std::to_string(change.record) + ": " + players.name() + " holds " + std::to_string(count) +
            " records";
    }
    if (why.empty()) continue;
    change.rule = ChangeRule::Dropped;
    // A row's changes share its line: one report a row.
    if (change.line != last_rejected) reject(main_source(), change.line, kDataErrorStatus, why);
    last_rejected = change.line;
  }
}

// A name change or a name the record must show, against the record as
// read: whether the change stays in the plan. Without renaming, a name that
// differs is left as the record has it and told; with it, a name the field
// cannot hold is a bad row.
bool ChangePlan::check_name(const UserRecord& record, PlannedChange& change, bool keep_names) {
  const bool must_show = change.rule == ChangeRule::MustHold;
  const std::int64_t place = must_show ? values_.holding(change) : values_.value(change);
  const std::string& cell = values_.names[static_cast<std::size_t>(place)];
  if (shows(record, change, place, values_)) return !must_show;
  if (keep_names) {
    if (names_kept_.size() < kNamesKeptShown)
      names_kept_.push_back({change.line, change.record, column_name(change), value_text(record, change),
                             cell});
    ++names_kept_count_;
    return false;
  }
  if (must_show) return true;  // reported with the other rows that must show what the record holds
  try {
    name_bytes(field_of(change), cell);
  } catch (const DataError& error) {
    reject(main_source(), change.line, kDataErrorStatus, error.what());
  }
  return true;
}

// Each record's changes tried in order on a copy read under a read lock: a
// relative change that would leave its field's range, or a Score or AltName
// that is not the record's, is a bad row before anything is written; a
// name is checked by check_name.
void ChangePlan::check_against_file(const PlayerFile& players, bool keep_names) {
  const bool needed = std::any_of(changes_.begin(), changes_.end(), [](const PlannedChange& c) {
    return c.rule == ChangeRule::Add || c.rule == ChangeRule::MustHold || is_name(c);
  });
  if (!needed || changes_.empty()) return;
  auto next = changes_.begin();
  // Looks only, and never waits on anything: a lock a stretch of batches.
  players.for_each_batch(next->record, BatchLock::ReadStretch, [&](RecordBatch& batch) {
    act_on_stop_signals();
    const RecordIndex end = batch.first() + static_cast<RecordIndex>(batch.size());
    while (next != changes_.end() && next->record < end) {
      const UserRecord as_read = batch.copy_of(static_cast<std::size_t>(next->record - batch.first()));
      UserRecord record = as_read;
      for (const RecordIndex index = next->record; next != changes_.end() && next->record == index; ++next) {
        if (is_name(*next) && !check_name(as_read, *next, keep_names)) {
          next->rule = ChangeRule::Dropped;
          continue;
        }
        if (next->rule == ChangeRule::MustHold && !shows(as_read, *next, values_.holding(*next), values_)) {
          reject(main_source(), next->line, kDataErrorStatus,
                 std::string(column_name(*next)) + " cannot be set: the row says '" +
                     visible(excerpt(shown(*next, values_.holding(*next), values_))) + "', record " +
                     std::to_string(index) + " holds '" + visible(value_text(as_read, *next)) + "'");
        }
        // A name cannot leave a range, and may be one the field cannot hold.
        if (is_name(*next)) continue;
        // A change out of range leaves the record as it was.
        if (make(record, *next, values_) == Outcome::OutOfRange) {
          reject(main_source(), next->line, kDataErrorStatus,
                 "record " + std::to_string(index) + ": " + wanted_text(record, *next, values_));
        }
      }
    }
    return next == changes_.end() ? Pass::Stop : Pass::Continue;
  });
}

// Once, before the pass: how many names were left as the records have them,
// the first few, and how to have them changed or kept by a spreadsheet.
void ChangePlan::tell_names_kept() const {
  if (names_kept_count_ == 0) return;
  std::string text = "useredit: " + std::to_string(names_kept_count_) +
                     (names_kept_count_ == 1 ? " name differs" : " names differ") +
                     " from the record's and " + (names_kept_count_ == 1 ? "was" : "were") + " left as it is" +
                     (names_kept_count_ > names_kept_.size() ? "; the first " + std::to_string(names_kept_.size()) : "") +
                     ":\n";
  for (const NameKept& kept : names_kept_) {
    text += "useredit: " + sources_.back() + " line " + std::to_string(kept.line) + ": record " +
            std::to_string(kept.record) + " " + std::string(kept.column) + " is \"" + visible(kept.held) +
            "\", the file has \"" + visible(excerpt(kept.cell)) + "\"; kept\n";
  }
  text += "useredit: --rename applies them; a spreadsheet keeps names as they are when the User and AltName "
          "columns are imported as Text\n";
  write_all(STDERR_FILENO, text);
}

std::uint8_t ChangePlan::main_source() const { return static_cast<std::uint8_t>(sources_.size() - 1); }

int ChangePlan::report_bad_rows() const {
  std::vector<const BadRow*> rows;
  for (const BadRow& row : bad_rows_) rows.push_back(&row);
  std::stable_sort(rows.begin(), rows.end(), [](const BadRow* a, const BadRow* b) {
    return a->source != b->source ? a->source < b->source : a->line < b->line;
  });
  std::string text;
  for (const BadRow* row : rows) {
    text += "useredit: " + sources_[row->source];
    if (row->line != 0) text += " line " + std::to_string(row->line);
    text += ": " + row->why + "\n";
  }
  text += "useredit: " + std::to_string(rows.size()) + (rows.size() == 1 ? " row is" : " rows are") +
          " wrong; nothing was changed\n";
  write_all(STDERR_FILENO, text);
  return rows.front()->status;
}

// A list as --list wrote it is in file order already; a journal undone
// newest first is in the reverse of it, which a reversal of the whole and
// then of each record's run puts right in one pass, where a sort of a
// million changes would copy them all many times.
void sort_by_record(std::vector<PlannedChange>& changes) {
  const auto by_record = [](const PlannedChange& a, const PlannedChange& b) { return a.record < b.record; };
  if (std::is_sorted(changes.begin(), changes.end(), by_record)) return;
  const auto falling = [](const PlannedChange& a, const PlannedChange& b) { return a.record > b.record; };
  if (!std::is_sorted(changes.begin(), changes.end(), falling)) {
    std::stable_sort(changes.begin(), changes.end(), by_record);
    return;
  }
  std::reverse(changes.begin(), changes.end());
  for (auto run = changes.begin(); run != changes.end();) {
    const auto run_end = std::find_if(run, changes.end(), [&](const PlannedChange& c) { return c.record != run->record; });
    std::reverse(run, run_end);
    run = run_end;
  }
}

int ChangePlan::run(PlayerFile& players, const ChangeJournal& journal, const PassOptions& options) {
  // Every bad row is found, whatever was found before it.
  place_records(players);
  // A row that changes nothing has had its record checked: that is all it asks.
  std::erase_if(changes_, [](const PlannedChange& c) {
    return c.rule == ChangeRule::Dropped || c.rule == ChangeRule::Chosen;
  });
  sort_by_record(changes_);
  check_against_file(players, options.keep_names);
  if (!bad_rows_.empty()) return report_bad_rows();
  std::erase_if(changes_, [](const PlannedChange& c) { return c.rule == ChangeRule::Dropped; });
  tell_names_kept();
  return make_changes(players, journal, options);
}

namespace {

// A thread for work on memory alone, with every signal blocked in it: a
// stop (Ctrl-C, SIGTERM) must reach the thread that waits on the files,
// whose waits it ends. Nothing when no thread can be had.
template <typename Work>
std::optional<std::jthread> memory_worker(Work&& work) {
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  std::optional<std::jthread> thread;
  try {
    thread.emplace(std::forward<Work>(work));
  } catch (const std::system_error&) {
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return thread;
}

// Text a pass writes a million lines of: each line put at its longest into
// room kept at the end and cut to what it took. The room grows, and so is
// filled in, only now and then, never a line at a time.
class LineBuffer {
 public:
  // Room for `count` more bytes at the end; took() says how many it got.
  char* room(std::size_t count) {
    if (bytes_.size() - size_ < count) bytes_.resize(std::max(2 * bytes_.size(), size_ + count));
    return bytes_.data() + size_;
  }
  void took(const char* end) { size_ = static_cast<std::size_t>(end - bytes_.data()); }
  std::size_t size() const { return size_; }
  void cut(std::size_t size) { size_ = std::min(size, size_); }
  void clear() { size_ = 0; }
  std::string_view text() const { return {bytes_.data(), size_}; }
  void swap(LineBuffer& other) noexcept {
    bytes_.swap(other.bytes_);
    std::swap(size_, other.size_);
  }

 private:
  std::string bytes_;
  std::size_t size_ = 0;
};

// The one pass that makes the changes, sorted by record, a stretch of
// batches at a time (kBatchesPerCommit, kLongestCommitWait). Each batch,
// from the first change's record on, is read under its write lock (a read
// lock for a dry run) and held; the stretch's changes are made in the
// batches' buffers, then each batch's changed run is written back before
// its lock is let go. The changes become durable a stretch at a time: the
// player file flushed once, then the stretch's journal lines appended and
// flushed, so that every line on disk describes a change on disk and a
// crash leaves at most one stretch of changes without their lines. That
// commit waits on the disk twice; the next stretch's changes are worked out
// meanwhile on a second thread, which touches memory only: every call on
// the files stays on this thread, in the same order from run to run, and
// the next stretch's first write comes after the commit. A failure or a
// stop part of the way still commits what was written.
class ChangePass {
 public:
  ChangePass(PlayerFile& players, const ChangeJournal& journal, const PassOptions& options,
             const std::vector<PlannedChange>& changes, const PlanValues& values, std::string source)
      : players_(players), journal_(journal), options_(options), changes_(changes), values_(values),
        source_(std::move(source)), to_read_(changes.begin()) {
    if (!changes.empty()) last_read_.next = changes.front().record;
    held_.reserve(kBatchesPerCommit);
  }

  int run() {
    if (changes_.empty()) return 0;
    try {
      while (read_stretch()) {
        work_out_while_committing();
        // A stop that came while the disk was waited on: the stretch in hand stays unwritten.
        act_on_stop_signals();
        write_stretch();
      }
    } catch (...) {
      let_go_of_stretch();
      commit_after_failure();
      throw;
    }
    commit();
    if (unshown_ != 0) {
      warn("standard output could not be written (" + std::string(std::strerror(unshown_)) +
           "): every change was made, not every one shown");
    }
    if (to_read_ != changes_.end())
      fail(code::kReadPastEnd, players_.where("read", to_read_->record) + " (the file now ends before it)");
    players_.fail_if_partial(last_read_);
    if (conflicts_ == 0) return 0;
    warn(std::to_string(conflicts_) + (conflicts_ == 1 ? " change was a conflict" : " changes were conflicts") +
         " and not made; every other change was made");
    return kConflictStatus;
  }

 private:
  using Clock = std::chrono::steady_clock;
  using ChangeAt = std::vector<PlannedChange>::const_iterator;
  static constexpr std::size_t kFullBatch = kRecordsPerBatch * kRecordSize;

  // A batch of the stretch in hand: its records, its lock, the time its
  // changes are made at, which of the plan's changes fall in it, and the
  // run of its records they changed (lowest == size() for none). What each
  // changed record held is kept as it is changed, while it is at hand, in
  // its place in `as_read`; a record the run holds unchanged is copied
  // there only before the run is written: most runs have none.
  struct HeldBatch {
    HeldBatch() : batch(RecordBatch::AsRead::NotKept), as_read(kFullBatch) {}
    RecordBatch batch;
    std::vector<std::uint8_t> as_read;
    std::bitset<kRecordsPerBatch> changed;
    std::optional<PlayerFile::Lock> lock;
    std::string time;
    ChangeAt first_change;
    ChangeAt end_of_changes;
    std::size_t lowest = 0;
    std::size_t highest = 0;
  };

  // What the stretch in hand's changes make: its journal lines, the lines
  // that show them, its conflicts, and where each changed record's lines start.
  struct Lines {
    struct Start {
      RecordIndex record;
      std::size_t journal;
      std::size_t shown;
    };
    LineBuffer journal;
    LineBuffer shown;
    std::string conflicts;
    std::vector<Start> records;
    void clear() {
      journal.clear();
      shown.clear();
      conflicts.clear();
      records.clear();
    }
    // A write that failed part-way: the lines of the records from
    // `unwritten` on are dropped, as those records are as they were; the
    // records before it are in the file and keep theirs.
    void keep_before(RecordIndex unwritten) {
      const auto dropped = std::find_if(records.begin(), records.end(),
                                        [&](const Start& start) { return start.record >= unwritten; });
      if (dropped == records.end()) return;
      journal.cut(dropped->journal);
      shown.cut(dropped->shown);
      records.erase(dropped, records.end());
    }
  };

  BatchLock lock_kind() const { return options_.dry_run ? BatchLock::Read : BatchLock::Write; }

  // Reads and holds the next stretch's batches, one after the other from
  // the first change's record. Whether it holds any: none once every change
  // is read, or once the file has ended before them.
  bool read_stretch() {
    held_count_ = 0;
    const Clock::time_point start = Clock::now();
    while (held_count_ < kBatchesPerCommit && to_read_ != changes_.end() && !file_ended_) {
      if (held_count_ != 0 && Clock::now() - start >= kLongestCommitWait) break;
      act_on_stop_signals();
      if (held_.size() == held_count_) held_.emplace_back();
      HeldBatch& held = held_[held_count_];
      std::size_t got = 0;
      if (auto lock = players_.read_batch(last_read_.next, lock_kind(), held.batch, got))
        held.lock.emplace(std::move(*lock));
      // One time for the batch: its records are changed in the same instant, under the one lock.
      held.time = batch_time();
      last_read_.next += static_cast<RecordIndex>(held.batch.size());
      last_read_.partial = got % kRecordSize != 0;
      file_ended_ = got < kFullBatch;
      held.first_change = to_read_;
      while (to_read_ != changes_.end() && to_read_->record < last_read_.next) ++to_read_;
      held.end_of_changes = to_read_;
      if (held.batch.size() == 0) {
        held.lock.reset();
        continue;
      }
      ++held_count_;
    }
    return held_count_ != 0;
  }

  // The held stretch's changes worked out in its buffers while the stretch
  // written before it is committed, so that the work need not wait behind
  // the disk. Without a thread to spare, the one after the other.
  void work_out_while_committing() {
    in_hand_.clear();
    if (!uncommitted_) return work_out();
    std::exception_ptr failed;
    {
      std::optional<std::jthread> worker = memory_worker([&] {
        try {
          work_out();
        } catch (...) {
          failed = std::current_exception();
        }
      });
      // A commit that fails has the worker joined on the way out.
      commit();
      if (!worker) work_out();
    }
    if (failed) std::rethrow_exception(failed);
  }

  // Makes the changes of every held batch in its buffer.
  void work_out() {
    for (std::size_t b = 0; b < held_count_; ++b) {
      HeldBatch& held = held_[b];
      held.lowest = held.batch.size();
      held.highest = 0;
      held.changed.reset();
      for (next_ = held.first_change; next_ != held.end_of_changes;) {
        const auto i = static_cast<std::size_t>(next_->record - held.batch.first());
        if (!change_record(held, i)) continue;
        held.changed.set(i);
        held.lowest = std::min(held.lowest, i);
        held.highest = std::max(held.highest, i);
      }
    }
  }

  // Each held batch's changed run written back and its lock let go, in file
  // order, and what they wrote started on its way to disk at once, so that
  // the commit finds little left to wait for; then the lines that show the
  // stretch's changes and its conflicts, and its journal lines handed to the
  // next commit.
  void write_stretch() {
    std::optional<RecordIndex> first_written;
    RecordIndex written_end = 0;
    try {
      for (std::size_t b = 0; b < held_count_; ++b) {
        HeldBatch& held = held_[b];
        if (held.lowest < held.batch.size() && !options_.dry_run) {
          write_batch(held);
          if (!first_written) first_written = held.batch.index(held.lowest);
          written_end = held.batch.index(held.highest) + 1;
        }
        if (held.lock) held.lock->release();
        held.lock.reset();
      }
    } catch (...) {
      hand_over_lines();
      throw;
    }
    if (first_written) players_.start_sync(*first_written, static_cast<std::size_t>(written_end - *first_written));
    hand_over_lines();
  }

  void hand_over_lines() {
    show(in_hand_.shown.text());
    write_all(STDERR_FILENO, in_hand_.conflicts);
    if (!options_.dry_run) uncommitted_lines_.swap(in_hand_.journal);
    in_hand_.clear();
  }

  // On the way out of a failure or a stop, the batches still held are let
  // go as they were, unchecked: the failure being reported says more.
  void let_go_of_stretch() {
    for (HeldBatch& held : held_) held.lock.reset();
  }

  // The local time now, worked out again only once the second has changed:
  // a pass reads a thousand batches a second, and each working out looks
  // at the time zone's file.
  const std::string& batch_time() {
    const std::time_t second = std::time(nullptr);
    if (second != stamp_second_) {
      stamp_ = iso8601_now();
      stamp_second_ = second;
    }
    return stamp_;
  }

  // Makes the changes of record i of the batch; whether any changed it.
  bool change_record(HeldBatch& held, std::size_t i) {
    RecordBatch& batch = held.batch;
    const std::string_view now = held.time;
    const RecordIndex index = next_->record;
    index_text_ = {index_digits_.data(),
                   static_cast<std::size_t>(put_wide_decimal(index_digits_.data(), index) - index_digits_.data())};
    UserRecord record = batch.copy_of(i);
    bool changed = false;
    const Lines::Start start{index, in_hand_.journal.size(), in_hand_.shown.size()};
    for (; next_ != changes_.end() && next_->record == index; ++next_) {
      const UserRecord before = record;
      const Outcome outcome = make(record, *next_, values_);
      if (outcome == Outcome::Made) {
        trace_change(now, before, record, *next_);
        changed = true;
      } else if (outcome != Outcome::Same) {
        report_conflict(index, *next_, outcome, before);
      }
    }
    if (!changed) return false;
    const auto before = batch.bytes(i + 1).last(kRecordSize);
    std::copy(before.begin(), before.end(), held.as_read.begin() + static_cast<std::ptrdiff_t>(i * kRecordSize));
    batch.record(i).assign(record.bytes());
    in_hand_.records.push_back(start);
    return true;
  }

  // The journal's line for a change made, and the line that shows it: both
  // built in the stretch's buffers, with no string of their own.
  void trace_change(std::string_view now, const UserRecord& before, const UserRecord& after,
                    const PlannedChange& change) {
    // A change made is a field's: a Score is only ever checked.
    const std::string_view old_text = old_text_.of(before, field_of(change));
    const std::string_view new_text = new_text_.of(after, field_of(change));
    // The player as named just before this change: a rename earlier in the
    // record's changes names the later ones.
    const std::string_view player = before.user().text();
    LineBuffer& lines = in_hand_.journal;
    lines.took(journal_.put_line(lines.room(journal_.line_room(now, index_text_, player, field_of(change), old_text,
                                                               new_text)),
                                 now, index_text_, player, field_of(change), old_text, new_text));
    if (options_.quiet) return;
    show_change(column_name(change), old_text, new_text);
  }

  // "Record 7 Dragons: 5 -> 6": written in place at its longest and cut to
  // what it took, as a journal line is.
  void show_change(std::string_view column, std::string_view old_text, std::string_view new_text) {
    constexpr std::string_view kRecord = "Record ";
    constexpr std::string_view kArrow = " -> ";
    LineBuffer& shown = in_hand_.shown;
    char* at = shown.room(kRecord.size() + index_text_.size() + column.size() + old_text.size() + kArrow.size() +
                          new_text.size() + 4);
    const auto put = [&](std::string_view text) { at = std::copy(text.begin(), text.end(), at); };
    put(kRecord);
    put(index_text_);
    *at++ = ' ';
    put(column);
    put(": ");
    put(old_text);
    put(kArrow);
    put(new_text);
    *at++ = '\n';
    shown.took(at);
  }

  void report_conflict(RecordIndex index, const PlannedChange& change, Outcome outcome, const UserRecord& before) {
    ++conflicts_;
    std::string& text = in_hand_.conflicts;
    text += "useredit: conflict, " + source_ + " line " + std::to_string(change.line) + ": record " +
            std::to_string(index) + " " + std::string(column_name(change));
    if (outcome == Outcome::OutOfRange) {
      text += ": " + wanted_text(before, change, values_) + "; not changed\n";
      return;
    }
    text += " was " + visible(excerpt(shown(change, values_.holding(change), values_))) + ", is now " +
            visible(value_text(before, change)) + ", wanted " + visible(wanted_text(before, change, values_)) +
            "; not changed\n";
  }

  // The batch's run of records that holds every change, written back.
  void write_batch(HeldBatch& held) {
    const RecordBatch& batch = held.batch;
    const std::size_t first = held.lowest;
    const std::size_t count = held.highest - held.lowest + 1;
    const auto bytes = batch.bytes(batch.size()).subspan(first * kRecordSize, count * kRecordSize);
    for (std::size_t i = first; i < first + count; ++i) {
      if (held.changed.test(i)) continue;
      const auto unchanged = bytes.subspan((i - first) * kRecordSize, kRecordSize);
      std::copy(unchanged.begin(), unchanged.end(),
                held.as_read.begin() + static_cast<std::ptrdiff_t>(i * kRecordSize));
    }
    const auto as_read = std::span<const std::uint8_t>(held.as_read).subspan(first * kRecordSize, count * kRecordSize);
    std::size_t written = 0;
    try {
      players_.write_block(batch.index(first), bytes, as_read, &written);
    } catch (...) {
      in_hand_.keep_before(batch.index(first) + static_cast<RecordIndex>(written));
      if (written != 0) uncommitted_ = true;
      throw;
    }
    uncommitted_ = true;
  }

  // The records written since the last commit flushed to disk, then their
  // lines appended to the journal and flushed: in that order, so that no
  // line on disk tells of a change that a crash could still take back.
  void commit() {
    if (!uncommitted_) return;
    // Forgotten before the flush: after a failed one the stretch gets no
    // lines, and no second try, which would report the lost writes clean.
    uncommitted_ = false;
    players_.sync();
    if (!journal_failed_) {
      std::string cut_off;
      tell_if_untraced(journal_.append_lines(uncommitted_lines_.text(), &cut_off));
      if (!cut_off.empty()) warn(cut_off_report(cut_off));
    }
    uncommitted_lines_.clear();
  }

  // On the way out of a failure or a stop, the changes written so far are
  // committed all the same; should that fail too, the first failure is the
  // one reported, and no line is written for records not known on disk.
  void commit_after_failure() {
    try {
      commit();
    } catch (...) {
    }
  }

  // A reader of the changes that has gone (useredit --apply ... | head) ends
  // only the showing of them: the rest of the changes are made all the same,
  // as a pass cut off half-way would leave the players half changed.
  void show(std::string_view text) {
    if (unshown_ == 0 && !text.empty() && !write_all(STDOUT_FILENO, text)) unshown_ = errno;
  }

  // The changes stand either way; the operator learns once that they are not traced.
  void tell_if_untraced(const std::optional<std::string>& why) {
    if (!why) return;
    journal_failed_ = true;
    warn("the changes are made, but " + *why);
  }

  PlayerFile& players_;
  const ChangeJournal& journal_;
  const PassOptions& options_;
  const std::vector<PlannedChange>& changes_;
  const PlanValues& values_;
  std::string source_;
  // Read by this thread: the first change no batch read holds; where the
  // next batch starts and whether the last ended in a partial record;
  // whether the file ended there.
  ChangeAt to_read_;
  PassEnd last_read_;
  bool file_ended_ = false;
  // The stretch in hand: the first held_count_ of held_.
  std::vector<HeldBatch> held_;
  std::size_t held_count_ = 0;
  // Worked on by the worker: the change in hand, the stretch's lines, the
  // room for a change's values, and the conflicts so far.
  ChangeAt next_;
  Lines in_hand_;
  ValueText old_text_;
  ValueText new_text_;
  std::array<char, kWideDecimalRoom> index_digits_{};  // of the record in hand
  std::string_view index_text_;
  std::size_t conflicts_ = 0;
  // Records written that the next commit flushes, and their journal lines.
  bool uncommitted_ = false;
  LineBuffer uncommitted_lines_;
  bool journal_failed_ = false;
  std::string stamp_;  // batch_time's, of second stamp_second_
  std::time_t stamp_second_ = -1;
  int unshown_ = 0;  // why standard output could not be written, once it could not
};

}  // namespace

int ChangePlan::make_changes(PlayerFile& players, const ChangeJournal& journal, const PassOptions& options) {
  return ChangePass(players, journal, options, changes_, values_, sources_.back()).run();
}

}  // namespace varnholt

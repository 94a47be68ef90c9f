#include "bulk_modes.h"

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <unordered_map>

#include "cp437.h"
#include "data_files.h"
#include "failure.h"
#include "file.h"
#include "number_entry.h"
#include "player_search.h"
#include "record_listing.h"

namespace varnholt {

namespace {

constexpr std::string_view kUserColumn = "User";

// The fewest bytes of input a change takes: a list's row "999999,+=1" and
// its line end holds one in some eight; a journal line holds one in its
// time of 20 characters, six tabs, a line feed and a few more.
constexpr std::int64_t kShortestRow = 8;
constexpr std::int64_t kShortestJournalLine = 32;

// A column named again after it was reported once: the row is as wrong as
// the first, and saying so for every row of a list would bury the rest.
struct AlreadyReported {};

// The cell of `column` that holds something; nothing when it is absent or empty.
const InputCell* cell_named(const InputRow& row, std::string_view column) {
  for (const InputCell& cell : row.cells) {
    if (!cell.text.empty() && same_name_ignoring_case(cell.column, column)) return &cell;
  }
  return nullptr;
}

RecordIndex record_of(const InputCell& index) {
  const auto number = read_record_number(index.text);
  if (!number) throw DataError("Index '" + visible(excerpt(index.text)) + "' is not a record number");
  return *number;
}

// What a row or a journal line asks when it changes nothing: that its
// record is in the file.
CellChange record_chosen() {
  CellChange change;
  change.rule = ChangeRule::Chosen;
  return change;
}

// `read` is a template's, not a std::function: a million rows need not cost
// a million allocations of what it holds.
template <typename Read>
void reject_caught(ChangePlan& plan, std::uint8_t source, std::uint64_t line, const Read& read) {
  try {
    read();
  } catch (const UsageError& error) {
    plan.reject(source, line, kUsageStatus, error.what());
  } catch (const DataError& error) {
    plan.reject(source, line, kDataErrorStatus, error.what());
  } catch (const RuntimeError& error) {
    plan.reject(source, line, error.code(), "Runtime error " + std::to_string(error.code()) + " at " + visible(error.where()));
  } catch (const AlreadyReported&) {
  }
}

// A list's header that names no column of a list at all is no list's: a
// file of something else, or one whose every name was changed.
std::optional<std::string> not_a_header(const std::vector<std::string>& columns) {
  if (std::any_of(columns.begin(), columns.end(), [](const std::string& c) { return list_column(c).has_value(); }))
    return std::nullopt;
  std::string named;
  for (const std::string& column : columns) named += (named.empty() ? "" : ", ") + column;
  return "not a list: no column of its header (" + visible(excerpt(named)) +
         ") is Index, User or a field of the record";
}

// The rows of the original list an edited copy is merged against, found by
// the record's index or by its User name.
class OriginalRows {
 public:
  OriginalRows(ChangePlan& plan, std::string name) : plan_(plan), name_(std::move(name)) {}

  void add(InputRow& row) {
    if (row.is_blank()) return;
    if (!row.fault.empty()) return plan_.reject(0, row.line, kUsageStatus, row.fault);
    reject_caught(plan_, 0, row.line, [&] { keep(row); });
  }
  // The original of `row`; nothing when the original list has no such row.
  const InputRow* original_of(const InputRow& row) const {
    const InputCell* index = cell_named(row, kIndexColumn);
    const InputCell* user = cell_named(row, kUserColumn);
    const auto found = index ? by_key_.find(index_key(record_of(*index)))
                       : user ? by_key_.find(name_key(user->text))
                              : by_key_.end();
    if (found == by_key_.end() || found->second == kShared) return nullptr;
    return &rows_[found->second];
  }
  const std::string& name() const { return name_; }

 private:
  void keep(InputRow& row) {
    const std::size_t at = rows_.size();
    if (const InputCell* index = cell_named(row, kIndexColumn)) {
      const RecordIndex record = record_of(*index);
      const auto [place, fresh] = by_key_.emplace(index_key(record), at);
      // Which of the two would the edited row be merged against?
      if (!fresh)
        throw DataError("record " + std::to_string(record) + " is listed twice, on lines " +
                        std::to_string(rows_[place->second].line) + " and " + std::to_string(row.line));
    }
    if (const InputCell* user = cell_named(row, kUserColumn)) {
      const auto [place, fresh] = by_key_.emplace(name_key(user->text), at);
      if (!fresh) place->second = kShared;
    }
    rows_.push_back(std::move(row));
  }
  static std::string index_key(RecordIndex record) { return "#" + std::to_string(record); }
  static std::string name_key(std::string_view name) {
    const auto bytes = utf8_to_cp437(name);
    return "=" + fold_case(bytes ? *bytes : std::string(name));
  }
  static constexpr std::size_t kShared = static_cast<std::size_t>(-1);
  ChangePlan& plan_;
  std::string name_;
  std::vector<InputRow> rows_;
  std::unordered_map<std::string, std::size_t> by_key_;
};

// Turns the rows of one input into changes of the plan.
class RowPlanner {
 public:
  RowPlanner(ChangePlan& plan, std::uint8_t source) : plan_(plan), source_(source) {}
  void merge_against(const OriginalRows& original) { original_ = &original; }

  void plan_row(const InputRow& row) {
    // A spreadsheet saves empty rows after the last (",,,,"): none is a row of the list.
    if (row.is_blank()) return;
    ++rows_;
    if (!row.fault.empty()) return plan_.reject(source_, row.line, kUsageStatus, row.fault);
    changes_.clear();
    bool read = false;
    reject_caught(plan_, source_, row.line, [&] {
      read_row(row);
      read = true;
    });
    if (read) {
      for (const CellChange& change : changes_) plan_.add(change, record_, line_);
    }
  }
  // The rows seen, empty ones aside.
  std::uint64_t rows() const { return rows_; }

 private:
  void read_row(const InputRow& row) {
    const InputCell* index = cell_named(row, kIndexColumn);
    // A row with an Index is chosen by it: its User is a cell like the others.
    const InputCell* user = index ? nullptr : cell_named(row, kUserColumn);
    const InputCell* chooser = index ? index : user;
    if (chooser == nullptr) throw UsageError("the row has neither an Index nor a User to choose its record");
    record_ = index ? record_of(*index) : plan_.record_named(user->text);
    const InputRow* original = nullptr;
    if (original_ != nullptr) {
      original = original_->original_of(row);
      if (original == nullptr)
        throw DataError("the row's record (" + chooser_text(index, user) + ") is not in " + original_->name());
    }
    line_ = static_cast<std::uint32_t>(row.line);
    for (const InputCell& cell : row.cells) {
      // An empty cell changes nothing.
      if (&cell == chooser || cell.text.empty()) continue;
      const ListColumn column = column_of(cell.column);
      std::optional<Listed> listed;
      if (original != nullptr) listed = listed_in(*original, column);
      if (auto asked = read_cell(column, cell.text, listed ? &*listed : nullptr)) changes_.push_back(std::move(*asked));
    }
    for (std::size_t i = 0; i < changes_.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (changes_[i].field == changes_[j].field)
          throw UsageError(std::string(changes_[i].field == kScoreColumn ? std::string_view("Score")
                                                                          : kRecordFields[changes_[i].field].name) +
                           " is given twice");
      }
    }
    // Nothing to change: the row still names a record, which must be in the file.
    if (changes_.empty()) changes_.push_back(record_chosen());
  }

  static std::string chooser_text(const InputCell* index, const InputCell* user) {
    return index ? "Index " + visible(excerpt(index->text)) : "User '" + visible(excerpt(user->text)) + "'";
  }

  // What the original row shows in `column`. A column it does not have is
  // no change a merge can make: the edited copy holds a column its original
  // never listed.
  Listed listed_in(const InputRow& original, const ListColumn& column) {
    for (const InputCell& cell : original.cells) {
      if (same_name_ignoring_case(cell.column, column.name)) return {cell.text, original_->name()};
    }
    if (!missing_.insert(std::string(column.name)).second) throw AlreadyReported{};
    throw DataError(std::string(column.name) + " is not a column of " + original_->name() +
                    ": a merge changes only what its original lists");
  }

  // A column's kind, looked up once: every row of a list names the same
  // columns. Only the first few spellings are kept, so that rows spelling a
  // name in ever other cases cannot make each look-up a long search.
  ListColumn column_of(std::string_view name) {
    constexpr std::size_t kMostKept = 64;
    for (const auto& [spelling, column] : known_columns_) {
      if (spelling == name) return column;
    }
    const auto column = list_column(name);
    if (!column) {
      if (!unknown_.insert(std::string(name)).second) throw AlreadyReported{};
      throw UsageError("no field is named '" + visible(excerpt(name)) + "'");
    }
    if (known_columns_.size() < kMostKept) known_columns_.emplace_back(name, *column);
    return *column;
  }

  ChangePlan& plan_;
  std::uint8_t source_;
  const OriginalRows* original_ = nullptr;
  // The row in hand: its record, its line and its changes.
  RecordIndex record_ = 0;
  std::uint32_t line_ = 0;
  std::vector<CellChange> changes_;
  std::set<std::string> unknown_;
  std::set<std::string> missing_;
  std::vector<std::pair<std::string, ListColumn>> known_columns_;
  std::uint64_t rows_ = 0;
};

void reject_fault(ChangePlan& plan, std::uint8_t source, const std::optional<InputFault>& fault) {
  if (fault) plan.reject(source, fault->line, fault->status, fault->why);
}

// Every whole line is undone; the operator learns which one was not.
void tell_cut_line_skipped(const std::string& journal, std::uint64_t line) {
  write_all(STDERR_FILENO, "useredit: " + journal + " line " + std::to_string(line) +
                               " is cut short (no line feed at its end), as a run that stopped part-way leaves it; "
                               "it is left undone\n");
}

RowSink sink_of(const std::function<void(InputRow&)>& take) { return {not_a_header, take}; }

}  // namespace

std::uint64_t plan_list(ChangePlan& plan, BulkInput input, std::optional<InputFormat> format) {
  plan.expect_input(input.fd, kShortestRow);
  InputBytes bytes(input.fd, input.name);
  RowPlanner planner(plan, 0);
  reject_fault(plan, 0, read_rows(bytes, format, sink_of([&](InputRow& row) { planner.plan_row(row); })));
  return planner.rows();
}

std::uint64_t plan_merge(ChangePlan& plan, BulkInput edited, BulkInput original, std::optional<InputFormat> format) {
  OriginalRows originals(plan, original.name);
  InputBytes original_bytes(original.fd, original.name);
  reject_fault(plan, 0, read_rows(original_bytes, format, sink_of([&](InputRow& row) { originals.add(row); })));
  InputBytes bytes(edited.fd, edited.name);
  RowPlanner planner(plan, 1);
  planner.merge_against(originals);
  reject_fault(plan, 1, read_rows(bytes, format, sink_of([&](InputRow& row) { planner.plan_row(row); })));
  return planner.rows();
}

std::uint64_t plan_revert(ChangePlan& plan, BulkInput journal) {
  InputBytes bytes(journal.fd, journal.name);
  plan.expect_input(journal.fd, kShortestJournalLine);
  std::uint64_t lines = 0;
  // The field of the line before, looked up once: a run's lines name a few fields over and over.
  std::string last_field_name;
  std::optional<ListColumn> last_column;
  read_journal_lines(bytes, [&](JournalLine& line) {
    if (line.cut_short) return tell_cut_line_skipped(journal.name, line.line);
    ++lines;
    if (!line.fault.empty()) return plan.reject(0, line.line, kUsageStatus, line.fault);
    reject_caught(plan, 0, line.line, [&] {
      if (!last_column || line.field != last_field_name) {
        last_column.reset();
        last_column = list_column(settable_field(line.field).name);
        last_field_name = line.field;
      }
      const ListColumn column = *last_column;
      const auto record = read_record_number(line.record);
      if (!record) throw DataError("record '" + visible(excerpt(line.record)) + "' is not a record number");
      // The line's old value, wanted where the field still shows its new one.
      const Listed now{line.new_value, journal.name};
      const auto asked = read_cell(column, line.old_value, &now);
      plan.add(asked ? *asked : record_chosen(), *record, static_cast<std::uint32_t>(line.line));
    });
  });
  plan.reverse();
  return lines;
}

}  // namespace varnholt

#include "bulk_modes.h"

#include <unistd.h>

#include <algorithm>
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
constexpr std::string_view kScoreName = "Score";

// A column named again after it was reported once: the row is as wrong as
// the first, and saying so for every row of a list would bury the rest.
struct AlreadyReported {};

const InputCell* cell_named(const InputRow& row, std::string_view column) {
  for (const InputCell& cell : row.cells) {
    if (same_name_ignoring_case(cell.column, column)) return &cell;
  }
  return nullptr;
}

RecordIndex index_from(std::string_view text) {
  constexpr std::size_t kMostDigits = 18;
  const bool digits = !text.empty() && text.size() <= kMostDigits &&
                      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) throw DataError("Index '" + visible(text) + "' is not a record number");
  RecordIndex index = 0;
  for (const char c : text) index = index * 10 + (c - '0');
  return index;
}

std::uint8_t place_of(const RecordField& field) { return static_cast<std::uint8_t>(&field - kRecordFields.data()); }

// The rows of the original list an edited copy is merged against, found by
// the record's index or by its User name.
class OriginalRows {
 public:
  void add(InputRow& row) {
    const std::size_t at = rows_.size();
    if (const InputCell* index = cell_named(row, kIndexColumn)) by_key_["#" + index->value] = at;
    if (const InputCell* user = cell_named(row, kUserColumn)) {
      const auto [place, fresh] = by_key_.emplace(name_key(user->value), at);
      if (!fresh) place->second = kShared;
    }
    rows_.push_back(std::move(row.cells));
  }
  // The original of `row`; nothing when the original list has no such row.
  const std::vector<InputCell>* original_of(const InputRow& row) const {
    const InputCell* index = cell_named(row, kIndexColumn);
    const InputCell* user = cell_named(row, kUserColumn);
    const auto found = index ? by_key_.find("#" + index->value) : user ? by_key_.find(name_key(user->value)) : by_key_.end();
    if (found == by_key_.end() || found->second == kShared) return nullptr;
    return &rows_[found->second];
  }

 private:
  static constexpr std::size_t kShared = static_cast<std::size_t>(-1);
  static std::string name_key(std::string_view name) {
    const auto bytes = utf8_to_cp437(name);
    return "=" + fold_case(bytes ? *bytes : std::string(name));
  }
  std::vector<std::vector<InputCell>> rows_;
  std::unordered_map<std::string, std::size_t> by_key_;
};

// Two values of one column are the same: numbers by what they stand for
// ("007" is 7), names and anything else as text.
bool same_value(const RecordField* field, std::string_view a, std::string_view b) {
  if (field != nullptr && field->is_number()) {
    const auto x = parse_number(a);
    const auto y = parse_number(b);
    if (x && y) return *x == *y;
  }
  return a == b;
}

// Turns the rows of one input into changes of the plan.
class RowPlanner {
 public:
  RowPlanner(ChangePlan& plan, std::uint8_t source, std::string source_name)
      : plan_(plan), source_(source), source_name_(std::move(source_name)) {}
  void merge_against(const OriginalRows& original, std::string name) {
    original_ = &original;
    original_name_ = std::move(name);
  }

  void plan_row(const InputRow& row) {
    if (!row.fault.empty()) return plan_.reject(source_, row.line, kUsageStatus, row.fault);
    try {
      changes_.clear();
      read_row(row);
      for (const PlannedChange& change : changes_) plan_.add(change);
    } catch (const UsageError& error) {
      plan_.reject(source_, row.line, kUsageStatus, error.what());
    } catch (const DataError& error) {
      plan_.reject(source_, row.line, kDataErrorStatus, error.what());
    } catch (const RuntimeError& error) {
      plan_.reject(source_, row.line, error.code(), error.what());
    } catch (const AlreadyReported&) {
    }
  }

 private:
  void read_row(const InputRow& row) {
    const InputCell* index = cell_named(row, kIndexColumn);
    const InputCell* user = cell_named(row, kUserColumn);
    const InputCell* chooser = index ? index : user;
    if (chooser == nullptr) throw UsageError("the row has neither an Index nor a User to choose its record");
    const RecordIndex record = index ? index_from(index->value) : plan_.record_named(user->value);
    const std::vector<InputCell>* original = nullptr;
    if (original_ != nullptr) {
      original = original_->original_of(row);
      if (original == nullptr)
        throw DataError("the row's record (" + kIndexColumn_text(index, user) + ") is not in " + original_name_);
    }
    for (const InputCell& cell : row.cells) {
      if (&cell == chooser) continue;
      read_cell(cell, record, static_cast<std::uint32_t>(row.line), original);
    }
    for (std::size_t i = 0; i < changes_.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (changes_[i].field == changes_[j].field)
          throw UsageError(std::string(changes_[i].field == kScoreColumn ? kScoreName : kRecordFields[changes_[i].field].name) +
                           " is given twice");
      }
    }
  }

  static std::string kIndexColumn_text(const InputCell* index, const InputCell* user) {
    return index ? "Index " + visible(index->value) : "User '" + visible(user->value) + "'";
  }

  // A column's field, looked up once: every row of a list names the same
  // columns. Only the first few spellings are kept, so that rows spelling a
  // name in ever other cases cannot make each look-up a long search.
  const RecordField* column_field(std::string_view column) {
    constexpr std::size_t kMostKept = 64;
    for (const auto& [name, field] : known_columns_) {
      if (name == column) return field;
    }
    const RecordField* field = look_up_column(column);
    if (known_columns_.size() < kMostKept) known_columns_.emplace_back(column, field);
    return field;
  }

  const RecordField* look_up_column(std::string_view column) {
    if (same_name_ignoring_case(column, kScoreName)) return nullptr;
    const RecordField* field = find_record_field(column);
    // One letter is a key of the editor, not a column of the list.
    if (field == nullptr || column.size() == 1) {
      if (!unknown_.insert(std::string(column)).second) throw AlreadyReported{};
      throw UsageError("no field is named '" + visible(column) + "'");
    }
    return field;
  }

  void read_cell(const InputCell& cell, RecordIndex record, std::uint32_t line,
                 const std::vector<InputCell>* original) {
    const RecordField* field = column_field(cell.column);
    const std::string_view name = field ? field->name : kScoreName;
    const InputCell* before = nullptr;
    if (original != nullptr) {
      for (const InputCell& c : *original) {
        if (same_name_ignoring_case(c.column, cell.column)) before = &c;
      }
      if (before != nullptr && same_value(field, before->value, cell.value)) return;
    }
    PlannedChange change{record, line, field ? place_of(*field) : kScoreColumn, ChangeRule::Set, 0, 0};
    if (field == nullptr || !field->is_editable()) {
      // The list shows them; they are not set. In a merge, an edit of them is the operator's mistake.
      if (original != nullptr) {
        if (before == nullptr) return;
        throw DataError(std::string(name) + " cannot be set: " + original_name_ + " has '" + visible(before->value) +
                        "', this row '" + visible(cell.value) + "'");
      }
      change.rule = ChangeRule::MustHold;
      std::string shown = cell.value;
      if (field == nullptr) shown = std::to_string(number_or_fail(cell.value, "value of Score"));
      change.holding = plan_.keep_text(std::move(shown));
      changes_.push_back(change);
      return;
    }
    std::string_view value = cell.value;
    std::optional<char> relative;
    if (value.size() >= 2 && (value[0] == '+' || value[0] == '-') && value[1] == '=') {
      relative = value[0];
      value.remove_prefix(2);
    }
    where_.assign("value of ");
    where_ += name;
    const Assignment assignment = read_value(*field, value, relative, where_);
    if (assignment.kind == ChangeKind::Add) {
      change.rule = ChangeRule::Add;
      change.value = assignment.amount;
      changes_.push_back(change);
      return;
    }
    change.value = field->is_number() ? assignment.number : plan_.keep_text(assignment.name);
    if (before != nullptr) {
      change.rule = ChangeRule::SetIfHolding;
      change.holding = field->is_number() ? number_or_fail(before->value, where_ + " in " + original_name_)
                                          : plan_.keep_text(before->value);
    }
    changes_.push_back(change);
  }

  ChangePlan& plan_;
  std::uint8_t source_;
  std::string source_name_;
  const OriginalRows* original_ = nullptr;
  std::string original_name_;
  std::vector<PlannedChange> changes_;
  std::set<std::string> unknown_;
  std::vector<std::pair<std::string, const RecordField*>> known_columns_;  // nullptr: the Score
  std::string where_;  // "value of FIELD", kept for its room: a million cells need not build it a million times
};

void reject_fault(ChangePlan& plan, std::uint8_t source, const std::optional<InputFault>& fault) {
  if (fault) plan.reject(source, fault->line, kUsageStatus, fault->why);
}

// Every whole line is undone; the operator learns which one was not.
void tell_cut_line_skipped(const std::string& journal, std::uint64_t line) {
  write_all(STDERR_FILENO, "useredit: " + journal + " line " + std::to_string(line) +
                               " is cut short (no line feed at its end), as a run that stopped part-way leaves it; "
                               "it is left undone\n");
}

}  // namespace

void plan_list(ChangePlan& plan, BulkInput input, std::optional<InputFormat> format) {
  plan.expect_input(input.fd);
  InputBytes bytes(input.fd, input.name);
  RowPlanner planner(plan, 0, input.name);
  reject_fault(plan, 0, read_rows(bytes, format, [&](InputRow& row) { planner.plan_row(row); }));
}

void plan_merge(ChangePlan& plan, BulkInput edited, BulkInput original, std::optional<InputFormat> format) {
  OriginalRows originals;
  InputBytes original_bytes(original.fd, original.name);
  RowPlanner original_rows(plan, 0, original.name);
  reject_fault(plan, 0, read_rows(original_bytes, format, [&](InputRow& row) {
    if (!row.fault.empty()) return plan.reject(0, row.line, kUsageStatus, row.fault);
    originals.add(row);
  }));
  InputBytes bytes(edited.fd, edited.name);
  RowPlanner planner(plan, 1, edited.name);
  planner.merge_against(originals, original.name);
  reject_fault(plan, 1, read_rows(bytes, format, [&](InputRow& row) { planner.plan_row(row); }));
}

void plan_revert(ChangePlan& plan, BulkInput journal) {
  InputBytes bytes(journal.fd, journal.name);
  read_journal_lines(bytes, [&](JournalLine& line) {
    if (line.cut_short) return tell_cut_line_skipped(journal.name, line.line);
    if (!line.fault.empty()) return plan.reject(0, line.line, kUsageStatus, line.fault);
    try {
      const RecordField& field = settable_field(line.field);
      PlannedChange change{index_from(line.record), static_cast<std::uint32_t>(line.line), place_of(field),
                           ChangeRule::SetIfHolding, 0, 0};
      const std::string name(field.name);
      if (field.is_number()) {
        change.holding = number_or_fail(line.new_value, "new value of " + name);
        change.value = number_or_fail(line.old_value, "old value of " + name);
      } else {
        change.holding = plan.keep_text(line.new_value);
        change.value = plan.keep_text(read_value(field, line.old_value, std::nullopt, "").name);
      }
      plan.add(change);
    } catch (const UsageError& error) {
      plan.reject(0, line.line, kUsageStatus, error.what());
    } catch (const DataError& error) {
      plan.reject(0, line.line, kDataErrorStatus, error.what());
    } catch (const RuntimeError& error) {
      plan.reject(0, line.line, error.code(), error.what());
    }
  });
  plan.reverse();
}

}  // namespace varnholt

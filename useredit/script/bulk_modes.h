#pragma once
// What --apply, --apply --base and --revert ask for, turned into one plan of
// changes (change_plan.h): every row read and checked, its record chosen by
// Index or by User, its cells made into changes.
#include <cstdint>
#include <optional>
#include <string>

#include "change_input.h"
#include "change_plan.h"

namespace varnholt {

// An input and how reports name it.
struct BulkInput {
  int fd = -1;
  std::string name;  // "standard input" or the file's name
};

// Each returns how many rows (journal lines) its input held, empty ones
// aside.
//
// The rows of a list: each cell other than the record's Index (or User,
// when it chooses the record) is a change; "+=N" and "-=N" add to a number
// and take from it. Score and AltName must be what the record shows.
std::uint64_t plan_list(ChangePlan& plan, BulkInput input, std::optional<InputFormat> format);

// The rows of `edited` against those of `original`, the list it was edited
// from: only cells that differ are changes, each made only where the record
// still holds the original's value.
std::uint64_t plan_merge(ChangePlan& plan, BulkInput edited, BulkInput original, std::optional<InputFormat> format);

// Journal lines, each undone where its field still holds the line's new
// value; the newest first.
std::uint64_t plan_revert(ChangePlan& plan, BulkInput journal);

}  // namespace varnholt

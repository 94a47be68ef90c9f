#pragma once
// What must hold after any run of a tool, however a call failed: the player
// file holds only whole old or whole new records, the run ended by the
// failure convention, and the operator's terminal is as it was.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fault_plan.h"
#include "tool_run.h"
#include "user_record.h"

namespace varnholt::testing {

using Bytes = std::vector<std::uint8_t>;

// The daily turns the fault tests' varnholt.sts gives, and what daily gives
// every player when it cannot read that file.
constexpr std::int16_t kDailyTurns = 25;
constexpr std::int16_t kDefaultTurns = 10;

std::optional<Bytes> read_if_present(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, const Bytes& bytes);

// Players whose every byte is set (reserved bytes and the characters behind
// a name's length too), named "Player n", with old turns 1000 + n.
std::vector<UserRecord> patterned_players(std::size_t count);
Bytes file_of(const std::vector<UserRecord>& records);

// The record `index` as the run was meant to leave it, given its old bytes.
using IntendedChange = std::function<UserRecord(RecordIndex index, const UserRecord& old)>;

struct PlayerFileState {
  std::vector<std::string> violations;
  std::size_t changed = 0;  // records that hold the intended change
};

// The player file `now` against `before`: same length, each record its old
// bytes or its old bytes with exactly the intended change. With `in_order`,
// the changed records must be the first ones (a pass that stops part-way).
PlayerFileState check_player_file(const Bytes& now, const Bytes& before, const IntendedChange& change, bool in_order);

// The run ended with status 0 and no report, with 1 and the open failure's
// message (when `codes` holds 1), or with a code of `codes` and exactly one
// "Runtime error NNN at ..." line for it at the start of a line.
std::vector<std::string> check_convention(const RunOutcome& outcome, const std::set<int>& codes);

// Runs that must end as if nothing happened: untouched ones, and those that
// met only EINTR or a short transfer.
std::vector<std::string> check_survived(const RunOutcome& outcome, const FaultPlan& plan,
                                        const std::vector<Injection>& injections);

// `stty -g` the same before and after, unless the very call that gives the
// terminal its modes back was refused: then nothing could have restored them.
std::vector<std::string> check_terminal(const RunOutcome& outcome, const std::vector<Injection>& injections);

}  // namespace varnholt::testing

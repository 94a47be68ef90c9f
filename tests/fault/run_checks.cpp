/*
 * Judges a finished run by the bytes and output it left, and builds the player files to compare
 * against. The checks hold no state between calls and give their complaints as text, an empty list
 * meaning nothing was found, so a caller can append one check's list to another's. They lean on
 * each other: check_convention passes a failure status when no code is allowed, which
 * check_survived has to catch, while check_survived and check_terminal ignore a run that did not
 * end because check_convention reports it.
 */
#include "run_checks.h"

#include <cstdio>
#include <fstream>
#include <regex>
#include <stdexcept>

#include "scratch_dir.h"

namespace varnholt::testing {

std::optional<Bytes> read_if_present(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path)) return std::nullopt;
  return read_file(path);
}

void write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<UserRecord> patterned_players(std::size_t count) {
  std::vector<UserRecord> players;
  for (std::size_t n = 0; n < count; ++n) {
    UserRecord record;
    auto& bytes = record.bytes();
    // The cast keeps the sum modulo 256: byte 2 of record 1 is 37 + 22 + 3 = 62, and byte 23 of
    // record 0 wraps from 256 to 0. The name and turns are set afterwards, because this fill would
    // overwrite them.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(n * 37 + i * 11 + 3);
    record.set_user("Player " + std::to_string(n));
    record.set(Field("TurnsLeft"), static_cast<std::int32_t>(1000 + n));
    players.push_back(record);
  }
  return players;
}

Bytes file_of(const std::vector<UserRecord>& records) {
  Bytes file;
  for (const UserRecord& record : records) file.insert(file.end(), record.bytes().begin(), record.bytes().end());
  return file;
}

namespace {

// There is no bounds check here: `index` must be below the number of whole records in `file`,
// which check_player_file ensures by its loop bound and its length comparison.
UserRecord record_at(const Bytes& file, std::size_t index) {
  UserRecord::Bytes raw{};
  std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(index * kRecordSize), kRecordSize, raw.begin());
  return UserRecord(raw);
}

std::string three_digits(int code) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03d", code);
  return digits;
}

std::string list(const std::set<int>& codes) {
  std::string out;
  for (const int code : codes) out += (out.empty() ? "" : ", ") + std::to_string(code);
  return out.empty() ? "none" : out;
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The first few of `indices`, for a message.
std::string some_of(const std::vector<std::size_t>& indices) {
  std::string out;
  for (std::size_t i = 0; i < indices.size() && i < 5; ++i) out += (i == 0 ? "" : ", ") + std::to_string(indices[i]);
  return indices.size() > 5 ? out + ", ..." : out;
}

}  // namespace

PlayerFileState check_player_file(const Bytes& now, const Bytes& before, const IntendedChange& change, bool in_order) {
  PlayerFileState state;
  // Unequal lengths end the check at once, since record_at would read past the end of a shorter
  // `now`; `changed` then stays 0.
  if (now.size() != before.size()) {
    state.violations.push_back("the player file is " + std::to_string(now.size()) + " bytes long, was " +
                               std::to_string(before.size()));
    return state;
  }
  std::vector<std::size_t> torn;
  std::vector<std::size_t> out_of_order;
  std::optional<std::size_t> first_unchanged;
  for (std::size_t i = 0; i < before.size() / kRecordSize; ++i) {
    const UserRecord old = record_at(before, i);
    const UserRecord record = record_at(now, i);
    const UserRecord intended = change(static_cast<RecordIndex>(i), old);
    // A record whose intended change is no change counts as unchanged. In a three-record file
    // where only record 1 is edited, `changed` can therefore reach 1 at most.
    if (record == intended && !(record == old)) {
      ++state.changed;
      // Changed, unchanged, changed gives first_unchanged = 1 and reports record 2. A torn record
      // does not set first_unchanged, so it puts no later record out of order.
      if (in_order && first_unchanged) out_of_order.push_back(i);
    } else if (record == old) {
      if (!first_unchanged) first_unchanged = i;
    } else {
      torn.push_back(i);
    }
  }
  if (!torn.empty()) {
    state.violations.push_back(std::to_string(torn.size()) +
                               " records are neither their old bytes nor the intended change (records " +
                               some_of(torn) + ")");
  }
  if (!out_of_order.empty()) {
    state.violations.push_back(std::to_string(out_of_order.size()) + " records hold the change after record " +
                               std::to_string(*first_unchanged) + ", which does not (records " + some_of(out_of_order) +
                               ")");
  }
  return state;
}

std::vector<std::string> check_convention(const RunOutcome& outcome, const std::set<int>& codes) {
  if (outcome.status == RunOutcome::kDidNotEnd) return {"the run did not end within the time limit"};
  const std::size_t reports = count_of(outcome.output, "Runtime error");
  if (outcome.status == 0) {
    if (reports != 0) return {"status 0, yet a \"Runtime error\" line was printed"};
    return {};
  }
  // Status 1 is judged by its message and never reaches the "Runtime error" match; when `codes`
  // does not hold 1, it is treated below like any other status.
  if (outcome.status == 1 && codes.contains(1)) {
    if (outcome.output.find("Error opening Varnholt.dat!") == std::string::npos &&
        outcome.output.find("cannot enter the game's directory") == std::string::npos)
      return {"status 1 without \"Error opening Varnholt.dat!\" or \"cannot enter the game's directory\""};
    return {};
  }
  // A failure that must be survived has no code: check_survived says so.
  if (codes.empty()) return {};
  if (!codes.contains(outcome.status)) {
    return {"status " + std::to_string(outcome.status) + " where this failure may only be reported as " + list(codes)};
  }
  // Through a terminal, output processing may put a second CR before the LF,
  // and the editor's last word to the terminal (pastes no longer marked) may
  // stand, unseen, before the report.
  const std::string line_end = outcome.through_terminal ? "\r\r?\n" : "\r\n";
  const std::regex line("(^|\n)(\x1b\\[\\?2004[hl])*Runtime error " + three_digits(outcome.status) + " at [^\r\n]+" + line_end);
  // The count rejects a second report anywhere in the output, while the pattern demands that the
  // one report starts a line and carries the exit status in three digits, such as 005 for status
  // 5.
  if (reports != 1 || !std::regex_search(outcome.output, line)) {
    return {"status " + std::to_string(outcome.status) + " without exactly one \"Runtime error " +
            three_digits(outcome.status) + " at ...\" line of its own"};
  }
  return {};
}

std::vector<std::string> check_survived(const RunOutcome& outcome, const FaultPlan& plan,
                                        const std::vector<Injection>& injections) {
  if (outcome.status == 0 || outcome.status == RunOutcome::kDidNotEnd) return {};
  // The plan may name a failure that never struck, so the injections are looked at before
  // plan.failure is.
  if (injections.empty()) return {"an untouched run ended with status " + std::to_string(outcome.status)};
  if (must_be_survived(plan.failure)) {
    return {plan.failure + " was reported as a failure (status " + std::to_string(outcome.status) +
            ") instead of being retried"};
  }
  return {};
}

std::vector<std::string> check_terminal(const RunOutcome& outcome, const std::vector<Injection>& injections) {
  if (!outcome.through_terminal || outcome.status == RunOutcome::kDidNotEnd) return {};
  for (const Injection& injection : injections) {
    // A restoring call that met EINTR can be repeated, so it does not excuse changed modes; any
    // other refusal does.
    if (injection.call == "tcsetattr(cooked)" && injection.failure != "EINTR") return {};
  }
  // Two empty strings would compare equal, so missing modes have to be caught before the
  // comparison.
  if (outcome.modes_before.empty()) return {"the terminal's modes were not recorded"};
  if (outcome.modes_after != outcome.modes_before) return {"the terminal's modes were not restored"};
  return {};
}

}  // namespace varnholt::testing

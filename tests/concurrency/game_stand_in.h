#pragma once
// A stand-in for the running game: a process of its own that keeps adding 1
// to the Food of the players while the tools run, each time under the same
// advisory record lock the tools take (lock the record's 128 bytes, read,
// change, write, unlock), and counts what it added to each record.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "pty_harness.h"
#include "tool_process.h"
#include "user_record.h"

namespace varnholt::testing {

class GameStandIn {
 public:
  // Goes round the records of `player_file` in order, and after every seven
  // of them changes record `hot` too, the one an operator is editing.
  GameStandIn(const std::filesystem::path& player_file, std::int64_t records, RecordIndex hot);
  GameStandIn(const GameStandIn&) = delete;
  GameStandIn& operator=(const GameStandIn&) = delete;

  // Waits until it has been round the whole file once.
  bool wait_until_busy(std::chrono::milliseconds limit);
  // Stops it after the record in hand; how many times it added 1 to each
  // record's Food. Throws if it failed or took longer than `limit`.
  std::vector<std::uint32_t> stop(std::chrono::milliseconds limit);

 private:
  std::int64_t records_;
  UniqueFd control_;                 // a byte or its closing: stop
  std::optional<ToolProcess> run_;  // reports 'r' once busy, then the counts; killed if not stopped
};

}  // namespace varnholt::testing

// The pass in-process, where the moment of a Ctrl-C can be chosen: batch
// edges, and a Ctrl-C in the middle of a batch.
#include "turn_reset.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>

#include "failure.h"
#include "fake_terminal.h"
#include "game_fixture.h"
#include "le_bytes.h"
#include "scratch_dir.h"
#include "signals.h"

namespace varnholt::testing {
namespace {

// A screen that records what the console sends; with `interrupt`, Ctrl-C is
// pressed as the first text reaches it.
std::shared_ptr<FakeTerminalState> screen(bool interrupt) {
  auto state = std::make_shared<FakeTerminalState>();
  if (interrupt) state->after_write = [] { std::raise(SIGINT); };
  return state;
}

std::size_t lines_shown(const std::string& shown) {
  std::size_t n = 0;
  for (auto at = shown.find("\n\rUser: "); at != std::string::npos; at = shown.find("\n\rUser: ", at + 1)) ++n;
  return n;
}

// Where the pass stopped: the first record of `file` that does not hold
// `turns`, in a file where no record held them before.
std::size_t first_without_turns(const Bytes& file, std::int16_t turns) {
  std::size_t index = 0;
  while ((index + 1) * kRecordSize <= file.size() &&
         load_le16(std::span(file).subspan(index * kRecordSize), kTurnsLeftOffset) == turns)
    ++index;
  return index;
}

TEST(TurnResetBatches, EveryRecordIsDoneWhereverTheBatchesEnd) {
  constexpr std::size_t kBatch = kRecordsPerBatch;
  const std::size_t cases[] = {0, 1, 3, kBatch - 1, kBatch, kBatch + 1, 2 * kBatch, 2 * kBatch + 1};
  for (const std::size_t records : cases) {
    SCOPED_TRACE(std::to_string(records) + " records");
    ScratchDir dir;
    const Bytes players = player_file_bytes(numbered_players(records));
    dir.write("Varnholt.dat", players);
    const auto shown = screen(false);
    Console console(std::make_unique<FakeTerminal>(shown), true);
    PlayerFile file = PlayerFile::open(dir.game(), Access::ReadWrite);
    DailyState state;
    state.daily_turns = 21;
    reset_turns(file, console, state);
    console.flush();
    EXPECT_EQ(first_without_turns(dir.read("Varnholt.dat"), 21), records);
    EXPECT_EQ(lines_shown(shown->output), records);
    EXPECT_EQ(dir.read("Varnholt.dat"), with_turns(players, 0, records, 21));
  }
}

// The console sends its text once 32 KiB have gathered, which with names of
// thirty three-byte glyphs falls in the middle of a 1024-record batch. The
// player named last before the Ctrl-C keeps the old turns, as do all after
// it; every one named before has the new turns on disk.
TEST(TurnResetInterrupt, CtrlCInTheMiddleOfABatchWritesTheRecordsNamedBeforeIt) {
  ScratchDir dir;
  std::vector<UserRecord> roster;
  for (unsigned i = 0; i < 600; ++i) roster.push_back(make_player(std::string(30, '\xdb'), 5, i));
  const Bytes players = player_file_bytes(roster);
  dir.write("Varnholt.dat", players);
  const auto shown = screen(true);
  SignalFlags signals;
  Console console(std::make_unique<FakeTerminal>(shown), true);
  PlayerFile file = PlayerFile::open(dir.game(), Access::ReadWrite);
  DailyState state;
  state.daily_turns = -2;
  EXPECT_THROW(reset_turns(file, console, state), Interrupted);

  const std::size_t named = lines_shown(shown->output);
  ASSERT_GT(named, 1u);
  ASSERT_LT(named, 600u);
  EXPECT_EQ(first_without_turns(dir.read("Varnholt.dat"), -2), named - 1);
  EXPECT_EQ(dir.read("Varnholt.dat"), with_turns(players, 0, named - 1, -2));
}

TEST(TurnResetInterrupt, CtrlCBeforeThePassLeavesEveryRecordAsItWas) {
  ScratchDir dir;
  const Bytes players = player_file_bytes(numbered_players(5));
  dir.write("Varnholt.dat", players);
  const auto shown = screen(false);
  SignalFlags signals;
  Console console(std::make_unique<FakeTerminal>(shown), true);
  PlayerFile file = PlayerFile::open(dir.game(), Access::ReadWrite);
  DailyState state;
  std::raise(SIGINT);
  EXPECT_THROW(reset_turns(file, console, state), Interrupted);
  EXPECT_EQ(first_without_turns(dir.read("Varnholt.dat"), state.daily_turns), 0u);
  EXPECT_EQ(dir.read("Varnholt.dat"), players);
}

}  // namespace
}  // namespace varnholt::testing

// The pass in-process, where the batch size and the moment of a Ctrl-C can be
// chosen: batch edges, and a Ctrl-C in the middle of a batch.
#include "turn_reset.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>

#include "failure.h"
#include "game_fixture.h"
#include "scratch_dir.h"
#include "signals.h"

namespace varnholt::testing {
namespace {

// Records what the console sends; optionally presses Ctrl-C as the first
// text reaches the screen.
class ScreenPort final : public TerminalPort {
 public:
  ScreenPort(std::string& shown, bool interrupt) : shown_(shown), interrupt_(interrupt) {}
  void write(std::string_view bytes) override {
    shown_ += bytes;
    if (interrupt_) std::raise(SIGINT);
  }
  std::size_t read(std::span<std::uint8_t>, std::optional<std::chrono::milliseconds>) override { return 0; }
  void drop_pending_input() override {}

 private:
  std::string& shown_;
  bool interrupt_;
};

std::size_t lines_shown(const std::string& shown) {
  std::size_t n = 0;
  for (auto at = shown.find("\n\rUser: "); at != std::string::npos; at = shown.find("\n\rUser: ", at + 1)) ++n;
  return n;
}

struct BatchCase {
  std::size_t records;
  std::size_t per_batch;
};

TEST(TurnResetBatches, EveryRecordIsDoneWhereverTheBatchesEnd) {
  const BatchCase cases[] = {{0, 4}, {1, 4}, {3, 4}, {4, 4}, {5, 4}, {8, 4}, {9, 4}, {9, 1}};
  for (const BatchCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.records) + " records, " + std::to_string(c.per_batch) + " a batch");
    ScratchDir dir;
    const Bytes players = player_file_bytes(numbered_players(c.records));
    dir.write("Varnholt.dat", players);
    std::string shown;
    Console console(std::make_unique<ScreenPort>(shown, false), true);
    PlayerFile file = PlayerFile::open(dir.game());
    DailyState state;
    state.daily_turns = 21;
    reset_turns(file, console, state, c.per_batch);
    console.flush();
    EXPECT_EQ(state.next_record, static_cast<RecordIndex>(c.records));
    EXPECT_EQ(lines_shown(shown), c.records);
    EXPECT_EQ(dir.read("Varnholt.dat"), with_turns(players, 0, c.records, 21));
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
  std::string shown;
  StopSignals signals;
  Console console(std::make_unique<ScreenPort>(shown, true), true);
  PlayerFile file = PlayerFile::open(dir.game());
  DailyState state;
  state.daily_turns = -2;
  EXPECT_THROW(reset_turns(file, console, state, 1024), Interrupted);

  const std::size_t named = lines_shown(shown);
  ASSERT_GT(named, 1u);
  ASSERT_LT(named, 600u);
  EXPECT_EQ(state.next_record, static_cast<RecordIndex>(named - 1));
  EXPECT_EQ(dir.read("Varnholt.dat"), with_turns(players, 0, named - 1, -2));
}

TEST(TurnResetInterrupt, CtrlCBeforeThePassLeavesEveryRecordAsItWas) {
  ScratchDir dir;
  const Bytes players = player_file_bytes(numbered_players(5));
  dir.write("Varnholt.dat", players);
  std::string shown;
  StopSignals signals;
  Console console(std::make_unique<ScreenPort>(shown, false), true);
  PlayerFile file = PlayerFile::open(dir.game());
  DailyState state;
  std::raise(SIGINT);
  EXPECT_THROW(reset_turns(file, console, state), Interrupted);
  EXPECT_EQ(state.next_record, 0);
  EXPECT_EQ(dir.read("Varnholt.dat"), players);
}

}  // namespace
}  // namespace varnholt::testing

// daily on a real pseudo-terminal: what the operator sees, and a Ctrl-C while
// the pass waits for a record the game holds.
#include <gtest/gtest.h>

#include <string>

#include "game_fixture.h"
#include "pty_harness.h"
#include "record_lock.h"
#include "scratch_dir.h"
#include "turn_reset.h"

namespace varnholt::testing {
namespace {

constexpr ExitStatus kStatus0{true, 0, 0};
constexpr ExitStatus kStatus255{true, 255, 0};

PtySession::Options daily_in(const ScratchDir& dir) {
  PtySession::Options options;
  options.argv = {DAILY_PATH};
  options.cwd = dir.path().string();
  return options;
}

std::size_t names_shown(const std::string& raw) {
  std::size_t n = 0;
  for (auto at = raw.find("User: "); at != std::string::npos; at = raw.find("User: ", at + 1)) ++n;
  return n;
}

TEST(DailyOnATerminal, EachPlayerStartsAFreshRowAndNamesAreOnlyGlyphs) {
  ScratchDir dir;
  const Bytes players = player_file_bytes(
      {make_player("Aldric", 1, 1), make_player("\x1b[2J\x07\r!", 2, 2), make_player("Bj\x94rn", 3, 3)});
  dir.write("Varnholt.dat", players);
  dir.write("Todays.nws", text_bytes("news\r\n"));
  PtySession daily(daily_in(dir));
  ASSERT_EQ(daily.wait_exit(), kStatus0) << daily.screen();
  EXPECT_EQ(daily.row(1), "");
  EXPECT_EQ(daily.row(2), "User: Aldric");
  EXPECT_EQ(daily.row(3), "User: \u2190[2J\u2022\u266a!");
  EXPECT_EQ(daily.row(4), "User: Bj\u00f6rn");
  EXPECT_EQ(daily.row(5), "Updating News Files.");
  EXPECT_EQ(daily.raw_output().find('\x1b'), std::string::npos) << "a name reached the terminal as a command";
  EXPECT_EQ(daily.bells(), 0);
  EXPECT_EQ(dir.read("Varnholt.dat"), with_turns(players, 0, 3, 10));
}

// The game holds a record in the second batch, so daily shows the first batch,
// then waits; Ctrl-C ends the wait. The players shown hold the new turns, all
// the others the old ones, and the news is not rotated.
TEST(DailyOnATerminal, CtrlCWhileWaitingForARecordKeepsWhatWasShownAndSkipsTheNews) {
  ScratchDir dir;
  const std::size_t batch = kRecordsPerBatch;
  const Bytes players = player_file_bytes(numbered_players(3 * batch));
  const Bytes today = text_bytes("The dragon was seen in the north.\r\n");
  const Bytes yesterday = text_bytes("Old news.\r\n");
  dir.write("Varnholt.dat", players);
  dir.write("varnholt.sts", settings_bytes(30));
  dir.write("Todays.nws", today);
  dir.write("YESTDAY.NWS", yesterday);

  RecordLock game(dir.file("Varnholt.dat"), static_cast<std::int64_t>(batch + batch / 2));
  PtySession daily(daily_in(dir));
  ASSERT_TRUE(daily.wait_for_text("User: Player " + std::to_string(batch - 1))) << daily.screen();
  ASSERT_TRUE(wait_until([&] { return someone_waits_for_lock(game.inode()); })) << "daily did not wait for the record";
  daily.send("\x03");
  ASSERT_EQ(daily.wait_exit(), kStatus255) << daily.screen();
  game.release();

  EXPECT_TRUE(daily.wait_for_text("^C"));
  EXPECT_EQ(names_shown(daily.raw_output()), batch);
  EXPECT_TRUE(dir.read("Varnholt.dat") == with_turns(players, 0, batch, 30));
  EXPECT_EQ(dir.read("Todays.nws"), today);
  EXPECT_EQ(dir.read("YESTDAY.NWS"), yesterday);
}

}  // namespace
}  // namespace varnholt::testing

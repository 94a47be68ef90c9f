// daily, an operator's edit in useredit and the game all change the same
// players at once, each under the records' advisory locks. Whatever order the
// locks are granted in, no one's change may be lost: every player ends with
// the day's turns, the Food the game gave it and, for the edited player, the
// operator's value; every other byte as it was.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "game_stand_in.h"
#include "pty_harness.h"
#include "scratch_dir.h"
#include "tool_process.h"
#include "turn_reset.h"
#include "user_record.h"

namespace varnholt::testing {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Several batches of the pass, the last one partial.
constexpr std::int64_t kPlayers = 4 * static_cast<std::int64_t>(kRecordsPerBatch) + 100;
constexpr std::int16_t kDailyTurns = 30;
const std::string kPrompt = "[ABCDEFGHIJKLMNOP-+[ESC]]?";

std::string name_of(RecordIndex index) { return "Player " + std::to_string(index); }

std::vector<UserRecord> players() {
  std::vector<UserRecord> records;
  for (std::int64_t n = 0; n < kPlayers; ++n) {
    UserRecord record;
    auto& bytes = record.bytes();
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<std::uint8_t>(n * 13 + static_cast<std::int64_t>(i) * 5 + 1);
    record.set_user(name_of(n));
    record.set(Field("Food"), static_cast<std::int32_t>(1000 * n));
    record.set(Field("TurnsLeft"), 3);
    records.push_back(record);
  }
  return records;
}

// The game's files in `dir`'s subdirectory "game", which it returns.
std::filesystem::path lay_out(const ScratchDir& dir, const std::vector<UserRecord>& records) {
  Bytes file;
  for (const auto& r : records) file.insert(file.end(), r.bytes().begin(), r.bytes().end());
  dir.write("game/Varnholt.dat", file);
  Bytes settings(128, 0x55);
  settings[0] = static_cast<std::uint8_t>(kDailyTurns);
  settings[1] = 0;
  dir.write("game/varnholt.sts", settings);
  dir.write("game/Todays.nws", Bytes(4000, 'n'));
  dir.write("game/YESTDAY.NWS", Bytes(10, 'y'));
  return dir.file("game");
}

// daily started as cron starts it, without waiting for it.
Launch cron_daily(const std::filesystem::path& game) {
  return {.program = DAILY_PATH, .cwd = game, .output_file = game.parent_path() / "daily-output"};
}

struct Round {
  std::string paging;  // keys that bring the editor to the record
  RecordIndex record;
  std::int32_t money;  // the operator's value
};

struct RoundFigures {
  std::uint64_t game_updates = 0;
  std::uint32_t updates_of_edited = 0;
};

// Every record as the three changes together must leave it.
std::vector<std::string> lost_updates(const Bytes& file, const std::vector<UserRecord>& before,
                                      const std::vector<std::uint32_t>& food_added, const Round& round) {
  std::vector<std::string> lost;
  if (file.size() != before.size() * kRecordSize) return {"the player file changed length"};
  for (std::size_t i = 0; i < before.size(); ++i) {
    UserRecord expected = before[i];
    expected.set(Field("TurnsLeft"), kDailyTurns);
    expected.set(Field("Food"), before[i].get(Field("Food")) + static_cast<std::int32_t>(food_added[i]));
    if (static_cast<RecordIndex>(i) == round.record) expected.set(Field("Money"), round.money);
    UserRecord::Bytes raw{};
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(i * kRecordSize), kRecordSize, raw.begin());
    const UserRecord now(raw);
    if (now == expected) continue;
    lost.push_back("record " + std::to_string(i) + ": TurnsLeft " + std::to_string(now.get(Field("TurnsLeft"))) +
                   " (want " + std::to_string(kDailyTurns) + "), Food " + std::to_string(now.get(Field("Food"))) +
                   " (want " + std::to_string(expected.get(Field("Food"))) + "), Money " +
                   std::to_string(now.get(Field("Money"))) + " (want " + std::to_string(expected.get(Field("Money"))) +
                   ")");
  }
  return lost;
}

RoundFigures run_round(const Round& round) {
  ScratchDir dir;
  const std::vector<UserRecord> before = players();
  const std::filesystem::path game = lay_out(dir, before);

  GameStandIn stand_in(game / "Varnholt.dat", kPlayers, round.record);
  EXPECT_TRUE(stand_in.wait_until_busy(20s));

  PtySession editor({.argv = {USEREDIT_PATH}, .cwd = game.string()});
  EXPECT_TRUE(editor.wait_for_text(kPrompt));
  editor.send(round.paging);
  EXPECT_TRUE(editor.wait_for_text("User: " + name_of(round.record) + "    ("));
  editor.send("B");
  EXPECT_TRUE(editor.wait_for_text("Enter The User's Money:"));

  // The operator presses Enter just as the nightly run starts.
  ToolProcess daily(cron_daily(game));
  editor.send(std::to_string(round.money) + "\r");
  const std::string shown = "B) Money: " + std::to_string(round.money);
  EXPECT_TRUE(editor.wait_for([&](const PtySession& s) { return daily.exit_status() && s.row(2) == shown; }, 60s))
      << "daily " << (daily.exit_status() ? "ended" : "still running") << "; row 2: " << editor.row(2);
  editor.send("\x1b");
  EXPECT_EQ(editor.wait_exit(), (ExitStatus{true, 0, 0}));
  EXPECT_EQ(daily.exit_status(), std::optional<int>(0));

  const std::vector<std::uint32_t> food_added = stand_in.stop(20s);
  const std::vector<std::string> lost = lost_updates(dir.read("game/Varnholt.dat"), before, food_added, round);
  EXPECT_TRUE(lost.empty()) << lost.size() << " records lost an update, the first: " << lost.front();

  RoundFigures figures;
  for (const auto n : food_added) figures.game_updates += n;
  figures.updates_of_edited = food_added[static_cast<std::size_t>(round.record)];
  return figures;
}

TEST(ConcurrentRuns, NoUpdateOfDailyTheEditorOrTheGameIsLost) {
  // The edited player sits in the first batch, the last (partial) one, and
  // next to both, so that the edit meets the pass at different places.
  const std::vector<Round> rounds = {
      {"", 0, 5000}, {"-", kPlayers - 1, -42}, {"+", 1, 123456}, {"--", kPlayers - 2, 7}, {"++", 2, 99999},
  };
  std::uint64_t updates = 0;
  std::size_t ran = 0;
  for (const Round& round : rounds) {
    SCOPED_TRACE("editing record " + std::to_string(round.record));
    const RoundFigures figures = run_round(round);
    updates += figures.game_updates;
    ++ran;
    std::cout << "round " << ran << ": record " << round.record << " edited while daily passed over " << kPlayers
              << " records; the game made " << figures.game_updates << " updates, " << figures.updates_of_edited
              << " of them to the edited record\n";
    if (HasFailure()) break;
  }
  std::cout << "concurrency: " << ran << " rounds, " << updates << " game updates, "
            << (HasFailure() ? "updates lost" : "no update lost") << std::endl;
}

}  // namespace
}  // namespace varnholt::testing

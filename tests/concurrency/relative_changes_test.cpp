// Relative changes made while the game keeps changing the same field: the
// game stand-in adds Food under the record locks, and --set Food+=N and
// --apply of Food+=N to every player add theirs at the same time. Every
// addition of either must be in the file at the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_stand_in.h"
#include "player_file.h"
#include "scratch_dir.h"
#include "tool_process.h"
#include "user_record.h"

namespace varnholt::testing {
namespace {

using namespace std::chrono_literals;

// Several batches of the pass, the last one partial.
constexpr std::int64_t kRelativePlayers = 3 * static_cast<std::int64_t>(kRecordsPerBatch) + 50;
// Lies in the second batch, so --apply has a whole batch before it and more after it.
constexpr RecordIndex kHot = kRecordsPerBatch + 7;

// The filler differs from byte to byte, so damage outside Food shows too: byte 10 of record 2 gets
// 2 * 11 + 10 * 3 + 1 = 53 before the name and Food are set.
std::vector<UserRecord> relative_players() {
  std::vector<UserRecord> records;
  for (std::int64_t n = 0; n < kRelativePlayers; ++n) {
    UserRecord record;
    for (std::size_t i = 0; i < kRecordSize; ++i)
      record.bytes()[i] = static_cast<std::uint8_t>(n * 11 + static_cast<std::int64_t>(i) * 3 + 1);
    record.set_user("Player " + std::to_string(n));
    record.set(Field("Food"), static_cast<std::int32_t>(1000 * n));
    records.push_back(record);
  }
  return records;
}

TEST(RelativeChanges, NeitherTheGamesNorTheOperatorsAdditionsAreLost) {
  constexpr int kSets = 5;
  // The amounts differ from each other and from the game's 1, which helps to tell from a wrong
  // Food whose addition is missing.
  constexpr std::int32_t kSetAmount = 7;
  constexpr int kApplies = 2;
  constexpr std::int32_t kApplyAmount = 3;
  ScratchDir dir;
  const std::vector<UserRecord> before = relative_players();
  std::string file;
  for (const UserRecord& r : before) file.append(r.bytes().begin(), r.bytes().end());
  dir.write("Varnholt.dat", file);
  std::string rows;
  // Writes one JSON object per player and line, such as {"Index":4,"Food":"+=3"}.
  for (std::int64_t n = 0; n < kRelativePlayers; ++n)
    rows += "{\"Index\":" + std::to_string(n) + ",\"Food\":\"+=" + std::to_string(kApplyAmount) + "\"}\n";
  dir.write("holiday.json", rows);

  GameStandIn game(dir.file("Varnholt.dat"), kRelativePlayers, kHot);
  // The tools start only after the game has been round the file, so they do meet its changes.
  ASSERT_TRUE(game.wait_until_busy(20s));
  // Rounds 0 to 4 run --set on the hot record, and rounds 5 and 6 run --apply on every player.
  for (int round = 0; round < kSets + kApplies; ++round) {
    const std::vector<std::string> args =
        round < kSets ? std::vector<std::string>{"--set", std::to_string(kHot), "Food+=" + std::to_string(kSetAmount)}
                      : std::vector<std::string>{"--apply", "-q", "holiday.json"};
    const ToolResult run = run_tool({USEREDIT_PATH, args, dir.path()});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  // Stopping comes before the file is read, since the counts describe the file only once the game
  // has ceased to write.
  const std::vector<std::uint32_t> added_by_game = game.stop(20s);

  const std::string after = dir.read_string("Varnholt.dat");
  ASSERT_EQ(after.size(), file.size());
  std::size_t lost = 0;
  std::uint64_t game_updates = 0;
  for (std::int64_t n = 0; n < kRelativePlayers; ++n) {
    const auto i = static_cast<std::size_t>(n);
    game_updates += added_by_game[i];
    UserRecord expected = before[i];
    // Each player is owed 2 * 3 = 6 from the two applies, and the hot one 5 * 7 = 35 more, so 41.
    const std::int32_t ours = kApplies * kApplyAmount + (n == kHot ? kSets * kSetAmount : 0);
    expected.set(Field("Food"), before[i].get(Field("Food")) + static_cast<std::int32_t>(added_by_game[i]) + ours);
    UserRecord::Bytes raw{};
    std::copy_n(after.begin() + static_cast<std::ptrdiff_t>(i * kRecordSize), kRecordSize, raw.begin());
    // Compares whole records, so a change to any other byte counts as a loss as well.
    if (UserRecord(raw) == expected) continue;
    // Only the first bad record is described; the rest are counted.
    if (lost++ == 0) {
      ADD_FAILURE() << "record " << n << ": Food " << UserRecord(raw).get(Field("Food")) << ", want "
                    << expected.get(Field("Food"));
    }
  }
  EXPECT_EQ(lost, 0u) << "records that lost an addition";
  // Without a change by the game to this record, the --set rounds would have had nothing to
  // compete with.
  EXPECT_GT(added_by_game[static_cast<std::size_t>(kHot)], 0u) << "the game never changed the record edited";
  std::cout << "relative changes: the game made " << game_updates << " additions meanwhile, "
            << added_by_game[static_cast<std::size_t>(kHot)] << " of them to record " << kHot << "\n";
}

}  // namespace
}  // namespace varnholt::testing

// daily under fault injection: every file and terminal call of a real run is
// made to fail in turn, and after each run no player record is torn or holds
// anything but its old bytes or the day's turns, and the day's news is still
// in one of the two news files.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iostream>

#include "fault_sweep.h"
#include "run_checks.h"
#include "scratch_dir.h"
#include "turn_reset.h"

namespace varnholt::testing {
namespace {

// Three batches of the pass, the last one partial.
constexpr std::size_t kSweptPlayers = 2 * kRecordsPerBatch + kRecordsPerBatch / 2;
const std::string kTempPrefix = "YESTDAY.NWS.new-";
const std::string kAsidePrefix = "Todays.nws.old-";

struct DailyGame {
  Bytes players;
  Bytes settings;
  Bytes today;  // larger than one copy chunk, so the copy takes several reads and writes
  Bytes yesterday;
};

const DailyGame& daily_game() {
  static const DailyGame game = [] {
    DailyGame g;
    g.players = file_of(patterned_players(kSweptPlayers));
    g.settings.resize(128);
    for (std::size_t i = 0; i < g.settings.size(); ++i) g.settings[i] = static_cast<std::uint8_t>(0x40 + i);
    g.settings[0] = static_cast<std::uint8_t>(kDailyTurns);
    g.settings[1] = 0;
    for (std::size_t line = 0; g.today.size() < 150'000; ++line) {
      const std::string text = "Day 12: Player " + std::to_string(line % kSweptPlayers) + " took a castle.\r\n";
      g.today.insert(g.today.end(), text.begin(), text.end());
    }
    const std::string old = "Day 11: quiet.\r\n";
    g.yesterday.assign(old.begin(), old.end());
    return g;
  }();
  return game;
}

void lay_out(const std::filesystem::path& game) {
  const DailyGame& g = daily_game();
  write_bytes(game / "Varnholt.dat", g.players);
  write_bytes(game / "varnholt.sts", g.settings);
  write_bytes(game / "Todays.nws", g.today);
  write_bytes(game / "YESTDAY.NWS", g.yesterday);
}

std::vector<std::string> check_news(const std::filesystem::path& game, bool finished) {
  const DailyGame& g = daily_game();
  std::vector<std::string> v;
  const auto today = read_if_present(game / "Todays.nws");
  const auto yesterday = read_if_present(game / "YESTDAY.NWS");
  const bool copied = yesterday && *yesterday == g.today;
  if (today && *today != g.today) v.push_back("Todays.nws changed");
  if (!copied && !(yesterday && *yesterday == g.yesterday))
    v.push_back("YESTDAY.NWS is neither the old one nor a whole copy");
  if (!today && !copied) v.push_back("the day's news is lost: Todays.nws is gone and YESTDAY.NWS does not hold it");
  if (today && copied) v.push_back("the day's news is in both files: the next run would publish it again");
  if (finished && (today || !copied)) v.push_back("status 0 but the news was not rotated");
  return v;
}

// A temporary copy may stay behind only when its erase was the call that
// failed, and the next run removes it. Today's news set aside may stay only
// after a failure once its copy was in place, holding just the day's news,
// which YESTDAY.NWS then holds too: the next run recognises it and erases it.
std::vector<std::string> check_directory(const std::filesystem::path& game, const std::vector<Injection>& injections,
                                         bool finished) {
  const auto erase_failed = [&](const std::string& name) {
    return std::any_of(injections.begin(), injections.end(),
                       [&](const Injection& injection) { return injection.kind == "unlink" && injection.target == name; });
  };
  std::vector<std::string> v;
  for (const auto& entry : std::filesystem::directory_iterator(game)) {
    const std::string name = entry.path().filename().string();
    if (name == "Varnholt.dat" || name == "varnholt.sts" || name == "Todays.nws" || name == "YESTDAY.NWS") continue;
    if (name.starts_with(kTempPrefix) && erase_failed(name)) continue;
    if (name.starts_with(kAsidePrefix) && !finished && read_file(entry.path()) == daily_game().today &&
        read_file(game / "YESTDAY.NWS") == daily_game().today)
      continue;
    v.push_back("left behind: " + name);
  }
  return v;
}

// Opening a data file is the open itself, the look at the name before it
// and the check of what was opened after it: any of them failing fails the open.
bool open_failed(const std::vector<Injection>& injections, std::string_view name) {
  for (const Injection& injection : injections) {
    if (injection.target != name) continue;
    if (injection.kind == "open" || injection.call == "fstatat" || injection.call == "fstat") return true;
  }
  return false;
}

std::vector<std::string> check_daily(const std::filesystem::path& game, const RunOutcome& outcome,
                                     const FaultPlan& plan, const std::vector<Injection>& injections) {
  const DailyGame& g = daily_game();
  const bool no_settings = open_failed(injections, "varnholt.sts") && !must_be_survived(plan.failure);
  std::int16_t turns = no_settings ? kDefaultTurns : kDailyTurns;
  // A failed look at the settings file's name is either the open's own look
  // (no settings: the default) or another one, such as the news rotation's
  // check that no news file is the settings file; every record then shows
  // which allowance the pass used.
  if (no_settings && !injected(injections, "open", "varnholt.sts")) {
    const Bytes now = read_file(game / "Varnholt.dat");
    std::array<std::uint8_t, kRecordSize> first{};
    if (now.size() >= kRecordSize) std::copy_n(now.begin(), kRecordSize, first.begin());
    if (UserRecord(first).get(Field("TurnsLeft")) == kDailyTurns) turns = kDailyTurns;
  }
  std::set<int> codes = codes_for(plan.failure);
  if (open_failed(injections, "Varnholt.dat")) codes.insert(1);
  // The first open is of the game's directory itself.
  if (plan.kind == "open" && plan.call == 1) codes.insert(1);

  std::vector<std::string> v = check_convention(outcome, codes);
  const auto add = [&v](const std::vector<std::string>& more) { v.insert(v.end(), more.begin(), more.end()); };
  add(check_survived(outcome, plan, injections));
  add(check_terminal(outcome, injections));

  const PlayerFileState players = check_player_file(
      read_file(game / "Varnholt.dat"), g.players,
      [turns](RecordIndex, const UserRecord& old) {
        UserRecord changed = old;
        changed.set(Field("TurnsLeft"), turns);
        return changed;
      },
      true);
  add(players.violations);
  const bool finished = outcome.status == 0;
  if (finished && players.changed != kSweptPlayers) {
    v.push_back("status 0 but only " + std::to_string(players.changed) + " of " + std::to_string(kSweptPlayers) +
                " players have the day's turns");
  }
  add(check_news(game, finished));
  if (read_file(game / "varnholt.sts") != g.settings) v.push_back("varnholt.sts was written");
  add(check_directory(game, injections, finished));
  return v;
}

Scenario daily_scenario(std::string name, bool in_terminal) {
  Scenario s;
  s.name = std::move(name);
  s.program = DAILY_PATH;
  s.in_terminal = in_terminal;
  s.torn_at = record_field("TurnsLeft").offset + 1;
  s.lay_out = lay_out;
  s.check = check_daily;
  return s;
}

TEST(DailyFaultInjection, EveryFailedCallLeavesWholeRecordsAndTheDaysNews) {
  const std::vector<Scenario> scenarios = {daily_scenario("no terminal, as from cron", false),
                                           daily_scenario("in a terminal", true)};
  const SweepResult result = sweep(scenarios, FAULT_SHIM_PATH);
  std::cout << summary("daily", scenarios, result) << std::flush;
  EXPECT_EQ(violation_count(result), 0u) << violation_listing(scenarios, result);
}

}  // namespace
}  // namespace varnholt::testing

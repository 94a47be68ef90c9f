// useredit under fault injection: an operator's edit is driven through a real
// terminal while every file and terminal call is made to fail in turn. After
// each run only the edited field of the edited record may differ, and the
// operator's terminal has its modes back.
#include <gtest/gtest.h>

#include <iostream>

#include "fault_sweep.h"
#include "run_checks.h"
#include "scratch_dir.h"

namespace varnholt::testing {
namespace {

constexpr std::size_t kEditedPlayers = 3;

struct Edit {
  const char* name;
  std::vector<std::string> keys;
  RecordIndex record;
  std::function<void(UserRecord&)> change;
  std::size_t torn_at;  // a byte inside the field, past its first
};

const Bytes& edited_players() {
  static const Bytes file = file_of(patterned_players(kEditedPlayers));
  return file;
}

void lay_out_edited_game(const std::filesystem::path& game) { write_bytes(game / "Varnholt.dat", edited_players()); }

// Failing to set up the terminal leaves the editor without a keyboard.
bool terminal_set_up_failed(const std::vector<Injection>& injections) {
  for (const Injection& injection : injections) {
    if (injection.call == "tcgetattr" || injection.call == "tcsetattr(raw)") return true;
    if (injection.kind == "open" && injection.target == "/dev/tty") return true;
  }
  return false;
}

std::vector<std::string> check_edit(const Edit& edit, const std::filesystem::path& game, const RunOutcome& outcome,
                                    const FaultPlan& plan, const std::vector<Injection>& injections) {
  std::set<int> codes = codes_for(plan.failure);
  // Opening the player file looks at it and checks what was opened, so a
  // failed look (stat) can be the open failure too.
  if (injected(injections, "open", "Varnholt.dat") || injected(injections, "stat", "Varnholt.dat")) codes.insert(1);
  if (terminal_set_up_failed(injections)) codes.insert(152);
  // The first open is of the game's directory itself.
  if (plan.kind == "open" && plan.call == 1) codes.insert(1);

  std::vector<std::string> v = check_convention(outcome, codes);
  const auto add = [&v](const std::vector<std::string>& more) { v.insert(v.end(), more.begin(), more.end()); };
  add(check_survived(outcome, plan, injections));
  add(check_terminal(outcome, injections));

  const PlayerFileState state = check_player_file(
      read_file(game / "Varnholt.dat"), edited_players(),
      [&edit](RecordIndex index, const UserRecord& old) {
        UserRecord changed = old;
        if (index == edit.record) edit.change(changed);
        return changed;
      },
      false);
  add(state.violations);
  if (outcome.status == 0 && state.changed != 1) v.push_back("status 0 but the edit is not in the file");
  return v;
}

Scenario edit_scenario(const Edit& edit) {
  Scenario s;
  s.name = edit.name;
  s.program = USEREDIT_PATH;
  s.in_terminal = true;
  s.keys = edit.keys;
  s.torn_at = edit.torn_at;
  s.lay_out = lay_out_edited_game;
  s.check = [edit](const std::filesystem::path& game, const RunOutcome& outcome, const FaultPlan& plan,
                   const std::vector<Injection>& injections) {
    return check_edit(edit, game, outcome, plan, injections);
  };
  return s;
}

TEST(UsereditFaultInjection, EveryFailedCallLeavesTheRecordWholeAndTheTerminalRestored) {
  const std::vector<Edit> edits = {
      {"Money of record 1",
       {"+", "B", "5000\r", "\x1b"},
       1,
       [](UserRecord& r) { r.set(Field("Money"), 5000); },
       record_field("Money").offset + 2},
      // "Zed" over "Player 0": the length byte and the first three characters change.
      {"name of record 0", {"A", "Zed\r", "\x1b"}, 0, [](UserRecord& r) { r.set_user("Zed"); }, kUserOffset + 2},
  };
  std::vector<Scenario> scenarios;
  for (const Edit& edit : edits) scenarios.push_back(edit_scenario(edit));
  const SweepResult result = sweep(scenarios, FAULT_SHIM_PATH);
  std::cout << summary("useredit", scenarios, result) << std::flush;
  EXPECT_EQ(violation_count(result), 0u) << violation_listing(scenarios, result);
}

}  // namespace
}  // namespace varnholt::testing

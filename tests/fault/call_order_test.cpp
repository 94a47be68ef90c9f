// The order in which the tools make their work durable, read from the shim's
// trace of every call a real run makes on the game's files. A crash or power
// cut at any moment must leave the day's turns and the day's news
// recoverable, which only holds if each step is on disk before the next one
// undoes its backup: the turns before the news moves on, the copy of the news
// before it takes yesterday's name, and that name before today's news is
// erased. An edit must be on disk before useredit.log says it was made.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "change_journal.h"
#include "data_files.h"
#include "fault_plan.h"
#include "player_file.h"
#include "run_checks.h"
#include "scratch_dir.h"
#include "tool_run.h"

namespace varnholt::testing {
namespace {

constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);
const std::string kNewsCopyMark = std::string(kYesterdaysNewsName) + ".new-";

using Match = std::function<bool(const TracedCall&)>;

std::size_t first_of(const std::vector<TracedCall>& calls, const Match& match, std::size_t from = 0) {
  for (std::size_t i = from; i < calls.size(); ++i) {
    if (match(calls[i])) return i;
  }
  return kNotFound;
}

std::size_t last_of(const std::vector<TracedCall>& calls, const Match& match) {
  for (std::size_t i = calls.size(); i > 0; --i) {
    if (match(calls[i - 1])) return i - 1;
  }
  return kNotFound;
}

bool is_news(const std::string& target) {
  return same_name_ignoring_case(base_name(target), kTodaysNewsName) ||
         same_name_ignoring_case(base_name(target), kYesterdaysNewsName) ||
         base_name(target).starts_with(kNewsCopyMark);
}

// A name the tool gave relative to the game's directory, or a path in it.
bool in_game_directory(const std::string& target, const std::filesystem::path& game) {
  const std::filesystem::path path(target);
  return !path.has_parent_path() || path.parent_path() == "." || path.parent_path() == game;
}

bool is_game_directory(const std::string& target, const std::filesystem::path& game) {
  return target == "." || target == game.string();
}

std::string listing(const std::vector<TracedCall>& calls) {
  std::string text;
  for (const TracedCall& c : calls) text += c.kind + " " + c.call + " " + c.target + "\n";
  return text;
}

void lay_out_news_game(const std::filesystem::path& game) {
  write_bytes(game / "Varnholt.dat", file_of(patterned_players(3)));
  const std::string today = "Day 12: Sir Bjorn took the castle of Morwen.\r\n";
  write_bytes(game / "Todays.nws", Bytes(today.begin(), today.end()));
  write_bytes(game / "YESTDAY.NWS", Bytes{'o', 'l', 'd'});
}

TEST(DailyCallOrder, EachStepIsOnDiskBeforeTheNextOneMovesTheNews) {
  ScratchDir scratch;
  const std::filesystem::path game = scratch.make_dir("game");
  const std::filesystem::path trace = scratch.path() / "trace";
  lay_out_news_game(game);

  const RunOutcome outcome =
      run_without_terminal({.program = DAILY_PATH, .cwd = game, .env = trace_environment(game, trace), .preload = FAULT_SHIM_PATH});
  ASSERT_EQ(outcome.status, 0) << outcome.output;
  const std::vector<TracedCall> calls = read_trace(trace);
  SCOPED_TRACE("the calls, in order:\n" + listing(calls));

  const std::size_t turns_synced =
      last_of(calls, [](const TracedCall& c) { return c.kind == "sync" && base_name(c.target) == "Varnholt.dat"; });
  // A look at where the names lead (root at work as root judges it) moves nothing.
  const std::size_t news_touched =
      first_of(calls, [](const TracedCall& c) { return is_news(c.target) && c.kind != "stat"; });
  const std::size_t copy_synced = last_of(
      calls, [](const TracedCall& c) { return c.kind == "sync" && base_name(c.target).starts_with(kNewsCopyMark); });
  const std::size_t renamed = first_of(calls, [](const TracedCall& c) {
    return c.kind == "rename" && base_name(c.target) == kYesterdaysNewsName;
  });
  const std::size_t name_synced = first_of(
      calls,
      [&](const TracedCall& c) { return c.kind == "sync" && (c.target == "." || c.target == game.string()); },
      renamed == kNotFound ? 0 : renamed);
  // Today's news is set aside under a name of its own and then erased.
  const std::size_t erased = first_of(calls, [](const TracedCall& c) {
    return c.kind == "unlink" && (base_name(c.target) == "Todays.nws" || base_name(c.target).starts_with("Todays.nws.old-"));
  });

  ASSERT_NE(turns_synced, kNotFound) << "the player file was never flushed to disk";
  ASSERT_NE(news_touched, kNotFound);
  EXPECT_LT(turns_synced, news_touched) << "the news moved on before the day's turns were on disk";
  ASSERT_NE(renamed, kNotFound);
  ASSERT_NE(copy_synced, kNotFound) << "the copy of the news was never flushed to disk";
  EXPECT_LT(copy_synced, renamed) << "the copy took yesterday's name before it was on disk";
  ASSERT_NE(erased, kNotFound);
  ASSERT_NE(name_synced, kNotFound) << "the directory was not flushed after the copy took yesterday's name";
  EXPECT_LT(name_synced, erased) << "today's news was erased before the copy's new name was on disk";

  // Without a flush after the last removal, a crash can bring today's news
  // back beside its copy, and the next run rotates the same day twice.
  const std::size_t last_removal =
      last_of(calls, [&](const TracedCall& c) { return c.kind == "unlink" && in_game_directory(c.target, game); });
  const std::size_t last_directory_sync =
      last_of(calls, [&](const TracedCall& c) { return c.kind == "sync" && is_game_directory(c.target, game); });
  ASSERT_NE(last_removal, kNotFound);
  ASSERT_NE(last_directory_sync, kNotFound);
  EXPECT_GT(last_directory_sync, last_removal)
      << "the game's directory was not flushed after the last name in it was removed";
}

std::string file_text(const std::filesystem::path& file) {
  const std::optional<Bytes> bytes = read_if_present(file);
  return bytes ? std::string(bytes->begin(), bytes->end()) : "(no such file)";
}

// Which sync call of a run flushes the copy of the news for the last time
// before the copy takes yesterday's name, counted from 1 as the shim counts.
unsigned long last_copy_sync(const std::vector<TracedCall>& calls) {
  unsigned long syncs = 0;
  unsigned long copy_sync = 0;
  for (const TracedCall& c : calls) {
    if (c.kind == "rename" && base_name(c.target) == kYesterdaysNewsName) break;
    if (c.kind != "sync") continue;
    ++syncs;
    if (base_name(c.target).starts_with(kNewsCopyMark)) copy_sync = syncs;
  }
  return copy_sync;
}

// The copy is on disk and nothing has been renamed yet: the last moment a
// stop can still leave both news files as they were. The shim sends the
// signal from inside the run, just as that flush returns, so the stop comes
// at exactly that moment on every run.
TEST(DailyCallOrder, AStopOnceTheCopyIsOnDiskStillLeavesBothNewsFilesAsTheyWere) {
  ScratchDir scratch;
  const std::filesystem::path traced = scratch.make_dir("traced");
  const std::filesystem::path trace = scratch.path() / "trace";
  lay_out_news_game(traced);
  const RunOutcome plain =
      run_without_terminal({.program = DAILY_PATH, .cwd = traced, .env = trace_environment(traced, trace), .preload = FAULT_SHIM_PATH});
  ASSERT_EQ(plain.status, 0) << plain.output;
  const unsigned long copy_sync = last_copy_sync(read_trace(trace));
  ASSERT_NE(copy_sync, 0u) << "the copy of the news was never flushed to disk before its rename";

  struct Case {
    const char* signal;
    int status;
  };
  const std::vector<Case> cases = {{"SIGTERM", 128 + SIGTERM}, {"SIGINT", 255}, {"SIGHUP", 128 + SIGHUP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    const std::filesystem::path game = scratch.make_dir(std::string("game-") + c.signal);
    const std::filesystem::path log = scratch.path() / (std::string("log-") + c.signal);
    lay_out_news_game(game);
    const std::string today = file_text(game / "Todays.nws");
    const std::string yesterday = file_text(game / "YESTDAY.NWS");
    const FaultPlan plan{"sync", c.signal, copy_sync};
    const RunOutcome outcome =
        run_without_terminal({.program = DAILY_PATH, .cwd = game, .env = shim_environment(plan, game, log), .preload = FAULT_SHIM_PATH});
    const std::vector<Injection> injections = read_injections(log);
    ASSERT_EQ(injections.size(), 1u);
    ASSERT_TRUE(base_name(injections[0].target).starts_with(kNewsCopyMark)) << injections[0].target;

    EXPECT_EQ(outcome.status, c.status) << outcome.output;
    EXPECT_EQ(file_text(game / "Todays.nws"), today);
    EXPECT_EQ(file_text(game / "YESTDAY.NWS"), yesterday);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(game)) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"Todays.nws", "Varnholt.dat", "YESTDAY.NWS"}));
  }
}

// One promise of order: every call that matches `later` comes after the last
// call that matches `earlier`, and the run made both.
struct OrderPromise {
  const char* what;  // what the run does wrong when it is broken
  Match earlier;
  Match later;
};

bool is_call(const TracedCall& c, std::string_view kind, std::string_view file) {
  return c.kind == kind && same_name_ignoring_case(base_name(c.target), file);
}

const std::vector<OrderPromise>& edit_promises() {
  static const std::vector<OrderPromise> promises = {
      {"the record is not flushed to disk after it is written",
       [](const TracedCall& c) { return is_call(c, "write", kPlayerFileName); },
       [](const TracedCall& c) { return is_call(c, "sync", kPlayerFileName); }},
      {"useredit.log is written before the change is on disk",
       [](const TracedCall& c) { return is_call(c, "sync", kPlayerFileName); },
       // A look at where its name leads (root at work as root judges it) writes nothing.
       [](const TracedCall& c) { return same_name_ignoring_case(base_name(c.target), kJournalName) && c.kind != "stat"; }},
      {"the line in useredit.log is not flushed to disk after it is written",
       [](const TracedCall& c) { return is_call(c, "write", kJournalName); },
       [](const TracedCall& c) { return is_call(c, "sync", kJournalName); }},
  };
  return promises;
}

// An edit on the screen and one by --set: the record is on disk before
// useredit.log says it was changed, and the journal's line is on disk before
// the run goes on as if it were.
TEST(UsereditCallOrder, AChangeIsOnDiskBeforeItsJournalLineAndTheLineIsFlushed) {
  struct Case {
    const char* how;
    std::vector<std::string> args;
    std::vector<std::string> keys;  // none: without a terminal
  };
  const std::vector<Case> cases = {
      {"--set", {"--set", "1", "Money=5000"}, {}},
      {"the editor", {}, {"+", "B", "5000\r", "\x1b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    ScratchDir scratch;
    const std::filesystem::path game = scratch.make_dir("game");
    const std::filesystem::path trace = scratch.path() / "trace";
    write_bytes(game / "Varnholt.dat", file_of(patterned_players(3)));
    const Launch run{.program = USEREDIT_PATH,
                     .args = c.args,
                     .cwd = game,
                     .env = trace_environment(game, trace),
                     .preload = FAULT_SHIM_PATH};
    const RunOutcome outcome =
        c.keys.empty() ? run_without_terminal(run) : run_in_terminal(run, scratch.path(), c.keys);
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    const Bytes file = read_file(game / "Varnholt.dat");
    UserRecord::Bytes record{};
    std::copy_n(file.begin() + offset_of(1), kRecordSize, record.begin());
    ASSERT_EQ(UserRecord(record).get(Field("Money")), 5000) << "the change was not made";
    const std::vector<TracedCall> calls = read_trace(trace);
    SCOPED_TRACE("the calls, in order:\n" + listing(calls));
    for (const OrderPromise& promise : edit_promises()) {
      const std::size_t earlier = last_of(calls, promise.earlier);
      const std::size_t later = first_of(calls, promise.later);
      EXPECT_TRUE(earlier != kNotFound && later != kNotFound && earlier < later) << promise.what;
    }
  }
}

}  // namespace
}  // namespace varnholt::testing

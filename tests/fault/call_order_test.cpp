// The order in which daily makes its work durable, read from the shim's trace
// of every call a real run makes on the game's files. A crash or power cut at
// any moment must leave the day's turns and the day's news recoverable, which
// only holds if each step is on disk before the next one undoes its backup:
// the turns before the news moves on, the copy of the news before it takes
// yesterday's name, and that name before today's news is erased.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "data_files.h"
#include "fault_plan.h"
#include "run_checks.h"
#include "scratch_dir.h"
#include "tool_run.h"

namespace varnholt::testing {
namespace {

constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);
const std::string kCopyMark = std::string(kYesterdaysNewsName) + ".new-";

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
         base_name(target).starts_with(kCopyMark);
}

std::string listing(const std::vector<TracedCall>& calls) {
  std::string text;
  for (const TracedCall& c : calls) text += c.kind + " " + c.call + " " + c.target + "\n";
  return text;
}

TEST(DailyCallOrder, EachStepIsOnDiskBeforeTheNextOneMovesTheNews) {
  ScratchDir scratch;
  const std::filesystem::path game = scratch.make_dir("game");
  const std::filesystem::path trace = scratch.path() / "trace";
  write_bytes(game / "Varnholt.dat", file_of(patterned_players(3)));
  const std::string today = "Day 12: Sir Bjorn took the castle of Morwen.\r\n";
  write_bytes(game / "Todays.nws", Bytes(today.begin(), today.end()));
  write_bytes(game / "YESTDAY.NWS", Bytes{'o', 'l', 'd'});

  const RunOutcome outcome =
      run_without_terminal({DAILY_PATH, game, scratch.path(), trace_environment(game, trace), FAULT_SHIM_PATH});
  ASSERT_EQ(outcome.status, 0) << outcome.output;
  const std::vector<TracedCall> calls = read_trace(trace);
  SCOPED_TRACE("the calls, in order:\n" + listing(calls));

  const std::size_t turns_synced =
      last_of(calls, [](const TracedCall& c) { return c.kind == "sync" && base_name(c.target) == "Varnholt.dat"; });
  const std::size_t news_touched = first_of(calls, [](const TracedCall& c) { return is_news(c.target); });
  const std::size_t copy_synced = last_of(
      calls, [](const TracedCall& c) { return c.kind == "sync" && base_name(c.target).starts_with(kCopyMark); });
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
}

}  // namespace
}  // namespace varnholt::testing

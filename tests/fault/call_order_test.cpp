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
#include <sstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "change_journal.h"
#include "change_plan.h"
#include "data_files.h"
#include "fault_plan.h"
#include "player_file.h"
#include "record_lock.h"
#include "run_checks.h"
#include "scratch_dir.h"
#include "tool_process.h"
#include "tool_run.h"
#include "user_record.h"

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

// The copy fails to close once today's news is set aside, and the game has
// started a new Todays.nws meanwhile: what was set aside does not go back
// over the game's new news, and the next run copies both.
TEST(DailyCallOrder, AFailedCopyLeavesTheGamesNewTodaysNewsAndTheSetAsideOne) {
  ScratchDir scratch;
  const std::filesystem::path traced = scratch.make_dir("traced");
  const std::filesystem::path trace = scratch.path() / "trace";
  lay_out_news_game(traced);
  ASSERT_EQ(run_without_terminal({.program = DAILY_PATH, .cwd = traced, .env = trace_environment(traced, trace),
                                  .preload = FAULT_SHIM_PATH})
                .status,
            0);
  unsigned long renames = 0, set_aside = 0, closes = 0, copy_closed = 0;
  for (const TracedCall& c : read_trace(trace)) {
    if (c.kind == "rename" && ++renames != 0 && base_name(c.target).starts_with("Todays.nws.old-")) set_aside = renames;
    if (c.kind == "close" && ++closes != 0 && base_name(c.target).starts_with(kNewsCopyMark) && set_aside != 0 &&
        copy_closed == 0)
      copy_closed = closes;
  }
  ASSERT_NE(set_aside, 0u) << "today's news was never set aside";
  ASSERT_NE(copy_closed, 0u) << "the copy was not closed after today's news was set aside";

  const std::filesystem::path game = scratch.make_dir("game");
  lay_out_news_game(game);
  const std::string today = file_text(game / "Todays.nws");
  const std::string yesterday = file_text(game / "YESTDAY.NWS");
  std::vector<std::string> env = shim_environment({"close", "EIO", copy_closed}, game, scratch.path() / "log");
  env.push_back("VARNHOLT_FAULT_STOP=rename " + std::to_string(set_aside));
  ToolProcess run({.program = DAILY_PATH, .cwd = game, .env = env, .output_file = scratch.path() / "output",
                   .preload = FAULT_SHIM_PATH});
  ASSERT_TRUE(wait_until([&] { return process_state(run.pid()) == 'T'; }, std::chrono::seconds(30)))
      << "the run never set today's news aside";
  const std::string late = "Day 13: The bells of Morwen rang at dawn.\r\n";
  write_bytes(game / "Todays.nws", Bytes(late.begin(), late.end()));
  run.signal(SIGCONT);
  EXPECT_NE(run.finish().status, 0);
  EXPECT_EQ(file_text(game / "Todays.nws"), late) << "the game's new news was replaced";
  EXPECT_EQ(file_text(game / "YESTDAY.NWS"), yesterday);

  EXPECT_EQ(run_without_terminal({.program = DAILY_PATH, .cwd = game}).status, 0);
  EXPECT_EQ(file_text(game / "YESTDAY.NWS"), today + late);
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(game)) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"Varnholt.dat", "YESTDAY.NWS"}));
}

// The game cuts the player file short while --apply is between two batches:
// the changes past the new end are not made, and the run says so (100).
TEST(UsereditCallOrder, ApplyToAFileCutShortBetweenBatchesFailsWith100) {
  ScratchDir scratch;
  const std::string changes = "Index,Money\n0,5\n" + std::to_string(kRecordsPerBatch + 3) + ",5\n";
  const auto lay_out = [&](const std::filesystem::path& game) {
    write_bytes(game / "Varnholt.dat", file_of(patterned_players(kRecordsPerBatch + 8)));
    write_bytes(game / "changes", Bytes(changes.begin(), changes.end()));
  };
  const std::filesystem::path traced = scratch.make_dir("traced");
  const std::filesystem::path trace = scratch.path() / "trace";
  lay_out(traced);
  const Launch apply{.program = USEREDIT_PATH, .args = {"--apply", "changes"}, .cwd = traced,
                     .env = trace_environment(traced, trace), .preload = FAULT_SHIM_PATH};
  ASSERT_EQ(run_without_terminal(apply).status, 0);
  // The lock of the second batch: the second lock taken of the player file.
  unsigned long locks = 0, taken = 0, second_batch = 0;
  for (const TracedCall& c : read_trace(trace)) {
    if (c.kind != "lock") continue;
    ++locks;
    const bool takes = c.call.find("unlock") == std::string::npos && same_name_ignoring_case(base_name(c.target), kPlayerFileName);
    if (takes && ++taken == 2) second_batch = locks;
  }
  ASSERT_NE(second_batch, 0u) << "no second batch was locked";

  const std::filesystem::path game = scratch.make_dir("game");
  lay_out(game);
  ToolProcess run({.program = USEREDIT_PATH, .args = {"--apply", "changes"}, .cwd = game,
                   .env = {"VARNHOLT_FAULT_DIR=" + game.string(), "VARNHOLT_FAULT_STOP=lock " + std::to_string(second_batch)},
                   .output = Output::together, .preload = FAULT_SHIM_PATH});
  ASSERT_TRUE(wait_until([&] { return process_state(run.pid()) == 'T'; }, std::chrono::seconds(30)))
      << "the run never reached its second batch";
  std::filesystem::resize_file(game / "Varnholt.dat", kRecordsPerBatch * kRecordSize);
  run.signal(SIGCONT);
  const ToolResult& ran = run.finish();
  EXPECT_EQ(ran.status, 100) << ran.out;
  EXPECT_NE(ran.out.find("(the file now ends before it)"), std::string::npos) << ran.out;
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

// The bulk modes make their changes durable a stretch of batches at a time,
// --set one change at a time; in every one the same promises hold, read
// from the trace's offsets and sizes: each journal line's record was written
// and then flushed before the write that put the line in the journal, each
// stretch's lines are flushed before the next stretch writes its first
// record, and a journal the run created has its name flushed before then.
// The game spans three stretches and more, one change in every 512 records.
constexpr std::size_t kStretchRecords = kBatchesPerCommit * kRecordsPerBatch;
constexpr std::size_t kStretchedPlayers = 3 * kStretchRecords + kRecordsPerBatch / 2;
constexpr std::size_t kChangeEvery = 512;

std::string every_512th_money(const char* value) {
  std::string text = "Index,Money\r\n";
  for (std::size_t r = 3; r < kStretchedPlayers; r += kChangeEvery) text += std::to_string(r) + "," + value + "\r\n";
  return text;
}

std::vector<std::string> journal_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

RecordIndex record_of_line(const std::string& line) {
  const std::size_t first_tab = line.find('\t');
  const std::size_t second_tab = line.find('\t', first_tab + 1);
  return std::stoll(line.substr(second_tab + 1));
}

bool covers(const TracedCall& write, RecordIndex record) {
  const std::int64_t at = offset_of(record);
  return write.offset >= 0 && write.offset <= at &&
         at + static_cast<std::int64_t>(kRecordSize) <= write.offset + static_cast<std::int64_t>(write.bytes);
}

// What of the promises above the run in `calls` broke, given the journal it
// left (empty before it) and whether it made the journal.
std::vector<std::string> stretch_order_faults(const std::vector<TracedCall>& calls, const std::string& journal,
                                              const std::filesystem::path& game, bool journal_created) {
  std::vector<std::string> faults;
  const auto player_write = [](const TracedCall& c) { return is_call(c, "write", kPlayerFileName); };
  const auto player_sync = [](const TracedCall& c) { return is_call(c, "sync", kPlayerFileName); };
  const auto journal_write = [](const TracedCall& c) { return is_call(c, "write", kJournalName); };
  const auto journal_sync = [](const TracedCall& c) { return is_call(c, "sync", kJournalName); };
  const auto directory_sync = [&](const TracedCall& c) { return c.kind == "sync" && is_game_directory(c.target, game); };
  const std::vector<std::string> lines = journal_lines(journal);
  std::size_t line = 0;
  std::size_t journal_bytes = 0;
  for (std::size_t j = 0; j < calls.size(); ++j) {
    if (!journal_write(calls[j])) continue;
    // The lines this write put in the journal.
    const std::size_t end = journal_bytes + calls[j].bytes;
    for (std::size_t at = journal_bytes; line < lines.size() && at < end; at += lines[line].size() + 1, ++line) {
      const RecordIndex record = record_of_line(lines[line]);
      std::size_t written = kNotFound;
      for (std::size_t w = 0; w < j; ++w) {
        if (player_write(calls[w]) && covers(calls[w], record)) written = w;
      }
      const std::size_t synced = first_of(calls, player_sync, written == kNotFound ? 0 : written);
      if (written == kNotFound || synced > j)
        faults.push_back("line " + std::to_string(line + 1) + " (record " + std::to_string(record) +
                         ") is written before its record is " + (written == kNotFound ? "written" : "flushed"));
    }
    journal_bytes = end;
    const std::size_t next_stretch = first_of(calls, player_write, j);
    const std::size_t line_synced = first_of(calls, journal_sync, j);
    if (line_synced == kNotFound || (next_stretch != kNotFound && line_synced > next_stretch))
      faults.push_back("the lines of call " + std::to_string(j) + " are not flushed before the next stretch's first write");
    const std::size_t name_synced = first_of(calls, directory_sync, j);
    if (journal_created && (name_synced == kNotFound || (next_stretch != kNotFound && name_synced > next_stretch)))
      faults.push_back("the journal was made but its name is not flushed before the run goes on");
    journal_created = false;
  }
  if (journal_bytes != journal.size())
    faults.push_back("the journal holds " + std::to_string(journal.size()) + " bytes, its traced writes " +
                     std::to_string(journal_bytes));
  if (line != lines.size()) faults.push_back("lines no traced write put in the journal");
  return faults;
}

TEST(UsereditCallOrder, EachStretchsRecordsAreOnDiskBeforeItsLinesAndItsLinesBeforeTheNextStretch) {
  struct Case {
    const char* how;
    std::vector<std::string> args;
    std::string input;           // written to changes.csv
    std::string applied_before;  // a --apply run untraced first, its journal then renamed applied.log
    std::size_t stretches;       // journal writes the run makes at least
    std::size_t lines;           // the lines it journals
  };
  const std::size_t changes = (kStretchedPlayers - 3 + kChangeEvery - 1) / kChangeEvery;
  const std::vector<Case> cases = {
      {"--apply", {"--apply", "changes.csv"}, every_512th_money("12345"), "", 3, changes},
      {"--apply of relative changes", {"--apply", "changes.csv"}, every_512th_money("-=1"), "", 3, changes},
      {"--revert", {"--revert", "applied.log"}, every_512th_money("12345"), "changes.csv", 3, changes},
      {"--set", {"--set", std::to_string(kStretchedPlayers - 100), "Money=5000"}, "", "", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    ScratchDir scratch;
    const std::filesystem::path game = scratch.make_dir("game");
    const std::filesystem::path trace = scratch.path() / "trace";
    write_bytes(game / "Varnholt.dat", file_of(patterned_players(kStretchedPlayers)));
    write_bytes(game / "changes.csv", Bytes(c.input.begin(), c.input.end()));
    if (!c.applied_before.empty()) {
      const RunOutcome applied = run_without_terminal(
          {.program = USEREDIT_PATH, .args = {"--apply", "-q", c.applied_before}, .cwd = game});
      ASSERT_EQ(applied.status, 0) << applied.output;
      std::filesystem::rename(game / kJournalName, game / "applied.log");
    }
    const RunOutcome outcome = run_without_terminal(
        {.program = USEREDIT_PATH, .args = c.args, .cwd = game, .env = trace_environment(game, trace), .preload = FAULT_SHIM_PATH});
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    const std::string journal = file_text(game / kJournalName);
    const std::vector<TracedCall> calls = read_trace(trace);
    EXPECT_EQ(journal_lines(journal).size(), c.lines) << "not every change has its line";
    const auto journal_writes = std::count_if(calls.begin(), calls.end(), [](const TracedCall& call) {
      return is_call(call, "write", kJournalName);
    });
    EXPECT_GE(static_cast<std::size_t>(journal_writes), c.stretches) << "the changes were not journalled a stretch at a time";
    // A broken order shows in every line: the first few say enough.
    const std::vector<std::string> faults = stretch_order_faults(calls, journal, game, true);
    for (std::size_t i = 0; i < std::min<std::size_t>(faults.size(), 3); ++i) ADD_FAILURE() << faults[i];
    EXPECT_EQ(faults.size(), 0u) << "faults in all";
  }
}

// The number of call `i` of the trace among the calls of its kind, from 1,
// as the shim counts them for a fault plan.
unsigned long number_among_its_kind(const std::vector<TracedCall>& calls, std::size_t i) {
  return static_cast<unsigned long>(std::count_if(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                                  [&](const TracedCall& c) { return c.kind == calls[i].kind; }));
}

std::set<RecordIndex> records_holding_money(const Bytes& file, std::int32_t money) {
  std::set<RecordIndex> records;
  for (std::size_t r = 0; r * kRecordSize < file.size(); ++r) {
    UserRecord::Bytes raw{};
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset_of(static_cast<RecordIndex>(r))), kRecordSize,
                raw.begin());
    if (UserRecord(raw).get(Field("Money")) == money) records.insert(static_cast<RecordIndex>(r));
  }
  return records;
}

// A failure or a stop in the middle of a bulk pass still journals the
// changes the stretch so far put on disk, so no change is left without its
// line (a write torn part-way keeps the lines of the records before the
// tear); a flush of the player file that fails leaves the stretch without
// lines, as its records may not be on disk. Each case strikes in the second
// stretch: the eighth record write after the first stretch's lines, or the
// second stretch's flush.
TEST(UsereditCallOrder, AFailureOrAStopPartWayLeavesNoLineWithoutItsChangeAndOnlyAFailedFlushAChangeWithoutItsLine) {
  ScratchDir scratch;
  const Bytes players = file_of(patterned_players(kStretchedPlayers));
  const std::string input = every_512th_money("12345");
  const auto lay_out = [&](const std::string& name) {
    const std::filesystem::path game = scratch.make_dir(name);
    write_bytes(game / "Varnholt.dat", players);
    write_bytes(game / "changes.csv", Bytes(input.begin(), input.end()));
    return game;
  };
  const std::filesystem::path traced = lay_out("traced");
  const RunOutcome clean = run_without_terminal({.program = USEREDIT_PATH, .args = {"--apply", "-q", "changes.csv"},
                                                 .cwd = traced, .env = trace_environment(traced, scratch.path() / "trace"),
                                                 .preload = FAULT_SHIM_PATH});
  ASSERT_EQ(clean.status, 0) << clean.output;
  const std::vector<TracedCall> calls = read_trace(scratch.path() / "trace");
  const std::size_t first_lines = first_of(calls, [](const TracedCall& c) { return is_call(c, "write", kJournalName); });
  ASSERT_NE(first_lines, kNotFound);
  std::size_t eighth_write = first_lines;
  for (int n = 0; n < 8 && eighth_write != kNotFound; ++n)
    eighth_write = first_of(calls, [](const TracedCall& c) { return is_call(c, "write", kPlayerFileName); }, eighth_write + 1);
  const std::size_t second_flush = first_of(calls, [](const TracedCall& c) { return is_call(c, "sync", kPlayerFileName); }, first_lines);
  ASSERT_NE(eighth_write, kNotFound);
  ASSERT_NE(second_flush, kNotFound);
  const std::size_t first_stretch_lines = journal_lines(file_text(traced / kJournalName).substr(0, calls[first_lines].bytes)).size();

  struct Case {
    const char* what;
    std::size_t call;  // in the clean run's trace
    const char* failure;
    int status;
    bool flushed;  // every change on disk has its line
  };
  const std::vector<Case> cases = {
      {"a record write that fails", eighth_write, "EIO", 160, true},
      {"a record write torn part-way, the disk full", eighth_write, "torn", 101, true},
      {"SIGTERM after a record write", eighth_write, "SIGTERM", 128 + SIGTERM, true},
      {"SIGINT after a record write", eighth_write, "SIGINT", 255, true},
      {"a flush of the player file that fails", second_flush, "EIO", 160, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path game = lay_out(std::string("game-") + c.failure + "-" + std::to_string(c.call));
    const FaultPlan plan{calls[c.call].kind, c.failure, number_among_its_kind(calls, c.call)};
    const RunOutcome outcome = run_without_terminal({.program = USEREDIT_PATH, .args = {"--apply", "-q", "changes.csv"},
                                                     .cwd = game, .env = shim_environment(plan, game, scratch.path() / "log"),
                                                     .preload = FAULT_SHIM_PATH});
    EXPECT_EQ(outcome.status, c.status) << outcome.output;
    std::set<RecordIndex> journalled;
    for (const std::string& line : journal_lines(file_text(game / kJournalName))) journalled.insert(record_of_line(line));
    const std::set<RecordIndex> changed = records_holding_money(read_file(game / "Varnholt.dat"), 12345);
    EXPECT_TRUE(std::includes(changed.begin(), changed.end(), journalled.begin(), journalled.end()))
        << "a line tells of a change that is not in the file";
    EXPECT_GT(journalled.size(), first_stretch_lines - 1) << "the first stretch's lines are lost";
    if (c.flushed) {
      EXPECT_EQ(journalled, changed) << "a change in the file has no line";
    } else {
      EXPECT_EQ(journalled.size(), first_stretch_lines) << "lines for a stretch whose flush failed";
    }
  }
}

}  // namespace
}  // namespace varnholt::testing

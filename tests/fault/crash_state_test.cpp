// Every state a power cut can leave each write path in. A real run is made
// once with the shim recording what reached the game's files and
// directories; every crash state the disk model allows (crash_states.h) is
// worked out from that record and checked: no record torn or mixed, every
// journal line's change on disk, yesterday's news old or whole, and no more
// changes without their journal lines than a crash may leave. On the states
// that differ in which names reached the disk, the program is run again, as
// the operator would after the crash, and then every line of today's news
// is in yesterday's or today's news exactly once, nothing a run sets aside
// is left, and the journal reads whole.
//
// Each row rests on one flush: the same run with that flush left out (the
// shim's VARNHOLT_FAULT_SKIP_SYNC) must show a crash state that breaks it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "case_name.h"
#include "change_input.h"
#include "change_journal.h"
#include "change_plan.h"
#include "crash_states.h"
#include "data_files.h"
#include "fault_plan.h"
#include "file.h"
#include "player_file.h"
#include "record_lock.h"
#include "run_checks.h"
#include "scratch_dir.h"
#include "tool_process.h"
#include "tool_run.h"

namespace varnholt::testing {
namespace {

namespace fs = std::filesystem;

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

const std::vector<std::string> kTodaysLines = {
    "Day 12: Sir Bjorn took the castle of Morwen.\r\n",
    "Day 12: A dragon was sighted over the Fens.\r\n",
    "Day 12: Lady Ysolde won the tourney at Caer Dun.\r\n",
};
const std::vector<std::string> kSetAsideLines = {
    "Day 11: The ferry at Holm sank with all hands.\r\n",
    "Day 10: Brother Anselm found the lost gospel.\r\n",
};
const std::string kLateLine = "Day 12, late: the Fens are burning.\r\n";

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

// A sync of the run, counted from 1 as the shim counts them; 0: none such.
using FlushChoice = std::function<unsigned long(const std::vector<TracedCall>&)>;

using CallMatch = std::function<bool(const TracedCall&)>;
bool any_call(const TracedCall&) { return true; }

// The nth sync matching `is` once a call matching `after` has been made;
// with nth 0, the last one.
FlushChoice sync_where(CallMatch is, CallMatch after = any_call, int nth = 1) {
  return [=](const std::vector<TracedCall>& calls) {
    unsigned long syncs = 0;
    unsigned long last = 0;
    bool started = false;
    int found = 0;
    for (const TracedCall& c : calls) {
      started = started || after(c);
      if (c.kind != "sync") continue;
      ++syncs;
      if (!started || !is(c)) continue;
      last = syncs;
      if (++found == nth) return syncs;
    }
    return nth == 0 ? last : 0UL;
  };
}

bool names(const TracedCall& c, std::string_view file) { return same_name_ignoring_case(base_name(c.target), file); }
bool is_news_copy(const TracedCall& c) { return base_name(c.target).find(".new-") != std::string::npos; }
bool is_directory(const TracedCall& c) { return c.target == "."; }

enum class Tool { Daily, Useredit };

struct Row {
  const char* name;
  const char* rests_on;  // the flush, in words
  Tool tool;
  std::vector<std::string> args = {};
  std::vector<std::string> dirs;  // under the root; the game's is "game"
  std::function<void(const fs::path& root)> lay_out;
  FlushChoice flush;
  // The game adds a line to today's news while the run is stopped at this
  // sync (0: it does not).
  FlushChoice game_appends = {};
  // Changes a crash in the middle of the run may leave on disk without their
  // journal lines: the stretch in hand; none once the run has ended.
  std::size_t bound = 1;
};

fs::path game_of(const fs::path& root) { return root / "game"; }

void write_players(const fs::path& root, std::size_t count) {
  write_bytes(game_of(root) / kPlayerFileName, file_of(patterned_players(count)));
}

void lay_out_news(const fs::path& root) {
  fs::create_directories(game_of(root));
  write_players(root, 3);
  write_bytes(game_of(root) / kTodaysNewsName, text_bytes(joined(kTodaysLines)));
  write_bytes(game_of(root) / kYesterdaysNewsName, text_bytes("Day 9: (yesterday's news)\r\n"));
}

// A set-aside file a killed run left, older than today's news.
void set_aside(const fs::path& root, const std::string& tag, const std::string& line, int age) {
  const fs::path path = game_of(root) / ("Todays.nws.old-" + tag);
  write_bytes(path, text_bytes(line));
  const auto now = fs::last_write_time(game_of(root) / kTodaysNewsName);
  fs::last_write_time(path, now - std::chrono::seconds(age));
}

void run_plain(const fs::path& game, const std::vector<std::string>& args) {
  const ToolResult ran = run_tool({.program = USEREDIT_PATH, .args = args, .cwd = game, .output = Output::together});
  if (ran.status != 0) throw std::runtime_error("the fixture's useredit run failed: " + ran.out);
}

void lay_out_players(const fs::path& root, std::size_t count, bool with_journal) {
  fs::create_directories(game_of(root));
  write_players(root, count);
  if (with_journal) run_plain(game_of(root), {"--set", "2", "Money=10"});
}

// The records --apply changes: a few at the start of each of several
// stretches of the pass; the first stretch's lines are more than a sector of
// the journal.
constexpr std::size_t kRecordsInAStretch = kBatchesPerCommit * kRecordsPerBatch;
constexpr std::size_t kApplyPlayers = 4 * kRecordsInAStretch + 8;
std::vector<std::size_t> applied_records() {
  std::vector<std::size_t> records;
  for (std::size_t stretch = 0; stretch < 4; ++stretch) {
    for (std::size_t i = 0; i < (stretch == 0 ? 12 : 3); ++i) records.push_back(stretch * kRecordsInAStretch + i);
  }
  return records;
}

std::string apply_list() {
  std::string csv = "Index,Money\n";
  for (const std::size_t record : applied_records()) csv += std::to_string(record) + ",+=7\n";
  return csv;
}

// The most changes one stretch can hold, wherever it starts: what a crash
// may leave without journal lines.
std::size_t most_applied_in_a_stretch() {
  const std::vector<std::size_t> records = applied_records();
  std::size_t most = 0;
  for (const std::size_t first : records) {
    most = std::max(most, static_cast<std::size_t>(std::count_if(records.begin(), records.end(), [&](std::size_t r) {
                      return r >= first && r < first + kRecordsInAStretch;
                    })));
  }
  return most;
}

// A row of daily in the game's directory alone that rests on the copy's flush.
Row daily_row(const char* name, std::function<void(const fs::path&)> lay_out) {
  return {.name = name,
          .rests_on = "the copy of the news flushed before it takes yesterday's name",
          .tool = Tool::Daily, .dirs = {"game"}, .lay_out = std::move(lay_out), .flush = sync_where(is_news_copy)};
}

const std::vector<Row>& rows() {
  const auto after_rename = [](const TracedCall& c) { return c.kind == "rename" && !base_name(c.target).starts_with("Todays"); };
  static const std::vector<Row> table = {
      daily_row("DailyPlain", lay_out_news),
      {.name = "DailyYesterdayLinkedIntoAnotherDirectory",
       .rests_on = "the other directory flushed once the copy has its name there",
       .tool = Tool::Daily, .dirs = {"game", "web"},
       .lay_out =
           [](const fs::path& root) {
             lay_out_news(root);
             fs::create_directories(root / "web");
             fs::rename(game_of(root) / kYesterdaysNewsName, root / "web" / "news.txt");
             fs::create_symlink("../web/news.txt", game_of(root) / kYesterdaysNewsName);
           },
       .flush = sync_where(is_directory, after_rename)},
      daily_row("DailyWithoutYesterdaysNews",
                [](const fs::path& root) {
                  lay_out_news(root);
                  fs::remove(game_of(root) / kYesterdaysNewsName);
                }),
      daily_row("DailyAfterAKilledRunLeftOneSetAsideFile",
                [](const fs::path& root) {
                  lay_out_news(root);
                  set_aside(root, "AbC123", kSetAsideLines[0], 100);
                }),
      daily_row("DailyAfterKilledRunsLeftTwoSetAsideFiles",
                [](const fs::path& root) {
                  lay_out_news(root);
                  set_aside(root, "AbC123", kSetAsideLines[0], 100);
                  set_aside(root, "XyZ789", kSetAsideLines[1], 200);
                }),
      {.name = "DailyWhileTheGameAddsNewsJustBeforeTheSetAside",
       .rests_on = "the copy flushed again once the tail the game added is copied",
       .tool = Tool::Daily, .dirs = {"game"}, .lay_out = lay_out_news,
       .flush = sync_where(is_news_copy, any_call, 2),
       .game_appends = sync_where(is_news_copy)},
      {.name = "UsereditSet",
       .rests_on = "the record flushed before its journal line is written",
       .tool = Tool::Useredit, .args = {"--set", "1", "Money=5000", "Dragons=3"}, .dirs = {"game"},
       .lay_out = [](const fs::path& root) { lay_out_players(root, 4, true); },
       .flush = sync_where([](const TracedCall& c) { return names(c, kPlayerFileName); })},
      {.name = "UsereditSetAdds",
       .rests_on = "the journal flushed before the run reports the change made",
       .tool = Tool::Useredit, .args = {"--set", "1", "Money+=5"}, .dirs = {"game"},
       .lay_out = [](const fs::path& root) { lay_out_players(root, 4, true); },
       .flush = sync_where([](const TracedCall& c) { return names(c, kJournalName); })},
      {.name = "UsereditFirstJournalLineEver",
       .rests_on = "the game's directory flushed once the journal is made",
       .tool = Tool::Useredit, .args = {"--set", "1", "Money=5000"}, .dirs = {"game"},
       .lay_out = [](const fs::path& root) { lay_out_players(root, 4, false); },
       .flush = sync_where(is_directory, [](const TracedCall& c) { return names(c, kJournalName); })},
      {.name = "UsereditApplyOverSeveralStretches",
       .rests_on = "a stretch's records flushed before its journal lines",
       .tool = Tool::Useredit, .args = {"--apply", "../changes.csv"}, .dirs = {"game"},
       .lay_out =
           [](const fs::path& root) {
             lay_out_players(root, kApplyPlayers, true);
             write_bytes(root / "changes.csv", text_bytes(apply_list()));
           },
       .flush = sync_where([](const TracedCall& c) { return names(c, kPlayerFileName); }, any_call, 0),
       .bound = most_applied_in_a_stretch()},
      {.name = "UsereditRevertOfWhatItWrote",
       .rests_on = "the records flushed before the lines that undo them",
       .tool = Tool::Useredit, .args = {"--revert", "../undo.log"}, .dirs = {"game"},
       .lay_out =
           [](const fs::path& root) {
             lay_out_players(root, 4, true);
             const std::size_t kept = read_file(game_of(root) / kJournalName).size();
             run_plain(game_of(root), {"--set", "1", "Money=5000", "Dragons=3"});
             run_plain(game_of(root), {"--set", "3", "Money=6000"});
             // The last two runs' lines, to be undone.
             Bytes lines = read_file(game_of(root) / kJournalName);
             lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(kept));
             write_bytes(root / "undo.log", lines);
           },
       .flush = sync_where([](const TracedCall& c) { return names(c, kPlayerFileName); }, any_call, 0),
       .bound = 2},
  };
  return table;
}

// What the run was meant to do, from the files before it and once all it
// did is on disk.
struct Intent {
  Bytes players_before;
  Bytes players_after;
  std::optional<Bytes> yesterday_before;
  Bytes yesterday_after;
  std::vector<std::string> news;  // every line of today's news, set-aside files' too
  std::size_t late_at = SIZE_MAX;  // the operation that adds the game's late line, if any
  std::size_t journal_lines_before = 0;
};

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A line of the journal as the project reads it, kept past its reading.
struct LineRead {
  std::uint64_t line = 0;
  std::string record;
  std::string field;
  std::string new_value;
  std::string fault;
};

// The whole lines of a journal as the project reads them; a cut last line
// (no line feed yet) is left out.
std::vector<LineRead> journal_lines(const Bytes& journal, bool whole_only = true) {
  Bytes text = journal;
  if (whole_only) {
    while (!text.empty() && text.back() != '\n') text.pop_back();
  }
  File memory(::memfd_create("journal", MFD_CLOEXEC));
  if (!write_all(memory.fd(), std::string_view(reinterpret_cast<const char*>(text.data()), text.size())) ||
      ::lseek(memory.fd(), 0, SEEK_SET) != 0)
    throw std::runtime_error("cannot hold the journal");
  InputBytes input(memory.fd(), std::string(kJournalName));
  std::vector<LineRead> lines;
  read_journal_lines(input, [&](JournalLine& line) {
    lines.push_back({line.line, std::string(line.record), std::string(line.field), std::string(line.new_value),
                     line.fault});
  });
  return lines;
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

const Bytes& or_empty(const FileBytes* bytes) {
  static const Bytes none;
  return bytes != nullptr ? *bytes : none;
}

// Everything wrong with one crash state itself.
std::vector<std::string> check_state(const Row& row, const Intent& intent, const CrashState& state) {
  std::vector<std::string> wrong;
  const FileBytes* players = state.file("game", std::string(kPlayerFileName));
  if (players == nullptr) return {"Varnholt.dat is gone"};
  const auto after = [&](RecordIndex index, const UserRecord&) {
    UserRecord::Bytes raw{};
    std::copy_n(intent.players_after.begin() + static_cast<std::ptrdiff_t>(offset_of(index)), kRecordSize, raw.begin());
    return UserRecord(raw);
  };
  for (const std::string& v : check_player_file(*players, intent.players_before, after, false).violations) wrong.push_back(v);
  if (row.tool == Tool::Daily) {
    const FileBytes* yesterday = state.file("game", std::string(kYesterdaysNewsName));
    const bool old = yesterday == nullptr ? !intent.yesterday_before : intent.yesterday_before == *yesterday;
    if (!old && (yesterday == nullptr || *yesterday != intent.yesterday_after))
      wrong.push_back("YESTDAY.NWS is neither as it was nor the whole new news: '" + text_of(or_empty(yesterday)) + "'");
    return wrong;
  }
  // Every whole line the run added names a record that holds its change.
  const std::vector<LineRead> lines = journal_lines(or_empty(state.file("game", std::string(kJournalName))));
  std::set<RecordIndex> lined;
  for (std::size_t i = intent.journal_lines_before; i < lines.size(); ++i) {
    const RecordIndex index = std::stol(lines[i].record);
    lined.insert(index);
    const auto at = static_cast<std::ptrdiff_t>(offset_of(index));
    if (!std::equal(players->begin() + at, players->begin() + at + static_cast<std::ptrdiff_t>(kRecordSize),
                    intent.players_after.begin() + at))
      wrong.push_back("journal line " + std::to_string(i + 1) + " says record " + lines[i].record + " " +
                      lines[i].field + " is " + lines[i].new_value + ", but the change is not on disk");
  }
  std::size_t unlined = 0;
  const auto records = static_cast<RecordIndex>(players->size() / kRecordSize);
  for (RecordIndex index = 0; index < records; ++index) {
    const auto at = static_cast<std::ptrdiff_t>(offset_of(index));
    const bool changed = !std::equal(players->begin() + at, players->begin() + at + static_cast<std::ptrdiff_t>(kRecordSize),
                                     intent.players_before.begin() + at);
    if (changed && !lined.contains(index)) ++unlined;
  }
  const bool ended = state.point == state.points;
  if (unlined > (ended ? 0 : row.bound))
    wrong.push_back(std::to_string(unlined) + " records changed on disk without their journal lines (at most " +
                    std::to_string(ended ? 0 : row.bound) + (ended ? " once the run has ended)" : " in mid-run)"));
  return wrong;
}

// Everything wrong once the program has been run again on the state, as
// the operator would after the crash.
std::vector<std::string> check_again(const Row& row, const Intent& intent, const fs::path& root, std::size_t point) {
  std::vector<std::string> wrong;
  const fs::path game = game_of(root);
  if (row.tool == Tool::Daily) {
    run_tool({.program = DAILY_PATH, .args = {"--quiet"}, .cwd = game, .output = Output::together});
    const std::string news = text_of(read_if_present(game / kYesterdaysNewsName).value_or(Bytes{})) +
                             text_of(read_if_present(game / kTodaysNewsName).value_or(Bytes{}));
    for (const std::string& line : intent.news) {
      if (line == kLateLine && point <= intent.late_at) continue;  // not written yet
      const std::size_t n = count_of(news, line);
      if (n != 1) wrong.push_back("'" + line.substr(0, line.size() - 2) + "' is in the news " + std::to_string(n) + " times");
    }
    for (const std::string& dir : row.dirs) {
      for (const auto& entry : fs::directory_iterator(root / dir)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".old-") != std::string::npos || name.find(".new-") != std::string::npos)
          wrong.push_back(dir + "/" + name + " is left over");
      }
    }
    return wrong;
  }
  run_tool({.program = USEREDIT_PATH, .args = {"--set", "0", "Money=77"}, .cwd = game, .output = Output::together});
  const std::vector<LineRead> lines = journal_lines(read_if_present(game / kJournalName).value_or(Bytes{}), false);
  for (const LineRead& line : lines) {
    if (!line.fault.empty()) wrong.push_back("the journal is torn: line " + std::to_string(line.line) + ": " + line.fault);
  }
  if (lines.empty() || lines.back().record != "0" || lines.back().new_value != "77")
    wrong.push_back("the next run's journal line is not the journal's last whole line");
  return wrong;
}

struct Exploration {
  std::size_t operations = 0;
  std::size_t states = 0;
  std::size_t reruns = 0;
  std::size_t broken = 0;  // states with anything wrong
  std::string first_broken;  // a few of them, for the report
  std::map<std::string, std::size_t> kinds;  // each kind of fault found, numbers left out, and how often
  std::vector<TracedCall> calls;
};

std::vector<std::string> news_of(const fs::path& game, bool game_appends) {
  std::vector<std::string> news = kTodaysLines;
  for (const auto& entry : fs::directory_iterator(game)) {
    if (entry.path().filename().string().starts_with("Todays.nws.old-")) news.push_back(text_of(read_file(entry.path())));
  }
  if (game_appends) news.push_back(kLateLine);
  return news;
}

std::string ident_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot look at " + path.string());
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

std::string hex_of(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    hex += digits[static_cast<std::uint8_t>(c) >> 4];
    hex += digits[static_cast<std::uint8_t>(c) & 15];
  }
  return hex;
}

// As the game writes its news: appended and flushed, and recorded with the
// run's operations, since the run is stopped meanwhile.
// The operation that adds it, counted from 0.
std::size_t game_appends_news(const fs::path& game, const fs::path& ops) {
  const fs::path news = game / kTodaysNewsName;
  const std::uintmax_t size = fs::file_size(news);
  int err = 0;
  File file = File::open(news.string(), O_WRONLY | O_APPEND, 0, err);
  if (!file.is_open() || !write_all(file.fd(), kLateLine) || file.sync() != 0) throw std::runtime_error("cannot add news");
  std::size_t before = 0;
  {
    std::ifstream lines(ops);
    for (std::string line; std::getline(lines, line);) ++before;
  }
  std::ofstream record(ops, std::ios::app);
  record << "write " << ident_of(news) << " " << size << " " << hex_of(kLateLine) << "\n";
  record << "sync " << ident_of(news) << "\n";
  return before;
}

const char* program_of(const Row& row) { return row.tool == Tool::Daily ? DAILY_PATH : USEREDIT_PATH; }

// The sync at which the game adds its news, from a run that only looks.
unsigned long append_point(const Row& row, ScratchDir& scratch) {
  if (!row.game_appends) return 0;
  const fs::path root = scratch.make_dir("survey");
  row.lay_out(root);
  const fs::path trace = scratch.path() / "survey-trace";
  run_without_terminal({.program = program_of(row), .args = row.args, .cwd = game_of(root),
                        .env = trace_environment(game_of(root), trace), .preload = FAULT_SHIM_PATH});
  return row.game_appends(read_trace(trace));
}

// One recorded run of the row, every crash state of it checked, the
// program run again on the extreme ones; `skip` leaves out that sync.
Exploration explore(const Row& row, unsigned long skip) {
  ScratchDir scratch;
  const unsigned long stop = append_point(row, scratch);
  const fs::path root = scratch.make_dir("run");
  row.lay_out(root);
  const fs::path game = game_of(root);
  Intent intent;
  intent.players_before = read_file(game / kPlayerFileName);
  intent.yesterday_before = read_if_present(game / kYesterdaysNewsName);
  intent.news = news_of(game, stop != 0);
  intent.journal_lines_before = journal_lines(read_if_present(game / kJournalName).value_or(Bytes{})).size();
  DiskHistory history(root, row.dirs);

  const fs::path ops = scratch.path() / "ops";
  const fs::path trace = scratch.path() / "trace";
  std::vector<std::string> env = trace_environment(game, trace);
  env.push_back("VARNHOLT_FAULT_OPS=" + ops.string());
  if (skip != 0) env.push_back("VARNHOLT_FAULT_SKIP_SYNC=" + std::to_string(skip));
  if (stop != 0) {
    for (const std::string& v : shim_environment({"sync", "SIGSTOP", stop}, game, scratch.path() / "log")) env.push_back(v);
  }
  ToolProcess run({.program = program_of(row), .args = row.args, .cwd = game, .env = env,
                   .output_file = scratch.path() / "output", .preload = FAULT_SHIM_PATH});
  if (stop != 0) {
    EXPECT_TRUE(wait_until([&] { return process_state(run.pid()) == 'T'; }, std::chrono::seconds(30)))
        << "the run never reached its stop";
    intent.late_at = game_appends_news(game, ops);
    run.signal(SIGCONT);
  }
  const ToolResult& ran = run.finish();
  EXPECT_TRUE(ran.status == 0 || row.tool == Tool::Daily) << "the run failed: " << text_of(read_file(scratch.path() / "output"));

  Exploration found;
  found.calls = read_trace(trace);
  history.read_operations(ops);
  found.operations = history.operations();
  const CrashState end = history.final_state();
  intent.players_after = or_empty(end.file("game", std::string(kPlayerFileName)));
  intent.yesterday_after = or_empty(end.file("game", std::string(kYesterdaysNewsName)));

  history.for_each_state([&](const CrashState& state) {
    ++found.states;
    std::vector<std::string> wrong = check_state(row, intent, state);
    if (state.extreme) {
      ++found.reruns;
      const fs::path again = scratch.make_dir("again");
      state.lay_out(again);
      for (std::string& v : check_again(row, intent, again, state.point)) wrong.push_back("run again: " + v);
      fs::remove_all(again);
    }
    if (wrong.empty()) return;
    for (const std::string& v : wrong) {
      std::string kind;
      for (const char c : v) {
        if (c < '0' || c > '9') kind += c;
        else if (kind.empty() || kind.back() != '#') kind += '#';
      }
      ++found.kinds[kind.substr(0, 90)];
    }
    if (++found.broken <= 3) {
      found.first_broken += "after " + std::to_string(state.point) + " of " + std::to_string(state.points) +
                            " operations (" + state.shape + "):\n";
      for (const std::string& v : wrong) found.first_broken += "  " + v + "\n";
    }
  });
  return found;
}

std::string summary(const Exploration& e) {
  std::string text = std::to_string(e.operations) + " operations, " + std::to_string(e.states) + " crash states, " +
                     std::to_string(e.reruns) + " run again, " + std::to_string(e.broken) + " broken";
  for (const auto& [kind, n] : e.kinds) text += "\n  " + std::to_string(n) + " x " + kind;
  return text;
}

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class CrashStates : public ::testing::TestWithParam<Row> {};

TEST_P(CrashStates, EveryStateKeepsTheRowsPromises) {
  const Row& row = GetParam();
  const Exploration e = explore(row, 0);
  std::cout << row.name << ": " << summary(e) << "\n";
  EXPECT_GT(e.states, 1u);
  EXPECT_EQ(e.broken, 0u) << e.first_broken;
}

TEST_P(CrashStates, WithoutTheFlushItRestsOnSomeStateBreaksIt) {
  const Row& row = GetParam();
  const unsigned long flush = row.flush(explore(row, 0).calls);
  ASSERT_NE(flush, 0u) << "the run makes no flush that is " << row.rests_on;
  const Exploration e = explore(row, flush);
  std::cout << row.name << " without " << row.rests_on << ": " << summary(e) << "\n";
  EXPECT_GT(e.broken, 0u) << "nothing rests on " << row.rests_on;
}

INSTANTIATE_TEST_SUITE_P(WritePaths, CrashStates, ::testing::ValuesIn(rows()), name_of_case);

}  // namespace
}  // namespace varnholt::testing

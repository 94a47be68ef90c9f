// The real tools in an unkind environment: standard descriptors closed, odd
// files where the game's data files should be (FIFOs, devices, links), a
// reader of the output that quits, signals and kills during the news copy,
// two runs at once, a file-size limit, a player file cut short during the
// pass, and root at work in a directory another account owns.
// After every run: each record is its old bytes or its old bytes with the
// day's turns, never torn; the day's news is whole in one of the two news
// files; no temporary copy is left; and the run ended in bounded time with
// its documented status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>

#include "case_name.h"
#include "file.h"
#include "record_lock.h"
#include "run_checks.h"
#include "run_watch.h"
#include "scratch_dir.h"
#include "tool_run.h"
#include "turn_reset.h"

namespace varnholt::testing {
namespace {

namespace fs = std::filesystem;

// Enough players that the console text outgrows a pipe's buffer.
constexpr std::size_t kPlayers = 5000;
constexpr uid_t kOtherAccount = 65534;
const std::string kCopyMark = ".new-";
const std::string kOpenFailure = "\a\n\rError opening Varnholt.dat!";
// File-size limits (ulimit -f): one that falls 50 bytes into record 1500 of
// the player file, and one above the player file but below a day's news.
constexpr rlim_t kLimitInRecord1500 = 1500 * kRecordSize + 50;
constexpr rlim_t kLimitAbovePlayers = 1 << 20;
static_assert(kPlayers * kRecordSize < kLimitAbovePlayers);

const Bytes& players() {
  static const Bytes bytes = file_of(patterned_players(kPlayers));
  return bytes;
}

Bytes settings_with(std::int16_t turns) {
  Bytes settings(128, 0x5A);
  settings[0] = static_cast<std::uint8_t>(turns & 0xFF);
  settings[1] = static_cast<std::uint8_t>((turns >> 8) & 0xFF);
  return settings;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

const Bytes kToday = text("Day 12: Sir Bjorn took the castle of Morwen.\r\n");
const Bytes kYesterday = text("Day 11: quiet.\r\n");
const Bytes kSecret = text("root:only: nobody else may read this line\n");

// News so large that a signal sent once its copy has begun finds it unfinished.
const Bytes& big_news() {
  static const Bytes news = [] {
    Bytes b;
    b.reserve(96u << 20);
    for (std::size_t line = 0; b.size() < (96u << 20); ++line) {
      const std::string l = "Day 12: Player " + std::to_string(line % kPlayers) + " raided a castle.\r\n";
      b.insert(b.end(), l.begin(), l.end());
    }
    return b;
  }();
  return news;
}

// The game's directory and a second directory outside it, for link targets.
struct Game {
  ScratchDir scratch;
  fs::path dir = scratch.make_dir("game");
  fs::path elsewhere = scratch.make_dir("elsewhere");
  Bytes today = kToday;
  Bytes written_on;  // what the game wrote into a new Todays.nws during the rotation

  fs::path at(const std::string& name) const { return dir / name; }
  void fifo(const std::string& name) const { ASSERT_EQ(::mkfifo(at(name).c_str(), 0666), 0) << name; }
  void link(const std::string& name, const fs::path& target) const { fs::create_symlink(target, at(name)); }
};

enum class Drive {
  Plain,                // run to the end
  PipeClosedEarly,      // the reader takes 10 bytes and quits
  SignalDuringCopy,     // `signal` arrives while the news is being copied
  KilledDuringCopy,     // SIGKILL during the copy, then a run on the same game
  SecondRunMeanwhile,   // a second daily while the first holds the game
  InTerminal,           // in a pseudo-terminal, ESC typed at the first key wait
  AppendWhileStopped,   // the tool stops itself at a chosen call; the game adds a line to Todays.nws
};

// What is left of the news afterwards.
enum class News {
  Rotated,  // Todays.nws gone, YESTDAY.NWS (or what it links to) holds today's news
  AsItWas,  // both news files as they were
  RotatedAndWrittenOn,  // rotated, and a new Todays.nws holds just what the game wrote since
};

struct Case {
  const char* name;
  const char* program = DAILY_PATH;
  std::vector<std::string> args = {};
  std::function<void(Game&)> plant = [](Game&) {};
  std::set<int> closed = {};
  std::optional<rlim_t> file_size_limit = std::nullopt;
  Drive drive = Drive::Plain;
  int signal = 0;
  bool root_on_others_directory = false;
  bool needs_root = false;                 // root starts the tool, in a directory root owns
  bool needs_account_database = false;     // the tool sees accounts of the test's own
  // Done as root once the game is laid out and given away: what an account
  // or an administrator changed around it.
  std::function<void(Game&)> then = [](Game&) {};
  // How the tool is started beyond its arguments: root's groups, accounts.
  std::function<void(const Game&, Launch&)> launch = [](const Game&, Launch&) {};
  int status = 0;
  std::string report = "";  // a text the output must hold (not checked when output is closed)
  std::int16_t turns = kDailyTurns;
  std::size_t turns_given = kPlayers;  // records, the first ones, that end with `turns`; the rest as they were
  News news = News::Rotated;
  // Anything more the case must show about its odd files.
  std::function<void(const Game&, const std::string& output)> also = [](const Game&, const std::string&) {};
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

void lay_out(Game& game, bool big) {
  write_bytes(game.at("Varnholt.dat"), players());
  write_bytes(game.at("varnholt.sts"), settings_with(kDailyTurns));
  if (big) game.today = big_news();
  write_bytes(game.at("Todays.nws"), game.today);
  write_bytes(game.at("YESTDAY.NWS"), kYesterday);
}

bool is_regular(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Every name in `dir` with its kind, links not followed.
std::map<std::string, fs::file_type> entries(const fs::path& dir) {
  std::map<std::string, fs::file_type> found;
  for (const auto& entry : fs::directory_iterator(dir)) found[entry.path().filename().string()] = entry.symlink_status().type();
  return found;
}

// A temporary copy of the news: a regular file named "<name>.new-" and six
// letters or digits, beside YESTDAY.NWS or beside served.txt, the file a
// YESTDAY.NWS links to in one of the cases.
bool is_copy(const fs::directory_entry& entry) {
  const std::string name = entry.path().filename().string();
  const auto mark = name.find(kCopyMark);
  if (mark == std::string::npos || !entry.is_regular_file() || entry.is_symlink()) return false;
  std::string head = name.substr(0, mark);
  std::transform(head.begin(), head.end(), head.begin(), [](char ch) { return static_cast<char>(std::tolower(static_cast<unsigned char>(ch))); });
  if (head != "yestday.nws" && head != "served.txt") return false;
  const std::string tag = name.substr(mark + kCopyMark.size());
  return tag.size() == 6 && std::all_of(tag.begin(), tag.end(), [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) != 0; });
}

std::vector<std::string> copies_left(const Game& game) {
  std::vector<std::string> left;
  for (const fs::path& dir : {game.dir, game.elsewhere}) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (is_copy(entry)) left.push_back(entry.path().filename().string());
    }
  }
  return left;
}

bool holds_lock_of_whole_file(ino_t inode) {
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, advisory, mode, pid, device;
    fields >> number >> kind >> advisory >> mode >> pid >> device;
    if (kind == "FLOCK" && device.ends_with(":" + std::to_string(inode))) return true;
  }
  return false;
}

ino_t inode_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("stat " + path.string());
  return st.st_ino;
}

// Whether an open file description lock on exactly the records [first,
// first + count) of the file `inode` is held.
bool holds_records(ino_t inode, std::size_t first, std::size_t count) {
  const std::string range =
      std::to_string(first * kRecordSize) + " " + std::to_string((first + count) * kRecordSize - 1);
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, advisory, mode, pid, device, start, end;
    fields >> number >> kind >> advisory >> mode >> pid >> device >> start >> end;
    if (kind == "OFDLCK" && device.ends_with(":" + std::to_string(inode)) && start + " " + end == range) return true;
  }
  return false;
}

// How the player file `now` stands against `before`, each record expected
// to be its old bytes or its old bytes with the day's turns.
PlayerFileState with_the_days_turns(const Bytes& now, const Bytes& before) {
  return check_player_file(
      now, before,
      [](RecordIndex, const UserRecord& old) {
        UserRecord changed = old;
        changed.set(Field("TurnsLeft"), kDailyTurns);
        return changed;
      },
      true);
}

// The run's directory given to another account, the way a game is set up for
// its own user; root then starts the tool there.
void give_to_other_account(const Game& game) {
  ASSERT_EQ(::chmod(game.scratch.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(game.elsewhere.c_str(), 0755), 0);
  for (const auto& entry : fs::directory_iterator(game.dir)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), kOtherAccount, kOtherAccount), 0) << entry.path();
  }
  ASSERT_EQ(::chown(game.dir.c_str(), kOtherAccount, kOtherAccount), 0);
}

// A file only root may read or write, outside the game.
fs::path root_only(const Game& game, const std::string& name, const Bytes& bytes) {
  const fs::path path = game.elsewhere / name;
  write_bytes(path, bytes);
  ::chmod(path.c_str(), 0600);
  return path;
}

// The process has stopped (SIGSTOP), as /proc says.
bool is_stopped(pid_t pid) { return process_state(pid) == 'T'; }

// The environment that preloads the fault shim with `plan`: KIND, CALL and
// ERROR as the shim reads them.
void preload_shim(const Game& g, Launch& launch, const std::string& kind, unsigned long call,
                  const std::string& what) {
  launch.env = {"LD_PRELOAD=" FAULT_SHIM_PATH, "VARNHOLT_FAULT_KIND=" + kind, "VARNHOLT_FAULT_CALL=" + std::to_string(call),
                "VARNHOLT_FAULT_ERROR=" + what, "VARNHOLT_FAULT_DIR=" + g.dir.string()};
}

// Which call of its kind a run makes just before it opens `name`: the look
// at the name, found from a traced dry run, which reads the settings as a
// real run does and changes nothing.
unsigned long look_before_opening(const Game& g, const std::string& name) {
  const fs::path trace = g.scratch.path() / "trace";
  const Launch traced{.program = DAILY_PATH,
                      .args = {"--dry-run", "--quiet"},
                      .cwd = g.dir,
                      .env = {"LD_PRELOAD=" FAULT_SHIM_PATH, "VARNHOLT_FAULT_TRACE=" + trace.string()},
                      .output = Output::together};
  ToolProcess run(traced);
  EXPECT_NE(run.finish().status, ToolProcess::kDidNotEnd);
  std::ifstream lines(trace);
  // The looks at the name come one after another, the open's own last.
  unsigned long looks = 0, last_look = 0;
  for (std::string kind, call, target; lines >> kind >> call >> target;) {
    if (kind == "stat") ++looks;
    if (kind == "stat" && target == name) {
      last_look = looks;
    } else if (last_look != 0) {
      break;
    }
  }
  fs::remove(trace);
  return last_look;
}

ToolResult drive(const Case& c, Game& game) {
  Launch launch{.program = c.program, .args = c.args, .cwd = game.dir, .output = Output::together, .closed = c.closed};
  c.launch(game, launch);
  launch.file_size_limit = c.file_size_limit;
  ToolResult ran;
  switch (c.drive) {
    case Drive::Plain:
    case Drive::PipeClosedEarly: {
      ToolProcess run(launch);
      return run.finish(c.drive == Drive::PipeClosedEarly ? std::optional<std::size_t>(10) : std::nullopt);
    }
    case Drive::AppendWhileStopped: {
      Launch into_file = launch;
      into_file.output_file = game.scratch.path() / "output";
      ToolProcess run(into_file);
      EXPECT_TRUE(wait_until([&] { return is_stopped(run.pid()); }, kWatchLimit)) << "the run never reached its stop";
      // As the game writes its news: open, append, close.
      const std::string line = "Day 12, late: a dragon was sighted over Morwen.\r\n";
      {
        std::ofstream news(game.at("Todays.nws"), std::ios::binary | std::ios::app);
        news << line;
      }
      Bytes& lands_in = c.news == News::RotatedAndWrittenOn ? game.written_on : game.today;
      lands_in.insert(lands_in.end(), line.begin(), line.end());
      run.signal(SIGCONT);
      return run.finish();
    }
    case Drive::SignalDuringCopy:
    case Drive::KilledDuringCopy: {
      CreationWatch watch({game.dir, game.elsewhere}, kCopyMark);
      Launch into_file = launch;
      into_file.output_file = game.scratch.path() / "output";
      ToolProcess run(into_file);
      EXPECT_TRUE(watch.wait()) << "the copy of the news never began";
      run.signal(SIGSTOP);
      EXPECT_FALSE(copies_left(game).empty()) << "the copy was over before the signal could arrive";
      run.signal(c.drive == Drive::KilledDuringCopy ? SIGKILL : c.signal);
      run.signal(SIGCONT);
      ran = run.finish();
      if (c.drive == Drive::SignalDuringCopy) return ran;
      EXPECT_EQ(ran.status, 128 + SIGKILL);
      EXPECT_FALSE(copies_left(game).empty()) << "a killed run leaves its copy: the next run must remove it";
      ToolProcess again(launch);
      return again.finish();
    }
    case Drive::SecondRunMeanwhile: {
      // The game holds record 0, so the first run waits in its pass while
      // it holds the game; the second one then starts.
      int err = 0;
      File game_file = File::open(game.at("Varnholt.dat").string(), O_RDWR, 0, err);
      EXPECT_EQ(game_file.lock(0, 128, LockKind::Write, [] { return false; }), 0);
      ToolProcess first(launch);
      EXPECT_TRUE(wait_until([&] { return holds_lock_of_whole_file(inode_of(game.at("Varnholt.dat"))); }, kWatchLimit))
          << "the first run never took the game";
      ToolProcess second(launch);
      ran = second.finish();
      EXPECT_EQ(game_file.unlock(0, 128), 0);
      EXPECT_EQ(first.finish().status, 0) << first.result().out;
      return ran;
    }
    case Drive::InTerminal: {
      const RunOutcome outcome = run_in_terminal({.program = c.program, .cwd = game.dir}, game.scratch.path(), {"\x1b"});
      return ToolResult{.status = outcome.status, .out = outcome.output};
    }
  }
  return ran;
}

class Hostile : public ::testing::TestWithParam<Case> {};

TEST_P(Hostile, NothingIsLostNothingExposedAndTheRunEnds) {
  const Case& c = GetParam();
  if ((c.root_on_others_directory || c.needs_root) && ::geteuid() != 0)
    GTEST_SKIP() << "only root can start a run in a directory another account owns, or refuse to";
  if (c.needs_account_database && !can_replace_account_database())
    GTEST_SKIP() << "no mount namespace for an account database of the test's own (needs root and a kernel that allows it)";
  Game game;
  const bool big = c.drive == Drive::SignalDuringCopy || c.drive == Drive::KilledDuringCopy;
  lay_out(game, big);
  c.plant(game);
  if (HasFatalFailure()) return;
  if (c.root_on_others_directory) give_to_other_account(game);
  c.then(game);
  if (HasFatalFailure()) return;
  const auto before = entries(game.dir);
  std::map<std::string, Bytes> news_before;
  for (const char* news : {"Todays.nws", "YESTDAY.NWS"}) {
    // A news file that is the player file is checked as the player file.
    if (is_regular(game.at(news)) && !fs::equivalent(game.at(news), game.at("Varnholt.dat")))
      news_before[news] = read_file(game.at(news));
  }

  const ToolResult ran = drive(c, game);
  ASSERT_NE(ran.status, ToolProcess::kDidNotEnd) << "the run did not end in time";
  EXPECT_EQ(ran.status, c.status) << ran.out.substr(0, 2000);
  if (!c.closed.contains(STDOUT_FILENO) && c.drive != Drive::PipeClosedEarly) {
    EXPECT_NE(ran.out.find(c.report), std::string::npos) << "expected \"" << c.report << "\" in:\n"
                                                            << ran.out.substr(ran.out.size() > 2000 ? ran.out.size() - 2000 : 0);
  }

  if (is_regular(game.at("Varnholt.dat")) && fs::is_symlink(game.at("Varnholt.dat")) == false) {
    const PlayerFileState state = check_player_file(
        read_file(game.at("Varnholt.dat")), players(),
        [&c](RecordIndex, const UserRecord& old) {
          UserRecord changed = old;
          changed.set(Field("TurnsLeft"), c.turns);
          return changed;
        },
        true);
    EXPECT_TRUE(state.violations.empty()) << state.violations.front();
    EXPECT_EQ(state.changed, c.turns_given);
  }

  if (c.news == News::RotatedAndWrittenOn) {
    EXPECT_TRUE(is_regular(game.at("Todays.nws")) && read_file(game.at("Todays.nws")) == game.written_on)
        << "the game's new Todays.nws does not hold just what it wrote since";
    EXPECT_TRUE(is_regular(game.at("YESTDAY.NWS")) && read_file(game.at("YESTDAY.NWS")) == game.today)
        << "YESTDAY.NWS does not hold the day's news";
  } else if (c.news == News::Rotated) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(game.at("Todays.nws")))) << "Todays.nws was not erased";
    EXPECT_TRUE(is_regular(game.at("YESTDAY.NWS")) && read_file(game.at("YESTDAY.NWS")) == game.today)
        << "YESTDAY.NWS does not hold the day's news";
  } else {
    EXPECT_EQ(entries(game.dir), before) << "the game's directory changed";
    for (const auto& [news, bytes] : news_before) {
      EXPECT_TRUE(is_regular(game.at(news)) && read_file(game.at(news)) == bytes) << news << " changed";
    }
  }
  EXPECT_TRUE(copies_left(game).empty()) << "a temporary copy is left: " << copies_left(game).front();
  c.also(game, ran.out);
}

// A root-only file, outside the game, that must be neither shown, copied
// into the news nor changed.
void secret_untouched(const Game& game, const std::string& output, const std::string& name, const Bytes& content) {
  EXPECT_EQ(read_file(game.elsewhere / name), content) << name << " changed";
  struct stat st {};
  ASSERT_EQ(::stat((game.elsewhere / name).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  const std::string marker = "nobody else may read";
  EXPECT_EQ(output.find(marker), std::string::npos) << "the output shows " << name;
  for (const char* news : {"Todays.nws", "YESTDAY.NWS"}) {
    if (is_regular(game.at(news)) && !fs::is_symlink(game.at(news))) {
      const Bytes now = read_file(game.at(news));
      EXPECT_EQ(std::search(now.begin(), now.end(), marker.begin(), marker.end()), now.end()) << news << " holds " << name;
    }
  }
}

// A root-only file of whole records whose names are the secret.
Bytes secret_records() {
  Bytes bytes;
  for (int i = 0; i < 4; ++i) {
    bytes.push_back(30);
    const std::string name = "nobody else may read this ....";
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.resize(bytes.size() + 128 - 31, 0x11);
  }
  return bytes;
}

// The new news belongs to the game's account, not to root.
void news_still_the_accounts(const Game& game, const std::string&) {
  struct stat st {};
  ASSERT_EQ(::stat(game.at("YESTDAY.NWS").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kOtherAccount);
}

// Root's refusal to work in a game's directory it cannot trust.
const std::string kRefused = "refusing to work as root: ";

// Accounts the tests make up, in an account database of their own: a game's
// owner whose password entry is longer than any first guess of a buffer, a
// group through which that owner reaches the data files, a group root is in
// when it starts the tool, and a number no account has.
constexpr uid_t kGameOwner = 4000124;
constexpr gid_t kPlayersGroup = 4000125;
constexpr gid_t kRootsGroup = 4000126;
constexpr uid_t kNobodysNumber = 4000123;

// The machine's accounts and the made-up ones, as files to put in place of
// /etc/passwd and /etc/group.
void write_account_database(const Game& g) {
  const std::string gecos(3000, 'g');
  std::ofstream passwd(g.scratch.path() / "passwd", std::ios::binary);
  passwd << std::ifstream("/etc/passwd").rdbuf();
  passwd << "varnholt:x:" << kGameOwner << ':' << kGameOwner << ':' << gecos << ":/nonexistent:/usr/sbin/nologin\n";
  std::ofstream group(g.scratch.path() / "group", std::ios::binary);
  group << std::ifstream("/etc/group").rdbuf();
  group << "varnholt:x:" << kGameOwner << ":\n";
  group << "players:x:" << kPlayersGroup << ":varnholt\n";
}

void use_account_database(const Game& g, Launch& launch) {
  launch.passwd = g.scratch.path() / "passwd";
  launch.group = g.scratch.path() / "group";
}

// The game's directory held by the made-up owner, its data files root's and
// reachable for that owner only through the players' group, as a site where
// several accounts share the game's files sets it up.
void give_to_game_owner_through_a_group(Game& g) {
  write_account_database(g);
  ASSERT_EQ(::chmod(g.scratch.path().c_str(), 0755), 0);
  for (const auto& entry : fs::directory_iterator(g.dir)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), 0, kPlayersGroup), 0);
    ASSERT_EQ(::chmod(entry.path().c_str(), 0660), 0);
  }
  ASSERT_EQ(::chown(g.dir.c_str(), kGameOwner, kGameOwner), 0);
}

// Where a root crontab would reach the game: a link owned by the game's
// account, in a directory of its own, that the account has pointed at a
// directory of its choosing.
fs::path account_link_to(const Game& g, const fs::path& target) {
  const fs::path home = g.scratch.path() / "home";
  fs::create_directory(home);
  fs::create_symlink(target, home / "varnholt");
  EXPECT_EQ(::lchown((home / "varnholt").c_str(), kOtherAccount, kOtherAccount), 0);
  EXPECT_EQ(::chown(home.c_str(), kOtherAccount, kOtherAccount), 0);
  EXPECT_EQ(::chmod(g.scratch.path().c_str(), 0755), 0);
  return home / "varnholt";
}

// A shared directory such as /tmp: root's, sticky, writable by all, holding
// files the game's account put there.
void make_shared_sticky(Game& g) {
  for (const auto& entry : fs::directory_iterator(g.dir))
    ASSERT_EQ(::lchown(entry.path().c_str(), kOtherAccount, kOtherAccount), 0);
  ASSERT_EQ(::chmod(g.dir.c_str(), 01777), 0);
}

// The game's directory made a shared sticky one, reached through the
// account's link as a root crontab would reach it.
void reach_through_a_link_into_a_shared_sticky_directory(Game& g) {
  make_shared_sticky(g);
  account_link_to(g, g.dir);
}

void link_player_file_to_a_secret(Game& g) {
  fs::remove(g.at("Varnholt.dat"));
  g.link("Varnholt.dat", root_only(g, "secret.dat", secret_records()));
}

// Nothing of the game was touched, and the refusal names the directory.
void refused_naming(const Game& g, const std::string& output, const fs::path& named) {
  EXPECT_NE(output.find(kRefused), std::string::npos) << output;
  EXPECT_NE(output.find(fs::canonical(named).string()), std::string::npos) << "the refusal does not name " << named << ":\n"
                                                                           << output;
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << "the refusal is one line:\n" << output;
  EXPECT_TRUE(fs::exists(g.at("Todays.nws")));
}

// A directory outside the game, holding the file a data file's link leads
// to: the web directory the news is served from, say, owned by `owner` with
// `mode`, its file owned by `file_owner`.
fs::path linked_place(Game& g, const std::string& data_file, const Bytes& bytes, uid_t owner, mode_t mode,
                      uid_t file_owner) {
  const fs::path place = g.elsewhere / "served";
  fs::create_directories(place);
  const fs::path target = place / (data_file + ".linked");
  write_bytes(target, bytes);
  EXPECT_EQ(::chown(target.c_str(), file_owner, file_owner), 0);
  EXPECT_EQ(::chown(place.c_str(), owner, owner), 0);
  EXPECT_EQ(::chmod(place.c_str(), mode), 0);
  fs::remove(g.at(data_file));
  g.link(data_file, target);
  return target;
}

// The news and the player file linked into one place outside the game's
// directory, which root owns: the news files and the player file all lead
// there.
void link_news_and_players_into(Game& g, uid_t owner, mode_t mode, uid_t file_owner) {
  linked_place(g, "Varnholt.dat", players(), owner, mode, file_owner);
  linked_place(g, "Todays.nws", g.today, owner, mode, file_owner);
  linked_place(g, "YESTDAY.NWS", kYesterday, owner, mode, file_owner);
}

// Refused before anything was read or written: every linked file as it was,
// and the refusal names the link and the place it leads to.
void refused_at_the_link(const Game& g, const std::string& output) {
  EXPECT_NE(output.find(kRefused), std::string::npos) << output;
  EXPECT_NE(output.find(", where Varnholt.dat leads,"), std::string::npos) << "the refusal names no link:\n" << output;
  EXPECT_NE(output.find(fs::canonical(g.elsewhere / "served").string()), std::string::npos) << output;
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << "the refusal is one line:\n" << output;
  const fs::path served = g.elsewhere / "served";
  EXPECT_EQ(read_file(served / "Varnholt.dat.linked"), players()) << "the linked player file changed";
  EXPECT_EQ(read_file(served / "Todays.nws.linked"), g.today);
  EXPECT_EQ(read_file(served / "YESTDAY.NWS.linked"), kYesterday);
  EXPECT_EQ(entries(served).size(), 3u) << "something was made beside the linked files";
}

// The run went through the links: the linked player file has the day's
// turns, and the news reached the file YESTDAY.NWS leads to.
void worked_through_the_links(const Game& g, const std::string&) {
  const fs::path served = g.elsewhere / "served";
  const PlayerFileState state = with_the_days_turns(read_file(served / "Varnholt.dat.linked"), players());
  EXPECT_TRUE(state.violations.empty()) << state.violations.front();
  EXPECT_EQ(state.changed, kPlayers);
  EXPECT_TRUE(fs::is_symlink(g.at("YESTDAY.NWS")));
  EXPECT_EQ(read_file(served / "YESTDAY.NWS.linked"), g.today);
}

const Bytes kForgedTarget = text("x\x1b[31m\a\r\nUser: forged\x1b[0m");

// A day's news larger than the limit above the player file.
const Bytes& news_above_the_limit() {
  static const Bytes news = [] {
    Bytes b;
    for (std::size_t line = 0; b.size() <= 2 * kLimitAbovePlayers; ++line) {
      const std::string l = "Day 12: Player " + std::to_string(line % kPlayers) + " built a castle.\r\n";
      b.insert(b.end(), l.begin(), l.end());
    }
    return b;
  }();
  return news;
}

// Earlier journal lines up to 10 bytes below the limit, so that the next
// line reaches past it.
const Bytes& journal_near_the_limit() {
  static const Bytes journal = [] {
    const std::string line = "2026-12-17T00:05:00+01:00\tanna\t3\tPlayer 3\tMoney\t100\t200\n";
    Bytes b;
    while (b.size() + line.size() <= kLimitAbovePlayers - 10) b.insert(b.end(), line.begin(), line.end());
    b.resize(kLimitAbovePlayers - 11, 'x');
    b.push_back('\n');
    return b;
  }();
  return journal;
}

// The cut journal line was taken back; with the limit gone, the next --set
// adds one whole line of seven fields after the earlier ones.
void journal_as_it_was_then_whole(const Game& game, const std::string&) {
  const Bytes& before = journal_near_the_limit();
  const Bytes after = read_file(game.at("useredit.log"));
  ASSERT_EQ(after.size(), before.size()) << "a part of the line is left in useredit.log";
  EXPECT_TRUE(after == before) << "useredit.log changed";

  ToolProcess run({.program = USEREDIT_PATH, .args = {"--set", "1", "Money=7"}, .cwd = game.dir, .output = Output::together});
  ASSERT_EQ(run.finish().status, 0) << run.result().out;
  const Bytes now = read_file(game.at("useredit.log"));
  ASSERT_TRUE(now.size() > before.size() && std::equal(before.begin(), before.end(), now.begin()));
  const std::string line(now.begin() + static_cast<std::ptrdiff_t>(before.size()), now.end());
  ASSERT_TRUE(line.ends_with("\n") && std::count(line.begin(), line.end(), '\n') == 1) << "not one line: " << line;
  std::vector<std::string> fields;
  std::istringstream in(line.substr(0, line.size() - 1));
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  ASSERT_EQ(fields.size(), 7u) << line;
  EXPECT_EQ(fields[2], "1");
  EXPECT_EQ(fields[4], "Money");
  EXPECT_EQ(fields[6], "7");
}

const std::string kTerminalGone = "Runtime error 152 at read of key (no terminal: run this program in a terminal)\r\n";

// Root at work on the account's game, whose Todays.nws leads to a file only
// root may read, and whose change of ids (initgroups, setgid, setuid: the
// `call`th) does not do all it says (`how`, as the shim's plan names it):
// the run stops before it opens anything.
Case root_whose_change_of_ids_fails(const char* name, unsigned long call, const char* how) {
  return Case{.name = name,
              .plant =
                  [](Game& g) {
                    fs::remove(g.at("Todays.nws"));
                    g.link("Todays.nws", root_only(g, "secret.txt", kSecret));
                  },
              .root_on_others_directory = true,
              .launch = [call, how](const Game& g, Launch& launch) { preload_shim(g, launch, "ids", call, how); },
              .status = 5, .report = "(root's rights are not given up)\r\n", .turns_given = 0, .news = News::AsItWas,
              .also = [](const Game& g, const std::string& out) { secret_untouched(g, out, "secret.txt", kSecret); }};
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Hostile,
    ::testing::Values(
        // Closed standard descriptors: no data file may be opened as one of them.
        Case{.name = "DailyWithStandardOutputClosed", .closed = {STDOUT_FILENO}},
        Case{.name = "DailyWithAllThreeClosed", .closed = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}},
        Case{.name = "DailyWithStandardOutputAndErrorClosed", .closed = {STDOUT_FILENO, STDERR_FILENO}},
        Case{.name = "DailyWithStandardInputClosed", .closed = {STDIN_FILENO}, .report = "Updating News Files."},
        Case{.name = "UsereditWithoutTerminalAndStandardOutputClosed",
             .program = USEREDIT_PATH,
             .closed = {STDOUT_FILENO},
             .status = 152,
             .turns_given = 0,
             .news = News::AsItWas},
        // No terminal: the report and nothing else, not a screen drawn into the log.
        Case{.name = "UsereditWithoutTerminalDrawsNothing",
             .program = USEREDIT_PATH,
             .status = 152,
             .turns_given = 0,
             .news = News::AsItWas,
             .also = [](const Game&, const std::string& output) { EXPECT_EQ(output, kTerminalGone); }},
        // The console never stops the data work.
        Case{.name = "DailyWhoseReaderQuitsAfterTenBytes", .drive = Drive::PipeClosedEarly},

        // A data file is a regular file or nothing.
        Case{.name = "PlayerFileAFifo",
             .plant = [](Game& g) { fs::remove(g.at("Varnholt.dat")); g.fifo("Varnholt.dat"); },
             .status = 1, .report = kOpenFailure, .turns_given = 0, .news = News::AsItWas},
        Case{.name = "PlayerFileALinkToDevZero",
             .plant = [](Game& g) { fs::remove(g.at("Varnholt.dat")); g.link("Varnholt.dat", "/dev/zero"); },
             .status = 1, .report = kOpenFailure, .turns_given = 0, .news = News::AsItWas},
        Case{.name = "UsereditOnAPlayerFileThatIsAFifo",
             .program = USEREDIT_PATH,
             .plant = [](Game& g) { fs::remove(g.at("Varnholt.dat")); g.fifo("Varnholt.dat"); },
             .drive = Drive::InTerminal, .status = 1, .report = "Error opening Varnholt.dat!", .turns_given = 0,
             .news = News::AsItWas},
        Case{.name = "UsereditOnAPlayerFileLinkedToDevZero",
             .program = USEREDIT_PATH,
             .plant = [](Game& g) { fs::remove(g.at("Varnholt.dat")); g.link("Varnholt.dat", "/dev/zero"); },
             .drive = Drive::InTerminal, .status = 1, .report = "Error opening Varnholt.dat!", .turns_given = 0,
             .news = News::AsItWas},
        Case{.name = "SettingsFileAFifoCountsAsNone",
             .plant = [](Game& g) { fs::remove(g.at("varnholt.sts")); g.fifo("varnholt.sts"); },
             .turns = kDefaultTurns},
        Case{.name = "SettingsFileALinkToDevZeroCountsAsNone",
             .plant = [](Game& g) { fs::remove(g.at("varnholt.sts")); g.link("varnholt.sts", "/dev/zero"); },
             .turns = kDefaultTurns},
        Case{.name = "TodaysNewsAFifo",
             .plant = [](Game& g) { fs::remove(g.at("Todays.nws")); g.fifo("Todays.nws"); },
             .status = 5,
             .report = "Runtime error 005 at open of Todays.nws (a FIFO, not a regular file; both news files were kept)\r\n",
             .news = News::AsItWas},
        Case{.name = "TodaysNewsALinkToDevZero",
             .plant = [](Game& g) { fs::remove(g.at("Todays.nws")); g.link("Todays.nws", "/dev/zero"); },
             .status = 5,
             .report = "Runtime error 005 at open of Todays.nws (a character device, not a regular file; both news "
                       "files were kept)\r\n",
             .news = News::AsItWas},
        Case{.name = "YesterdaysNewsAFifo",
             .plant = [](Game& g) { fs::remove(g.at("YESTDAY.NWS")); g.fifo("YESTDAY.NWS"); },
             .status = 5,
             .report = "Runtime error 005 at open of YESTDAY.NWS (a FIFO, not a regular file; both news files were kept)\r\n",
             .news = News::AsItWas},
        Case{.name = "YesterdaysNewsALinkToDevNull",
             .plant = [](Game& g) { fs::remove(g.at("YESTDAY.NWS")); g.link("YESTDAY.NWS", "/dev/null"); },
             .status = 5,
             .report = "Runtime error 005 at open of YESTDAY.NWS (a character device, not a regular file; both news "
                       "files were kept)\r\n",
             .news = News::AsItWas},
        Case{.name = "YesterdaysNewsALinkToNowhere",
             .plant = [](Game& g) { fs::remove(g.at("YESTDAY.NWS")); g.link("YESTDAY.NWS", g.elsewhere / "gone"); },
             .status = 5,
             .report = "Runtime error 005 at open of YESTDAY.NWS (a link that leads to no file, not a regular file; "
                       "both news files were kept)\r\n",
             .news = News::AsItWas},

        // Links and second names.
        Case{.name = "YesterdaysNewsLinkedIntoAnotherDirectory",
             .plant =
                 [](Game& g) {
                   fs::remove(g.at("YESTDAY.NWS"));
                   write_bytes(g.elsewhere / "served.txt", kYesterday);
                   ::chmod((g.elsewhere / "served.txt").c_str(), 0640);
                   g.link("YESTDAY.NWS", g.elsewhere / "served.txt");
                   // A copy a killed run left beside it, which this run removes.
                   write_bytes(g.elsewhere / "served.txt.new-Zz9Yy8", kYesterday);
                 },
             .also =
                 [](const Game& g, const std::string&) {
                   EXPECT_TRUE(fs::is_symlink(g.at("YESTDAY.NWS"))) << "the link was replaced";
                   EXPECT_EQ(read_file(g.elsewhere / "served.txt"), g.today);
                   EXPECT_EQ(fs::status(g.elsewhere / "served.txt").permissions(), fs::perms(0640));
                 }},
        Case{.name = "YesterdaysNewsWithASecondName",
             .plant = [](Game& g) { fs::create_hard_link(g.at("YESTDAY.NWS"), g.elsewhere / "second-name"); },
             .also =
                 [](const Game& g, const std::string&) {
                   EXPECT_EQ(read_file(g.elsewhere / "second-name"), kYesterday)
                       << "the second name keeps the old news: the new news is a new file";
                 }},
        Case{.name = "TodaysNewsLinkedIntoAnotherDirectory",
             .plant =
                 [](Game& g) {
                   fs::remove(g.at("Todays.nws"));
                   write_bytes(g.elsewhere / "today.txt", kToday);
                   g.link("Todays.nws", g.elsewhere / "today.txt");
                 },
             .also =
                 [](const Game& g, const std::string&) {
                   EXPECT_EQ(read_file(g.elsewhere / "today.txt"), kToday) << "only the link is erased";
                 }},

        // Stop signals during the copy, and runs killed outright.
        Case{.name = "SigtermDuringTheCopy", .drive = Drive::SignalDuringCopy, .signal = SIGTERM, .status = 128 + SIGTERM,
             .news = News::AsItWas},
        Case{.name = "HangUpDuringTheCopy", .drive = Drive::SignalDuringCopy, .signal = SIGHUP, .status = 128 + SIGHUP,
             .news = News::AsItWas},
        Case{.name = "CtrlCDuringTheCopy", .drive = Drive::SignalDuringCopy, .signal = SIGINT, .status = 255,
             .report = "^C", .news = News::AsItWas},
        Case{.name = "KilledDuringTheCopyThenRunAgain", .drive = Drive::KilledDuringCopy},
        Case{.name = "CopiesLeftByKilledRunsGoAndNothingElse",
             .plant =
                 [](Game& g) {
                   write_bytes(g.at("yestday.nws.NEW-a1B2c3"), kToday);
                   write_bytes(g.at("YESTDAY.NWS.new-abcdefg"), kToday);
                   write_bytes(g.at("YESTDAY.NWS.new-ab_c.d"), kToday);
                   fs::create_directory(g.at("YESTDAY.NWS.new-dir123"));
                   write_bytes(g.at("Todays.nws.new-abcdef"), kToday);
                 },
             .also =
                 [](const Game& g, const std::string&) {
                   EXPECT_FALSE(fs::exists(g.at("yestday.nws.NEW-a1B2c3")));
                   for (const char* kept :
                        {"YESTDAY.NWS.new-abcdefg", "YESTDAY.NWS.new-ab_c.d", "YESTDAY.NWS.new-dir123", "Todays.nws.new-abcdef"})
                     EXPECT_TRUE(fs::exists(g.at(kept))) << kept;
                 }},

        // One daily at a time: the second refuses at once and touches nothing;
        // the first, whose record locks the claim does not get in the way of,
        // finishes the day.
        Case{.name = "SecondRunWhileOneIsAtWork", .drive = Drive::SecondRunMeanwhile, .status = 32,
             .report = "Runtime error 032 at lock of Varnholt.dat (another daily is running on this game)\r\n"},

        // A file-size limit (ulimit -f, a cron or service setting) fails the
        // write that reaches it (code 27, EFBIG) instead of killing the run
        // half-way: the record it stops in is put back whole, the copy of the
        // news is removed, and a journal line is taken back.
        Case{.name = "DailyUnderAFileSizeLimitInsideThePlayerFile",
             .file_size_limit = kLimitInRecord1500, .status = 27,
             .report = "Runtime error 027 at write of record 1500 in Varnholt.dat (File too large)\r\n",
             .turns_given = 1500, .news = News::AsItWas},
        Case{.name = "DailyUnderAFileSizeLimitBelowTheNews",
             .plant =
                 [](Game& g) {
                   g.today = news_above_the_limit();
                   write_bytes(g.at("Todays.nws"), g.today);
                 },
             .file_size_limit = kLimitAbovePlayers, .status = 27,
             .report = "Runtime error 027 at write of the copy of Todays.nws (File too large; both news files were kept)\r\n",
             .news = News::AsItWas},
        Case{.name = "UsereditSetOfARecordBeyondAFileSizeLimit",
             .program = USEREDIT_PATH, .args = {"--set", "4000", "TurnsLeft=25"},
             .file_size_limit = kLimitInRecord1500, .status = 27,
             .report = "useredit: Runtime error 027 at write of record 4000 in Varnholt.dat (File too large)\n",
             .turns_given = 0, .news = News::AsItWas},
        Case{.name = "UsereditSetOfTheRecordAFileSizeLimitFallsIn",
             .program = USEREDIT_PATH, .args = {"--set", "1500", "TurnsLeft=25"},
             .file_size_limit = kLimitInRecord1500, .status = 27,
             .report = "useredit: Runtime error 027 at write of record 1500 in Varnholt.dat (File too large)\n",
             .turns_given = 0, .news = News::AsItWas},
        Case{.name = "UsereditApplyToTheRecordAFileSizeLimitFallsIn",
             .program = USEREDIT_PATH, .args = {"--apply", "--rename", "changes"},
             .plant = [](Game& g) { write_bytes(g.at("changes"), text_bytes("Index,User\n1500,Zed\n")); },
             .file_size_limit = kLimitInRecord1500, .status = 27,
             .report = "useredit: Runtime error 027 at write of record 1500 in Varnholt.dat (File too large)\n",
             .turns_given = 0, .news = News::AsItWas},
        Case{.name = "UsereditSetWithTheJournalAtAFileSizeLimit",
             .program = USEREDIT_PATH, .args = {"--set", "0", "TurnsLeft=25"},
             .plant = [](Game& g) { write_bytes(g.at("useredit.log"), journal_near_the_limit()); },
             .file_size_limit = kLimitAbovePlayers,
             .report = "useredit: the change is made, but cannot write useredit.log: File too large\n",
             .turns_given = 1, .news = News::AsItWas, .also = journal_as_it_was_then_whole},

        // Root at work in a directory the game's account owns, whose data
        // files that account has linked to files only root may read.
        Case{.name = "RootOnTheAccountsGame", .root_on_others_directory = true, .also = news_still_the_accounts},
        Case{.name = "RootOnAPlayerFileLinkedToARootOnlyFile",
             .plant = link_player_file_to_a_secret,
             .root_on_others_directory = true, .status = 1, .report = kOpenFailure, .turns_given = 0,
             .news = News::AsItWas,
             .also = [](const Game& g, const std::string& out) { secret_untouched(g, out, "secret.dat", secret_records()); }},
        Case{.name = "RootRunsUsereditOnAPlayerFileLinkedToARootOnlyFile",
             .program = USEREDIT_PATH,
             .plant = link_player_file_to_a_secret,
             .drive = Drive::InTerminal, .root_on_others_directory = true, .status = 1,
             .report = "Error opening Varnholt.dat!", .turns_given = 0, .news = News::AsItWas,
             .also = [](const Game& g, const std::string& out) { secret_untouched(g, out, "secret.dat", secret_records()); }},
        Case{.name = "RootOnASettingsFileLinkedToARootOnlyFile",
             .plant =
                 [](Game& g) {
                   fs::remove(g.at("varnholt.sts"));
                   g.link("varnholt.sts", root_only(g, "secret.sts", settings_with(99)));
                 },
             .root_on_others_directory = true, .turns = kDefaultTurns,
             .also = [](const Game& g, const std::string&) { EXPECT_EQ(read_file(g.elsewhere / "secret.sts"), settings_with(99)); }},
        Case{.name = "RootOnTodaysNewsLinkedToARootOnlyFile",
             .plant =
                 [](Game& g) {
                   fs::remove(g.at("Todays.nws"));
                   g.link("Todays.nws", root_only(g, "secret.txt", kSecret));
                 },
             .root_on_others_directory = true, .status = 5,
             .report = "Runtime error 005 at open of Todays.nws (Permission denied)\r\n", .news = News::AsItWas,
             .also = [](const Game& g, const std::string& out) { secret_untouched(g, out, "secret.txt", kSecret); }},
        Case{.name = "RootOnYesterdaysNewsLinkedToARootOnlyFile",
             .plant =
                 [](Game& g) {
                   fs::remove(g.at("YESTDAY.NWS"));
                   g.link("YESTDAY.NWS", root_only(g, "secret.txt", kSecret));
                 },
             .root_on_others_directory = true, .status = 5,
             .report = "Runtime error 005 at creation of the copy of Todays.nws (Permission denied; both news files were kept)\r\n",
             .news = News::AsItWas,
             .also = [](const Game& g, const std::string& out) { secret_untouched(g, out, "secret.txt", kSecret); }},

        // Root and the directories around the game: judged by what they are.
        Case{.name = "RootRefusesAGameReachedThroughALinkIntoASharedStickyDirectory",
             .args = {"-C", "../home/varnholt", "-q"},
             .plant =
                 [](Game& g) {
                   fs::remove(g.at("YESTDAY.NWS"));
                   g.link("YESTDAY.NWS", root_only(g, "secret.txt", kSecret));
                 },
             .needs_root = true,
             .then = reach_through_a_link_into_a_shared_sticky_directory,
             .status = 77, .report = kRefused, .turns_given = 0, .news = News::AsItWas,
             .also =
                 [](const Game& g, const std::string& out) {
                   secret_untouched(g, out, "secret.txt", kSecret);
                   refused_naming(g, out, g.dir);
                 }},
        Case{.name = "RootRefusesToListAGameReachedThroughALinkIntoASharedStickyDirectory",
             .program = USEREDIT_PATH,
             .args = {"-C", "../home/varnholt", "--list"},
             .plant = link_player_file_to_a_secret,
             .needs_root = true,
             .then = reach_through_a_link_into_a_shared_sticky_directory,
             .status = 77, .report = kRefused, .turns_given = 0, .news = News::AsItWas,
             .also =
                 [](const Game& g, const std::string& out) { secret_untouched(g, out, "secret.dat", secret_records()); }},
        Case{.name = "RootRefusesToSetInAGameReachedThroughALinkIntoASharedStickyDirectory",
             .program = USEREDIT_PATH,
             .args = {"-C", "../home/varnholt", "--set", "0", "Money=1"},
             .plant = link_player_file_to_a_secret,
             .needs_root = true,
             .then = reach_through_a_link_into_a_shared_sticky_directory,
             .status = 77, .report = kRefused, .turns_given = 0, .news = News::AsItWas,
             .also =
                 [](const Game& g, const std::string& out) { secret_untouched(g, out, "secret.dat", secret_records()); }},
        // Root at work as root, in a game's directory root owns: the owner's
        // rights no longer bound where links lead, so each place a data file
        // is opened in must be root's alone, as the game's directory is.
        Case{.name = "RootAsRootRefusesLinksIntoADirectoryAnotherAccountOwns",
             .plant = [](Game& g) { link_news_and_players_into(g, kOtherAccount, 0755, kOtherAccount); },
             .needs_root = true, .status = 77, .report = kRefused, .turns_given = 0, .news = News::AsItWas,
             .also = refused_at_the_link},
        Case{.name = "RootAsRootRefusesToListThroughALinkIntoADirectoryAnotherAccountOwns",
             .program = USEREDIT_PATH, .args = {"--list"},
             .plant = [](Game& g) { link_news_and_players_into(g, kOtherAccount, 0755, kOtherAccount); },
             .needs_root = true, .status = 77, .report = kRefused, .turns_given = 0, .news = News::AsItWas,
             .also = refused_at_the_link},
        Case{.name = "RootAsRootRefusesLinksIntoASharedStickyDirectoryToAnotherAccountsFiles",
             .plant = [](Game& g) { link_news_and_players_into(g, 0, 01777, kOtherAccount); },
             .needs_root = true, .status = 77, .report = kRefused, .turns_given = 0, .news = News::AsItWas,
             .also = refused_at_the_link},
        Case{.name = "RootAsRootWorksThroughLinksIntoADirectoryRootOwns",
             .plant = [](Game& g) { link_news_and_players_into(g, 0, 0755, 0); },
             .needs_root = true, .turns_given = 0, .news = News::Rotated,
             .also = worked_through_the_links},
        Case{.name = "RootAsRootWorksThroughLinksToItsOwnFilesInASharedStickyDirectory",
             .plant = [](Game& g) { link_news_and_players_into(g, 0, 01777, 0); },
             .needs_root = true, .turns_given = 0, .news = News::Rotated,
             .also = worked_through_the_links},
        Case{.name = "RootRefusesAGameDirectoryOfRootsThatItsGroupMayWrite",
             .needs_root = true,
             .then = [](Game& g) { ASSERT_EQ(::chmod(g.dir.c_str(), 0775), 0); },
             .status = 77, .report = kRefused, .turns_given = 0, .news = News::AsItWas,
             .also = [](const Game& g, const std::string& out) { refused_naming(g, out, g.dir); }},
        Case{.name = "RootRefusesWhenADirectoryAboveTheGameMayBeWrittenByOthers",
             .root_on_others_directory = true,
             .then = [](Game& g) { ASSERT_EQ(::chmod(g.scratch.path().c_str(), 0777), 0); },
             .status = 77, .report = kRefused, .turns_given = 0, .news = News::AsItWas,
             .also = [](const Game& g, const std::string& out) { refused_naming(g, out, g.scratch.path()); }},
        // Its group is not root's and not the owner's alone: group write counts as others'.
        Case{.name = "RootRefusesWhenADirectoryAboveTheGameMayBeWrittenByItsGroup",
             .root_on_others_directory = true,
             .then = [](Game& g) { ASSERT_EQ(::chmod(g.scratch.path().c_str(), 0775), 0); },
             .status = 77, .report = kRefused, .turns_given = 0, .news = News::AsItWas,
             .also = [](const Game& g, const std::string& out) { refused_naming(g, out, g.scratch.path()); }},
        Case{.name = "RootRefusesWhenADirectoryAboveBelongsToAThirdAccount",
             .root_on_others_directory = true,
             .then = [](Game& g) { ASSERT_EQ(::chown(g.scratch.path().c_str(), kNobodysNumber, 0), 0); },
             .status = 77, .report = kRefused, .turns_given = 0, .news = News::AsItWas,
             .also = [](const Game& g, const std::string& out) { refused_naming(g, out, g.scratch.path()); }},
        Case{.name = "RootRefusesAnOwnerTheAccountDatabaseDoesNotKnow",
             .root_on_others_directory = true,
             .then = [](Game& g) { ASSERT_EQ(::chown(g.dir.c_str(), kNobodysNumber, kNobodysNumber), 0); },
             .status = 77, .report = kRefused, .turns_given = 0, .news = News::AsItWas,
             .also = [](const Game& g, const std::string& out) { refused_naming(g, out, g.dir); }},
        Case{.name = "RootWorksBelowAStickyDirectoryWhoseEntryIsTheOwners",
             .root_on_others_directory = true,
             .then = [](Game& g) { ASSERT_EQ(::chmod(g.scratch.path().c_str(), 01777), 0); },
             .also = news_still_the_accounts},
        Case{.name = "RootWorksWithTheOwnersGroupsFromALongAccountEntry",
             .needs_root = true, .needs_account_database = true,
             .then = give_to_game_owner_through_a_group,
             .launch = use_account_database},
        Case{.name = "RootsOwnGroupsAreGoneBeforeALinkIsFollowed",
             .plant =
                 [](Game& g) {
                   fs::remove(g.at("Todays.nws"));
                   const fs::path secret = root_only(g, "secret.txt", kSecret);
                   ASSERT_EQ(::chown(secret.c_str(), 0, kRootsGroup), 0);
                   ::chmod(secret.c_str(), 0640);
                   g.link("Todays.nws", secret);
                 },
             .root_on_others_directory = true,
             .launch = [](const Game&, Launch& launch) { launch.root_groups = std::vector<gid_t>{kRootsGroup}; },
             .status = 5, .report = "Runtime error 005 at open of Todays.nws (Permission denied)\r\n",
             .news = News::AsItWas,
             .also =
                 [](const Game& g, const std::string& out) {
                   EXPECT_EQ(read_file(g.elsewhere / "secret.txt"), kSecret);
                   EXPECT_EQ(out.find("nobody else may read"), std::string::npos) << "the output shows the secret";
                 }},
        Case{.name = "YesterdaysNewsLinkedThroughADirectoryOnlyTheGameCanReach",
             .plant =
                 [](Game& g) {
                   fs::remove(g.at("YESTDAY.NWS"));
                   fs::create_directory(g.at("served"));
                   write_bytes(g.at("served") / "news.txt", kYesterday);
                   g.link("YESTDAY.NWS", "served/news.txt");
                 },
             .root_on_others_directory = true,
             .then =
                 [](Game& g) {
                   ASSERT_EQ(::lchown((g.at("served") / "news.txt").c_str(), kOtherAccount, kOtherAccount), 0);
                   // The game's account cannot pass the directories above its game.
                   ASSERT_EQ(::chmod(g.scratch.path().c_str(), 0700), 0);
                 },
             .also =
                 [](const Game& g, const std::string&) {
                   EXPECT_TRUE(fs::is_symlink(g.at("YESTDAY.NWS"))) << "the link was replaced";
                   EXPECT_EQ(read_file(g.at("served") / "news.txt"), g.today);
                 }},

        // initgroups, setgid, then setuid: the third change of ids only says it happened.
        root_whose_change_of_ids_fails("RootThatCannotGiveUpRootStopsBeforeItOpensAnything", 3, "pretend"),

        // The change of group (the second) only says it happened.
        root_whose_change_of_ids_fails("RootThatKeepsItsGroupStopsBeforeItOpensAnything", 2, "pretend"),

        // The change of user leaves root as the saved user id.
        root_whose_change_of_ids_fails("RootThatKeepsAWayBackStopsBeforeItOpensAnything", 3, "way-back"),

        // A data file swapped for a FIFO between the look at its name and its
        // open: the open does not wait for a writer, and what was opened is
        // checked again, so the settings count as none.
        Case{.name = "SettingsFileSwappedForAFifoAfterItsLook",
             .plant = [](Game& g) { fs::remove(g.at("varnholt.sts")); g.fifo("varnholt.sts"); },
             .launch =
                 [](const Game& g, Launch& launch) {
                   preload_shim(g, launch, "stat", look_before_opening(g, "varnholt.sts"), "regular");
                 },
             .turns = kDefaultTurns},

        // The game goes on writing its news while the rotation runs: nothing
        // it writes is lost.
        Case{.name = "TheGameAddsNewsOnceTheCopyHasReadToTheEnd",
             .drive = Drive::AppendWhileStopped,
             // The second flush to disk is the copy's: the first is the player file's.
             .launch = [](const Game& g, Launch& launch) { preload_shim(g, launch, "sync", 2, "SIGSTOP"); }},
        Case{.name = "TheGameAddsNewsOnceTodaysNewsIsSetAside",
             .drive = Drive::AppendWhileStopped,
             // The first rename is the one that sets today's news aside.
             .launch = [](const Game& g, Launch& launch) { preload_shim(g, launch, "rename", 1, "SIGSTOP"); },
             .news = News::RotatedAndWrittenOn},

        // A news file that is another of the game's files.
        Case{.name = "YesterdaysNewsLinkedToThePlayerFile",
             .plant = [](Game& g) { fs::remove(g.at("YESTDAY.NWS")); g.link("YESTDAY.NWS", "Varnholt.dat"); },
             .status = 5,
             .report = "Runtime error 005 at open of YESTDAY.NWS (the same file as Varnholt.dat; both news files were kept)\r\n",
             .news = News::AsItWas},
        Case{.name = "YesterdaysNewsLinkedToTodaysNews",
             .plant = [](Game& g) { fs::remove(g.at("YESTDAY.NWS")); g.link("YESTDAY.NWS", "Todays.nws"); },
             .status = 5,
             .report = "Runtime error 005 at open of Todays.nws (the same file as YESTDAY.NWS; both news files were kept)\r\n",
             .news = News::AsItWas,
             .also = [](const Game& g, const std::string&) { EXPECT_EQ(read_file(g.at("Todays.nws")), g.today); }},
        Case{.name = "TodaysNewsASecondNameOfTheSettingsFile",
             .plant =
                 [](Game& g) {
                   fs::remove(g.at("Todays.nws"));
                   fs::create_hard_link(g.at("varnholt.sts"), g.at("Todays.nws"));
                   g.today = settings_with(kDailyTurns);
                 },
             .status = 5,
             .report = "Runtime error 005 at open of Todays.nws (the same file as varnholt.sts; both news files were kept)\r\n",
             .news = News::AsItWas,
             .also =
                 [](const Game& g, const std::string&) { EXPECT_EQ(read_file(g.at("varnholt.sts")), settings_with(kDailyTurns)); }},

        // What a killed run set aside is read as news too: one that is a
        // second name of the player file is refused before anything moves.
        Case{.name = "ASetAsideTodaysNewsThatIsASecondNameOfThePlayerFile",
             .plant = [](Game& g) { fs::create_hard_link(g.at("Varnholt.dat"), g.at("Todays.nws.old-AbC123")); },
             .status = 5,
             .report = "Runtime error 005 at open of Todays.nws.old-AbC123 (the same file as Varnholt.dat; both news "
                       "files were kept)\r\n",
             .news = News::AsItWas},

        // Names from outside reach a report as visible escapes, on one line.
        Case{.name = "ALinkTargetWithControlBytesStaysOnOneLineInTheDryRun",
             .args = {"--dry-run"},
             .plant =
                 [](Game& g) {
                   fs::remove(g.at("YESTDAY.NWS"));
                   const fs::path odd = g.elsewhere / std::string(kForgedTarget.begin(), kForgedTarget.end());
                   fs::create_directory(odd);
                   write_bytes(odd / "news.txt", kYesterday);
                   g.link("YESTDAY.NWS", odd / "news.txt");
                 },
             .turns_given = 0, .news = News::AsItWas,
             .also =
                 [](const Game&, const std::string& out) {
                   EXPECT_EQ(out.find("\x1b[31m"), std::string::npos) << "an escape sequence reached the output raw";
                   EXPECT_EQ(out.find("\nUser: forged"), std::string::npos) << "the link target forged a line";
                   // The console breaks lines longer than its 80 columns.
                   std::string unbroken = out;
                   for (std::size_t at; (at = unbroken.find("\r\n")) != std::string::npos;) unbroken.erase(at, 2);
                   EXPECT_NE(unbroken.find("x\\x1b[31m\\x07\\r\\nUser: forged\\x1b[0m/news.txt"), std::string::npos)
                       << out.substr(out.size() - 600);
                 }}),
    name_of_case);

// The game cuts the player file short while daily holds a batch of it. The
// run is stopped at a known point: its console text goes to a pipe of one
// page that the test does not read, and the console first writes once it has
// gathered 32 KiB, which names of 30 characters (38 bytes a line) reach
// inside the first batch, after it is read and before it is written. The
// file is cut to 500 records then, and the pipe read on.
TEST(PlayerFileCutShort, DuringThePassItIsNotGrownBackAndTheRunEndsWith100) {
  constexpr std::size_t kBefore = 2 * kRecordsPerBatch;
  constexpr std::size_t kKept = 500;
  static_assert(kKept < kRecordsPerBatch && kRecordsPerBatch * (8 + 30) > 32 * 1024);
  Game game;
  std::vector<UserRecord> records = patterned_players(kBefore);
  for (std::size_t n = 0; n < kBefore; ++n) {
    std::string name = "Sir Player " + std::to_string(n) + " of Varnholt Keep";
    name.resize(30, '.');
    records[n].set_user(name);
  }
  const Bytes before = file_of(records);
  write_bytes(game.at("Varnholt.dat"), before);
  write_bytes(game.at("varnholt.sts"), settings_with(kDailyTurns));
  write_bytes(game.at("Todays.nws"), kToday);
  write_bytes(game.at("YESTDAY.NWS"), kYesterday);
  const auto entries_before = entries(game.dir);

  ToolProcess run({.program = DAILY_PATH, .cwd = game.dir, .output = Output::together, .pipe_size = 4096});
  ASSERT_TRUE(wait_until([&] { return run.blocked_on_output(); }, kWatchLimit)) << "daily never stopped on its full pipe";
  ASSERT_TRUE(holds_records(inode_of(game.at("Varnholt.dat")), 0, kRecordsPerBatch))
      << "daily stopped outside the first batch";
  fs::resize_file(game.at("Varnholt.dat"), kKept * kRecordSize);  // the game, meanwhile
  const int status = run.finish().status;

  ASSERT_NE(status, ToolProcess::kDidNotEnd) << "the run did not end in time";
  EXPECT_EQ(status, 100);
  EXPECT_TRUE(run.result().out.ends_with(
      "\r\nRuntime error 100 at write of record 500 in Varnholt.dat (the file now ends before it)\r\n"))
      << run.result().out.substr(run.result().out.size() > 300 ? run.result().out.size() - 300 : 0);
  const Bytes now = read_file(game.at("Varnholt.dat"));
  EXPECT_EQ(now.size(), kKept * kRecordSize) << "the player file grew back";
  const PlayerFileState state = with_the_days_turns(
      now, Bytes(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(std::min(now.size(), before.size()))));
  EXPECT_TRUE(state.violations.empty()) << state.violations.front();
  EXPECT_EQ(state.changed, kKept) << "every record kept has the day's turns";
  EXPECT_EQ(entries(game.dir), entries_before) << "the news was touched";
  EXPECT_EQ(read_file(game.at("Todays.nws")), kToday);
  EXPECT_EQ(read_file(game.at("YESTDAY.NWS")), kYesterday);
}

// Which call of its kind a real run on a game laid out as `g` makes when it
// first reads `name`, from a traced run on a copy of it.
unsigned long first_read_of(const Game& g, const std::string& name) {
  const fs::path copy = g.scratch.make_dir("traced");
  for (const auto& entry : fs::directory_iterator(g.dir)) fs::copy_file(entry.path(), copy / entry.path().filename());
  const fs::path trace = g.scratch.path() / "trace";
  ToolProcess run({.program = DAILY_PATH,
                   .args = {"--quiet"},
                   .cwd = copy,
                   .env = {"LD_PRELOAD=" FAULT_SHIM_PATH, "VARNHOLT_FAULT_TRACE=" + trace.string()},
                   .output = Output::together});
  EXPECT_EQ(run.finish().status, 0);
  std::ifstream lines(trace);
  unsigned long reads = 0;
  for (std::string kind, call, target; lines >> kind >> call >> target;) {
    if (kind == "read") ++reads;
    if (kind == "read" && target == name) return reads;
  }
  return 0;
}

// The game cuts the player file short between two batches of the pass, or
// inside the next one on a record's edge, or inside the batch being written:
// wherever the cut falls, daily knows how many records it started with and
// ends with 100, the file keeping its new length and the news untouched. The
// run is stopped just after it has read its first batch (the fault shim
// stops it there), the file cut, and the run let go on.
TEST(PlayerFileCutShort, BetweenBatchesOrInsideOneTheRunEndsWith100) {
  constexpr std::size_t kBefore = 2 * kRecordsPerBatch;
  const struct {
    std::size_t kept;
    std::string report;
  } cuts[] = {
      {kRecordsPerBatch, "read of record 1024 in Varnholt.dat (the file now ends before it)"},
      {kRecordsPerBatch + 476, "read of record 1500 in Varnholt.dat (the file now ends before it)"},
      {500, "write of record 500 in Varnholt.dat (the file now ends before it)"},
  };
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.kept);
    Game game;
    const Bytes before = file_of(patterned_players(kBefore));
    write_bytes(game.at("Varnholt.dat"), before);
    write_bytes(game.at("varnholt.sts"), settings_with(kDailyTurns));
    write_bytes(game.at("Todays.nws"), kToday);
    write_bytes(game.at("YESTDAY.NWS"), kYesterday);
    const auto entries_before = entries(game.dir);
    Launch launch{.program = DAILY_PATH, .args = {"--quiet"}, .cwd = game.dir, .output = Output::together};
    preload_shim(game, launch, "read", first_read_of(game, "Varnholt.dat"), "SIGSTOP");

    ToolProcess run(launch);
    ASSERT_TRUE(wait_until([&] { return is_stopped(run.pid()); }, kWatchLimit)) << "the run never reached its stop";
    fs::resize_file(game.at("Varnholt.dat"), cut.kept * kRecordSize);  // the game, meanwhile
    run.signal(SIGCONT);
    const ToolResult ran = run.finish();

    ASSERT_NE(ran.status, ToolProcess::kDidNotEnd) << "the run did not end in time";
    EXPECT_EQ(ran.status, 100) << ran.out;
    EXPECT_EQ(ran.out, "Runtime error 100 at " + cut.report + "\r\n");
    const Bytes now = read_file(game.at("Varnholt.dat"));
    EXPECT_EQ(now.size(), cut.kept * kRecordSize) << "the player file grew back";
    const PlayerFileState state =
        with_the_days_turns(now, Bytes(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(now.size())));
    EXPECT_TRUE(state.violations.empty()) << state.violations.front();
    EXPECT_EQ(state.changed, cut.kept) << "every record kept has the day's turns";
    EXPECT_EQ(entries(game.dir), entries_before) << "the news was touched";
    EXPECT_EQ(read_file(game.at("Todays.nws")), kToday);
    EXPECT_EQ(read_file(game.at("YESTDAY.NWS")), kYesterday);
  }
}

}  // namespace
}  // namespace varnholt::testing

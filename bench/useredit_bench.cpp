// What a record screen costs an operator on a slow link (bytes sent against
// the text it shows) and what a key press costs the machine.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_run.h"
#include "console.h"
#include "cp437.h"
#include "editor_loop.h"
#include "player_search.h"
#include "player_file.h"
#include "random_game.h"
#include "record_screen.h"
#include "terminal.h"

namespace varnholt {
namespace {

// Counts what would go to the terminal and types `keys` over and over.
class CountingPort final : public TerminalPort {
 public:
  explicit CountingPort(std::string keys = {}) : keys_(std::move(keys)) {}
  void write(std::string_view bytes) override {
    bytes_ += bytes.size();
    ++writes_;
  }
  std::size_t read(std::span<std::uint8_t> buffer, std::optional<std::chrono::milliseconds> limit) override {
    if (limit || keys_.empty()) return 0;
    const std::size_t n = std::min(buffer.size(), keys_.size());
    std::copy_n(keys_.begin(), n, buffer.begin());
    return n;
  }
  void drop_pending_input() override {}

  std::size_t bytes() const { return bytes_; }
  std::size_t writes() const { return writes_; }

 private:
  std::string keys_;
  std::size_t bytes_ = 0;
  std::size_t writes_ = 0;
};

UserRecord typical_player() {
  UserRecord r;
  r.set_user("Sir Aldric of Varn");
  r.set_alt_name("The Bold");
  const std::int32_t values[] = {152340, 48211, 12500, 85, 12, 7, 3, 40, 2, 1250, 4, 25, 30, 12, 5};
  for (std::size_t f = 0; f < 15; ++f) r.set(kNumberFields[f], values[f]);
  return r;
}

UserRecord widest_player() {
  UserRecord r;
  r.set_user(std::string(30, 'W'));
  r.set_alt_name(std::string(30, 'w'));
  for (const Field field : kNumberFields) r.set(field, -2147483647 - 1);
  return r;
}

// Box-drawing and accented code page 437 names, sent as UTF-8.
UserRecord code_page_player() {
  UserRecord r = typical_player();
  r.set_user("\xc9\xcd\xcd Ren\x82 \x8e\x99 \xcd\xcd\xbb");
  r.set_alt_name("\x9b\x9c\x9d \x01\x02");
  return r;
}

// The bytes of the text the screen shows, as the terminal receives its
// glyphs: everything but the clearing and the line ends.
std::size_t visible_bytes(const UserRecord& record, bool utf8) {
  std::size_t bytes = 0;
  for (const std::string& row : record_screen(record).rows) {
    for (const char c : row) bytes += glyph_for_terminal(static_cast<std::uint8_t>(c), utf8).size();
  }
  return bytes;
}

void redraw(benchmark::State& state, const UserRecord& record, bool utf8) {
  auto port = std::make_unique<CountingPort>();
  CountingPort& counted = *port;
  Console console(std::move(port), utf8);
  for (auto _ : state) {
    draw_record_screen(console, record_screen(record));
    console.flush();
  }
  const double redraws = static_cast<double>(state.iterations());
  const double bytes = static_cast<double>(counted.bytes()) / redraws;
  const double visible = static_cast<double>(visible_bytes(record, utf8));
  state.counters["bytes_per_redraw"] = bytes;
  state.counters["visible_bytes"] = visible;
  state.counters["bytes_per_visible"] = bytes / visible;
  state.counters["writes_per_redraw"] = static_cast<double>(counted.writes()) / redraws;
}

void BM_RedrawTypical(benchmark::State& state) { redraw(state, typical_player(), true); }
void BM_RedrawWidest(benchmark::State& state) { redraw(state, widest_player(), true); }
void BM_RedrawCodePage437Utf8(benchmark::State& state) { redraw(state, code_page_player(), true); }
void BM_RedrawCodePage437Ascii(benchmark::State& state) { redraw(state, code_page_player(), false); }

class ScratchGame {
 public:
  explicit ScratchGame(int players) {
    std::string pattern = (std::filesystem::temp_directory_path() / "useredit-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    std::ofstream out(dir_ / "Varnholt.dat", std::ios::binary);
    const UserRecord record = typical_player();
    for (int i = 0; i < players; ++i)
      out.write(reinterpret_cast<const char*>(record.bytes().data()), static_cast<std::streamsize>(kRecordSize));
  }
  ~ScratchGame() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string dir() const { return dir_.string(); }
  GameDirectory game() const {
    int err = 0;
    GameDirectory game = GameDirectory::open_for_test(dir_.string(), err);
    if (!game.is_open()) throw std::runtime_error("cannot open " + dir_.string());
    return game;
  }

 private:
  std::filesystem::path dir_;
};

// One "+" per pass: range step, read of the record, redraw, key wait, echo.
void BM_PagingKeyPress(benchmark::State& state) {
  ScratchGame game(5);
  PlayerFile file = PlayerFile::open(game.game(), Access::ReadWrite);
  Console console(std::make_unique<CountingPort>("+"), true);
  EditorState editor;
  editor.count = file.record_count();
  for (auto _ : state) editor_pass(console, file, editor);
  state.SetItemsProcessed(state.iterations());
}

// "B", "5000" and Enter per pass: the prompt, the line entry, the locked
// update with its flush to disk, the redraw.
void BM_EditMoneyKeyPresses(benchmark::State& state) {
  ScratchGame game(5);
  PlayerFile file = PlayerFile::open(game.game(), Access::ReadWrite);
  Console console(std::make_unique<CountingPort>("B5000\r"), true);
  EditorState editor;
  editor.count = file.record_count();
  for (auto _ : state) editor_pass(console, file, editor);
  state.SetItemsProcessed(state.iterations() * 6);
}

// Puts the processors this process may run on back as they were once the
// benchmark that pinned it is done, for the benchmarks after it.
class ProcessorsKept {
 public:
  ProcessorsKept() { kept_ = ::sched_getaffinity(0, sizeof set_, &set_) == 0; }
  ~ProcessorsKept() {
    if (kept_) ::sched_setaffinity(0, sizeof set_, &set_);
  }
  ProcessorsKept(const ProcessorsKept&) = delete;
  ProcessorsKept& operator=(const ProcessorsKept&) = delete;

 private:
  cpu_set_t set_{};
  bool kept_ = false;
};

// Reads the whole of `path` as cat does, 128 KiB at a time, inside this
// process and without locks: the reading alone, with no program to start.
void read_as_cat_does(const std::string& path) {
  constexpr std::size_t kCatBuffer = 128 * 1024;
  const std::unique_ptr<std::uint8_t[], decltype(&std::free)> buffer(
      static_cast<std::uint8_t*>(std::aligned_alloc(4096, kCatBuffer)), &std::free);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || !buffer) throw std::runtime_error("cannot read " + path);
  while (::read(fd, buffer.get(), kCatBuffer) > 0) {
  }
  ::close(fd);
}

// "/" for a name only the last of 1,000,000 players of random names holds,
// against cat of the same file to /dev/null, in turn, both on one processor.
// The random names are letters and code page 437 bytes without a blank, so
// no other player holds "ZEBULON THE". The ratio, the median of the rounds'
// own, is the search's cost above the reading of the file. Starting cat is
// part of its time, and on a virtual machine starting a program can cost as
// much as reading the file: find_over_read sets find against the reading
// alone as well, the ratio on a machine where programs start at no cost.
void BM_FindLastOfAMillionAgainstCat(benchmark::State& state) {
  const ProcessorsKept processors;
  bench::stay_on_this_processor();
  constexpr int kPlayers = 1'000'000;
  ScratchGame game(0);
  bench::write_random_players(std::filesystem::path(game.dir()) / "Varnholt.dat", kPlayers);
  {
    PlayerFile file = PlayerFile::open(game.game(), Access::ReadWrite);
    UserRecord last = file.read(kPlayers - 1);
    last.set_user("Zebulon the Last");
    file.write_block(kPlayers - 1, last.bytes(), file.read(kPlayers - 1).bytes());
  }
  const std::string players = game.dir() + "/Varnholt.dat";
  const std::string cat = "exec cat '" + players + "' > /dev/null";
  using Clock = std::chrono::steady_clock;
  std::vector<double> find_ms, cat_ms, read_ms, ratios, read_ratios;
  for (auto _ : state) {
    auto start = Clock::now();
    if (std::system(cat.c_str()) != 0) state.SkipWithError("cat failed");
    const double cat_s = std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    const PlayerFile file = PlayerFile::open(game.game(), Access::ReadOnly);
    const auto found = next_player_holding(file, file.record_count(), 0, "ZEBULON THE");
    const double find_s = std::chrono::duration<double>(Clock::now() - start).count();
    if (found != kPlayers - 1) state.SkipWithError("not found");
    start = Clock::now();
    read_as_cat_does(players);
    const double read_s = std::chrono::duration<double>(Clock::now() - start).count();
    find_ms.push_back(find_s * 1000);
    cat_ms.push_back(cat_s * 1000);
    read_ms.push_back(read_s * 1000);
    ratios.push_back(find_s / cat_s);
    read_ratios.push_back(find_s / read_s);
  }
  state.counters["find_ms"] = bench::median(find_ms);
  state.counters["cat_ms"] = bench::median(cat_ms);
  state.counters["read_ms"] = bench::median(read_ms);
  state.counters["find_over_cat"] = bench::median(ratios);
  state.counters["find_over_read"] = bench::median(read_ratios);
}

// Starts the real editor on `dir` in an 80 x 25 pseudo-terminal and returns
// the seconds until its first whole screen has arrived: the command prompt
// and the position row, which the frame draws last. Then quits it with ESC.
double seconds_to_first_screen(const std::string& dir) {
  using Clock = std::chrono::steady_clock;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const auto start = Clock::now();
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    ::setenv("LANG", "C.UTF-8", 1);
    ::execl(USEREDIT_PATH, "useredit", "-C", dir.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string seen;
  double seconds = -1;
  char buffer[65536];
  // Bounded: a screen that never comes ends the wait after ten seconds.
  const auto give_up = start + std::chrono::seconds(10);
  while (Clock::now() < give_up) {
    pollfd ready{master, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(got));
    if (seen.find("[ESC]]? ") != std::string::npos && seen.find("numbered from 0") != std::string::npos) {
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
      break;
    }
  }
  const char escape = 27;
  if (::write(master, &escape, 1) != 1) ::kill(pid, SIGKILL);
  // Drain until the editor has gone, so its exit does not block on output.
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    if (::poll(&ready, 1, 2000) <= 0 || ::read(master, buffer, sizeof buffer) <= 0) break;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  if (seconds < 0) throw std::runtime_error("no first screen from useredit");
  return seconds;
}

// The editor reads one record before its first screen, whatever the file
// holds: the time to that screen on 1,000,000 players against 1 player.
void BM_FirstScreenMillionAgainstOne(benchmark::State& state) {
  ScratchGame one(1);
  ScratchGame million(1'000'000);
  double one_seconds = 0;
  double million_seconds = 0;
  for (auto _ : state) {
    one_seconds += seconds_to_first_screen(one.dir());
    million_seconds += seconds_to_first_screen(million.dir());
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["one_ms"] = one_seconds * 1000 / runs;
  state.counters["million_ms"] = million_seconds * 1000 / runs;
  state.counters["million_over_one"] = million_seconds / one_seconds;
}

BENCHMARK(BM_FindLastOfAMillionAgainstCat)->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_FirstScreenMillionAgainstOne)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_RedrawTypical);
BENCHMARK(BM_RedrawWidest);
BENCHMARK(BM_RedrawCodePage437Utf8);
BENCHMARK(BM_RedrawCodePage437Ascii);
BENCHMARK(BM_PagingKeyPress)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditMoneyKeyPresses)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace varnholt

BENCHMARK_MAIN();

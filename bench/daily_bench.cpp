// The real daily on 32,767 and on 1,000,000 players of random names and
// numbers, against its floor on the same machine: dd reading the player file
// and writing it back in place, a megabyte at a time, and flushing it to
// disk, then cat of the very console text daily wrote, to the same sink.
// Both are started the same way (a fresh program in a session without a
// terminal) and run in turn, so that a machine that slows down or speeds up
// meanwhile weighs on both alike. Prints the median wall and CPU time of
// each, their ratios, and daily's peak memory at both sizes.
//
//   daily_bench [directory]   (default: a fresh one under $TMPDIR or /tmp)
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "child_run.h"
#include "random_game.h"
#include "le_bytes.h"
#include "terminal.h"
#include "turn_reset.h"

namespace {

namespace fs = std::filesystem;
using varnholt::kRecordSize;
using varnholt::bench::fresh_directory;
using varnholt::bench::Measure;
using varnholt::bench::run_child;
using varnholt::bench::throw_errno;

constexpr int kRounds = 7;
void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw_errno("open " + path.string());
  const bool ok = varnholt::write_all(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!ok || ::close(fd) != 0) throw_errno("write " + path.string());
}

// A game of `players` random players, with a daily allowance of 20.
void make_game(const fs::path& dir, std::size_t players) {
  varnholt::bench::write_random_players(dir / "Varnholt.dat", players);
  std::vector<std::uint8_t> settings(128);
  varnholt::store_le16(settings, 0, 20);
  write_bytes(dir / "varnholt.sts", settings);
}

void make_news(const fs::path& dir) {
  const std::string text = "The dragon of Ashcastle was slain.\r\n";
  write_bytes(dir / "Todays.nws", std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Where daily's console text is kept for the floor's cat.
constexpr char kConsoleText[] = "daily-console.txt";

int exec_daily() {
  char program[] = DAILY_PATH;
  char locale[] = "LC_ALL=C.UTF-8";
  char* const argv[] = {program, nullptr};
  char* const env[] = {locale, nullptr};
  ::execve(program, argv, env);
  return 127;
}

int exec_floor() {
  char shell[] = "/bin/sh";
  char dash_c[] = "-c";
  std::string script = "dd if=Varnholt.dat of=Varnholt.dat bs=1M conv=notrunc,fsync status=none && exec cat ";
  script += kConsoleText;
  char path[] = "PATH=/usr/local/bin:/usr/bin:/bin";
  char* const argv[] = {shell, dash_c, script.data(), nullptr};
  char* const env[] = {path, nullptr};
  ::execve(shell, argv, env);
  return 127;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Row {
  std::size_t players;
  double ratio;  // the median of the runs' ratios, pair by pair
  double daily_s;
  double floor_s;
  double daily_cpu_s;
  double floor_cpu_s;
  long daily_peak_kib;
  long floor_peak_kib;
};

Row measure(const fs::path& dir, const fs::path& sink, std::size_t players) {
  make_game(dir, players);
  std::vector<double> daily_times;
  std::vector<double> floor_times;
  std::vector<double> daily_cpu;
  std::vector<double> floor_cpu;
  std::vector<double> ratios;
  long daily_peak = 0;
  long floor_peak = 0;
  // The first round only warms the page cache and keeps the console text
  // for the floor; it is not counted.
  make_news(dir);
  run_child(dir, dir / kConsoleText, exec_daily);
  for (int round = 1; round <= kRounds; ++round) {
    make_news(dir);
    const Measure daily = run_child(dir, sink, exec_daily);
    const Measure floor = run_child(dir, sink, exec_floor);
    ratios.push_back(daily.seconds / floor.seconds);
    daily_times.push_back(daily.seconds);
    floor_times.push_back(floor.seconds);
    daily_cpu.push_back(daily.cpu_seconds);
    floor_cpu.push_back(floor.cpu_seconds);
    daily_peak = std::max(daily_peak, daily.peak_kib);
    floor_peak = std::max(floor_peak, floor.peak_kib);
  }
  return {players,         median(ratios),    median(daily_times), median(floor_times),
          median(daily_cpu), median(floor_cpu), daily_peak,          floor_peak};
}

// daily and the floor run on one processor: the processors of a shared
// machine differ in speed, and a ratio taken across two of them says little.
void stay_on_this_processor() {
  const int cpu = ::sched_getcpu();
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(static_cast<std::size_t>(cpu), &set);
  if (::sched_setaffinity(0, sizeof set, &set) == 0) std::printf("every run on processor %d\n", cpu);
}

fs::path scratch_dir(int argc, char** argv) {
  if (argc > 1) return fs::path(argv[1]);
  return fresh_directory("daily-bench");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const fs::path dir = scratch_dir(argc, argv);
    fs::create_directories(dir);
    std::printf(
        "daily against dd conv=notrunc,fsync of Varnholt.dat and cat of daily's console text (median of %d runs in"
        " turn; output to /dev/null)\n",
        kRounds);
    // Wall times from a busy machine say little; the CPU times say more.
    double load[1] = {0};
    if (::getloadavg(load, 1) == 1) std::printf("load average while starting: %.2f\n", load[0]);
    stay_on_this_processor();
    std::printf("%10s %9s %9s %7s %11s %11s %9s %15s %15s\n", "players", "daily s", "floor s", "ratio", "daily cpu s",
                "floor cpu s", "cpu ratio", "daily peak KiB", "floor peak KiB");
    std::vector<Row> rows;
    // An empty game first: what starting the program and rotating the news
    // cost, whatever the size of the game.
    for (const std::size_t players : {std::size_t{0}, std::size_t{32767}, std::size_t{1000000}}) {
      const Row row = measure(dir, "/dev/null", players);
      rows.push_back(row);
      std::printf("%10zu %9.4f %9.4f %7.2f %11.4f %11.4f %9.2f %15ld %15ld\n", row.players, row.daily_s, row.floor_s,
                  row.ratio, row.daily_cpu_s, row.floor_cpu_s, row.daily_cpu_s / row.floor_cpu_s,
                  row.daily_peak_kib, row.floor_peak_kib);
      std::fflush(stdout);
    }
    std::printf(
        "goal: wall-time ratio at most 1.20 at 1000000 players (now %.2f); daily's peak memory"
        " the same at both sizes (%ld KiB vs %ld KiB)\n",
        rows[2].ratio, rows[1].daily_peak_kib, rows[2].daily_peak_kib);
    if (argc <= 1) fs::remove_all(dir);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "daily_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}

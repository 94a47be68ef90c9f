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
using varnholt::bench::print_load_average;
using varnholt::bench::RunsInTurn;
using varnholt::bench::Measure;
using varnholt::bench::run_child;
using varnholt::bench::stay_on_this_processor;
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

RunsInTurn measure(const fs::path& dir, const fs::path& sink, std::size_t players) {
  make_game(dir, players);
  // The first round only warms the page cache and keeps the console text
  // for the floor; it is not counted.
  make_news(dir);
  run_child(dir, dir / kConsoleText, exec_daily);
  RunsInTurn runs;
  for (int round = 1; round <= kRounds; ++round) {
    make_news(dir);
    const Measure daily = run_child(dir, sink, exec_daily);
    runs.add(daily, run_child(dir, sink, exec_floor));
  }
  return runs;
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
    print_load_average();
    stay_on_this_processor();
    std::printf("%10s %9s %9s %7s %11s %11s %9s %15s %15s\n", "players", "daily s", "floor s", "ratio", "daily cpu s",
                "floor cpu s", "cpu ratio", "daily peak KiB", "floor peak KiB");
    std::vector<RunsInTurn> rows;
    // An empty game first: what starting the program and rotating the news
    // cost, whatever the size of the game.
    for (const std::size_t players : {std::size_t{0}, std::size_t{32767}, std::size_t{1000000}}) {
      const RunsInTurn& row = rows.emplace_back(measure(dir, "/dev/null", players));
      std::printf("%10zu %9.4f %9.4f %7.2f %11.4f %11.4f %9.2f %15ld %15ld\n", players, row.seconds(),
                  row.floor_seconds(), row.ratio(), row.cpu_seconds(), row.floor_cpu_seconds(),
                  row.cpu_seconds() / row.floor_cpu_seconds(), row.peak_kib(), row.floor_peak_kib());
      std::fflush(stdout);
    }
    std::printf(
        "goal: wall-time ratio at most 1.20 at 1000000 players (now %.2f); daily's peak memory"
        " the same at both sizes (%ld KiB vs %ld KiB)\n",
        rows[2].ratio(), rows[1].peak_kib(), rows[2].peak_kib());
    if (argc <= 1) fs::remove_all(dir);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "daily_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}

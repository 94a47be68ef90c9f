// useredit --list on 1,000,000 players of random names and numbers, in each
// format, against its floor: one cat reading the player file and the very
// output useredit wrote, to the same sink. On /dev/null a write costs
// nothing, so writing the output bytes is reading them back from the page
// cache, which is what cat does; cat writes the player file's bytes to
// /dev/null too, at no cost. Both are one fresh program started the same way
// (in a session without a terminal, output to /dev/null), run in turn, all
// on the one processor the bench starts on. Prints the median wall and CPU
// time of each, the median of the runs' ratios with the lowest and highest,
// the ratio of the CPU times (which the rest of a busy machine disturbs
// less), and useredit's peak memory at 1,000 and at 1,000,000 players (it
// should not grow with the file).
//
//   list_bench   (works in a fresh directory under $TMPDIR or /tmp)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "child_run.h"
#include "random_game.h"

namespace {

namespace fs = std::filesystem;
using varnholt::bench::fresh_directory;
using varnholt::bench::Measure;
using varnholt::bench::print_load_average;
using varnholt::bench::run_child;
using varnholt::bench::RunsInTurn;
using varnholt::bench::stay_on_this_processor;
using varnholt::bench::throw_errno;

constexpr int kRounds = 9;

struct Format {
  const char* name;
  double goal;  // the ratio to the floor it should stay within
};
constexpr Format kFormats[] = {{"table", 5.0}, {"csv", 5.0}, {"json", 6.0}};

// Runs argv in `dir` with standard output to `sink`.
Measure run(const fs::path& dir, const fs::path& sink, std::vector<std::string> args) {
  return varnholt::bench::run_program(dir, sink, std::move(args));
}

Measure list(const fs::path& dir, const fs::path& sink, const Format& format) {
  return run(dir, sink, {USEREDIT_PATH, "--list", std::string("--format=") + format.name});
}

// Puts what was written to `file` on the disk, so that its writing back does
// not fall into a timed run.
void flush(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw_errno("open " + file.string());
  const bool flushed = ::fsync(fd) == 0;
  ::close(fd);
  if (!flushed) throw_errno("fsync " + file.string());
}

RunsInTurn measure(const fs::path& dir, const Format& format) {
  // The output once, for the floor to write; this run also warms the cache.
  const fs::path output = dir / (std::string("list.") + format.name);
  list(dir, output, format);
  flush(output);
  const std::vector<std::string> floor = {"/bin/cat", "Varnholt.dat", output.filename().string()};
  RunsInTurn runs;
  for (int round = 0; round < kRounds; ++round) {
    const Measure ours = list(dir, "/dev/null", format);
    runs.add(ours, run(dir, "/dev/null", floor));
  }
  fs::remove(output);
  return runs;
}

}  // namespace

int main() {
  const fs::path dir = fresh_directory("list_bench");
  try {
    std::printf("useredit --list against one cat of Varnholt.dat and of the same output (median of %d runs in"
                " turn; output to /dev/null)\n", kRounds);
    print_load_average();
    stay_on_this_processor();
    varnholt::bench::write_random_players(dir / "Varnholt.dat", 1000);
    const long small_peak = list(dir, "/dev/null", kFormats[0]).peak_kib;
    varnholt::bench::write_random_players(dir / "Varnholt.dat", 1000000);
    std::printf("%-7s %9s %9s %7s %13s %7s %11s %11s %9s %12s\n", "format", "list s", "floor s", "ratio",
                "lowest-highest", "goal", "list cpu s", "floor cpu s", "cpu ratio", "peak KiB");
    long large_peak = 0;
    for (const Format& format : kFormats) {
      const RunsInTurn runs = measure(dir, format);
      large_peak = std::max(large_peak, runs.peak_kib());
      std::printf("%-7s %9.4f %9.4f %7.2f %6.2f-%-7.2f %7.2f %11.4f %11.4f %9.2f %12ld\n", format.name,
                  runs.seconds(), runs.floor_seconds(), runs.ratio(), runs.lowest_ratio(), runs.highest_ratio(),
                  format.goal, runs.cpu_seconds(), runs.floor_cpu_seconds(),
                  runs.cpu_seconds() / runs.floor_cpu_seconds(), runs.peak_kib());
      std::fflush(stdout);
    }
    std::printf("peak memory of useredit --list: %ld KiB at 1000 players, %ld KiB at 1000000\n", small_peak,
                large_peak);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "list_bench: %s\n", error.what());
    fs::remove_all(dir);
    return 1;
  }
  fs::remove_all(dir);
  return 0;
}

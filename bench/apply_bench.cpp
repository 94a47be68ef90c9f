// useredit --apply of one change to each of 1,000,000 players (Dragons+=1,
// chosen by Index, as CSV and as one JSON object a line), and --revert of
// the 1,000,000 journal lines the CSV's apply wrote, each against useredit
// --list --format=csv of the same file: the goal is at most three times the
// list's wall time and twice its CPU time. All run as fresh programs with
// standard output to a file, the apply and the revert with their line for
// each change and their journal. Prints the median wall and CPU time of
// each, the median of their ratios run by run with the lowest and highest,
// their peak memory, and the memory beyond the list's per change.
//
//   apply_bench   (works in a fresh directory under $TMPDIR or /tmp; it says
//                  whether that is a memory file system, where a flush costs
//                  nothing)
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "child_run.h"
#include "random_game.h"
#include "terminal.h"

namespace {

namespace fs = std::filesystem;
using varnholt::bench::fresh_directory;
using varnholt::bench::Measure;
using varnholt::bench::print_load_average;
using varnholt::bench::run_child;
using varnholt::bench::RunsInTurn;
using varnholt::bench::stay_on_this_processor;
using varnholt::bench::throw_errno;

constexpr int kRounds = 5;
constexpr std::size_t kPlayers = 1000000;

void write_file(const fs::path& path, const std::function<void(std::string&, std::size_t)>& line, std::size_t count,
                const std::string& head = "") {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw_errno("create " + path.string());
  std::string chunk = head;
  for (std::size_t i = 0; i < count; ++i) {
    line(chunk, i);
    if (chunk.size() >= (1u << 20) || i + 1 == count) {
      if (!varnholt::write_all(fd, chunk)) throw_errno("write " + path.string());
      chunk.clear();
    }
  }
  if (::close(fd) != 0) throw_errno("close " + path.string());
}

// The game the operator's change meets: random names and numbers, as a game
// long in play holds them.
void make_game(const fs::path& dir) { varnholt::bench::write_random_players(dir / "Varnholt.dat", kPlayers); }

// The holiday: one more dragon for every player, as the operator's script writes it.
void make_changes(const fs::path& dir) {
  write_file(dir / "holiday.csv", [](std::string& chunk, std::size_t i) {
    chunk += std::to_string(i);
    chunk += ",+=1\r\n";
  }, kPlayers, "Index,Dragons\r\n");
  write_file(dir / "holiday.jsonl", [](std::string& chunk, std::size_t i) {
    chunk += "{\"Index\":";
    chunk += std::to_string(i);
    chunk += ",\"Dragons\":\"+=1\"}\n";
  }, kPlayers);
}

// A flush to a file system in memory costs nothing: the figures then show
// the work alone, not the wait for the disk.
void print_file_system(const fs::path& dir) {
  struct statfs about{};
  if (::statfs(dir.c_str(), &about) != 0) return;
  std::printf("in %s, %s\n", dir.c_str(),
              about.f_type == TMPFS_MAGIC ? "a file system in memory" : "a file system on a disk");
}

void print_runs(const char* what, const varnholt::bench::RunsInTurn& runs) {
  std::printf("%-30s %10.3f %10.3f %12ld\n", what, runs.seconds(), runs.cpu_seconds(), runs.peak_kib());
}

void print_ratios(const char* what, const varnholt::bench::RunsInTurn& runs) {
  std::printf("%-30s %.2fx wall (%.2f to %.2f), %.2fx cpu; memory beyond the list's: %.1f bytes a change\n", what,
              runs.ratio(), runs.lowest_ratio(), runs.highest_ratio(), runs.cpu_seconds() / runs.floor_cpu_seconds(),
              static_cast<double>(runs.peak_kib() - runs.floor_peak_kib()) * 1024.0 / static_cast<double>(kPlayers));
}

Measure run(const fs::path& dir, const fs::path& sink, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  char locale[] = "LC_ALL=C.UTF-8";
  char* const env[] = {locale, nullptr};
  return run_child(dir, sink, [&] {
    ::execve(argv[0], argv.data(), env);
    return 127;
  });
}

}  // namespace

int main() {
  const fs::path dir = fresh_directory("apply_bench");
  try {
    print_load_average();
    stay_on_this_processor();
    print_file_system(dir);
    make_game(dir);
    make_changes(dir);
    // The list is the floor: the same records read and as many rows written.
    RunsInTurn csv, json, revert;
    for (int round = 0; round < kRounds; ++round) {
      const auto list = [&] { return run(dir, dir / "list.csv", {USEREDIT_PATH, "--list", "--format=csv"}); };
      // Each run's journal starts empty, as the first of the day's would.
      fs::remove(dir / "useredit.log");
      csv.add(run(dir, dir / "changes.txt", {USEREDIT_PATH, "--apply", "holiday.csv"}), list());
      fs::rename(dir / "useredit.log", dir / "holiday.log");
      revert.add(run(dir, dir / "changes.txt", {USEREDIT_PATH, "--revert", "holiday.log"}), list());
      fs::remove(dir / "useredit.log");
      json.add(run(dir, dir / "changes.txt", {USEREDIT_PATH, "--apply", "holiday.jsonl"}), list());
    }
    std::printf("%zu players, one change each; %d runs of each in turn with the list\n", kPlayers, kRounds);
    std::printf("%-30s %10s %10s %12s\n", "", "wall s", "cpu s", "peak KiB");
    std::printf("%-30s %10.3f %10.3f %12ld\n", "useredit --list --format=csv", csv.floor_seconds(),
                csv.floor_cpu_seconds(), csv.floor_peak_kib());
    print_runs("useredit --apply (CSV)", csv);
    print_runs("useredit --apply (JSON lines)", json);
    print_runs("useredit --revert", revert);
    std::printf("against the list (goal: at most 3x wall, 2x cpu):\n");
    print_ratios("  --apply (CSV)", csv);
    print_ratios("  --apply (JSON lines)", json);
    print_ratios("  --revert", revert);
  } catch (...) {
    fs::remove_all(dir);
    throw;
  }
  fs::remove_all(dir);
  return 0;
}

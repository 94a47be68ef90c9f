// The workbook beside CSV on 1,000,000 players of random names and numbers:
// useredit --list --format=xlsx against --list --format=csv, and --apply of
// the operator's round trip, the listed workbook merged against itself
// (--apply list.xlsx --base list.xlsx: two million rows read, every cell
// compared), against the same of the CSV list; the goal is at most twice
// the CSV's time. Then the holiday (Dragons +=1 for every player) as a
// workbook of Index numbers and "+=1" texts against the same as CSV. Each a
// fresh program, run in turn with its CSV twin on the one processor the
// bench starts on. Prints the median wall and CPU time and the peak memory
// of each, and the median of the runs' ratios with the lowest and highest.
//
//   workbook_bench   (works in a fresh directory under $TMPDIR or /tmp)
#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cstdio>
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
using varnholt::bench::run_program;
using varnholt::bench::RunsInTurn;
using varnholt::bench::stay_on_this_processor;
using varnholt::bench::throw_errno;

constexpr int kRounds = 3;
constexpr std::size_t kPlayers = 1000000;

// The holiday as the operator's script writes it, in both formats.
void make_holiday(const fs::path& dir) {
  std::string csv = "Index,Dragons\r\n";
  for (std::size_t i = 0; i < kPlayers; ++i) csv += std::to_string(i) + ",+=1\r\n";
  const int fd = ::open((dir / "holiday.csv").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, csv.data(), csv.size()) != static_cast<ssize_t>(csv.size()) || ::close(fd) != 0)
    throw_errno("write holiday.csv");
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  lxw_workbook* book = workbook_new_opt((dir / "holiday.xlsx").c_str(), &options);
  lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
  worksheet_write_string(sheet, 0, 0, "Index", nullptr);
  worksheet_write_string(sheet, 0, 1, "Dragons", nullptr);
  for (std::size_t i = 0; i < kPlayers; ++i) {
    const auto row = static_cast<lxw_row_t>(i + 1);
    worksheet_write_number(sheet, row, 0, static_cast<double>(i), nullptr);
    worksheet_write_string(sheet, row, 1, "+=1", nullptr);
  }
  if (workbook_close(book) != LXW_NO_ERROR) throw_errno("write holiday.xlsx");
}

void report(const char* what, const char* ours, const char* theirs, const RunsInTurn& runs, double goal) {
  std::printf("%s\n", what);
  std::printf("  %-44s %8.3f %8.3f %10ld\n", ours, runs.seconds(), runs.cpu_seconds(), runs.peak_kib());
  std::printf("  %-44s %8.3f %8.3f %10ld\n", theirs, runs.floor_seconds(), runs.floor_cpu_seconds(),
              runs.floor_peak_kib());
  std::printf("  ratio %.2fx wall (%.2f-%.2f), %.2fx cpu", runs.ratio(), runs.lowest_ratio(), runs.highest_ratio(),
              runs.cpu_seconds() / runs.floor_cpu_seconds());
  if (goal > 0) std::printf(" (goal: at most %.0fx)", goal);
  std::printf("\n");
}

}  // namespace

int main() {
  stay_on_this_processor();
  print_load_average();
  const fs::path dir = fresh_directory("workbook_bench");
  try {
    varnholt::bench::write_random_players(dir / "Varnholt.dat", kPlayers);
    make_holiday(dir);
    RunsInTurn list, merge, holiday;
    for (int round = 0; round < kRounds; ++round) {
      const Measure csv = run_program(dir, dir / "list.csv", {USEREDIT_PATH, "--list", "--format=csv"});
      list.add(run_program(dir, dir / "list.xlsx", {USEREDIT_PATH, "--list", "--format=xlsx"}), csv);
      const Measure csv_merge =
          run_program(dir, "/dev/null", {USEREDIT_PATH, "--apply", "-n", "list.csv", "--base", "list.csv"});
      merge.add(run_program(dir, "/dev/null", {USEREDIT_PATH, "--apply", "-n", "list.xlsx", "--base", "list.xlsx"}),
                csv_merge);
      const Measure csv_holiday = run_program(dir, "/dev/null", {USEREDIT_PATH, "--apply", "-n", "holiday.csv"});
      holiday.add(run_program(dir, "/dev/null", {USEREDIT_PATH, "--apply", "-n", "holiday.xlsx"}), csv_holiday);
    }
    std::printf("%zu players; list.xlsx %ju bytes, list.csv %ju bytes\n", kPlayers,
                static_cast<std::uintmax_t>(fs::file_size(dir / "list.xlsx")),
                static_cast<std::uintmax_t>(fs::file_size(dir / "list.csv")));
    std::printf("  %-44s %8s %8s %10s\n", "", "wall s", "cpu s", "peak KiB");
    report("the list", "useredit --list --format=xlsx", "useredit --list --format=csv", list, 0);
    report("the round trip, merged against itself (dry run)", "useredit --apply -n list.xlsx --base list.xlsx",
           "useredit --apply -n list.csv --base list.csv", merge, 2);
    report("the holiday, one change a player (dry run)", "useredit --apply -n holiday.xlsx",
           "useredit --apply -n holiday.csv", holiday, 2);
  } catch (...) {
    fs::remove_all(dir);
    throw;
  }
  fs::remove_all(dir);
  return 0;
}

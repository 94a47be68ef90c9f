// The real daily on 32,767 and on 1,000,000 players, against the floor on the
// same machine: a program that makes one pass reading the player file and
// writing it back in place, writes the same console text to the same sink and
// flushes the file to disk, as daily must. Both are started the same way (a
// fresh program in a session without a terminal), so the floor pays for
// starting a program too. Prints the median wall time of each, their ratio,
// and the peak memory of each at both sizes.
//
//   daily_bench [directory]   (default: a fresh one under $TMPDIR or /tmp)
//   daily_bench --floor       (the floor's pass, in the current directory)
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
#include "le_bytes.h"
#include "terminal.h"
#include "turn_reset.h"
#include "user_record.h"

namespace {

namespace fs = std::filesystem;
using varnholt::kRecordSize;
using varnholt::bench::fresh_directory;
using varnholt::bench::Measure;
using varnholt::bench::run_child;
using varnholt::bench::throw_errno;

constexpr int kRounds = 7;
// The floor moves as many records per read and write as daily does per batch.
constexpr std::size_t kChunkRecords = varnholt::kRecordsPerBatch;

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw_errno("open " + path.string());
  const bool ok = varnholt::write_all(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!ok || ::close(fd) != 0) throw_errno("write " + path.string());
}

// A game of `players` records, written a chunk at a time.
void make_game(const fs::path& dir, std::size_t players) {
  const int fd = ::open((dir / "Varnholt.dat").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw_errno("create Varnholt.dat");
  std::string chunk;
  for (std::size_t i = 0; i < players; ++i) {
    varnholt::UserRecord record;
    record.set_user("Player " + std::to_string(i));
    record.set(varnholt::Field("Money"), static_cast<std::int32_t>(i));
    record.set(varnholt::Field("TurnsLeft"), 3);
    chunk.append(reinterpret_cast<const char*>(record.bytes().data()), kRecordSize);
    if (chunk.size() >= (1u << 20) || i + 1 == players) {
      if (!varnholt::write_all(fd, chunk)) throw_errno("write Varnholt.dat");
      chunk.clear();
    }
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) throw_errno("close Varnholt.dat");
  std::vector<std::uint8_t> settings(128);
  varnholt::store_le16(settings, 0, 20);
  write_bytes(dir / "varnholt.sts", settings);
}

void make_news(const fs::path& dir) {
  const std::string text = "The dragon of Ashcastle was slain.\r\n";
  write_bytes(dir / "Todays.nws", std::vector<std::uint8_t>(text.begin(), text.end()));
}

int exec_program(const char* path, const char* argument) {
  std::string program = path;
  std::string arg = argument == nullptr ? "" : argument;
  char locale[] = "LC_ALL=C.UTF-8";
  char* const argv[] = {program.data(), argument == nullptr ? nullptr : arg.data(), nullptr};
  char* const env[] = {locale, nullptr};
  ::execve(program.c_str(), argv, env);
  return 127;
}

int exec_daily() { return exec_program(DAILY_PATH, nullptr); }

int exec_floor() { return exec_program("/proc/self/exe", "--floor"); }

// The least any program can do for the same result: read each chunk, set the
// turns, write it back in place, write the same lines to standard output,
// and flush the file to disk.
int floor_pass() {
  const int fd = ::open("Varnholt.dat", O_RDWR | O_CLOEXEC);
  if (fd < 0) return 1;
  std::vector<std::uint8_t> chunk(kChunkRecords * kRecordSize);
  std::string text;
  for (off_t offset = 0;;) {
    const ssize_t got = ::pread(fd, chunk.data(), chunk.size(), offset);
    if (got < 0) return 1;
    if (got == 0) break;
    const std::size_t records = static_cast<std::size_t>(got) / kRecordSize;
    text.clear();
    for (std::size_t i = 0; i < records; ++i) {
      std::uint8_t* record = chunk.data() + i * kRecordSize;
      text += "\n\rUser: ";
      text.append(reinterpret_cast<const char*>(record + 1), std::min<std::size_t>(record[0], 30));
      varnholt::store_le16(std::span(record, kRecordSize), 80, 20);
    }
    if (::pwrite(fd, chunk.data(), static_cast<std::size_t>(got), offset) != got) return 1;
    if (!varnholt::write_all(STDOUT_FILENO, text)) return 1;
    offset += got;
  }
  if (!varnholt::write_all(STDOUT_FILENO, "\r\nUpdating News Files.")) return 1;
  return ::fdatasync(fd) == 0 && ::close(fd) == 0 ? 0 : 1;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Row {
  std::size_t players;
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
  long daily_peak = 0;
  long floor_peak = 0;
  // The first round only warms the page cache and is not counted.
  for (int round = 0; round <= kRounds; ++round) {
    make_news(dir);
    const Measure daily = run_child(dir, sink, exec_daily);
    const Measure floor = run_child(dir, sink, exec_floor);
    if (round == 0) continue;
    daily_times.push_back(daily.seconds);
    floor_times.push_back(floor.seconds);
    daily_cpu.push_back(daily.cpu_seconds);
    floor_cpu.push_back(floor.cpu_seconds);
    daily_peak = std::max(daily_peak, daily.peak_kib);
    floor_peak = std::max(floor_peak, floor.peak_kib);
  }
  return {players,           median(daily_times), median(floor_times), median(daily_cpu),
          median(floor_cpu), daily_peak,          floor_peak};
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
  if (argc == 2 && std::string_view(argv[1]) == "--floor") return floor_pass();
  try {
    const fs::path dir = scratch_dir(argc, argv);
    fs::create_directories(dir);
    std::printf("daily against the floor (median of %d runs; console text to /dev/null; file flushed to disk)\n",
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
                  row.daily_s / row.floor_s, row.daily_cpu_s, row.floor_cpu_s, row.daily_cpu_s / row.floor_cpu_s,
                  row.daily_peak_kib, row.floor_peak_kib);
      std::fflush(stdout);
    }
    std::printf(
        "goal: wall-time ratio at most 1.50 at 32767 players and 1.20 at 1000000 (now %.2f); daily's peak memory"
        " the same at both sizes (%ld KiB vs %ld KiB)\n",
        rows[2].daily_s / rows[2].floor_s, rows[1].daily_peak_kib, rows[2].daily_peak_kib);
    if (argc <= 1) fs::remove_all(dir);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "daily_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}

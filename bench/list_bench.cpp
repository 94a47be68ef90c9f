// useredit --list --format=csv on 1,000 and on 1,000,000 players, against
// what an operator would otherwise write: a short Python script that unpacks
// the records with struct and writes them with the csv module. Both run as
// fresh programs with standard output to a file; the two outputs must be the
// same bytes. Prints the median wall time of each, their ratio, and the peak
// memory of useredit at both sizes (it should not grow with the file).
//
//   list_bench   (works in a fresh directory under $TMPDIR or /tmp)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child_run.h"
#include "terminal.h"
#include "user_record.h"

namespace {

namespace fs = std::filesystem;
using varnholt::kRecordSize;
using varnholt::bench::fresh_directory;
using varnholt::bench::Measure;
using varnholt::bench::run_child;
using varnholt::bench::throw_errno;

constexpr int kRounds = 3;

constexpr char kPythonList[] = R"(import csv, struct, sys
record = struct.Struct('<B30si5x9ih2xhB30s3i3x')
out = csv.writer(sys.stdout, lineterminator='\r\n')
out.writerow(['Index', 'User', 'AltName', 'Money', 'Food', 'Population', 'Knights', 'Sneakers',
              'Catapults', 'Dragons', 'Thieves', 'Reapers', 'Soldiers', 'Castles', 'TurnsLeft',
              'AgriculturalZones', 'IndustrialZones', 'MarketTradeZones', 'Score'])
index = 0
with open('Varnholt.dat', 'rb') as players:
    while chunk := players.read(128 * 1024):
        for (ulen, user, money, food, pop, knights, sneakers, catapults, dragons, thieves, reapers,
             soldiers, castles, turns, alen, alt, agri, ind, market) in record.iter_unpack(chunk):
            score = (money + food + 100 * soldiers + 1000 * thieves + 1500 * knights + 2000 * sneakers
                     + 4000 * catapults + 6000 * dragons + 8000 * reapers + 10000 * castles
                     + 50000 * agri + 100000 * ind + 500000 * market) & 0xFFFFFFFF
            if score >= 1 << 31:
                score -= 1 << 32
            out.writerow([index, user[:min(ulen, 30)].decode('cp437'), alt[:min(alen, 30)].decode('cp437'),
                          money, food, pop, knights, sneakers, catapults, dragons, thieves, reapers,
                          soldiers, castles, turns, agri, ind, market, score])
            index += 1
)";

// Players with printable names (the cp437 codec of Python maps control bytes
// to themselves, not to their pictures) and every holding set.
void make_game(const fs::path& dir, std::size_t players) {
  const int fd = ::open((dir / "Varnholt.dat").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw_errno("create Varnholt.dat");
  std::string chunk;
  for (std::size_t i = 0; i < players; ++i) {
    varnholt::UserRecord record;
    record.set_user("Player " + std::to_string(i) + (i % 7 == 0 ? ", \"the Bold\"" : " Bj\x94rn"));
    record.set_alt_name("Heir " + std::to_string(i * 3));
    for (unsigned f = 0; f < 15; ++f)
      record.set(varnholt::kNumberFields[f], static_cast<std::int32_t>((i * 2654435761u + f * 40503u) % 9000000) - 1000);
    chunk.append(reinterpret_cast<const char*>(record.bytes().data()), kRecordSize);
    if (chunk.size() >= (1u << 20) || i + 1 == players) {
      if (!varnholt::write_all(fd, chunk)) throw_errno("write Varnholt.dat");
      chunk.clear();
    }
  }
  if (::close(fd) != 0) throw_errno("close Varnholt.dat");
}

// Runs argv in `dir` with standard output to `sink`.
Measure run(const fs::path& dir, const fs::path& sink, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  char locale[] = "LC_ALL=C.UTF-8";
  char python_utf8[] = "PYTHONIOENCODING=utf-8";
  char path[] = "PATH=/usr/local/bin:/usr/bin:/bin";
  std::string home = std::string("HOME=") + (std::getenv("HOME") ? std::getenv("HOME") : "/");
  char* const env[] = {locale, python_utf8, path, home.data(), nullptr};
  return run_child(dir, sink, [&] {
    ::execvpe(argv[0], argv.data(), env);
    return 127;
  });
}

Measure median(std::vector<Measure> runs) {
  std::sort(runs.begin(), runs.end(), [](const Measure& a, const Measure& b) { return a.seconds < b.seconds; });
  return runs[runs.size() / 2];
}

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main() {
  const fs::path dir = fresh_directory("list_bench");
  try {
    std::ofstream(dir / "list.py") << kPythonList;
    std::printf("%-10s %12s %12s %8s %14s %14s\n", "players", "useredit s", "python s", "ratio", "useredit KiB",
                "python KiB");
    for (const std::size_t players : {std::size_t{1000}, std::size_t{1000000}}) {
      make_game(dir, players);
      std::vector<Measure> ours;
      std::vector<Measure> theirs;
      for (int round = 0; round < kRounds; ++round) {
        ours.push_back(run(dir, dir / "ours.csv", {USEREDIT_PATH, "--list", "--format=csv"}));
        theirs.push_back(run(dir, dir / "theirs.csv", {"python3", "list.py"}));
      }
      const Measure a = median(ours);
      const Measure b = median(theirs);
      const bool same = contents(dir / "ours.csv") == contents(dir / "theirs.csv");
      std::printf("%-10zu %12.3f %12.3f %7.1fx %14ld %14ld%s\n", players, a.seconds, b.seconds, b.seconds / a.seconds,
                  a.peak_kib, b.peak_kib, same ? "" : "   OUTPUTS DIFFER");
    }
  } catch (...) {
    fs::remove_all(dir);
    throw;
  }
  fs::remove_all(dir);
  return 0;
}

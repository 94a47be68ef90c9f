// make_demo DIR: writes a small sample game into DIR (created if missing) so
// the tools can be tried without a live game: a player file, the settings
// file and both news files. The output is the same on every run. A directory
// that already holds any of a game's files is refused, so a slip of the hand
// never overwrites a live game.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "data_files.h"
#include "file.h"
#include "le_bytes.h"
#include "user_record.h"

namespace {

using varnholt::Field;
using varnholt::UserRecord;

constexpr std::int16_t kDailyTurns = 20;

// The numbers of the record the demo gives values, in the order of kPlayers'
// columns; any other number of the record stays 0.
constexpr std::array kHoldings{
    Field("Money"),     Field("Food"),      Field("Population"),        Field("Knights"),         Field("Sneakers"),
    Field("Catapults"), Field("Dragons"),   Field("Thieves"),           Field("Reapers"),         Field("Soldiers"),
    Field("Castles"),   Field("TurnsLeft"), Field("AgriculturalZones"), Field("IndustrialZones"), Field("MarketTradeZones"),
};

struct Player {
  std::string_view name;
  std::string_view alt_name;
  std::array<std::int32_t, kHoldings.size()> holdings;
};

// Names are code page 437: 0x94 is o-umlaut, 0x82 is e-acute. Osric has lost
// more castles than he held and Hal's market zones dwarf everything else, so
// the player list has negative and extreme numbers to show.
// clang-format off
constexpr std::array<Player, 8> kPlayers{{
  //                                                 money    food    pop knights sneak cata drag thief reap  sold cast turns  agri   ind       market
  {"Lord Aldric of Varnholt",  "Aldric",           {184'200, 52'000, 9'400,   420,   35,  60,  12,   18,  40,  900,  7,  20,  140,   90,          75}},
  {"Sir Bj\x94rn Drachenherz", "The Dragonheart",  { 96'750, 31'500, 6'100,   260,   20,  25,  31,   10,  22,  540,  4,  13,   80,   55,          40}},
  {"Lady Morwen Ashcastle",    "Morwen",           {143'900, 74'300, 8'800,   310,   60,  45,   6,   25,  70,  720,  6,  20,  210,   60,          95}},
  {"Baron Cedric Ironkeep",    "Ironkeep",         { 61'200, 18'900, 4'300,   510,    5, 120,   2,    3,  15, 1300,  5,   2,   45,  130,          20}},
  {"Dame Ysolde Wyrmsbane",    "M\x82lusine",      { 38'400, 22'100, 3'200,   150,   45,  10,  18,   40,  30,  260,  2,   9,   60,   25,          30}},
  {"Osric the Fallen",         "Osric",            {      0,      0,     0,     0,    0,   0,   0,    0,   0,    0, -2,   0,    0,    0,           0}},
  {"Guildmaster Hal Coinward", "Coinward",         {512'000, 12'000, 2'500,    40,   80,   0,   0,   65,  10,  120,  1,  17,   15,   20, 2'000'000'000}},
  {"Wulfgar Stonebridge",      "Wulf",             {  4'800,  2'300,   900,    35,   10,   5,   0,    8,   5,   80,  1,  20,   12,    6,           4}},
}};
// clang-format on

const std::vector<std::string_view> kTodaysNews{
    "Sir Bj\x94rn Drachenherz hatched a clutch of dragons at Emberfell.",
    "Thieves of Guildmaster Hal Coinward emptied a granary in Ironkeep.",
    "Lady Morwen Ashcastle raised a sixth castle on the river Ash.",
    "Osric the Fallen lost his last keep and wanders the marches.",
};

const std::vector<std::string_view> kYesterdaysNews{
    "Baron Cedric Ironkeep's catapults breached the walls of Stonebridge.",
    "Dame Ysolde Wyrmsbane slew a dragon of Sir Bj\x94rn Drachenherz.",
    "A new player, Wulfgar Stonebridge, swore fealty to the realm.",
};

[[noreturn]] void fail_with_errno(std::string_view what, const std::filesystem::path& path) {
  throw std::system_error(errno, std::generic_category(), std::string(what) + " " + path.string());
}

// Owns a file descriptor; close() reports errors, the destructor is the fallback.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> data) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (fd.get() < 0) fail_with_errno("cannot create", path);
  if (!varnholt::write_all(fd.get(), std::string_view(reinterpret_cast<const char*>(data.data()), data.size())))
    fail_with_errno("cannot write", path);
  if (fd.close() != 0) fail_with_errno("cannot write", path);
}

UserRecord make_record(const Player& player) {
  UserRecord record;
  record.set_user(player.name);
  record.set_alt_name(player.alt_name);
  for (std::size_t i = 0; i < kHoldings.size(); ++i) record.set(kHoldings[i], player.holdings[i]);
  return record;
}

std::vector<std::uint8_t> player_file() {
  std::vector<std::uint8_t> bytes;
  for (const Player& player : kPlayers) {
    const UserRecord record = make_record(player);
    bytes.insert(bytes.end(), record.bytes().begin(), record.bytes().end());
  }
  return bytes;
}

std::vector<std::uint8_t> settings_file() {
  std::vector<std::uint8_t> bytes(varnholt::kRecordSize, 0);
  varnholt::store_le16(bytes, 0, kDailyTurns);
  return bytes;
}

// News files are the game's text: one line per event, each ended by CR LF.
std::vector<std::uint8_t> news_file(const std::vector<std::string_view>& lines) {
  std::vector<std::uint8_t> bytes;
  for (std::string_view line : lines) {
    bytes.insert(bytes.end(), line.begin(), line.end());
    bytes.push_back('\r');
    bytes.push_back('\n');
  }
  return bytes;
}

constexpr int kUsageStatus = 64;

constexpr char kUsage[] =
    "Usage: make_demo DIR\n"
    "Writes a sample game (players, settings, today's and yesterday's news) into\n"
    "DIR, creating it if missing. A DIR that already holds a file of a game is\n"
    "left alone.\n"
    "\n"
    "  -h, --help  show this text and exit\n"
    "  --          end of options: a DIR that starts with '-' follows\n";

// Which of the game's files `dir` already holds, by any spelling; empty when
// none (or when `dir` does not exist yet).
std::string game_file_in(const std::filesystem::path& dir) {
  constexpr std::array<std::string_view, 4> kGameFiles{varnholt::kPlayerFileName, varnholt::kSettingsFileName,
                                                       varnholt::kTodaysNewsName, varnholt::kYesterdaysNewsName};
  std::error_code error;
  std::filesystem::directory_iterator entries(dir, error);
  if (error) return {};  // not there yet, or not a directory: creating it reports why
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    for (std::string_view game_file : kGameFiles) {
      if (varnholt::same_name_ignoring_case(name, game_file)) return name;
    }
  }
  return {};
}

void make_demo(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) throw std::system_error(error, "cannot create directory " + dir.string());
  write_file(dir / "Varnholt.dat", player_file());
  write_file(dir / "varnholt.sts", settings_file());
  write_file(dir / "Todays.nws", news_file(kTodaysNews));
  write_file(dir / "YESTDAY.NWS", news_file(kYesterdaysNews));
}

int usage_error(const std::string& what) {
  std::fprintf(stderr, "make_demo: %s\nTry 'make_demo --help'.\n", what.c_str());
  return kUsageStatus;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> dirs;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && (arg == "-h" || arg == "--help")) {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    } else if (!options_done && arg.size() > 1 && arg.front() == '-') {
      return usage_error("unknown option '" + std::string(arg) + "'");
    } else {
      dirs.push_back(arg);
    }
  }
  if (dirs.size() != 1) return usage_error(dirs.empty() ? "no directory given" : "only one directory, please");
  const std::filesystem::path dir(dirs.front());
  if (const std::string found = game_file_in(dir); !found.empty()) {
    std::fprintf(stderr, "make_demo: %s already holds a game (%s); name a new directory\n", dir.c_str(), found.c_str());
    return 1;
  }
  try {
    make_demo(dir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_demo: %s\n", e.what());
    return 1;
  }
  return 0;
}

// The real daily on game directories: the day's allowance, the pass over the
// player file and what it shows, checked byte by byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "cron_daily.h"
#include "game_fixture.h"
#include "record_lock.h"
#include "scratch_dir.h"

namespace varnholt::testing {
namespace {

// Follows the last player's name directly, since a name's row is not ended until something else is
// printed.
const std::string kRotated = "\r\nUpdating News Files.";

// Counts matches that do not overlap, resuming behind each one. `part` must not be empty, or the
// search would stay in place and the loop would not end.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// A complete game: three players, settings when given, both news files.
struct GameWithNews {
  ScratchDir dir;
  // The old turns cover a positive, a negative and one equal to the allowance of 10 that applies
  // without settings, so the pass is seen to replace the value whatever it was.
  Bytes players =
      player_file_bytes({make_player("Aldric", 3, 1), make_player("Morwen", -7, 2), make_player("Cedric", 10, 3)});
  Bytes today = text_bytes("The dragon of Ashcastle was slain.\r\n");

  // Without settings no varnholt.sts is written. The members above are initialised before this
  // body runs, so the directory and the images are ready to use.
  explicit GameWithNews(std::optional<Bytes> settings, mode_t settings_mode = 0644) {
    dir.write("Varnholt.dat", players);
    if (settings) dir.write("varnholt.sts", *settings, settings_mode);
    dir.write("Todays.nws", today);
    dir.write("YESTDAY.NWS", text_bytes("Old news.\r\n"));
  }
};

struct AllowanceCase {
  const char* name;
  std::optional<Bytes> settings;
  // 0444 makes the test run daily as user 65534 when the tests run as root.
  mode_t settings_mode;
  // The turns expected in all three records after the run.
  std::int16_t turns;
};

void PrintTo(const AllowanceCase& c, std::ostream* out) { *out << c.name; }

class DailyAllowance : public ::testing::TestWithParam<AllowanceCase> {};

// The expected file is the original image with the turns replaced, so a change to any other byte
// of a record fails the comparison too.
TEST_P(DailyAllowance, EveryPlayerGetsIt) {
  const AllowanceCase& c = GetParam();
  GameWithNews game(c.settings, c.settings_mode);
  bool as_nobody = false;
  if (c.settings_mode == 0444 && ::geteuid() == 0) {
    // Root opens a read-only file for writing anyway: run as someone who cannot.
    as_nobody = true;
    ::chmod(game.dir.path().c_str(), 0777);
    // That user must rewrite the player file and replace the news, hence the open modes here and
    // on the directory. varnholt.sts keeps 0444, which is the point of the case.
    for (const char* name : {"Varnholt.dat", "Todays.nws", "YESTDAY.NWS"}) ::chmod(game.dir.file(name).c_str(), 0666);
  }
  const ToolResult result = run_daily(game.dir.path(), as_nobody);
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(game.dir.read("Varnholt.dat"), with_turns(game.players, 0, 3, c.turns));
  if (c.settings) {
    EXPECT_EQ(game.dir.read("varnholt.sts"), *c.settings) << "the settings file is only read";
  }
}

// Gives 256 bytes, two whole settings records. With 40 and 99 the players must get 40.
Bytes two_records(std::int16_t first, std::int16_t second) {
  Bytes bytes = settings_bytes(first);
  const Bytes more = settings_bytes(second);
  bytes.insert(bytes.end(), more.begin(), more.end());
  return bytes;
}

// The values reach down to -32768, the lowest a signed 16-bit field holds: the allowance is copied
// without a range check, negative or not. Absent settings give 10.
INSTANTIATE_TEST_SUITE_P(Settings, DailyAllowance,
                         ::testing::Values(AllowanceCase{"Absent", std::nullopt, 0644, 10},
                                           AllowanceCase{"TwentyFive", settings_bytes(25), 0644, 25},
                                           AllowanceCase{"NegativeCopiedUnchanged", settings_bytes(-3), 0644, -3},
                                           AllowanceCase{"Lowest", settings_bytes(-32768), 0644, -32768},
                                           AllowanceCase{"OnlyRecordZeroCounts", two_records(40, 99), 0644, 40},
                                           AllowanceCase{"ReadOnlyFileStillGivesIt", settings_bytes(25), 0444, 25}),
                         name_of_case);

TEST(DailySettings, AFileShorterThanARecordIsCode100AndThePlayerFileIsNotOpened) {
  // These two bytes would read as 25, but a record has 128. The run must refuse them and not fall
  // back to 10 either.
  GameWithNews game(Bytes{25, 0});
  const ToolResult result = run_daily(game.dir.path());
  EXPECT_EQ(result.status, 100);
  EXPECT_EQ(result.out, "Runtime error 100 at read of record 0 in varnholt.sts\r\n");
  // Unchanged players and news show that the run ended before the pass.
  EXPECT_EQ(game.dir.read("Varnholt.dat"), game.players);
  EXPECT_EQ(game.dir.read("Todays.nws"), game.today);
}

// The outcome is that of a missing file: an allowance of 10 and a normal end, not an error.
TEST(DailySettings, ADirectoryInItsPlaceCountsAsNoSettingsFile) {
  GameWithNews game(std::nullopt);
  std::filesystem::create_directory(game.dir.file("varnholt.sts"));
  const ToolResult result = run_daily(game.dir.path());
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(game.dir.read("Varnholt.dat"), with_turns(game.players, 0, 3, 10));
}

TEST(DailyPass, WithoutATerminalEachPlayerIsNamedOnAFreshRowOnStandardOutput) {
  GameWithNews game(settings_bytes(25));
  const ToolResult result = run_daily(game.dir.path());
  EXPECT_EQ(result.status, 0);
  // A row begins with line feed and carriage return and has no break behind the name, so the names
  // and the closing text simply join up.
  EXPECT_EQ(result.out, "\n\rUser: Aldric\n\rUser: Morwen\n\rUser: Cedric" + kRotated);
  // Every byte but TurnsLeft is written back as read.
  EXPECT_EQ(game.dir.read("Varnholt.dat"), with_turns(game.players, 0, 3, 25));
}

// Zero bytes are zero whole records, a proper end of file, unlike the partial record in the next
// test.
TEST(DailyPass, AnEmptyPlayerFileNamesNobodyAndTheNewsIsStillRotated) {
  GameWithNews game(settings_bytes(25));
  game.dir.write("Varnholt.dat", "");
  const ToolResult result = run_daily(game.dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kRotated);
  EXPECT_EQ(game.dir.read("Varnholt.dat"), Bytes{});
  EXPECT_EQ(game.dir.read("YESTDAY.NWS"), game.today);
  EXPECT_FALSE(game.dir.exists("Todays.nws"));
}

TEST(DailyPass, APartialRecordAtTheEndIsCode100AfterTheWholeOnesAndTheNewsStays) {
  GameWithNews game(settings_bytes(25));
  Bytes players = game.players;
  // Three whole records take 384 bytes; these 50 make 434, so record 3, counted from 0, is cut
  // short.
  players.insert(players.end(), 50, 0x5A);
  game.dir.write("Varnholt.dat", players);
  const ToolResult result = run_daily(game.dir.path());
  EXPECT_EQ(result.status, 100);
  EXPECT_EQ(result.out,
            "\n\rUser: Aldric\n\rUser: Morwen\n\rUser: Cedric\r\n"
            "Runtime error 100 at read of record 3 in Varnholt.dat\r\n");
  // Records 0 to 2 keep their new turns although the run failed, and the 50 stray bytes stay as
  // they were.
  EXPECT_EQ(game.dir.read("Varnholt.dat"), with_turns(players, 0, 3, 25));
  EXPECT_EQ(game.dir.read("Todays.nws"), game.today);
  EXPECT_EQ(game.dir.read("YESTDAY.NWS"), text_bytes("Old news.\r\n"));
}

TEST(DailyPass, AMissingPlayerFileIsTheOpenFailureAndNothingIsTouched) {
  GameWithNews game(settings_bytes(25));
  ASSERT_EQ(::unlink(game.dir.file("Varnholt.dat").c_str()), 0);
  const ToolResult result = run_daily(game.dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "\a\n\rError opening Varnholt.dat!");
  // The list also shows that the failed open did not create an empty Varnholt.dat.
  EXPECT_EQ(game.dir.names(), (std::set<std::string>{"Todays.nws", "YESTDAY.NWS", "varnholt.sts"}));
  EXPECT_EQ(game.dir.read("Todays.nws"), game.today);
}

TEST(DailyPass, EveryRecordOfAFileBeyond32768RecordsGetsItsTurns) {
  ScratchDir dir;
  // 33000 records pass 32767, the highest number a signed 16-bit record counter could hold. The
  // file is 4,224,000 bytes long.
  const Bytes players = player_file_bytes(numbered_players(33000));
  dir.write("Varnholt.dat", players);
  dir.write("varnholt.sts", settings_bytes(7));
  dir.write("Todays.nws", text_bytes("news\r\n"));
  const ToolResult result = run_daily(dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(count_of(result.out, "\n\rUser: "), 33000u);
  // Numbering starts at 0, so 32999 is the last player, and the news text must come straight after
  // that name.
  EXPECT_NE(result.out.find("\n\rUser: Player 32999\r\nUpdating News Files."), std::string::npos);
  EXPECT_TRUE(dir.read("Varnholt.dat") == with_turns(players, 0, 33000, 7));
}

struct NameCase {
  const char* name;
  Bytes user;  // the 31 bytes of the User field: length, then characters
  // The name as UTF-8, the form in which daily prints it.
  std::string shown;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

class DailyNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(DailyNames, AreShownAsCodePage437Glyphs) {
  const NameCase& c = GetParam();
  ScratchDir dir;
  UserRecord player = make_player("", 4, 9);
  // The field lies at the start of the record. Copying it raw puts in the case's length byte and
  // characters exactly, even a length of 200.
  std::copy(c.user.begin(), c.user.end(), player.bytes().begin());
  const Bytes players = player_file_bytes({player});
  dir.write("Varnholt.dat", players);
  // Today's news has to exist, or the run would end with status 2 instead of 0.
  dir.write("Todays.nws", text_bytes("news\r\n"));
  const ToolResult result = run_daily(dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "\n\rUser: " + c.shown + kRotated);
  EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << "no byte of a name may act on the terminal";
  // There is no settings file here, so the player gets 10. The name's bytes must come back raw,
  // not as the glyphs shown.
  EXPECT_EQ(dir.read("Varnholt.dat"), with_turns(players, 0, 1, 10));
}

// The filler 'z' would appear in the output if daily read past the length: length 5 with five
// characters leaves 25 of them. At most 30 characters fit behind the length byte; more would be
// copied past the end.
Bytes user_field(std::uint8_t length, std::string_view characters) {
  Bytes field(31, 'z');
  field[0] = length;
  std::copy(characters.begin(), characters.end(), field.begin() + 1);
  return field;
}

// Control bytes must come out as glyphs: 0x1B becomes a left arrow, and 0x94 is the letter o with
// two dots. A length of 200 is cut to the 30 characters the field can hold.
INSTANTIATE_TEST_SUITE_P(Players, DailyNames,
                         ::testing::Values(NameCase{"Empty", user_field(0, ""), ""},
                                           NameCase{"EscapeSequence", user_field(5, "\x1b[2J!"), "\xe2\x86\x90[2J!"},
                                           NameCase{"CodePage437Letters", user_field(5, "Bj\x94rn"), "Bj\xc3\xb6rn"},
                                           NameCase{"BellBackspaceLineFeedCarriageReturn",
                                                    user_field(4, "\x07\x08\x0a\x0d"), "\u2022\u25d8\u25d9\u266a"},
                                           NameCase{"LengthAbove30ShowsThirty", user_field(200, std::string(30, 'A')),
                                                    std::string(30, 'A')}),
                         name_of_case);

TEST(DailyFileNames, AreFoundWithoutRegardToCase) {
  ScratchDir dir;
  const Bytes players = player_file_bytes(numbered_players(2));
  dir.write("VARNHOLT.DAT", players);
  dir.write("VARNHOLT.STS", settings_bytes(33));
  dir.write("TODAYS.NWS", text_bytes("shouted news\r\n"));
  dir.write("yestday.nws", text_bytes("quiet news\r\n"));
  const ToolResult result = run_daily(dir.path());
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(dir.read("VARNHOLT.DAT"), with_turns(players, 0, 2, 33));
  EXPECT_EQ(dir.read("yestday.nws"), text_bytes("shouted news\r\n"));
  // The copy takes over the existing yestday.nws under its own spelling; no second file named
  // YESTDAY.NWS appears.
  EXPECT_EQ(dir.names(), (std::set<std::string>{"VARNHOLT.DAT", "VARNHOLT.STS", "yestday.nws"}));
}

// A game of 600 players, 12 turns a day, with the day's news: the scene of
// a daily that reaches record 300 while the game holds it.
void write_game_of_600(const ScratchDir& dir, const std::vector<UserRecord>& roster) {
  dir.write("Varnholt.dat", player_file_bytes(roster));
  dir.write("varnholt.sts", settings_bytes(12));
  dir.write("Todays.nws", text_bytes("news\r\n"));
}

// The check goes by the file's inode and names neither the waiter nor the record. That is enough
// here, as daily is the one other process using this fresh file.
bool daily_waits_for(const RecordLock& game) {
  return wait_until([&] { return someone_waits_for_lock(game.inode()); });
}

// The game holds record 300 while daily reaches it, changes it and lets go:
// daily must wait, read the record afresh and keep the change.
TEST(DailyConcurrency, AChangeMadeUnderTheLockWhileDailyWaitsIsKept) {
  ScratchDir dir;
  std::vector<UserRecord> roster = numbered_players(600);
  write_game_of_600(dir, roster);

  // Locked before daily starts, so the pass cannot get beyond record 300 first.
  RecordLock game(dir.file("Varnholt.dat"), 300);
  ToolProcess daily(cron_daily(dir.path()));
  // The change must come after daily is seen waiting; otherwise daily might simply arrive late and
  // the test would prove nothing about a stale read.
  ASSERT_TRUE(daily_waits_for(game)) << "daily did not wait for the lock";
  UserRecord changed = roster[300];
  changed.set(Field("Money"), 424242);
  // Money must survive while 77 must give way to 12. A daily that wrote back a record read before
  // the wait would lose the money.
  changed.set(Field("TurnsLeft"), 77);
  // Record 300 starts at byte 38400. The write happens while the lock is still held.
  ASSERT_EQ(::pwrite(game.fd(), changed.bytes().data(), kRecordSize, 300 * 128), 128);
  game.release();
  const ToolResult result = daily.finish();

  EXPECT_EQ(result.status, 0);
  // The expected image is built from the changed record, then given 12 turns throughout.
  roster[300] = changed;
  EXPECT_TRUE(dir.read("Varnholt.dat") == with_turns(player_file_bytes(roster), 0, 600, 12));
}

// Whether `signal` was sent to `pid` and not yet delivered.
bool signal_pending(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // ShdPnd lists signals sent to the whole process, as kill does, and SigPnd those for a single
    // thread.
    if (!line.starts_with("ShdPnd:") && !line.starts_with("SigPnd:")) continue;
    const unsigned long long mask = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
    // The mask is hexadecimal with signal n at bit n - 1, so SIGHUP, number 1, is the lowest bit.
    if ((mask >> (signal - 1) & 1) != 0) return true;
  }
  // Also the answer when the status file cannot be read, as for a process that is gone.
  return false;
}

// A hang-up (the operator's ssh session ending) only takes the keyboard away,
// and daily reads no keys: a SIGHUP in the middle of the pass, here while it
// waits for a record the game holds, must not stop the day's change-over.
TEST(DailySignals, AHangUpDuringThePassDoesNotStopIt) {
  ScratchDir dir;
  const std::vector<UserRecord> roster = numbered_players(600);
  write_game_of_600(dir, roster);

  RecordLock game(dir.file("Varnholt.dat"), 300);
  ToolProcess daily(cron_daily(dir.path()));
  ASSERT_TRUE(daily_waits_for(game)) << "daily did not wait for the lock";
  // Daily is held at record 300, so the signal is sure to arrive in the middle of the pass.
  ASSERT_EQ(::kill(daily.pid(), SIGHUP), 0);
  // Once it is delivered, daily has acted on it, whatever it did.
  ASSERT_TRUE(wait_until([&] { return !signal_pending(daily.pid(), SIGHUP); }));
  // Letting go earlier could allow daily to finish before the signal reached it.
  game.release();
  const ToolResult result = daily.finish();

  EXPECT_EQ(result.status, 0) << result.out;
  // Records behind 300 have their turns too, so the pass went on to the end after the signal, and
  // the news rotation below followed it.
  EXPECT_TRUE(dir.read("Varnholt.dat") == with_turns(player_file_bytes(roster), 0, 600, 12));
  EXPECT_EQ(dir.read("YESTDAY.NWS"), text_bytes("news\r\n"));
}

}  // namespace
}  // namespace varnholt::testing

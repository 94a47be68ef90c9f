// Runs the real make_demo binary and checks that what it writes is a game the
// tools can open: whole player records, sane names, settings and news files.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "tool_process.h"
#include "user_record.h"

namespace varnholt::testing {
namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

// Runs make_demo with `args` (in `cwd` when given) and returns its exit
// status, or 128 + the signal that ended it.
int run_make_demo(const std::vector<std::string>& args, const fs::path& cwd = {}) {
  return run_tool({MAKE_DEMO_PATH, args, cwd}).status;
}

class MakeDemoTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(run_make_demo({demo_.string()}), 0); }

  // The demo's files, by name, from where the fixture's run put them.
  Bytes demo_file(const char* name) const { return tmp_.read(kDemo / name); }

  // Two levels that do not exist yet: make_demo must create them.
  static inline const fs::path kDemo = fs::path("games") / "demo";
  ScratchDir tmp_;
  fs::path demo_ = tmp_.file(kDemo);
};

TEST_F(MakeDemoTest, WritesAllFourFilesIntoNewDirectory) {
  for (const char* name : {"Varnholt.dat", "varnholt.sts", "Todays.nws", "YESTDAY.NWS"}) {
    EXPECT_TRUE(fs::is_regular_file(demo_ / name)) << name;
  }
}

TEST_F(MakeDemoTest, PlayerFileHoldsWholeRecordsWithNamesThatFit) {
  const Bytes bytes = demo_file("Varnholt.dat");
  ASSERT_EQ(bytes.size() % kRecordSize, 0u);
  const std::size_t count = bytes.size() / kRecordSize;
  ASSERT_GE(count, 5u);
  for (std::size_t i = 0; i < count; ++i) {
    // The length bytes of the two names, as stored.
    const auto* raw = bytes.data() + i * kRecordSize;
    EXPECT_GT(raw[kUserOffset], 0) << "record " << i;
    EXPECT_LE(raw[kUserOffset], kNameCapacity) << "record " << i;
    EXPECT_LE(raw[kAltNameOffset], kNameCapacity) << "record " << i;
  }
}

TEST_F(MakeDemoTest, SettingsGiveTwentyDailyTurnsAndLeaveTheRestZero) {
  const Bytes bytes = demo_file("varnholt.sts");
  ASSERT_EQ(bytes.size(), 128u);
  EXPECT_EQ(bytes[0], 20);
  EXPECT_EQ(bytes[1], 0);
  EXPECT_TRUE(std::all_of(bytes.begin() + 2, bytes.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(MakeDemoTest, NewsFilesAreNonEmptyCrLfText) {
  for (const char* name : {"Todays.nws", "YESTDAY.NWS"}) {
    const Bytes bytes = demo_file(name);
    ASSERT_GE(bytes.size(), 2u) << name;
    EXPECT_EQ(bytes[bytes.size() - 2], '\r') << name;
    EXPECT_EQ(bytes.back(), '\n') << name;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const bool lf_after_cr = bytes[i] != '\n' || (i > 0 && bytes[i - 1] == '\r');
      const bool cr_before_lf = bytes[i] != '\r' || (i + 1 < bytes.size() && bytes[i + 1] == '\n');
      EXPECT_TRUE(lf_after_cr && cr_before_lf) << name << ": lone CR or LF at byte " << i;
    }
  }
}

TEST_F(MakeDemoTest, SecondRunWritesTheSameBytes) {
  ASSERT_EQ(run_make_demo({tmp_.file("again").string()}), 0);
  for (const char* name : {"Varnholt.dat", "varnholt.sts", "Todays.nws", "YESTDAY.NWS"}) {
    EXPECT_EQ(demo_file(name), tmp_.read(fs::path("again") / name)) << name;
  }
}

TEST_F(MakeDemoTest, ASecondRunIntoTheSameDirectoryIsRefused) {
  const Bytes fresh = demo_file("Varnholt.dat");
  tmp_.write(kDemo / "Varnholt.dat", std::string(fresh.size() + 300, 'x'));
  EXPECT_EQ(run_make_demo({demo_.string()}), 1);
  EXPECT_EQ(demo_file("Varnholt.dat"), Bytes(fresh.size() + 300, 'x'));
}

// Any one of a game's files, by any spelling, marks a directory as a game.
class MakeDemoIntoAGame : public ::testing::TestWithParam<const char*> {};

TEST_P(MakeDemoIntoAGame, IsRefusedAndNothingIsWritten) {
  ScratchDir tmp;
  tmp.write(fs::path("live") / GetParam(), "the game's own bytes");
  tmp.write("live/notes.txt", "kept");
  EXPECT_EQ(run_make_demo({tmp.file("live").string()}), 1);
  const std::set<std::string> expected{GetParam(), "notes.txt"};
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(tmp.file("live"))) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(tmp.read_string(fs::path("live") / GetParam()), "the game's own bytes");
}

INSTANTIATE_TEST_SUITE_P(GameFiles, MakeDemoIntoAGame,
                         ::testing::Values("Varnholt.dat", "VARNHOLT.DAT", "varnholt.sts", "TODAYS.NWS", "Todays.nws",
                                           "yestday.nws"));

TEST(MakeDemoUsage, AnEmptyExistingDirectoryIsFilled) {
  ScratchDir tmp;
  tmp.make_dir("empty");
  EXPECT_EQ(run_make_demo({tmp.file("empty").string()}), 0);
  EXPECT_TRUE(tmp.exists("empty/Varnholt.dat"));
}

struct UsageCase {
  const char* name;
  std::vector<std::string> args;  // "@" stands for a fresh directory's path
  int status;
  bool writes;  // whether the sample game appears in the fresh directory
};

void PrintTo(const UsageCase& c, std::ostream* out) { *out << c.name; }

class MakeDemoArguments : public ::testing::TestWithParam<UsageCase> {};

// Run in a scratch directory: nothing at all may appear there but what a
// good command line asked for.
TEST_P(MakeDemoArguments, StatusAndWhatIsWritten) {
  const UsageCase& c = GetParam();
  ScratchDir tmp;
  std::vector<std::string> args = c.args;
  for (std::string& arg : args) {
    if (arg == "@") arg = tmp.file("game").string();
  }
  EXPECT_EQ(run_make_demo(args, tmp.path()), c.status);
  if (c.writes) {
    EXPECT_EQ(tmp.names(), std::set<std::string>{"game"});
    EXPECT_TRUE(tmp.exists("game/Varnholt.dat"));
  } else {
    EXPECT_TRUE(tmp.names().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, MakeDemoArguments,
    ::testing::Values(UsageCase{"Help", {"--help"}, 0, false}, UsageCase{"ShortHelp", {"-h"}, 0, false},
                      UsageCase{"HelpBesideADirectory", {"@", "--help"}, 0, false},
                      UsageCase{"UnknownLongOption", {"--force", "@"}, 64, false},
                      UsageCase{"UnknownShortOption", {"@", "-f"}, 64, false},
                      UsageCase{"NoDirectory", {}, 64, false}, UsageCase{"TwoDirectories", {"@", "other"}, 64, false},
                      UsageCase{"OneDirectory", {"@"}, 0, true},
                      UsageCase{"AfterTheEndOfOptions", {"--", "@"}, 0, true}),
    [](const ::testing::TestParamInfo<UsageCase>& param) { return std::string(param.param.name); });

TEST(MakeDemoUsage, ADirectoryNamedWithADashComesAfterTheEndOfOptions) {
  ScratchDir tmp;
  EXPECT_EQ(run_make_demo({"--", "-game"}, tmp.path()), 0);
  EXPECT_TRUE(tmp.exists("-game/Varnholt.dat"));
}

TEST(MakeDemoUsage, DirectoryThatIsAFileIsAnError) {
  ScratchDir tmp;
  EXPECT_NE(run_make_demo({tmp.write("plain", "not a directory").string()}), 0);
}

}  // namespace
}  // namespace varnholt::testing

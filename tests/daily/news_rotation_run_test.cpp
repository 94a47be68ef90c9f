// The real daily's news rotation: yesterday's news becomes a whole copy of
// today's, and today's goes only once the copy is made.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "case_name.h"
#include "cron_daily.h"
#include "game_fixture.h"
#include "scratch_dir.h"

namespace varnholt::testing {
namespace {

const std::string kShown = "\n\rUser: Aldric\r\nUpdating News Files.";
const Bytes kYesterday = text_bytes("The harvest failed in the east.\r\n");

enum class Yesterday { Absent, File, BusyDirectory };

struct NewsCase {
  const char* name;
  std::optional<Bytes> today;  // nothing: no today's news
  mode_t today_mode;
  Yesterday yesterday;
  int status;
  std::string report;  // what follows the announcement
  bool today_kept;
  bool copied;                    // yesterday's news holds today's afterwards
  bool closed_directory = false;  // no new file can be made in the game's directory
};

void PrintTo(const NewsCase& c, std::ostream* out) { *out << c.name; }

mode_t current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

Bytes big_news() {
  Bytes news;
  for (int line = 0; news.size() < 300000; ++line) {
    const Bytes text = text_bytes("Day " + std::to_string(line) + ": the knights of the north rode out.\r\n");
    news.insert(news.end(), text.begin(), text.end());
  }
  return news;
}

class NewsRotation : public ::testing::TestWithParam<NewsCase> {
 protected:
  void SetUp() override {
    const NewsCase& c = GetParam();
    dir.write("Varnholt.dat", players);
    if (c.today) dir.write("Todays.nws", *c.today, c.today_mode);
    if (c.yesterday == Yesterday::File) dir.write("YESTDAY.NWS", kYesterday, 0640);
    if (c.yesterday == Yesterday::BusyDirectory) {
      std::filesystem::create_directory(dir.file("YESTDAY.NWS"));
      dir.write("YESTDAY.NWS/old.txt", kYesterday);
    }
  }

  ScratchDir dir;
  Bytes players = player_file_bytes({make_player("Aldric", 3, 1)});
};

TEST_P(NewsRotation, EndsWithBothFilesRecoverable) {
  const NewsCase& c = GetParam();
  bool as_nobody = false;
  if (c.closed_directory) {
    // Root may create files anywhere: run as someone who may not.
    as_nobody = ::geteuid() == 0;
    for (const char* name : {"Varnholt.dat", "Todays.nws", "YESTDAY.NWS"}) ::chmod(dir.file(name).c_str(), 0666);
    ::chmod(dir.path().c_str(), 0555);
  }
  const ToolResult result = run_daily(dir.path(), as_nobody);
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.out, kShown + c.report);
  // The turns were given and flushed before the news was touched.
  EXPECT_EQ(dir.read("Varnholt.dat"), with_turns(players, 0, 1, 10));

  std::set<std::string> expected_names{"Varnholt.dat", "YESTDAY.NWS"};
  if (c.today_kept) expected_names.insert("Todays.nws");
  if (!c.today && c.yesterday == Yesterday::Absent) expected_names.erase("YESTDAY.NWS");
  EXPECT_EQ(dir.names(), expected_names) << "no copy may be left behind";
  if (c.today_kept) {
    EXPECT_EQ(dir.read("Todays.nws"), *c.today);
  }

  if (c.copied) {
    EXPECT_EQ(dir.read("YESTDAY.NWS"), *c.today);
    const mode_t expected_mode = c.yesterday == Yesterday::File ? 0640 : 0666 & ~current_umask();
    EXPECT_EQ(dir.mode("YESTDAY.NWS"), expected_mode);
  } else if (c.yesterday == Yesterday::File) {
    EXPECT_EQ(dir.read("YESTDAY.NWS"), kYesterday);
  } else if (c.yesterday == Yesterday::BusyDirectory) {
    EXPECT_EQ(dir.read("YESTDAY.NWS/old.txt"), kYesterday);
  }
}

const Bytes kToday = text_bytes("Sir Bjorn took the castle of Morwen.\r\n");

INSTANTIATE_TEST_SUITE_P(
    Daily, NewsRotation,
    ::testing::Values(NewsCase{"BothPresent", kToday, 0644, Yesterday::File, 0, "", false, true},
                      NewsCase{"NoYesterdaysNewsYet", kToday, 0644, Yesterday::Absent, 0, "", false, true},
                      NewsCase{"EmptyTodaysNews", Bytes{}, 0644, Yesterday::File, 0, "", false, true},
                      NewsCase{"NewsLongerThanOneCopyChunk", big_news(), 0644, Yesterday::File, 0, "", false, true},
                      NewsCase{"NoTodaysNewsIsCode2", std::nullopt, 0644, Yesterday::File, 2,
                               "\r\nRuntime error 002 at erase of Todays.nws (No such file or directory)\r\n", false, false},
                      NewsCase{"NoNewsAtAll", std::nullopt, 0644, Yesterday::Absent, 2,
                               "\r\nRuntime error 002 at erase of Todays.nws (No such file or directory)\r\n", false, false},
                      NewsCase{"ReadOnlyTodaysNewsIsCopiedThenCode5", kToday, 0444, Yesterday::File, 5,
                               "\r\nRuntime error 005 at erase of Todays.nws (the file is read-only; the copy was made)\r\n", true, true},
                      NewsCase{"YesterdaysNameTakenByADirectory", kToday, 0644, Yesterday::BusyDirectory, 5,
                               "\r\nRuntime error 005 at open of YESTDAY.NWS (a directory, not a regular file; both news files were kept)\r\n", true,
                               false},
                      NewsCase{"NoRoomForTheCopyInTheDirectory", kToday, 0644, Yesterday::File, 5,
                               "\r\nRuntime error 005 at creation of the copy of Todays.nws (Permission denied; both news files were kept)\r\n", true, false, true}),
    name_of_case);

// cron runs daily as root in a game directory root owns, while the game's own
// account or group owns the news files: yesterday's news must stay theirs,
// or the game could no longer rewrite it (its account) or read it (its group,
// when only the group is another's).
TEST(NewsRotationAsRoot, YesterdaysNewsKeepsTheGamesOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another account or group";
  constexpr uid_t kGameAccount = 65534;
  struct Case {
    const char* what;
    uid_t owner;
    gid_t group;
  };
  const std::vector<Case> cases = {
      {"the game's account and group", kGameAccount, kGameAccount},
      {"root's, the game's group", 0, kGameAccount},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    ASSERT_EQ(::chown(dir.path().c_str(), 0, 0), 0);
    dir.write("Varnholt.dat", player_file_bytes({make_player("Aldric", 3, 1)}));
    dir.write("Todays.nws", kToday);
    dir.write("YESTDAY.NWS", kYesterday, 0640);
    ASSERT_EQ(::chown(dir.file("YESTDAY.NWS").c_str(), c.owner, c.group), 0);

    const ToolResult result = run_daily(dir.path());
    ASSERT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(dir.read("YESTDAY.NWS"), kToday);
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("YESTDAY.NWS").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(st.st_gid, c.group);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
}

// A run killed after it set today's news aside leaves Todays.nws.old-XXXXXX;
// the game has started a new Todays.nws since. The next run loses none of
// it: what yesterday's news already holds goes, the rest comes first.
TEST(NewsRotation, WhatAKilledRunSetAsideIsErasedOrCopiedFirst) {
  const Bytes earlier = text_bytes("Before midnight: the dragon slept.\r\n");
  const Bytes later = text_bytes("After midnight: the dragon woke.\r\n");
  const auto joined = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  const struct {
    const char* what;
    Bytes yesterday;                     // what YESTDAY.NWS holds before
    std::vector<std::pair<std::string, Bytes>> set_aside;  // oldest first
    std::optional<Bytes> today;
    Bytes rotated;                       // what YESTDAY.NWS holds after
    int status;
  } cases[] = {
      {"the killed run's copy is in place", earlier, {{"Todays.nws.old-Ab12Cd", earlier}}, later, later, 0},
      {"the killed run's copy never took its place", kYesterday, {{"Todays.nws.old-Ab12Cd", earlier}}, later,
       joined({earlier, later}), 0},
      {"two killed runs, in the order they ran", kYesterday,
       {{"Todays.nws.old-Zz9Yy8", earlier}, {"todays.nws.OLD-aa11bb", kToday}}, later, joined({earlier, kToday, later}), 0},
      {"no news since the killed run", kYesterday, {{"Todays.nws.old-Ab12Cd", earlier}}, std::nullopt, earlier, 2},
      // Yesterday's news as long as the set-aside file and starting as it does
      // does not hold it: only the same bytes do.
      {"yesterday's news of the same size and start", text_bytes("Before midnight: the dragon slept!\r\n"),
       {{"Todays.nws.old-Ab12Cd", earlier}}, later, joined({earlier, later}), 0},
      {"yesterday's news that starts with the set-aside file and goes on", joined({earlier, kYesterday}),
       {{"Todays.nws.old-Ab12Cd", earlier}}, later, joined({earlier, later}), 0},
      // Killed once its copy was in place, before the game started a new
      // Todays.nws: yesterday's news is kept, not replaced by nothing.
      {"the killed run's copy is in place and no news since", earlier, {{"Todays.nws.old-Ab12Cd", earlier}}, std::nullopt,
       earlier, 2},
      // A run that copied an older set-aside file and its own: the older
      // one's erase reached the disk, its own did not.
      {"the older of two set-aside files erased", joined({earlier, kToday}), {{"Todays.nws.old-Zz9Yy8", kToday}}, later,
       later, 0},
      {"both set-aside files in yesterday's news", joined({earlier, kToday}),
       {{"Todays.nws.old-Zz9Yy8", earlier}, {"Todays.nws.old-aa11bb", kToday}}, later, later, 0},
      // Yesterday's news ends with only the newer one: the older is news of its own.
      {"only the newer of two in yesterday's news", kToday,
       {{"Todays.nws.old-Zz9Yy8", earlier}, {"Todays.nws.old-aa11bb", kToday}}, later, joined({earlier, kToday, later}), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.write("Varnholt.dat", player_file_bytes({make_player("Aldric", 3, 1)}));
    dir.write("YESTDAY.NWS", c.yesterday);
    // Each set-aside file older than the next, whatever its name.
    long age = 1000;
    for (const auto& [name, bytes] : c.set_aside) {
      dir.write(name, bytes);
      const timespec times[2] = {{age, 0}, {age, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, dir.file(name).c_str(), times, 0), 0);
      age += 1000;
    }
    if (c.today) dir.write("Todays.nws", *c.today);

    const ToolResult result = run_daily(dir.path());
    EXPECT_EQ(result.status, c.status) << result.out;
    EXPECT_EQ(dir.read("YESTDAY.NWS"), c.rotated);
    EXPECT_EQ(dir.names(), (std::set<std::string>{"Varnholt.dat", "YESTDAY.NWS"})) << "nothing set aside is left";
  }
}

// A linked Todays.nws is set aside as the link itself, so that a run that
// fails once the copy is in place never leaves the day's news reachable as
// Todays.nws too; the file it leads to keeps its text, and a link a killed
// run set aside is recognised as a file would be.
TEST(NewsRotation, ALinkedTodaysNewsIsSetAsideAsTheLinkItself) {
  ScratchDir dir;
  dir.write("Varnholt.dat", player_file_bytes({make_player("Aldric", 3, 1)}));
  dir.write("YESTDAY.NWS", kYesterday);
  dir.write("kept/news.txt", kToday);
  ASSERT_EQ(::symlink("kept/news.txt", dir.file("Todays.nws").c_str()), 0);
  const ToolResult rotated = run_daily(dir.path());
  EXPECT_EQ(rotated.status, 0) << rotated.out;
  EXPECT_EQ(dir.read("YESTDAY.NWS"), kToday);
  EXPECT_EQ(dir.read("kept/news.txt"), kToday) << "the file the link led to is not the game's to erase";
  EXPECT_EQ(dir.names(), (std::set<std::string>{"Varnholt.dat", "YESTDAY.NWS", "kept"}));

  // Killed once its copy was in place: the link set aside is erased, and
  // nothing is copied over yesterday's news.
  ASSERT_EQ(::symlink("kept/news.txt", dir.file("Todays.nws.old-AbC123").c_str()), 0);
  const ToolResult recovered = run_daily(dir.path());
  EXPECT_EQ(recovered.status, 2) << recovered.out;
  EXPECT_EQ(dir.read("YESTDAY.NWS"), kToday);
  EXPECT_EQ(dir.names(), (std::set<std::string>{"Varnholt.dat", "YESTDAY.NWS", "kept"}));
}

// The dry run, as an account that may not write where yesterday's news
// links to, predicts the real run's refusal to make the copy there.
TEST(NewsRotationDryRun, PredictsTheCopyCannotBeMadeWhereYesterdaysNewsLinksTo) {
  const bool as_nobody = ::geteuid() == 0;  // root may write anywhere
  ScratchDir dir;
  dir.write("Varnholt.dat", player_file_bytes({make_player("Aldric", 3, 1)}), 0666);
  dir.write("Todays.nws", kToday, 0666);
  dir.write("served/news.txt", kYesterday, 0666);
  ASSERT_EQ(::symlink("served/news.txt", dir.file("YESTDAY.NWS").c_str()), 0);
  ASSERT_EQ(::chmod(dir.file("served").c_str(), 0555), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const ToolResult dry = run_daily(dir.path(), as_nobody, {"--dry-run"});
  const ToolResult real = run_daily(dir.path(), as_nobody);
  ::chmod(dir.file("served").c_str(), 0755);
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(real.status, 5) << real.out;
  EXPECT_EQ(dry.status, 5) << dry.out;
  EXPECT_NE(dry.out.find("Runtime error 005 at creation of the copy of Todays.nws (a dry run: nothing was changed) "
                            "(Permission denied)"),
            std::string::npos)
      << dry.out;
  EXPECT_EQ(dir.read("served/news.txt"), kYesterday);
  EXPECT_EQ(dir.read("Todays.nws"), kToday);
}

}  // namespace
}  // namespace varnholt::testing

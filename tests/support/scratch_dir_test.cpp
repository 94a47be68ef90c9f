// The scratch directory every area's tests keep their game files in: what is
// written must come back byte for byte and with the mode asked for, and
// nothing may outlive the test, not even under a directory a test locked.
#include "scratch_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "scoped_env.h"

namespace varnholt::testing {
namespace {

namespace fs = std::filesystem;

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

TEST(ScratchDir, FilesRoundTripByteForByte) {
  ScratchDir dir;
  std::string record(128, '\0');
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<char>(255 - i);
  const auto path = dir.write("Varnholt.dat", record);
  EXPECT_EQ(path, dir.path() / "Varnholt.dat");
  EXPECT_EQ(fs::file_size(path), 128u);
  EXPECT_EQ(dir.read_string("Varnholt.dat"), record);
  dir.write("Varnholt.dat", "short");
  EXPECT_EQ(dir.read_string("Varnholt.dat"), "short");  // replaced, not overwritten in place
}

TEST(ScratchDir, ByteVectorsRoundTripAcrossReadChunks) {
  ScratchDir dir;
  // Longer than one read, and not a multiple of it.
  std::vector<std::uint8_t> players(3 * 64 * 1024 + 77);
  for (std::size_t i = 0; i < players.size(); ++i) players[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  dir.write("Varnholt.dat", players);
  EXPECT_EQ(dir.read("Varnholt.dat"), players);
  dir.write("Varnholt.dat", "");
  EXPECT_TRUE(dir.read("Varnholt.dat").empty());
}

TEST(ScratchDir, MakesSubdirectoriesAsNeeded) {
  ScratchDir dir;
  dir.write("a/b/c.txt", "x");
  EXPECT_TRUE(dir.exists("a/b/c.txt"));
  EXPECT_EQ(dir.read_string("a/b/c.txt"), "x");
  EXPECT_FALSE(dir.exists("a/b/d.txt"));
  EXPECT_THROW(dir.read_string("a/b/d.txt"), std::runtime_error);
  EXPECT_EQ(dir.make_dir("games/demo"), dir.path() / "games/demo");
  EXPECT_TRUE(fs::is_directory(dir.file("games/demo")));
}

TEST(ScratchDir, SetsExactlyTheModeAskedForWhateverTheUmask) {
  const ScopedUmask umask(077);
  ScratchDir dir;
  for (const mode_t mode : {0644u, 0666u, 0640u, 0444u, 0000u}) {
    SCOPED_TRACE(mode);
    dir.write("varnholt.sts", std::vector<std::uint8_t>(128, 0x14), mode);
    EXPECT_EQ(dir.mode("varnholt.sts"), mode);
    // Rewritten over a file with other bits, too.
    ::chmod(dir.file("varnholt.sts").c_str(), 0600);
  }
}

TEST(ScratchDir, ExistsCountsALinkToNowhere) {
  ScratchDir dir;
  dir.write("Todays.nws", "news\r\n");
  ASSERT_EQ(::symlink("gone", dir.file("YESTDAY.NWS").c_str()), 0);
  EXPECT_TRUE(dir.exists("Todays.nws"));
  EXPECT_TRUE(dir.exists("YESTDAY.NWS"));
  EXPECT_FALSE(dir.exists("gone"));
  EXPECT_FALSE(dir.exists("Todays.nws/under"));  // a file where a directory would be
}

TEST(ScratchDir, NamesListsTheTopLevelOnly) {
  ScratchDir dir;
  EXPECT_TRUE(dir.names().empty());
  dir.write("Varnholt.dat", "");
  dir.write("old/Todays.nws", "");
  dir.make_dir("empty");
  EXPECT_EQ(dir.names(), (std::set<std::string>{"Varnholt.dat", "old", "empty"}));
}

TEST(ScratchDir, RemovesEverythingWhenDestroyed) {
  fs::path path;
  {
    ScratchDir dir;
    path = dir.path();
    dir.write("top.txt", "x");
    dir.write("sub/inner.txt", "y");
    fs::permissions(dir.file("sub"), fs::perms::owner_read | fs::perms::owner_exec);
    dir.write("locked/deeper/inner.txt", "z");
    fs::permissions(dir.file("locked/deeper"), fs::perms::none);
    fs::permissions(dir.file("locked"), fs::perms::none);
    ASSERT_TRUE(fs::is_directory(path));
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(ScratchDir, LivesUnderTmpdir) {
  ScratchDir outer;
  const ScopedEnv tmpdir("TMPDIR", outer.path().string());
  ScratchDir first;
  ScratchDir second;
  EXPECT_EQ(first.path().parent_path(), outer.path());
  EXPECT_NE(first.path(), second.path());
}

}  // namespace
}  // namespace varnholt::testing

// Root's judgement of the directories around a place it would work in, as a
// table over what the walk gathers (owner, mode, the entry's owner), so every
// rule is shown without root; and the walk itself, up to /.
#include "privileges.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "file.h"
#include "scratch_dir.h"

namespace varnholt::testing {
namespace {

constexpr uid_t kOwner = 1000;  // the game directory's owner
constexpr uid_t kStranger = 2000;

// An entry left out means that nothing is known to lie in the directory on the way down. For the
// place itself that is a file not made yet, and the cases show it judged differently from an entry
// with an owner.
DirectoryStep step(const char* name, uid_t owner, mode_t mode, std::optional<uid_t> entry = std::nullopt) {
  return {name, owner, mode, entry};
}

// A chain of three under root's 0755 /: the place, its parent, and /.
std::vector<DirectoryStep> chain(DirectoryStep place, DirectoryStep parent) {
  // Overwrites any entry the caller gave the parent, so the link between the two always holds: for
  // /tmp/game owned by 1000, /tmp gets entry owner 1000. A case that needs an entry at odds with
  // the place's owner, like /tmp/x, has to spell out its steps by hand.
  parent.entry_owner = place.owner;
  // The place comes first and / last, the order steps_up_from gives. Where a case passes / as the
  // parent, it stands twice in the list, both times root's with mode 0755.
  return {place, parent, step("/", 0, 0755, parent.owner)};
}

TEST(RootsJudgement, EveryRuleOverTheDirectoriesStatus) {
  const struct {
    const char* what;
    std::vector<DirectoryStep> steps;
    // With 0 here only root may own a directory above: /srv held by user 1000 is refused, while
    // /home/v held by 1000 passes when root works as 1000.
    uid_t owner;  // whom root works as
    // No value means root may work there; otherwise the whole message, word for word.
    std::optional<std::string> why;
    // Goes into the message after the directory's name, or after "above" for a directory higher
    // up. Cases about the game's directory leave it out and get this default.
    const char* place = "the game's directory";
  } cases[] = {
      {"the owner's game under root's directories", chain(step("/srv/game", kOwner, 0700), step("/srv", 0, 0755)), kOwner,
       std::nullopt},
      {"a directory above that the owner holds", chain(step("/home/v/game", kOwner, 0755), step("/home/v", kOwner, 0755)),
       kOwner, std::nullopt},
      {"the owner's own directory, however open: its rights bound root's",
       chain(step("/srv/game", kOwner, 0777), step("/srv", 0, 0755)), kOwner, std::nullopt},
      {"a directory above of a third account", chain(step("/srv/game", kOwner, 0755), step("/srv", kStranger, 0755)), kOwner,
       "/srv, above the game's directory, belongs to user 2000, neither root nor the game's owner"},
      {"a directory above its group may write", chain(step("/srv/game", kOwner, 0755), step("/srv", 0, 0775)), kOwner,
       "/srv, above the game's directory, may be written by others (mode 0775)"},
      {"a sticky one above, the entry the owner's", chain(step("/tmp/game", kOwner, 0755), step("/tmp", 0, 01777)), kOwner,
       std::nullopt},
      {"a sticky one above, the entry a third account's",
       {step("/tmp/x/game", kOwner, 0755), step("/tmp/x", kOwner, 0755, kOwner), step("/tmp", 0, 01777, kStranger),
        step("/", 0, 0755, 0)},
       kOwner, "/tmp, above the game's directory, may be written by others (mode 1777) and its entry on the way belongs to user 2000"},
      {"root's game directory its group may write", chain(step("/srv/game", 0, 0775), step("/srv", 0, 0755)), 0,
       "/srv/game, the game's directory, may be written by others (mode 0775)"},
      {"root's game directory, sticky: its entries are files not made yet",
       chain(step("/srv/game", 0, 01777), step("/srv", 0, 0755)), 0,
       "/srv/game, the game's directory, may be written by others (mode 1777)"},
      {"root's game directory under the owner-less rules", chain(step("/srv/game", 0, 0755), step("/srv", kOwner, 0755)), 0,
       "/srv, above the game's directory, belongs to user 1000, not root"},
      // Root at work as root, where a data file's link leads.
      {"a place another account owns", chain(step("/var/www", kStranger, 0755, kStranger), step("/var", 0, 0755)), 0,
       "/var/www, where YESTDAY.NWS leads, belongs to user 2000, not root", "where YESTDAY.NWS leads"},
      {"a shared sticky place, the file root's", chain(step("/tmp", 0, 01777, 0), step("/", 0, 0755)), 0, std::nullopt, "where YESTDAY.NWS leads"},
      {"a shared sticky place, the file another's", chain(step("/tmp", 0, 01777, kStranger), step("/", 0, 0755)), 0,
       "/tmp, where YESTDAY.NWS leads, may be written by others (mode 1777) and its entry on the way belongs to user 2000", "where YESTDAY.NWS leads"},
      {"a shared place, not sticky", chain(step("/srv/drop", 0, 0777, 0), step("/srv", 0, 0755)), 0,
       "/srv/drop, where YESTDAY.NWS leads, may be written by others (mode 0777)", "where YESTDAY.NWS leads"},
      {"a sticky place the file is not in yet", chain(step("/tmp", 0, 01777), step("/", 0, 0755)), 0,
       "/tmp, where YESTDAY.NWS leads, may be written by others (mode 1777)", "where YESTDAY.NWS leads"},
      {"root's place under a directory another account may write",
       chain(step("/home/w/news", 0, 0755, 0), step("/home/w", 0, 0757)), 0,
       "/home/w, above where YESTDAY.NWS leads, may be written by others (mode 0757)", "where YESTDAY.NWS leads"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Comparing the optionals catches a missing refusal, an unwanted one and a changed wording
    // alike; a failure does not stop the cases after it.
    EXPECT_EQ(why_unsafe_for_root(c.steps, c.owner, c.place), c.why);
  }
}

// The walk names each directory as the kernel does, from the place up to /,
// each with the owner of the one below as its entry's owner.
TEST(RootsJudgement, TheWalkGoesUpToTheRoot) {
  ScratchDir dir;
  const auto inner = dir.make_dir("a/b");
  int err = 0;
  // O_PATH gives a descriptor that only marks the spot in the tree, which needs no right to read
  // the directory. Without O_CREAT the mode 0 has no effect.
  const File place = File::open(inner.string(), O_PATH | O_DIRECTORY, 0, err);
  ASSERT_TRUE(place.is_open()) << err;
  // 42 is an arbitrary owner for the entry in the place, to be handed back in the first step.
  const std::vector<DirectoryStep> steps = steps_up_from(place.fd(), 42);
  // Must stop the test on failure, since the lines below index steps 0 and 1 and call back().
  ASSERT_GE(steps.size(), 3u);
  // canonical resolves links in the scratch path, as the kernel's name for the directory has none.
  EXPECT_EQ(steps[0].name, std::filesystem::canonical(inner).string());
  EXPECT_EQ(steps[1].name, std::filesystem::canonical(inner.parent_path()).string());
  EXPECT_EQ(steps.back().name, "/");
  EXPECT_EQ(steps[0].entry_owner, std::optional<uid_t>(42));
  // Starts at 1 because the first step has no directory below it. This is the same link that chain
  // sets by hand for the table.
  for (std::size_t i = 1; i < steps.size(); ++i) EXPECT_EQ(steps[i].entry_owner, std::optional<uid_t>(steps[i - 1].owner));
  EXPECT_EQ(steps[0].owner, ::geteuid());
}

}  // namespace
}  // namespace varnholt::testing

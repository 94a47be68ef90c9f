#include "privileges.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "data_files.h"
#include "failure.h"

namespace varnholt {

namespace {

constexpr mode_t kOthersMayWrite = S_IWGRP | S_IWOTH;

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// The directory `fd` as the kernel names it, for the operator; a directory
// that cannot be named (no /proc) is called what it is to the game's.
std::string name_of(int fd, const std::string& fallback) {
  std::vector<char> path(4096);
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), path.data(), path.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return fallback;
  return std::string(path.data(), static_cast<std::size_t>(n));
}

std::string user_text(uid_t uid) { return uid == 0 ? "root" : "user " + std::to_string(uid); }

}  // namespace

std::optional<std::string> why_unsafe_for_root(std::span<const DirectoryStep> steps, uid_t owner,
                                               std::string_view place) {
  const auto trusted = [owner](uid_t uid) { return uid == 0 || uid == owner; };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const DirectoryStep& step = steps[i];
    if (i == 0 && owner != 0 && step.owner == owner) continue;
    const std::string subject = step.name + (i == 0 ? ", " : ", above ") + std::string(place) + ",";
    if (!trusted(step.owner)) {
      return subject + " belongs to " + user_text(step.owner) +
             (owner == 0 ? ", not root" : ", neither root nor the game's owner");
    }
    if ((step.mode & kOthersMayWrite) == 0) continue;
    const bool sticky = (step.mode & S_ISVTX) != 0;
    if (sticky && step.entry_owner && trusted(*step.entry_owner)) continue;
    std::string why = subject + " may be written by others (mode " + octal(step.mode) + ")";
    if (sticky && step.entry_owner) why += " and its entry on the way belongs to " + user_text(*step.entry_owner);
    return why;
  }
  return std::nullopt;
}

std::vector<DirectoryStep> steps_up_from(int dir_fd, std::optional<uid_t> entry_owner) {
  struct stat st {};
  if (::fstat(dir_fd, &st) != 0) fail_errno(errno, IoKind::Other, "status of " + name_of(dir_fd, "a directory"));
  std::vector<DirectoryStep> steps{{name_of(dir_fd, "."), st.st_uid, st.st_mode, entry_owner}};
  File below;  // the directory whose ".." is looked at next
  int below_fd = dir_fd;
  std::string way_up = "..";
  for (;;) {
    int err = 0;
    File above = File::open_at(below_fd, "..", O_PATH | O_DIRECTORY, err);
    struct stat above_st {};
    if (err == 0 && ::fstat(above.fd(), &above_st) != 0) err = errno;
    if (err != 0) fail_errno(err, IoKind::Other, "status of " + way_up + " above " + steps.front().name);
    if (above_st.st_dev == st.st_dev && above_st.st_ino == st.st_ino) return steps;  // "/" is its own parent
    steps.push_back({name_of(above.fd(), way_up), above_st.st_uid, above_st.st_mode, st.st_uid});
    st = above_st;
    below = std::move(above);
    below_fd = below.fd();
    way_up += "/..";
  }
}

namespace {

// The password entry of `uid`, looked up with a buffer that grows for as
// long as the entry does not fit; nothing when the database has none.
struct Account {
  std::string name;
  gid_t group;
};
std::optional<Account> account_of(uid_t uid) {
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 1024);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int err = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    if (err == ERANGE && buffer.size() < (std::size_t{1} << 24)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (err == EINTR) continue;
    if (err != 0 || found == nullptr) return std::nullopt;
    return Account{entry.pw_name, entry.pw_gid};
  }
}

}  // namespace

namespace {

// Root at work as root: every data file's links lead only into directories
// root alone can change, or the run is refused before anything is read.
void judge_where_links_lead(const GameDirectory& game) {
  for (const char* name : {kPlayerFileName, kSettingsFileName, kTodaysNewsName, kYesterdaysNewsName, kJournalName})
    game.follow(game.find(name));
}

// Becomes `uid`, with the groups of its account, for good.
void become_owner(const GameDirectory& game, uid_t uid) {
  const auto account = account_of(uid);
  if (!account) {
    throw RootRefused("the game's directory " + name_of(game.fd(), ".") + " belongs to user " + std::to_string(uid) +
                      ", whom the password database does not know, so root cannot take that account's groups");
  }
  const std::string who = "user " + std::to_string(uid) + " (" + account->name + "), the owner of the game's directory";
  if (::initgroups(account->name.c_str(), account->group) != 0)
    fail_errno(errno, IoKind::Other, "change to the groups of " + who);
  if (::setgid(account->group) != 0)
    fail_errno(errno, IoKind::Other, "change to group " + std::to_string(account->group) + " to act as " + who);
  if (::setuid(uid) != 0) fail_errno(errno, IoKind::Other, "change to " + who);
  // setuid from root changes every user id at once; a way back would mean it did not.
  if (::setuid(0) == 0 || ::geteuid() != uid || ::getuid() != uid || ::getegid() != account->group)
    fail(code::kAccessDenied, "change to " + who + " (root's rights are not given up)");
}

}  // namespace

GameDirectory enter_game(OpenedDirectory opened) {
  if (::geteuid() != 0) return GameDirectory(std::move(opened), false);
  struct stat st {};
  if (::fstat(opened.fd(), &st) != 0) fail_errno(errno, IoKind::Other, "status of the game's directory");
  const auto steps = steps_up_from(opened.fd(), std::nullopt);
  if (const auto why = why_unsafe_for_root(steps, st.st_uid, "the game's directory")) throw RootRefused(*why);
  GameDirectory game(std::move(opened), st.st_uid == 0);
  if (st.st_uid == 0) {
    judge_where_links_lead(game);
  } else {
    become_owner(game, st.st_uid);
  }
  return game;
}

}  // namespace varnholt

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

bool is_root_or(uid_t uid, uid_t owner) { return uid == 0 || uid == owner; }

std::string user_text(uid_t uid) { return uid == 0 ? "root" : "user " + std::to_string(uid); }

// Why root may not work in the game's directory `game` (status `game_st`),
// owned by `owner`; nothing when every directory from it up to / is safe.
std::optional<std::string> unsafe_chain(const GameDirectory& game, const struct stat& game_st) {
  const uid_t owner = game_st.st_uid;
  if (owner == 0 && (game_st.st_mode & kOthersMayWrite) != 0) {
    return "the game's directory " + name_of(game.fd(), ".") + " is root's and others may write in it (mode " +
           octal(game_st.st_mode) + ")";
  }
  struct stat child = game_st;
  File below;  // the directory whose ".." is looked at next; the game's at first
  int below_fd = game.fd();
  std::string way_up = "..";
  for (;;) {
    int err = 0;
    File above = File::open_at(below_fd, "..", O_PATH | O_DIRECTORY, err);
    struct stat st {};
    if (err == 0 && ::fstat(above.fd(), &st) != 0) err = errno;
    if (err != 0) fail_errno(err, IoKind::Other, "status of " + way_up + " above the game's directory");
    if (st.st_dev == child.st_dev && st.st_ino == child.st_ino) return std::nullopt;  // "/" is its own parent
    const std::string name = name_of(above.fd(), way_up);
    if (!is_root_or(st.st_uid, owner)) {
      return name + ", above the game's directory, belongs to " + user_text(st.st_uid) + ", neither root nor the game's owner";
    }
    if ((st.st_mode & kOthersMayWrite) != 0) {
      if ((st.st_mode & S_ISVTX) == 0) {
        return name + ", above the game's directory, may be written by others (mode " + octal(st.st_mode) + ")";
      }
      if (!is_root_or(child.st_uid, owner)) {
        return name + ", above the game's directory, may be written by others (mode " + octal(st.st_mode) +
               ") and its entry on the way belongs to " + user_text(child.st_uid);
      }
    }
    child = st;
    below = std::move(above);
    below_fd = below.fd();
    way_up += "/..";
  }
}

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

void act_as_owner_of_game_directory(const GameDirectory& game) {
  if (::geteuid() != 0) return;
  struct stat st {};
  if (::fstat(game.fd(), &st) != 0) fail_errno(errno, IoKind::Other, "status of the game's directory");
  if (const auto why = unsafe_chain(game, st)) throw RootRefused(*why);
  if (st.st_uid == 0) return;
  const uid_t uid = st.st_uid;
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

}  // namespace varnholt

#include "privileges.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "failure.h"

namespace varnholt {

namespace {

// The account's own group, or `fallback` when the account has no entry.
gid_t group_of(uid_t uid, gid_t fallback) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size <= 0) size = 16384;
  std::vector<char> buffer(static_cast<std::size_t>(size));
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return entry.pw_gid;
  return fallback;
}

}  // namespace

void act_as_owner_of_game_directory() {
  if (::geteuid() != 0) return;
  struct stat st {};
  if (::stat(".", &st) != 0) fail_errno(errno, IoKind::Other, "status of the game's directory");
  if (st.st_uid == 0) return;
  const uid_t uid = st.st_uid;
  const gid_t gid = group_of(uid, st.st_gid);
  const std::string who = "user " + std::to_string(uid) + ", the owner of the game's directory";
  if (::setgroups(0, nullptr) != 0) fail_errno(errno, IoKind::Other, "drop of root's groups to act as " + who);
  if (::setgid(gid) != 0) fail_errno(errno, IoKind::Other, "change to group " + std::to_string(gid) + " to act as " + who);
  if (::setuid(uid) != 0) fail_errno(errno, IoKind::Other, "change to " + who);
  // setuid from root changes every user id at once; a way back would mean it did not.
  if (::setuid(0) == 0 || ::geteuid() != uid || ::getuid() != uid || ::getegid() != gid)
    fail(code::kAccessDenied, "change to " + who + " (root's rights are not given up)");
}

}  // namespace varnholt

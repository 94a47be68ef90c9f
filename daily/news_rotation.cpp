#include "news_rotation.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "data_files.h"
#include "failure.h"
#include "file.h"

namespace varnholt {

namespace {

constexpr std::size_t kCopyChunk = 64 * 1024;

// Repeats a call that a signal cut short; 0 or the errno value.
template <class Call>
int retried(Call call) {
  while (call() != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// A new file of a random name from `pattern` (ending in XXXXXX), or -1 with errno.
int create_unique(std::string& path, const std::string& pattern) {
  for (;;) {
    path = pattern;  // a failed try may have filled in the Xs
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// The copy being made, until it is renamed into place; removed otherwise, so
// that a failed rotation leaves no half-made news file behind.
class NewsCopy {
 public:
  NewsCopy(std::string_view dir, const std::string& what) : what_(what) {
    const int fd = create_unique(path_, path_in(dir, std::string(kYesterdaysNewsName) + ".new-XXXXXX"));
    if (fd < 0) fail_errno(errno, IoKind::Write, "creation of " + what_);
    file_ = File(fd);
  }
  ~NewsCopy() {
    if (!renamed_) ::unlink(path_.c_str());
  }
  NewsCopy(const NewsCopy&) = delete;
  NewsCopy& operator=(const NewsCopy&) = delete;

  const File& file() const { return file_; }
  const std::string& what() const { return what_; }

  // Makes the copy durable and gives it `target`'s name.
  void finish(const std::string& target) {
    if (const int err = file_.sync()) fail_errno(err, IoKind::Write, "flush to disk of " + what_);
    if (const int err = file_.close()) fail_errno(err, IoKind::Write, "close of " + what_);
    if (::rename(path_.c_str(), target.c_str()) != 0)
      fail_errno(errno, IoKind::Other, "rename of " + what_ + " to " + base_name(target));
    renamed_ = true;
  }

 private:
  std::string path_;
  std::string what_;
  File file_;
  bool renamed_ = false;
};

mode_t creation_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// The new yesterday's file takes over the old one's owner and permissions, so
// that a run as root from cron does not take the game's news file away from it.
void take_over_attributes(const NewsCopy& copy, const std::string& yesterday) {
  struct stat old {};
  bool replaces = false;
  if (::stat(yesterday.c_str(), &old) == 0) {
    replaces = S_ISREG(old.st_mode);
  } else if (errno != ENOENT) {
    // Not knowing the old permissions would silently hand the game's news
    // file new ones.
    fail_errno(errno, IoKind::Other, "status of " + base_name(yesterday));
  }
  if (replaces && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
    // Only root may give a file away; anyone else keeps the copy as their own.
    const int err = retried([&] { return ::fchown(copy.file().fd(), old.st_uid, old.st_gid); });
    if (err != 0 && err != EPERM) fail_errno(err, IoKind::Other, "change of owner of " + copy.what());
  }
  const mode_t mode = replaces ? old.st_mode & 07777 : creation_mode();
  if (const int err = retried([&] { return ::fchmod(copy.file().fd(), mode); }))
    fail_errno(err, IoKind::Other, "change of permissions of " + copy.what());
}

void copy_bytes(const File& from, const std::string& from_name, const NewsCopy& copy) {
  std::vector<std::uint8_t> chunk(kCopyChunk);
  std::int64_t offset = 0;
  for (;;) {
    std::size_t got = 0;
    if (const int err = from.read_at(chunk, offset, got)) fail_errno(err, IoKind::Read, "read of " + from_name);
    if (got == 0) return;
    std::size_t put = 0;
    if (const int err = copy.file().write_at(std::span(chunk).first(got), offset, put))
      fail_errno(err, IoKind::Write, "write of " + copy.what());
    offset += static_cast<std::int64_t>(got);
  }
}

void sync_directory(std::string_view dir) {
  const std::string path(dir.empty() ? "." : dir);
  int err = 0;
  File directory = File::open(path, O_RDONLY | O_DIRECTORY, 0, err);
  if (!directory.is_open()) fail_errno(err, IoKind::Other, "open of the game's directory");
  if (const int sync_err = directory.sync())
    fail_errno(sync_err, IoKind::Write, "flush to disk of the game's directory");
  if (const int close_err = directory.close()) fail_errno(close_err, IoKind::Other, "close of the game's directory");
}

// Copies today's news over yesterday's; nothing when there is no today's news.
void copy_todays_news(std::string_view dir, const std::string& today, const std::string& yesterday) {
  const std::string today_name = base_name(today);
  int err = 0;
  File from = File::open(today, O_RDONLY, 0, err);
  if (!from.is_open()) {
    if (err == ENOENT) return;  // the erase reports the missing news
    fail_errno(err, IoKind::Other, "open of " + today_name);
  }
  NewsCopy copy(dir, "the copy of " + today_name);
  take_over_attributes(copy, yesterday);
  copy_bytes(from, today_name, copy);
  if (const int close_err = from.close()) fail_errno(close_err, IoKind::Other, "close of " + today_name);
  copy.finish(yesterday);
  sync_directory(dir);
}

// A file without any write permission counts as read-only, as it did on the
// game's own file system, even for root, who could unlink it regardless.
void erase_todays_news(std::string_view dir, const std::string& today) {
  const std::string where = "erase of " + base_name(today);
  struct stat st {};
  if (::stat(today.c_str(), &st) != 0) fail_errno(errno, IoKind::Other, where);
  if ((st.st_mode & 0222) == 0) fail(code::kAccessDenied, where + " (the file is read-only; the copy was made)");
  if (::unlink(today.c_str()) != 0) fail_errno(errno, IoKind::Other, where);
  sync_directory(dir);
}

}  // namespace

void rotate_news(Console& console, std::string_view dir) {
  console.write("\r\nUpdating News Files.");
  const std::string today = find_data_file(kTodaysNewsName, dir);
  const std::string yesterday = find_data_file(kYesterdaysNewsName, dir);
  copy_todays_news(dir, today, yesterday);
  erase_todays_news(dir, today);
}

}  // namespace varnholt

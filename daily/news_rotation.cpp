#include "news_rotation.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data_files.h"
#include "failure.h"
#include "file.h"
#include "safe_open.h"
#include "signals.h"

namespace varnholt {

namespace {

constexpr std::size_t kCopyChunk = 64 * 1024;
constexpr std::string_view kNewsAnnouncement = "\r\nUpdating News Files.";
// The copy is made as "<name>.new-" and six letters or digits, beside the file
// it replaces.
constexpr std::string_view kCopyMark = ".new-";
constexpr std::size_t kCopyTagLength = 6;
constexpr std::string_view kTagLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Repeats a call that a signal cut short; 0 or the errno value.
template <class Call>
int retried(Call call) {
  while (call() != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

bool is_tag_letter(char c) { return kTagLetters.find(c) != std::string_view::npos; }

// A copy a run of daily made beside `name`: the name, the mark and six tag
// letters, the name's letters in any case as with every data file name.
bool is_copy_of(std::string_view entry, std::string_view name) {
  const std::size_t head = name.size() + kCopyMark.size();
  if (entry.size() != head + kCopyTagLength) return false;
  if (!same_name_ignoring_case(entry.substr(0, name.size()), name)) return false;
  if (!same_name_ignoring_case(entry.substr(name.size(), kCopyMark.size()), kCopyMark)) return false;
  for (const char c : entry.substr(head)) {
    if (!is_tag_letter(c)) return false;
  }
  return true;
}

// A directory held open, so that yesterday's file is checked, its copy made,
// and the copy renamed over it all in the same place, whatever is renamed
// along the path meanwhile.
struct Place {
  File dir;
  std::string path;
  std::string shown;  // how reports name it
};

Place open_place(const std::string& path, const std::string& shown) {
  int err = 0;
  File dir = File::open(path, O_RDONLY | O_DIRECTORY, 0, err);
  if (!dir.is_open()) fail_errno(err, IoKind::Other, "open of " + shown);
  return {std::move(dir), path, shown};
}

Place open_game_directory(std::string_view dir) {
  return open_place(std::string(dir.empty() ? "." : dir), "the game's directory");
}

// The names in `place` of copies that runs killed outright (SIGKILL, a power
// cut) left beside `name`.
std::vector<std::string> copies_left(const Place& place, std::string_view name) {
  const int listing_fd = ::fcntl(place.dir.fd(), F_DUPFD_CLOEXEC, 0);
  if (listing_fd < 0) fail_errno(errno, IoKind::Other, "listing of " + place.shown);
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(listing_fd), ::closedir);
  if (!listing) {
    const int err = errno;
    ::close(listing_fd);
    fail_errno(err, IoKind::Other, "listing of " + place.shown);
  }
  std::vector<std::string> left;
  errno = 0;
  while (const dirent* entry = ::readdir(listing.get())) {
    if (is_copy_of(entry->d_name, name)) left.emplace_back(entry->d_name);
    errno = 0;
  }
  if (errno != 0) fail_errno(errno, IoKind::Read, "listing of " + place.shown);
  return left;
}

// Removes the copies killed runs left beside `name` in `place`: only regular
// files of exactly that form. Only one daily runs per game at a time, so none
// of them is still being written.
void remove_left_copies(const Place& place, std::string_view name) {
  for (const std::string& copy : copies_left(place, name)) {
    struct stat st {};
    if (::fstatat(place.dir.fd(), copy.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      fail_errno(errno, IoKind::Other, "status of " + copy);
    }
    if (!S_ISREG(st.st_mode)) continue;
    if (::unlinkat(place.dir.fd(), copy.c_str(), 0) != 0 && errno != ENOENT)
      fail_errno(errno, IoKind::Other, "removal of " + copy + " (left by a run that was killed)");
  }
}

// Where the new yesterday's news goes: YESTDAY.NWS itself, or the regular
// file it links to, so that a link (into the directory a web page serves the
// news from, say) stays and its target gets the news.
struct Yesterday {
  Place place;
  std::string name;                // in `place`
  std::optional<struct stat> old;  // the file replaced; nothing when it is new
  bool through_link = false;
};

[[noreturn]] void fail_not_regular(const std::string& shown, const char* instead) {
  fail(code::kAccessDenied, "open of " + shown + " (" + instead + ", not a regular file; both news files were kept)");
}

std::string parent_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

Yesterday locate_yesterday(std::string_view dir, const std::string& path) {
  const std::string shown = base_name(path);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) fail_errno(errno, IoKind::Other, "status of " + shown);
    return {open_game_directory(dir), shown, std::nullopt, false};
  }
  Yesterday y{{}, shown, std::nullopt, S_ISLNK(st.st_mode)};
  if (!y.through_link) {
    y.place = open_game_directory(dir);
  } else {
    std::unique_ptr<char, void (*)(void*)> target(::realpath(path.c_str(), nullptr), ::free);
    if (!target) {
      if (errno == ENOENT || errno == ELOOP) fail_not_regular(shown, "a link that leads to no file");
      fail_errno(errno, IoKind::Other, "status of " + shown);
    }
    const std::string place = parent_of(target.get());
    y.place = open_place(place, "the directory " + place + " that " + shown + " leads to");
    y.name = base_name(target.get());
  }
  if (::fstatat(y.place.dir.fd(), y.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) fail_not_regular(shown, "a link that leads to no file");
    fail_errno(errno, IoKind::Other, "status of " + shown);
  }
  if (const char* instead = kind_of_file(st.st_mode)) fail_not_regular(shown, instead);
  y.old = st;
  return y;
}

// A new file of a random name made beside yesterday's, or the failure.
File create_copy(const Yesterday& y, std::string& name, const std::string& what) {
  for (;;) {
    std::uint8_t random[kCopyTagLength];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      if (errno == EINTR) continue;
      fail_errno(errno, IoKind::Other, "creation of " + what);
    }
    name = y.name + std::string(kCopyMark);
    for (const std::uint8_t r : random) name += kTagLetters[r % kTagLetters.size()];
    OpenFailure failure;
    File file = open_regular_at(y.place.dir.fd(), name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, failure, 0600);
    if (file.is_open()) return file;
    if (failure.err == EEXIST) continue;
    if (failure.instead != nullptr) fail(code::kAccessDenied, "creation of " + what + " (" + failure.reason() + ")");
    fail_errno(failure.err, IoKind::Write, "creation of " + what);
  }
}

// The copy being made, until it is renamed into place; removed otherwise, so
// that a failed or stopped rotation leaves no half-made news file behind.
class NewsCopy {
 public:
  NewsCopy(const Yesterday& y, const std::string& what) : y_(y), what_(what) { file_ = create_copy(y, name_, what); }
  ~NewsCopy() {
    if (!renamed_) ::unlinkat(y_.place.dir.fd(), name_.c_str(), 0);
  }
  NewsCopy(const NewsCopy&) = delete;
  NewsCopy& operator=(const NewsCopy&) = delete;

  const File& file() const { return file_; }
  const std::string& what() const { return what_; }

  void make_durable() {
    if (const int err = file_.sync()) fail_errno(err, IoKind::Write, "flush to disk of " + what_);
    if (const int err = file_.close()) fail_errno(err, IoKind::Write, "close of " + what_);
  }

  // Gives the copy yesterday's name and flushes that directory.
  void rename_into_place() {
    const int dir = y_.place.dir.fd();
    if (::renameat(dir, name_.c_str(), dir, y_.name.c_str()) != 0)
      fail_errno(errno, IoKind::Other, "rename of " + what_ + " to " + y_.name);
    renamed_ = true;
    if (const int err = y_.place.dir.sync()) fail_errno(err, IoKind::Write, "flush to disk of " + y_.place.shown);
  }

 private:
  const Yesterday& y_;
  std::string what_;
  std::string name_;
  File file_;
  bool renamed_ = false;
};

mode_t creation_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// The new yesterday's file takes over the old one's owner and permissions, so
// that a run as root does not take the game's news file away from it.
void take_over_attributes(const NewsCopy& copy, const Yesterday& y) {
  if (y.old && (y.old->st_uid != ::geteuid() || y.old->st_gid != ::getegid())) {
    // Only root may give a file away; anyone else keeps the copy as their own.
    const int err = retried([&] { return ::fchown(copy.file().fd(), y.old->st_uid, y.old->st_gid); });
    if (err != 0 && err != EPERM) fail_errno(err, IoKind::Other, "change of owner of " + copy.what());
  }
  const mode_t mode = y.old ? y.old->st_mode & 07777 : creation_mode();
  if (const int err = retried([&] { return ::fchmod(copy.file().fd(), mode); }))
    fail_errno(err, IoKind::Other, "change of permissions of " + copy.what());
}

// Between two chunks of the copy: Ctrl-C, SIGTERM or SIGQUIT end the run, and
// so does a hang-up that comes while the copy runs (one that came during the
// pass let the run go on this far, and is not acted on twice).
void stop_if_asked(int hang_ups_before) {
  act_on_stop_signals();
  if (hang_up_count() != hang_ups_before) throw Terminated{SIGHUP};
}

void copy_bytes(const File& from, const std::string& from_name, const NewsCopy& copy, int hang_ups_before) {
  std::vector<std::uint8_t> chunk(kCopyChunk);
  std::int64_t offset = 0;
  for (;;) {
    stop_if_asked(hang_ups_before);
    std::size_t got = 0;
    if (const int err = from.read_at(chunk, offset, got)) fail_errno(err, IoKind::Read, "read of " + from_name);
    if (got == 0) return;
    std::size_t put = 0;
    if (const int err = copy.file().write_at(std::span(chunk).first(got), offset, put))
      fail_errno(err, IoKind::Write, "write of " + copy.what());
    offset += static_cast<std::int64_t>(got);
  }
}

// Today's news, open for reading; not open when there is none.
File open_todays_news(const std::string& today, const std::string& today_name) {
  OpenFailure failure;
  File from = open_regular(today, O_RDONLY, failure);
  if (!from.is_open() && failure.err != ENOENT) {
    if (failure.instead != nullptr) fail_not_regular(today_name, failure.instead);
    fail_errno(failure.err, IoKind::Other, "open of " + today_name);
  }
  return from;
}

// A file without any write permission counts as read-only, as it did on the
// game's own file system, even for root, who could unlink it regardless.
bool is_read_only(const std::string& path, const std::string& where) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) fail_errno(errno, IoKind::Other, where);
  return (st.st_mode & 0222) == 0;
}

// Copies today's news over yesterday's; nothing when there is no today's news.
void copy_todays_news(const Place& game, const std::string& today, const std::string& yesterday) {
  const int hang_ups_before = hang_up_count();
  const std::string today_name = base_name(today);
  File from = open_todays_news(today, today_name);
  if (!from.is_open()) return;  // the erase reports the missing news
  const Yesterday y = locate_yesterday(game.path, yesterday);
  if (y.through_link) remove_left_copies(y.place, y.name);
  NewsCopy copy(y, "the copy of " + today_name);
  take_over_attributes(copy, y);
  copy_bytes(from, today_name, copy, hang_ups_before);
  if (const int close_err = from.close()) fail_errno(close_err, IoKind::Other, "close of " + today_name);
  copy.make_durable();
  // The last moment a stop leaves both news files as they were.
  stop_if_asked(hang_ups_before);
  copy.rename_into_place();
}

// A link is erased itself; what it leads to is not the game's to erase.
void erase_todays_news(const Place& game, const std::string& today) {
  const std::string where = "erase of " + base_name(today);
  if (is_read_only(today, where)) fail(code::kAccessDenied, where + " (the file is read-only; the copy was made)");
  if (::unlink(today.c_str()) != 0) fail_errno(errno, IoKind::Other, where);
  if (const int err = game.dir.sync()) fail_errno(err, IoKind::Write, "flush to disk of " + game.shown);
}

}  // namespace

void rotate_news(Console& console, std::string_view dir) {
  console.write(kNewsAnnouncement);
  const Place game = open_game_directory(dir);
  remove_left_copies(game, kYesterdaysNewsName);
  const std::string today = find_data_file(kTodaysNewsName, dir);
  const std::string yesterday = find_data_file(kYesterdaysNewsName, dir);
  copy_todays_news(game, today, yesterday);
  erase_todays_news(game, today);
}

namespace {

// What a dry run says and checks, in the order the rotation would act.
constexpr std::string_view kDryRun = " (a dry run: nothing was changed)";

std::string size_text(std::int64_t bytes) { return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes"); }

// Reads today's news to its end, as the copy would; its size.
std::int64_t read_through(const std::string& today, const std::string& today_name) {
  File from = open_todays_news(today, today_name);
  if (!from.is_open()) {
    fail(code::kFileNotFound, "erase of " + today_name + " (there is no " + today_name + "; " + std::string(kDryRun.substr(2)));
  }
  std::vector<std::uint8_t> chunk(kCopyChunk);
  std::int64_t offset = 0;
  for (;;) {
    act_on_stop_signals();
    std::size_t got = 0;
    if (const int err = from.read_at(chunk, offset, got)) fail_errno(err, IoKind::Read, "read of " + today_name);
    if (got == 0) break;
    offset += static_cast<std::int64_t>(got);
  }
  if (const int close_err = from.close()) fail_errno(close_err, IoKind::Other, "close of " + today_name);
  return offset;
}

// The rotation writes in `place` (the copy, the rename, the erase).
void check_writable(const Place& place, const std::string& what) {
  if (::faccessat(place.dir.fd(), ".", W_OK | X_OK, AT_EACCESS) != 0)
    fail_errno(errno, IoKind::Write, what + kDryRun.data());
}

void show_left_copies(Console& console, const Place& place, std::string_view name) {
  for (const std::string& copy : copies_left(place, name)) {
    struct stat st {};
    if (::fstatat(place.dir.fd(), copy.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    console.write("\r\nWould remove " + copy + " (" + size_text(st.st_size) + "), left by a run that was killed.");
  }
}

}  // namespace

void show_news_rotation(Console& console, std::string_view dir) {
  console.write(kNewsAnnouncement);
  const Place game = open_game_directory(dir);
  show_left_copies(console, game, kYesterdaysNewsName);
  const std::string today = find_data_file(kTodaysNewsName, dir);
  const std::string yesterday = find_data_file(kYesterdaysNewsName, dir);
  const std::string today_name = base_name(today);
  const std::int64_t today_size = read_through(today, today_name);

  const Yesterday y = locate_yesterday(game.path, yesterday);
  if (y.through_link) show_left_copies(console, y.place, y.name);
  check_writable(y.place, "creation of the copy of " + today_name);
  std::string over = "a new " + y.name;
  if (y.old) {
    over = base_name(yesterday) + (y.through_link ? " (a link to " + y.place.path + "/" + y.name + ", " : " (") +
           size_text(y.old->st_size) + ")";
  }
  console.write("\r\nWould copy " + today_name + " (" + size_text(today_size) + ") over " + over + ".");

  if (is_read_only(today, "erase of " + today_name))
    fail(code::kAccessDenied, "erase of " + today_name + " (the file is read-only; a dry run: nothing was copied)");
  check_writable(game, "erase of " + today_name);
  console.write("\r\nWould erase " + today_name + " (" + size_text(today_size) + ").\r\n");
}

}  // namespace varnholt

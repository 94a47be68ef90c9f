#include "news_rotation.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data_files.h"
#include "game_directory.h"
#include "failure.h"
#include "file.h"
#include "safe_open.h"
#include "signals.h"

namespace varnholt {

namespace {

constexpr std::size_t kCopyChunk = 64 * 1024;
constexpr std::string_view kNewsAnnouncement = "\r\nUpdating News Files.";
// The copy is made as "<name>.new-" and six letters or digits, beside the file
// it replaces. Today's news is set aside as "Todays.nws.old-" and six, just
// before the copy is finished, so that the game starts a new Todays.nws for
// whatever it writes from then on while what it wrote before is copied too.
constexpr std::string_view kCopyMark = ".new-";
constexpr std::string_view kAsideMark = ".old-";
constexpr std::size_t kTagLength = 6;
constexpr std::string_view kTagLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// As many links in a row as the kernel itself follows.
constexpr int kMostLinks = 40;

// Repeats a call that a signal cut short; 0 or the errno value.
template <class Call>
int retried(Call call) {
  while (call() != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

bool is_tag_letter(char c) { return kTagLetters.find(c) != std::string_view::npos; }

// A name a run of daily made beside `name`: the name, the mark and six tag
// letters, the name's letters in any case as with every data file name.
bool is_made_from(std::string_view entry, std::string_view name, std::string_view mark) {
  const std::size_t head = name.size() + mark.size();
  if (entry.size() != head + kTagLength) return false;
  if (!same_name_ignoring_case(entry.substr(0, name.size()), name)) return false;
  if (!same_name_ignoring_case(entry.substr(name.size(), mark.size()), mark)) return false;
  return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(head), entry.end(), is_tag_letter);
}

std::string tagged(std::string_view name, std::string_view mark) {
  for (;;) {
    std::uint8_t random[kTagLength];
    if (::getrandom(random, sizeof random, 0) == static_cast<ssize_t>(sizeof random)) {
      std::string tagged_name = std::string(name) + std::string(mark);
      for (const std::uint8_t r : random) tagged_name += kTagLetters[r % kTagLetters.size()];
      return tagged_name;
    }
    if (errno != EINTR) fail_errno(errno, IoKind::Other, "choice of a name beside " + std::string(name));
  }
}

// A directory the rotation works in: the game's, or the one a link of
// YESTDAY.NWS leads into, reached from the game's one link at a time.
struct NewsPlace {
  File held;  // open only for a directory other than the game's
  int fd = -1;
  std::string shown;  // how reports name it
};

// The regular files in `place` whose names a run made from `name` with
// `mark`, with their status; entries of any other kind are not ours.
std::vector<std::pair<std::string, struct stat>> made_from(const NewsPlace& place, std::string_view name,
                                                          std::string_view mark) {
  int err = 0;
  File listing = File::open_at(place.fd, ".", O_RDONLY | O_DIRECTORY, err);
  if (!listing.is_open()) fail_errno(err, IoKind::Other, "listing of " + place.shown);
  std::unique_ptr<DIR, int (*)(DIR*)> entries(::fdopendir(listing.fd()), ::closedir);
  if (!entries) fail_errno(errno, IoKind::Other, "listing of " + place.shown);
  listing.release();  // closedir closes it
  std::vector<std::pair<std::string, struct stat>> found;
  errno = 0;
  while (const dirent* entry = ::readdir(entries.get())) {
    struct stat st {};
    if (is_made_from(entry->d_name, name, mark) &&
        ::fstatat(place.fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      found.emplace_back(entry->d_name, st);
    }
    errno = 0;
  }
  if (errno != 0) fail_errno(errno, IoKind::Read, "listing of " + place.shown);
  return found;
}

// Removes the copies killed runs left beside `name` in `place`. Only one
// daily runs per game at a time, so none of them is still being written.
void remove_left_copies(const NewsPlace& place, std::string_view name) {
  for (const auto& [copy, st] : made_from(place, name, kCopyMark)) {
    if (::unlinkat(place.fd, copy.c_str(), 0) != 0 && errno != ENOENT)
      fail_errno(errno, IoKind::Other, "removal of " + copy + " (left by a run that was killed)");
  }
}

[[noreturn]] void fail_not_regular(const std::string& shown, const std::string& instead) {
  fail(code::kAccessDenied, "open of " + shown + " (" + instead + ", not a regular file; both news files were kept)");
}

[[noreturn]] void fail_same_file(const std::string& shown, const std::string& other) {
  fail(code::kAccessDenied, "open of " + shown + " (the same file as " + other + "; both news files were kept)");
}

std::string read_link(int dir, const std::string& name, const std::string& shown) {
  std::vector<char> target(4096);
  const ssize_t n = ::readlinkat(dir, name.c_str(), target.data(), target.size());
  if (n < 0) fail_errno(errno, IoKind::Other, "status of " + shown);
  if (static_cast<std::size_t>(n) >= target.size()) fail_not_regular(shown, "a link that leads to no file");
  return std::string(target.data(), static_cast<std::size_t>(n));
}

// Where the new yesterday's news goes: YESTDAY.NWS itself, or the regular
// file it links to, so that a link (into the directory a web page serves the
// news from, say) stays and its target gets the news.
struct YesterdaysNews {
  NewsPlace place;
  std::string name;                // in `place`
  std::optional<struct stat> old;  // the file replaced; nothing when it is new
  std::string link;                // what the link of YESTDAY.NWS says; empty without one
};

// Follows YESTDAY.NWS from the game's directory link by link, each from the
// directory the link lies in, with the rights of the account at work: a link
// the game's owner can follow from there works whatever the directories above
// the game's allow.
YesterdaysNews locate_yesterday(const NewsPlace& game, const std::string& yesterday) {
  YesterdaysNews y{{File(), game.fd, game.shown}, yesterday, std::nullopt, ""};
  for (int links = 0;; ++links) {
    struct stat st {};
    if (::fstatat(y.place.fd, y.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) fail_errno(errno, IoKind::Other, "status of " + yesterday);
      if (links > 0) fail_not_regular(yesterday, "a link that leads to no file");
      return y;
    }
    if (!S_ISLNK(st.st_mode)) {
      if (const char* instead = kind_of_file(st.st_mode)) fail_not_regular(yesterday, instead);
      y.old = st;
      return y;
    }
    if (links == kMostLinks) fail_not_regular(yesterday, "a link that leads to no file");
    const std::string target = read_link(y.place.fd, y.name, yesterday);
    if (links == 0) y.link = target;
    const auto slash = target.rfind('/');
    std::string last = slash == std::string::npos ? target : target.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") fail_not_regular(yesterday, "a directory");
    if (slash != std::string::npos) {
      int err = 0;
      File next = File::open_at(y.place.fd, slash == 0 ? "/" : target.substr(0, slash), O_PATH | O_DIRECTORY, err);
      if (!next.is_open()) {
        if (err == ENOENT || err == ENOTDIR || err == ELOOP) fail_not_regular(yesterday, "a link that leads to no file");
        fail_errno(err, IoKind::Other, "status of " + yesterday);
      }
      y.place = {std::move(next), -1, "the directory " + yesterday + " leads to"};
      y.place.fd = y.place.held.fd();
    }
    y.name = std::move(last);
  }
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A news file that is, under another name or through a link, one of the
// game's other files would take that file's place or lose the news: the
// rotation keeps both news files as they were.
void refuse_another_data_file(const GameDirectory& game, const std::string& news, const struct stat& st,
                              std::initializer_list<const char*> others) {
  for (const char* other : others) {
    const std::string found = game.find(other);
    struct stat other_st {};
    if (::fstatat(game.fd(), found.c_str(), &other_st, 0) == 0 && same_file(st, other_st)) fail_same_file(news, found);
  }
}

// The copy being made, until it is renamed into place; removed otherwise, so
// that a failed or stopped rotation leaves no half-made news file behind.
class NewsCopy {
 public:
  NewsCopy(const YesterdaysNews& y, std::string what) : y_(y), what_(std::move(what)) { create(); }
  ~NewsCopy() {
    if (!renamed_) ::unlinkat(y_.place.fd, name_.c_str(), 0);
  }
  NewsCopy(const NewsCopy&) = delete;
  NewsCopy& operator=(const NewsCopy&) = delete;

  const File& file() const { return file_; }
  const std::string& what() const { return what_; }

  void flush() const {
    if (const int err = file_.sync()) fail_errno(err, IoKind::Write, "flush to disk of " + what_);
  }
  void close() {
    if (const int err = file_.close()) fail_errno(err, IoKind::Write, "close of " + what_);
  }

  // Gives the copy yesterday's name and flushes that directory.
  void rename_into_place() {
    if (::renameat(y_.place.fd, name_.c_str(), y_.place.fd, y_.name.c_str()) != 0)
      fail_errno(errno, IoKind::Other, "rename of " + what_ + " to " + y_.name);
    renamed_ = true;
    if (const int err = sync_directory(y_.place.fd)) fail_errno(err, IoKind::Write, "flush to disk of " + y_.place.shown);
  }

 private:
  void create() {
    for (;;) {
      name_ = tagged(y_.name, kCopyMark);
      OpenFailure failure;
      file_ = open_regular_at(y_.place.fd, name_, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, failure, 0600);
      if (file_.is_open()) return;
      renamed_ = true;  // nothing of ours to remove
      if (failure.err == EEXIST) {
        renamed_ = false;
        continue;
      }
      if (failure.not_regular != nullptr) fail(code::kAccessDenied, "creation of " + what_ + " (" + failure.reason() + ")");
      fail_errno(failure.err, IoKind::Write, "creation of " + what_);
    }
  }

  const YesterdaysNews& y_;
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
void take_over_attributes(const NewsCopy& copy, const YesterdaysNews& y) {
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

// A file of today's news being read: Todays.nws, or what a killed run had
// set aside of it.
struct NewsSource {
  File file;
  std::string name;
  std::int64_t read = 0;  // bytes of it read so far
};

// Reads `from` on to its end, handing each chunk to `take`; between chunks
// `between` may stop the run.
template <class Take, class Between>
void read_on(NewsSource& from, Take take, Between between) {
  std::vector<std::uint8_t> chunk(kCopyChunk);
  for (;;) {
    between();
    std::size_t got = 0;
    if (const int err = from.file.read_at(chunk, from.read, got)) fail_errno(err, IoKind::Read, "read of " + from.name);
    if (got == 0) return;
    take(std::span<const std::uint8_t>(chunk).first(got));
    from.read += static_cast<std::int64_t>(got);
  }
}

void copy_on(NewsSource& from, const NewsCopy& copy, std::int64_t& written, int hang_ups_before, bool stoppable) {
  read_on(
      from,
      [&](std::span<const std::uint8_t> bytes) {
        std::size_t put = 0;
        if (const int err = copy.file().write_at(bytes, written, put))
          fail_errno(err, IoKind::Write, "write of " + copy.what());
        written += static_cast<std::int64_t>(bytes.size());
      },
      [&] {
        if (stoppable) stop_if_asked(hang_ups_before);
      });
}

// Today's news, open for reading; not open when there is none.
File open_news(const GameDirectory& game, const std::string& name, int flags) {
  OpenFailure failure;
  File from = open_regular_at(game.fd(), name, O_RDONLY | flags, failure);
  if (!from.is_open() && failure.err != ENOENT) {
    if (failure.not_regular != nullptr) fail_not_regular(name, failure.not_regular);
    fail_errno(failure.err, IoKind::Other, "open of " + name);
  }
  return from;
}

// A file without any write permission counts as read-only, as it did on the
// game's own file system, even for root, who could unlink it regardless.
bool is_read_only(const File& file, const std::string& name) {
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0) fail_errno(errno, IoKind::Other, "status of " + name);
  return (st.st_mode & 0222) == 0;
}

struct stat status_of(const File& file, const std::string& name) {
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0) fail_errno(errno, IoKind::Other, "status of " + name);
  return st;
}

// What a killed run set aside of today's news, oldest first: it was set aside
// after that run's copy was made, so it is either in yesterday's news already
// (the run was killed before it could erase it) or the news of a day whose
// copy never took its place.
std::vector<NewsSource> set_aside_before(const GameDirectory& game, const NewsPlace& place) {
  auto found = made_from(place, kTodaysNewsName, kAsideMark);
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    const auto& ta = a.second.st_mtim;
    const auto& tb = b.second.st_mtim;
    if (ta.tv_sec != tb.tv_sec) return ta.tv_sec < tb.tv_sec;
    if (ta.tv_nsec != tb.tv_nsec) return ta.tv_nsec < tb.tv_nsec;
    return a.first < b.first;
  });
  std::vector<NewsSource> sources;
  for (const auto& [name, st] : found) {
    File file = open_news(game, name, O_NOFOLLOW);
    if (file.is_open()) sources.push_back({std::move(file), name, 0});
  }
  return sources;
}

// Whether the file `y` holds exactly the bytes of `sources`, one after another.
bool holds_just(const YesterdaysNews& y, std::vector<NewsSource>& sources) {
  std::int64_t total = 0;
  for (const NewsSource& source : sources) total += status_of(source.file, source.name).st_size;
  if (!y.old || y.old->st_size != total) return false;
  int err = 0;
  NewsSource held{File::open_at(y.place.fd, y.name, O_RDONLY | O_NOFOLLOW, err), y.name, 0};
  if (!held.file.is_open()) return false;
  std::vector<std::uint8_t> theirs(kCopyChunk);
  bool same = true;
  for (NewsSource& source : sources) {
    const std::int64_t start = source.read;
    read_on(
        source,
        [&](std::span<const std::uint8_t> bytes) {
          std::size_t got = 0;
          if (const int read_err = held.file.read_at(std::span(theirs).first(bytes.size()), held.read, got))
            fail_errno(read_err, IoKind::Read, "read of " + y.name);
          same = same && got == bytes.size() && std::equal(bytes.begin(), bytes.end(), theirs.begin());
          held.read += static_cast<std::int64_t>(got);
        },
        [] {});
    source.read = start;
  }
  return same;
}

void erase_set_aside(const GameDirectory& game, const std::vector<NewsSource>& sources, const std::string& why) {
  for (const NewsSource& source : sources) {
    if (::unlinkat(game.fd(), source.name.c_str(), 0) != 0 && errno != ENOENT)
      fail_errno(errno, IoKind::Other, "erase of " + source.name + " (" + why + ")");
  }
}

}  // namespace

namespace {

// Today's news put aside under a name of its own in the game's directory, so
// that the game starts a new Todays.nws for whatever it writes from then on.
// When the rotation fails before the erase, it goes back under its name,
// unless the game has started a new one meanwhile: then it stays, and the
// next run copies it first.
class TodaySetAside {
 public:
  TodaySetAside(const GameDirectory& game, std::string today) : game_(game), today_(std::move(today)) {}
  ~TodaySetAside() {
    if (!aside_.empty()) ::renameat2(game_.fd(), aside_.c_str(), game_.fd(), today_.c_str(), RENAME_NOREPLACE);
  }
  TodaySetAside(const TodaySetAside&) = delete;
  TodaySetAside& operator=(const TodaySetAside&) = delete;

  // 0, or the errno value of the rename.
  int put_aside() {
    for (;;) {
      std::string aside = tagged(kTodaysNewsName, kAsideMark);
      const int err = retried(
          [&] { return ::renameat2(game_.fd(), today_.c_str(), game_.fd(), aside.c_str(), RENAME_NOREPLACE); });
      if (err == 0) aside_ = std::move(aside);
      if (err != EEXIST) return err;
    }
  }
  // Erases it: the end of today's news; 0 or the errno value. Should the
  // erase fail, it goes back under its name.
  int erase() {
    if (::unlinkat(game_.fd(), aside_.c_str(), 0) != 0) return errno;
    aside_.clear();
    return 0;
  }

 private:
  const GameDirectory& game_;
  std::string today_;
  std::string aside_;
};

bool is_link(const GameDirectory& game, const std::string& name) {
  struct stat st {};
  return ::fstatat(game.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Neither news file may be another of the game's files, nor may the two be one.
void check_news_files(const GameDirectory& game, const NewsSource& today, const YesterdaysNews& y) {
  if (today.file.is_open()) {
    const struct stat st = status_of(today.file, today.name);
    refuse_another_data_file(game, today.name, st, {kPlayerFileName, kSettingsFileName, kJournalName});
    if (y.old && same_file(st, *y.old)) fail_same_file(today.name, kYesterdaysNewsName);
  }
  if (y.old) refuse_another_data_file(game, kYesterdaysNewsName, *y.old, {kPlayerFileName, kSettingsFileName, kJournalName});
}

void sync_game_directory(const GameDirectory& game) {
  if (const int err = game.sync()) fail_errno(err, IoKind::Write, "flush to disk of the game's directory");
}

}  // namespace

void rotate_news(Console& console, const GameDirectory& game) {
  console.write(kNewsAnnouncement);
  const int hang_ups_before = hang_up_count();
  const NewsPlace game_place{File(), game.fd(), "the game's directory"};
  remove_left_copies(game_place, kYesterdaysNewsName);
  const std::string today = game.find(kTodaysNewsName);
  std::vector<NewsSource> earlier = set_aside_before(game, game_place);
  NewsSource from{open_news(game, today, 0), today, 0};
  if (!from.file.is_open() && earlier.empty()) fail_errno(ENOENT, IoKind::Other, "erase of " + today);
  const YesterdaysNews y = locate_yesterday(game_place, game.find(kYesterdaysNewsName));
  check_news_files(game, from, y);
  if (!earlier.empty() && holds_just(y, earlier)) {
    // A killed run put its copy in place but did not erase what it set aside.
    erase_set_aside(game, earlier, "left by a run that was killed");
    sync_game_directory(game);
    earlier.clear();
  }
  // A link is erased itself, and what the game writes through it stays in
  // the file it leads to; a regular Todays.nws is set aside before it goes.
  const bool erase_today = from.file.is_open() && !is_read_only(from.file, today);
  const bool set_aside = erase_today && !is_link(game, today);
  int erase_err = 0;
  TodaySetAside aside(game, today);
  {
    if (!y.link.empty()) remove_left_copies(y.place, y.name);
    NewsCopy copy(y, "the copy of " + today);
    take_over_attributes(copy, y);
    std::int64_t written = 0;
    for (NewsSource& source : earlier) copy_on(source, copy, written, hang_ups_before, true);
    if (from.file.is_open()) copy_on(from, copy, written, hang_ups_before, true);
    copy.flush();
    // The last moment a stop leaves both news files as they were.
    stop_if_asked(hang_ups_before);
    if (set_aside) erase_err = aside.put_aside();
    if (set_aside && erase_err == 0) {
      // What the game added after the copy reached the end went into the
      // file now set aside; anything it writes from here on starts a new
      // Todays.nws.
      const std::int64_t before = written;
      copy_on(from, copy, written, hang_ups_before, false);
      if (written != before) copy.flush();
    }
    copy.close();
    copy.rename_into_place();
  }
  erase_set_aside(game, earlier, "set aside by a run that was killed");
  if (set_aside && erase_err == 0) erase_err = aside.erase();
  if (erase_today && !set_aside && ::unlinkat(game.fd(), today.c_str(), 0) != 0) erase_err = errno;
  if (!earlier.empty() || erase_today) sync_game_directory(game);
  if (!from.file.is_open()) fail_errno(ENOENT, IoKind::Other, "erase of " + today);
  if (!erase_today) fail(code::kAccessDenied, "erase of " + today + " (the file is read-only; the copy was made)");
  if (erase_err != 0) fail_errno(erase_err, IoKind::Other, "erase of " + today);
}

namespace {

// What a dry run says and checks, in the order the rotation would act.
constexpr std::string_view kDryRun = " (a dry run: nothing was changed)";

std::string size_text(std::int64_t bytes) { return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes"); }

// Reads a news file to its end, as the copy would; its size.
std::int64_t read_through(NewsSource& from) {
  read_on(from, [](std::span<const std::uint8_t>) {}, [] { act_on_stop_signals(); });
  return from.read;
}

// The rotation writes in `place` (the copy, the rename, the erase).
void check_writable(const NewsPlace& place, const std::string& what) {
  if (::faccessat(place.fd, ".", W_OK | X_OK, AT_EACCESS) != 0) fail_errno(errno, IoKind::Write, what + kDryRun.data());
}

void show_left_copies(Console& console, const NewsPlace& place, std::string_view name) {
  for (const auto& [copy, st] : made_from(place, name, kCopyMark)) {
    console.write("\r\nWould remove " + copy + " (" + size_text(st.st_size) + "), left by a run that was killed.");
  }
}

// What a killed run set aside: erased when yesterday's news holds it, else
// copied first; its size as what the copy takes.
std::int64_t show_set_aside(Console& console, const YesterdaysNews& y, std::vector<NewsSource>& earlier) {
  if (earlier.empty()) return 0;
  const bool held = holds_just(y, earlier);
  std::int64_t taken = 0;
  for (NewsSource& source : earlier) {
    const std::int64_t size = read_through(source);
    if (held) {
      console.write("\r\nWould erase " + source.name + " (" + size_text(size) + "): " + kYesterdaysNewsName +
                    " holds it already.");
    } else {
      console.write("\r\nWould copy " + source.name + " (" + size_text(size) + ") first: a killed run set it aside.");
      taken += size;
    }
  }
  return taken;
}

}  // namespace

void show_news_rotation(Console& console, const GameDirectory& game) {
  console.write(kNewsAnnouncement);
  const NewsPlace game_place{File(), game.fd(), "the game's directory"};
  show_left_copies(console, game_place, kYesterdaysNewsName);
  const std::string today = game.find(kTodaysNewsName);
  const std::string yesterday = game.find(kYesterdaysNewsName);
  std::vector<NewsSource> earlier = set_aside_before(game, game_place);
  NewsSource from{open_news(game, today, 0), today, 0};
  if (!from.file.is_open() && earlier.empty())
    fail(code::kFileNotFound, "erase of " + today + " (there is no " + today + "; " + std::string(kDryRun.substr(2)));
  const std::int64_t today_size = from.file.is_open() ? read_through(from) : 0;

  const YesterdaysNews y = locate_yesterday(game_place, yesterday);
  check_news_files(game, from, y);
  const std::int64_t earlier_size = show_set_aside(console, y, earlier);
  if (!y.link.empty()) show_left_copies(console, y.place, y.name);
  check_writable(y.place, "creation of the copy of " + today);
  std::string over = "a new " + y.name;
  if (y.old) {
    over = yesterday + (y.link.empty() ? " (" : " (a link to " + visible(y.link) + ", ") + size_text(y.old->st_size) + ")";
  }
  if (from.file.is_open()) {
    console.write("\r\nWould copy " + today + " (" + size_text(today_size) + ") over " + over + ".");
  } else {
    console.write("\r\nWould copy " + size_text(earlier_size) + " over " + over + ".");
    fail(code::kFileNotFound, "erase of " + today + " (there is no " + today + "; " + std::string(kDryRun.substr(2)));
  }
  if (is_read_only(from.file, today))
    fail(code::kAccessDenied, "erase of " + today + " (the file is read-only; a dry run: nothing was copied)");
  check_writable(game_place, "erase of " + today);
  console.write("\r\nWould erase " + today + " (" + size_text(today_size) + ").\r\n");
}

}  // namespace varnholt

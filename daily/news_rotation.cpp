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
#include <cstring>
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
  std::uint8_t random[kTagLength];
  // Six bytes always come whole once the pool is ready; a short answer is a failure.
  if (retry_on_eintr([&] { return ::getrandom(random, sizeof random, 0); }) != static_cast<ssize_t>(sizeof random))
    fail_errno(errno, IoKind::Other, "choice of a name beside " + std::string(name));
  std::string tagged_name = std::string(name) + std::string(mark);
  for (const std::uint8_t r : random) tagged_name += kTagLetters[r % kTagLetters.size()];
  return tagged_name;
}

// A directory the rotation works in: the game's, or the one a link of
// YESTDAY.NWS leads into, reached from the game's one link at a time.
struct NewsPlace {
  File held;  // open only for a directory other than the game's
  int fd = -1;
  std::string shown;  // how reports name it
};

// The regular files in `place` (and the links, when `links` says so) whose
// names a run made from `name` with `mark`, with their status; entries of any
// other kind are not ours.
enum class Links { Not, Too };
std::vector<std::pair<std::string, struct stat>> made_from(const NewsPlace& place, std::string_view name,
                                                          std::string_view mark, Links links = Links::Not) {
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
        ::fstatat(place.fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        (S_ISREG(st.st_mode) || (links == Links::Too && S_ISLNK(st.st_mode)))) {
      found.emplace_back(entry->d_name, st);
    }
    errno = 0;
  }
  if (errno != 0) fail_errno(errno, IoKind::Read, "listing of " + place.shown);
  return found;
}

// A copy a killed run left behind, found by the look before the rotation.
struct Leftover {
  std::string name;
  std::int64_t size;
};

// The copies killed runs left beside `name` in `place`. Only one daily runs
// per game at a time, so none of them is still being written.
std::vector<Leftover> copies_left(const NewsPlace& place, std::string_view name) {
  std::vector<Leftover> left;
  for (const auto& [copy, st] : made_from(place, name, kCopyMark)) left.push_back({copy, st.st_size});
  return left;
}

void remove_left_copies(const NewsPlace& place, const std::vector<Leftover>& left) {
  for (const Leftover& copy : left) {
    if (::unlinkat(place.fd, copy.name.c_str(), 0) != 0 && errno != ENOENT)
      fail_errno(errno, IoKind::Other, "removal of " + copy.name + " (left by a run that was killed)");
  }
}

[[noreturn]] void fail_not_regular(const std::string& shown, const std::string& instead) {
  fail(code::kAccessDenied, "open of " + shown + " (" + instead + ", not a regular file; both news files were kept)");
}

[[noreturn]] void fail_same_file(const std::string& shown, const std::string& other) {
  fail(code::kAccessDenied, "open of " + shown + " (the same file as " + other + "; both news files were kept)");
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
// the game's allow. Root at work as root goes only where root alone can
// change anything (GameDirectory::follow).
YesterdaysNews locate_yesterday(const GameDirectory& game, const NewsPlace& game_place, const std::string& yesterday) {
  LinkEnd end = game.follow(yesterday);
  if (end.failure.not_regular != nullptr) fail_not_regular(yesterday, end.failure.not_regular);
  if (end.failure.err != 0) fail_errno(end.failure.err, IoKind::Other, "status of " + yesterday);
  if (end.status) {
    if (const char* instead = kind_of_file(end.status->st_mode)) fail_not_regular(yesterday, instead);
  }
  YesterdaysNews y{{File(), game_place.fd, game_place.shown}, end.name, end.status, end.link};
  if (end.held.is_open()) {
    y.place = {std::move(end.held), end.fd, "the directory " + yesterday + " leads to"};
  }
  return y;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

struct stat status_of(const File& file, const std::string& name) {
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0) fail_errno(errno, IoKind::Other, "status of " + name);
  return st;
}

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

  // Gives the copy yesterday's name: from here on the rotation only goes
  // forward. Then flushes that directory; 0 or the errno value of the flush.
  [[nodiscard]] int rename_into_place() {
    if (::renameat(y_.place.fd, name_.c_str(), y_.place.fd, y_.name.c_str()) != 0)
      fail_errno(errno, IoKind::Other, "rename of " + what_ + " to " + y_.name);
    renamed_ = true;
    return sync_directory(y_.place.fd);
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
    const int err = errno_of([&] { return ::fchown(copy.file().fd(), y.old->st_uid, y.old->st_gid); });
    if (err != 0 && err != EPERM) fail_errno(err, IoKind::Other, "change of owner of " + copy.what());
  }
  const mode_t mode = y.old ? y.old->st_mode & 07777 : creation_mode();
  if (const int err = errno_of([&] { return ::fchmod(copy.file().fd(), mode); }))
    fail_errno(err, IoKind::Other, "change of permissions of " + copy.what());
}

// Between two chunks of the copy: Ctrl-C, SIGTERM or SIGQUIT end the run, and
// so does a hang-up that comes while the copy runs (one that came during the
// pass let the run go on this far, and is not acted on twice).
void stop_if_asked(int hang_ups_before) {
  act_on_stop_signals();
  if (hang_up_count() != hang_ups_before) throw Terminated{SIGHUP};
}

// A file of today's news to be read: Todays.nws, or what a killed run had
// set aside of it.
struct NewsSource {
  File file;
  std::string name;
  std::int64_t size = 0;  // when the rotation looked
  std::int64_t read = 0;  // bytes of it read so far
};

// Today's news, open for reading; not open when there is none.
File open_news(const GameDirectory& game, const std::string& name, int flags) {
  OpenFailure failure;
  File from = game.open_data_file(name, O_RDONLY | flags, failure);
  if (!from.is_open() && failure.err != ENOENT) {
    if (failure.not_regular != nullptr) fail_not_regular(name, failure.not_regular);
    fail_errno(failure.err, IoKind::Other, "open of " + name);
  }
  return from;
}

NewsSource news_source(File file, std::string name) {
  NewsSource source{std::move(file), std::move(name), 0, 0};
  if (source.file.is_open()) source.size = status_of(source.file, source.name).st_size;
  return source;
}

// What a killed run set aside of today's news, oldest first: it was set aside
// after that run's copy was made, so it is either in yesterday's news already
// (the run was killed before it could erase it) or the news of a day whose
// copy never took its place.
// A linked Todays.nws is set aside as the link itself, and read as the file
// it leads to, as Todays.nws was; its age is that file's.
std::vector<NewsSource> set_aside_before(const GameDirectory& game, const NewsPlace& place) {
  std::vector<std::pair<NewsSource, struct timespec>> found;
  for (const auto& [name, st] : made_from(place, kTodaysNewsName, kAsideMark, Links::Too)) {
    File file = open_news(game, name, 0);
    if (!file.is_open()) continue;
    const struct timespec written = status_of(file, name).st_mtim;
    found.emplace_back(news_source(std::move(file), name), written);
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    const auto& ta = a.second;
    const auto& tb = b.second;
    if (ta.tv_sec != tb.tv_sec) return ta.tv_sec < tb.tv_sec;
    if (ta.tv_nsec != tb.tv_nsec) return ta.tv_nsec < tb.tv_nsec;
    return a.first.name < b.first.name;
  });
  std::vector<NewsSource> sources;
  for (auto& [source, written] : found) sources.push_back(std::move(source));
  return sources;
}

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

// Whether the file `y` ends with exactly the bytes of `sources`, one after
// another. The set-aside files are erased oldest first, each erase on disk
// before the next, so whatever a killed run left of them after its copy took
// its place is the end of that copy.
bool ends_with(const NewsPlace& place, const std::string& name, const struct stat& old,
               std::vector<NewsSource>& sources) {
  std::int64_t total = 0;
  for (const NewsSource& source : sources) total += source.size;
  if (old.st_size < total) return false;
  int err = 0;
  NewsSource held{File::open_at(place.fd, name, O_RDONLY | O_NOFOLLOW, err), name, old.st_size, old.st_size - total};
  if (!held.file.is_open()) return false;
  std::vector<std::uint8_t> theirs(kCopyChunk);
  bool same = true;
  for (NewsSource& source : sources) {
    read_on(
        source,
        [&](std::span<const std::uint8_t> bytes) {
          std::size_t got = 0;
          if (const int read_err = held.file.read_at(std::span(theirs).first(bytes.size()), held.read, got))
            fail_errno(read_err, IoKind::Read, "read of " + name);
          same = same && got == bytes.size() && std::equal(bytes.begin(), bytes.end(), theirs.begin());
          held.read += static_cast<std::int64_t>(got);
        },
        [] {});
    same = same && source.read == source.size;
    source.read = 0;
  }
  return same && held.read == old.st_size;
}

// A file without any write permission counts as read-only, as it did on the
// game's own file system, even for root, who could unlink it regardless.
bool is_read_only(const struct stat& st) { return (st.st_mode & 0222) == 0; }

// Everything the rotation does, decided by one look at the game's directory
// before anything is changed: the dry run shows it, the real run carries it
// out, so the two cannot tell different stories.
struct NewsPlan {
  NewsPlace game;
  std::vector<Leftover> copies_left;       // beside YESTDAY.NWS in the game's directory
  std::vector<NewsSource> set_aside;       // what killed runs set aside of today's news, oldest first
  bool set_aside_held = false;             // YESTDAY.NWS ends with them: a killed run's copy is in place
  YesterdaysNews yesterday;
  std::vector<Leftover> copies_by_target;  // beside the file a linked YESTDAY.NWS leads to
  NewsSource today;                        // not open when there is none
  bool today_read_only = false;            // copied, then kept (code 5)
  // Nothing to copy: no today's news, and nothing set aside that
  // yesterday's news lacks (code 2).
  bool nothing_to_copy() const { return !today.file.is_open() && (set_aside.empty() || set_aside_held); }
  // Today's news is set aside, then erased. A link is set aside as itself:
  // the file it leads to keeps what the game wrote through it, and the game
  // starts a new Todays.nws.
  bool erases_today() const { return today.file.is_open() && !today_read_only; }
};

// Neither news file, nor anything set aside, may be another of the game's
// files, nor may two of the files the rotation reads or replaces be one.
void refuse_shared_files(const GameDirectory& game, const NewsPlan& plan) {
  std::vector<std::pair<std::string, struct stat>> read;
  for (const NewsSource& source : plan.set_aside) read.emplace_back(source.name, status_of(source.file, source.name));
  if (plan.today.file.is_open()) read.emplace_back(plan.today.name, status_of(plan.today.file, plan.today.name));
  if (plan.yesterday.old) read.emplace_back(kYesterdaysNewsName, *plan.yesterday.old);
  for (std::size_t i = 0; i < read.size(); ++i) {
    refuse_another_data_file(game, read[i].first, read[i].second, {kPlayerFileName, kSettingsFileName, kJournalName});
    for (std::size_t j = i + 1; j < read.size(); ++j) {
      if (same_file(read[i].second, read[j].second)) fail_same_file(read[i].first, read[j].first);
    }
  }
}

NewsPlan look_at_news(const GameDirectory& game) {
  NewsPlan plan{{File(), game.fd(), "the game's directory"}, {}, {}, false, {}, {}, {}, false};
  plan.copies_left = copies_left(plan.game, kYesterdaysNewsName);
  plan.set_aside = set_aside_before(game, plan.game);
  const std::string today = game.find(kTodaysNewsName);
  plan.today = news_source(open_news(game, today, 0), today);
  if (!plan.today.file.is_open() && plan.set_aside.empty()) return plan;
  plan.yesterday = locate_yesterday(game, plan.game, game.find(kYesterdaysNewsName));
  refuse_shared_files(game, plan);
  const YesterdaysNews& y = plan.yesterday;
  plan.set_aside_held = !plan.set_aside.empty() && y.old && ends_with(y.place, y.name, *y.old, plan.set_aside);
  if (!y.link.empty()) plan.copies_by_target = copies_left(y.place, y.name);
  if (plan.today.file.is_open()) {
    plan.today_read_only = is_read_only(status_of(plan.today.file, today));
  }
  return plan;
}

[[noreturn]] void fail_no_today(const NewsPlan& plan) {
  fail_errno(ENOENT, IoKind::Other, "erase of " + plan.today.name);
}

// A failure once the rotation has begun says what state it left the news in:
// `state` joins the system's reason in the report.
[[noreturn]] void fail_leaving(const RuntimeError& error, std::string_view state) {
  std::string where = error.where();
  if (where.ends_with(')')) {
    where.insert(where.size() - 1, "; " + std::string(state));
  } else {
    where += " (" + std::string(state) + ")";
  }
  fail(error.code(), std::move(where));
}

constexpr std::string_view kBothKept = "both news files were kept";

}  // namespace

namespace {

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

void sync_game_directory(const NewsPlace& game) {
  if (const int err = sync_directory(game.fd)) fail_errno(err, IoKind::Write, "flush to disk of " + game.shown);
}

// Erases what killed runs set aside, oldest first, each erase on disk before
// the next, so that what a crash leaves of them is always the end of
// yesterday's news.
void erase_held(const NewsPlace& game, const std::vector<NewsSource>& sources) {
  for (const NewsSource& source : sources) {
    if (::unlinkat(game.fd, source.name.c_str(), 0) != 0 && errno != ENOENT)
      fail_errno(errno, IoKind::Other, "erase of " + source.name + " (" + kYesterdaysNewsName + " holds it already)");
    sync_game_directory(game);
  }
}

// Today's news put aside under a name of its own in the game's directory, so
// that the game starts a new Todays.nws for whatever it writes from then on.
// While the copy is not in place, a failure puts it back under its name,
// unless the game has started a new one meanwhile: then it stays, and the
// next run copies it first. Once the copy is in place it never goes back.
class TodaySetAside {
 public:
  TodaySetAside(const NewsPlace& game, std::string today) : game_(game), today_(std::move(today)) {}
  ~TodaySetAside() {
    if (!aside_.empty() && !copied_)
      ::renameat2(game_.fd, aside_.c_str(), game_.fd, today_.c_str(), RENAME_NOREPLACE);
  }
  TodaySetAside(const TodaySetAside&) = delete;
  TodaySetAside& operator=(const TodaySetAside&) = delete;

  void put_aside() {
    for (;;) {
      std::string aside = tagged(kTodaysNewsName, kAsideMark);
      const int err = errno_of(
          [&] { return ::renameat2(game_.fd, today_.c_str(), game_.fd, aside.c_str(), RENAME_NOREPLACE); });
      if (err == 0) {
        aside_ = std::move(aside);
        return;
      }
      if (err != EEXIST) fail_errno(err, IoKind::Other, "rename of " + today_ + " to set it aside");
    }
  }
  // The copy holds it: it stays set aside whatever happens next.
  void copied() { copied_ = true; }
  const std::string& name() const { return aside_; }

 private:
  const NewsPlace& game_;
  std::string today_;
  std::string aside_;
  bool copied_ = false;
};

int unlink_in(const NewsPlace& place, const std::string& name) {
  return ::unlinkat(place.fd, name.c_str(), 0) != 0 && errno != ENOENT ? errno : 0;
}

// A failure once the copy is in place: the run stops going forward, and what
// the copy holds but is not erased yet, `left`, stays for the next run, which
// finds yesterday's news ends with it and erases it.
[[noreturn]] void fail_onward(int err, IoKind kind, const std::string& where, const std::vector<std::string>& left) {
  std::string state = std::string(kYesterdaysNewsName) + " holds today's news";
  if (!left.empty()) {
    state += "; the next run erases ";
    for (std::size_t i = 0; i < left.size(); ++i) state += (i == 0 ? "" : ", ") + left[i];
  }
  fail_leaving(RuntimeError(code_for_errno(err, kind), where + " (" + std::strerror(err) + ")"), state);
}

// Copies what is set aside and today's news into a new file and renames it
// over yesterday's: a failure on the way drops the copy and leaves both news
// files as they were. Then erases what the copy holds, going forward whatever
// fails, so that no failed run leaves today's news in both files.
void copy_into_place(NewsPlan& plan, int hang_ups_before) {
  const YesterdaysNews& y = plan.yesterday;
  TodaySetAside aside(plan.game, plan.today.name);
  int flush_err = 0;
  try {
    NewsCopy copy(y, "the copy of " + plan.today.name);
    take_over_attributes(copy, y);
    std::int64_t written = 0;
    for (NewsSource& source : plan.set_aside) copy_on(source, copy, written, hang_ups_before, true);
    if (plan.today.file.is_open()) copy_on(plan.today, copy, written, hang_ups_before, true);
    copy.flush();
    // The last moment a stop leaves both news files as they were.
    stop_if_asked(hang_ups_before);
    if (plan.erases_today()) {
      aside.put_aside();
      // What the game added after the copy reached the end went into the
      // file now set aside; anything it writes from here on starts a new
      // Todays.nws.
      const std::int64_t before = written;
      copy_on(plan.today, copy, written, hang_ups_before, false);
      if (written != before) copy.flush();
    }
    copy.close();
    flush_err = copy.rename_into_place();
  } catch (const RuntimeError& error) {
    fail_leaving(error, kBothKept);
  }
  aside.copied();
  // What the copy holds, oldest first; each erase on disk before the next.
  std::vector<std::string> held;
  for (const NewsSource& source : plan.set_aside) held.push_back(source.name);
  if (plan.erases_today()) held.push_back(aside.name());
  // Until the rename is on disk nothing it holds is erased.
  if (flush_err != 0) fail_onward(flush_err, IoKind::Write, "flush to disk of " + y.place.shown, held);
  for (std::size_t i = 0; i < held.size(); ++i) {
    const std::vector<std::string> left(held.begin() + static_cast<std::ptrdiff_t>(i), held.end());
    if (const int err = unlink_in(plan.game, held[i])) fail_onward(err, IoKind::Other, "erase of " + held[i], left);
    if (const int err = sync_directory(plan.game.fd))
      fail_onward(err, IoKind::Write, "flush to disk of " + plan.game.shown, left);
  }
}

}  // namespace

void rotate_news(Console& console, const GameDirectory& game) {
  console.write(kNewsAnnouncement);
  const int hang_ups_before = hang_up_count();
  NewsPlan plan = look_at_news(game);
  remove_left_copies(plan.game, plan.copies_left);
  if (plan.set_aside_held) {
    // A killed run put its copy in place but did not erase what it set aside.
    erase_held(plan.game, plan.set_aside);
    plan.set_aside.clear();
  }
  if (plan.nothing_to_copy()) fail_no_today(plan);
  remove_left_copies(plan.yesterday.place, plan.copies_by_target);
  copy_into_place(plan, hang_ups_before);
  if (!plan.today.file.is_open()) fail_no_today(plan);
  if (plan.today_read_only)
    fail(code::kAccessDenied, "erase of " + plan.today.name + " (the file is read-only; the copy was made)");
}

namespace {

// What a dry run says and checks, in the order the rotation would act.
constexpr std::string_view kDryRun = " (a dry run: nothing was changed)";

std::string size_text(std::int64_t bytes) { return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes"); }

// Reads a news file to its end, as the copy would, meeting what it would meet.
void read_through(NewsSource& from) {
  read_on(from, [](std::span<const std::uint8_t>) {}, [] { act_on_stop_signals(); });
  from.read = 0;
}

// The rotation writes in `place` (the copy, the rename, the erase).
void check_writable(const NewsPlace& place, const std::string& what) {
  if (::faccessat(place.fd, ".", W_OK | X_OK, AT_EACCESS) != 0) fail_errno(errno, IoKind::Write, what + kDryRun.data());
}

void show_left_copies(Console& console, const std::vector<Leftover>& left) {
  for (const Leftover& copy : left) {
    console.write("\r\nWould remove " + visible(copy.name) + " (" + size_text(copy.size) + "), left by a run that was killed.");
  }
}

[[noreturn]] void fail_no_today_dry(const NewsPlan& plan) {
  fail(code::kFileNotFound,
       "erase of " + plan.today.name + " (there is no " + plan.today.name + "; " + std::string(kDryRun.substr(2)));
}

// What killed runs set aside: erased when yesterday's news holds it, else
// copied first.
void show_set_aside(Console& console, NewsPlan& plan) {
  for (NewsSource& source : plan.set_aside) {
    read_through(source);
    if (plan.set_aside_held) {
      console.write("\r\nWould erase " + visible(source.name) + " (" + size_text(source.size) + "): " +
                    kYesterdaysNewsName + " holds it already.");
    } else {
      console.write("\r\nWould copy " + visible(source.name) + " (" + size_text(source.size) +
                    ") first: a killed run set it aside.");
    }
  }
}

std::string over_text(const YesterdaysNews& y) {
  if (!y.old) return "a new " + visible(y.name);
  return std::string(kYesterdaysNewsName) + (y.link.empty() ? " (" : " (a link to " + visible(y.link) + ", ") +
         size_text(y.old->st_size) + ")";
}

}  // namespace

void show_news_rotation(Console& console, const GameDirectory& game) {
  console.write(kNewsAnnouncement);
  NewsPlan plan = look_at_news(game);
  show_left_copies(console, plan.copies_left);
  show_set_aside(console, plan);
  if (plan.nothing_to_copy()) fail_no_today_dry(plan);
  show_left_copies(console, plan.copies_by_target);
  check_writable(plan.yesterday.place, "creation of the copy of " + plan.today.name);
  if (!plan.today.file.is_open()) {
    std::int64_t earlier = 0;
    for (const NewsSource& source : plan.set_aside) earlier += source.size;
    console.write("\r\nWould copy " + size_text(earlier) + " over " + over_text(plan.yesterday) + ".");
    fail_no_today_dry(plan);
  }
  read_through(plan.today);
  console.write("\r\nWould copy " + visible(plan.today.name) + " (" + size_text(plan.today.size) + ") over " +
                over_text(plan.yesterday) + ".");
  if (plan.today_read_only)
    fail(code::kAccessDenied, "erase of " + plan.today.name + " (the file is read-only; a dry run: nothing was copied)");
  check_writable(plan.game, "erase of " + plan.today.name);
  console.write("\r\nWould erase " + visible(plan.today.name) + " (" + size_text(plan.today.size) + ").\r\n");
}

}  // namespace varnholt

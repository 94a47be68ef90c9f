#include "change_journal.h"

#include <fcntl.h>
#include <pwd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "cp437.h"
#include "decimal.h"
#include "failure.h"
#include "safe_open.h"
#include "terminal.h"

namespace varnholt {

std::string login_name() {
  std::array<char, 256> name{};
  if (::getlogin_r(name.data(), name.size()) == 0 && name[0] != '\0') return name.data();
  if (const passwd* user = ::getpwuid(::getuid())) return user->pw_name;
  return std::to_string(::getuid());
}

std::string iso8601_now() {
  const time_t now = ::time(nullptr);
  tm local{};
  ::localtime_r(&now, &local);
  char text[40];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string stamp(text, n);
  // %z gives +0100; the extended form of the date wants +01:00.
  if (stamp.size() >= 5) stamp.insert(stamp.size() - 2, ":");
  return stamp;
}

std::string cut_off_report(std::string_view cut_off) {
  return std::string(kJournalName) + " ended in a line cut short by a run that stopped part-way; it was taken off: '" +
         std::string(cut_off) + "'";
}

std::string ChangeJournal::lines(std::string_view time, RecordIndex index, std::string_view player,
                                 std::span<const FieldChange> changes) const {
  std::string text;
  for (const FieldChange& change : changes)
    append_line(text, time, index, player, *change.field, change.old_text, change.new_text);
  return text;
}

namespace {

// The first and the last word of `size` bytes from `from` to `out`: all of
// them, for a size of one to two words.
template <typename Word>
void put_two_words(char* out, const char* from, std::size_t size) {
  Word head{};
  Word tail{};
  std::memcpy(&head, from, sizeof head);
  std::memcpy(&tail, from + size - sizeof tail, sizeof tail);
  std::memcpy(out, &head, sizeof head);
  std::memcpy(out + size - sizeof tail, &tail, sizeof tail);
}

// `text` from `out`, which has room for it, then `after`; the end. A line's
// fields are a few bytes each, a million lines a pass: up to sixteen bytes
// go in two stores that may overlap, not in a call.
char* put_field(char* out, std::string_view text, char after) {
  const std::size_t size = text.size();
  if (size >= 8 && size <= 16) {
    put_two_words<std::uint64_t>(out, text.data(), size);
  } else if (size >= 4 && size < 8) {
    put_two_words<std::uint32_t>(out, text.data(), size);
  } else if (size != 0) {
    std::memcpy(out, text.data(), size);
  }
  out[size] = after;
  return out + size + 1;
}

}  // namespace

void ChangeJournal::append_line(std::string& out, std::string_view time, RecordIndex index, std::string_view player,
                               const RecordField& field, std::string_view old_text,
                               std::string_view new_text) const {
  std::array<char, kWideDecimalRoom> digits{};
  const std::string_view index_text(digits.data(),
                                    static_cast<std::size_t>(put_wide_decimal(digits.data(), index) - digits.data()));
  const std::size_t before = out.size();
  out.resize(before + line_room(time, index_text, player, field, old_text, new_text));
  char* const end = put_line(out.data() + before, time, index_text, player, field, old_text, new_text);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

// The line at its longest: every byte of the name at its widest glyph.
std::size_t ChangeJournal::line_room(std::string_view time, std::string_view index, std::string_view player,
                                     const RecordField& field, std::string_view old_text,
                                     std::string_view new_text) const {
  constexpr std::size_t kSeparators = 7;  // six tabs and the line feed
  return time.size() + login_.size() + index.size() + kGlyphBytesMax * player.size() + field.name.size() +
         old_text.size() + new_text.size() + kSeparators;
}

char* ChangeJournal::put_line(char* at, std::string_view time, std::string_view index, std::string_view player,
                              const RecordField& field, std::string_view old_text, std::string_view new_text) const {
  at = put_field(at, time, '\t');
  at = put_field(at, login_, '\t');
  at = put_field(at, index, '\t');
  // put_glyphs may store one byte past the name's glyphs: the tab's place.
  at = put_glyphs(at, player, true);
  *at++ = '\t';
  at = put_field(at, field.name, '\t');
  at = put_field(at, old_text, '\t');
  return put_field(at, new_text, '\n');
}

namespace {

std::string journal_error(std::string_view what, int err) {
  return std::string(what) + " " + kJournalName + ": " + std::strerror(err);
}

// Where the journal's last whole line ends, in a journal of `size` bytes:
// the byte after its last line feed, 0 when it holds none. Read backwards
// a piece at a time, so that a cut line at the end of a journal of many
// megabytes costs a read or two.
int end_of_whole_lines(const File& journal, std::int64_t size, std::int64_t& end) {
  constexpr std::int64_t kPiece = 64 * 1024;
  std::vector<std::uint8_t> piece;
  for (std::int64_t stop = size; stop > 0;) {
    const std::int64_t start = std::max<std::int64_t>(0, stop - kPiece);
    piece.resize(static_cast<std::size_t>(stop - start));
    std::size_t got = 0;
    if (const int err = journal.read_at(piece, start, got)) return err;
    if (got < piece.size()) piece.resize(got);
    for (std::size_t i = piece.size(); i > 0; --i) {
      if (piece[i - 1] != '\n') continue;
      end = start + static_cast<std::int64_t>(i);
      return 0;
    }
    stop = start;
  }
  end = 0;
  return 0;
}

// A journal that does not end in a line feed holds the start of a line that
// a run stopped in the middle of writing (a crash, a kill): its fields may
// be cut anywhere, a new value "1000" left as "10", so it is no change
// anyone can trust, and a line appended after it would be glued onto it.
// It is cut back to its last whole line, so that the journal always ends
// whole; `cut_off` gets the text taken off (its start, with "..." after it,
// when it is longer than any line: a file that was never a journal).
int cut_back_to_whole_lines(const File& journal, std::int64_t& size, std::string& cut_off) {
  constexpr std::int64_t kMostShown = 4096;
  if (size == 0) return 0;
  std::uint8_t last = 0;
  std::size_t got = 0;
  if (const int err = journal.read_at(std::span(&last, 1), size - 1, got)) return err;
  if (got == 1 && last == '\n') return 0;
  std::int64_t end = 0;
  if (const int err = end_of_whole_lines(journal, size, end)) return err;
  std::vector<std::uint8_t> cut(static_cast<std::size_t>(std::min(size - end, kMostShown)));
  if (const int err = journal.read_at(cut, end, got)) return err;
  if (const int err = journal.truncate(end)) return err;
  cut_off.assign(cut.begin(), cut.begin() + static_cast<std::ptrdiff_t>(got));
  if (size - end > kMostShown) cut_off += "...";
  size = end;
  return 0;
}

// Appends `text` whole or not at all. A write that stops part-way (a full
// disk, a file-size limit) would leave a line cut short, and the next entry
// would be glued onto it, one line with the fields of two; so the journal
// is cut back to where the write began. The tools take turns at the journal
// (one flock, held until the file is closed), so that nobody else's line can
// land between taking the size and the write: the cut takes back only this
// write's own bytes, or the cut line an earlier run left at the end.
std::optional<std::string> write_whole_lines(const File& journal, std::string_view text, std::string& cut_off) {
  if (const int err = journal.hold_whole()) return journal_error("cannot lock", err);
  std::int64_t start = 0;
  if (const int err = journal.size(start)) return journal_error("cannot measure", err);
  if (const int err = cut_back_to_whole_lines(journal, start, cut_off)) return journal_error("cannot read", err);
  if (write_all(journal.fd(), text)) return std::nullopt;
  const int err = errno;
  std::string why = journal_error("cannot write", err);
  if (const int cut_err = journal.truncate(start))
    why += "; the line cut short is left in it (" + std::string(std::strerror(cut_err)) + ")";
  return why;
}

// The journal, opened to be appended to (and read: its end is looked at);
// created when absent, and then `created` is set.
File open_journal(const GameDirectory& game, OpenFailure& failure, bool& created) {
  // Never through a link, and only a regular file: the journal may lie in a
  // directory that others can write to.
  constexpr int kFlags = O_RDWR | O_APPEND | O_NOFOLLOW;
  File journal = game.open_data_file(kJournalName, kFlags, failure);
  created = false;
  if (journal.is_open() || failure.err != ENOENT) return journal;
  failure = {};
  created = true;
  return game.open_data_file(kJournalName, kFlags | O_CREAT, failure, 0666);
}

}  // namespace

std::optional<std::string> ChangeJournal::append(RecordIndex index, std::string_view player,
                                                 std::span<const FieldChange> changes, std::string* cut_off) const {
  return append_lines(lines(iso8601_now(), index, player, changes), cut_off);
}

std::optional<std::string> ChangeJournal::append_lines(std::string_view text, std::string* cut_off) const {
  OpenFailure failure;
  bool created = false;
  File journal = open_journal(*game_, failure, created);
  if (!journal.is_open()) return "cannot open " + std::string(kJournalName) + ": " + failure.reason();
  std::string cut;
  const auto why = write_whole_lines(journal, text, cut);
  if (cut_off != nullptr) *cut_off = std::move(cut);
  if (why) return why;
  if (const int err = journal.sync_data()) return "cannot flush " + std::string(kJournalName) + ": " + std::strerror(err);
  // A journal just made is found after a power cut only once its name is on disk.
  if (created) {
    if (const int err = game_->sync())
      return "cannot flush the name of " + std::string(kJournalName) + ": " + std::strerror(err);
  }
  if (const int err = journal.close()) return "cannot close " + std::string(kJournalName) + ": " + std::strerror(err);
  return std::nullopt;
}

}  // namespace varnholt

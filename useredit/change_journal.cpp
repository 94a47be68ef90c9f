#include "change_journal.h"

#include <fcntl.h>
#include <pwd.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "cp437.h"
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

std::string ChangeJournal::lines(std::string_view time, RecordIndex index, std::string_view player,
                                 std::span<const FieldChange> changes) const {
  const std::string start =
      std::string(time) + '\t' + login_ + '\t' + std::to_string(index) + '\t' + cp437_to_utf8(player) + '\t';
  std::string text;
  for (const FieldChange& change : changes) {
    text += start + std::string(change.field->name) + '\t' + change.old_text + '\t' + change.new_text + '\n';
  }
  return text;
}

void ChangeJournal::append_line(std::string& out, std::string_view time, RecordIndex index, std::string_view player,
                               const RecordField& field, std::string_view old_text,
                               std::string_view new_text) const {
  char number[24];
  const char* const number_end = std::to_chars(number, number + sizeof number, index).ptr;
  out.append(time);
  out += '\t';
  out.append(login_);
  out += '\t';
  out.append(number, static_cast<std::size_t>(number_end - number));
  out += '\t';
  append_cp437_as_utf8(out, player);
  out += '\t';
  out.append(field.name);
  out += '\t';
  out.append(old_text);
  out += '\t';
  out.append(new_text);
  out += '\n';
}

namespace {

std::string journal_error(std::string_view what, int err) {
  return std::string(what) + " " + kJournalName + ": " + std::strerror(err);
}

// Appends `text` whole or not at all. A write that stops part-way (a full
// disk, a file-size limit) would leave a line cut short, and the next entry
// would be glued onto it, one line with the fields of two; so the journal
// is cut back to where the write began. The tools take turns at the journal
// (one flock, held until the file is closed), so that nobody else's line can
// land between taking the size and the write: the cut takes back only this
// write's own bytes.
std::optional<std::string> write_whole_lines(const File& journal, const std::string& text) {
  if (const int err = journal.hold_whole()) return journal_error("cannot lock", err);
  std::int64_t start = 0;
  if (const int err = journal.size(start)) return journal_error("cannot measure", err);
  if (write_all(journal.fd(), text)) return std::nullopt;
  const int err = errno;
  std::string why = journal_error("cannot write", err);
  if (const int cut_err = journal.truncate(start))
    why += "; the line cut short is left in it (" + std::string(std::strerror(cut_err)) + ")";
  return why;
}

}  // namespace

std::optional<std::string> ChangeJournal::append(RecordIndex index, std::string_view player,
                                                 std::span<const FieldChange> changes) const {
  return append_lines(lines(iso8601_now(), index, player, changes));
}

std::optional<std::string> ChangeJournal::append_lines(const std::string& text, JournalFlush flush) const {
  // Never through a link, and only a regular file: the journal may lie in a
  // directory that others can write to.
  OpenFailure failure;
  File journal = game_->open_data_file(kJournalName, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, failure, 0666);
  if (!journal.is_open()) return "cannot open " + std::string(kJournalName) + ": " + failure.reason();
  if (auto why = write_whole_lines(journal, text)) return why;
  if (flush == JournalFlush::Now) {
    if (const int err = journal.sync_data()) return "cannot flush " + std::string(kJournalName) + ": " + std::strerror(err);
  }
  if (const int err = journal.close()) return "cannot close " + std::string(kJournalName) + ": " + std::strerror(err);
  return std::nullopt;
}

}  // namespace varnholt

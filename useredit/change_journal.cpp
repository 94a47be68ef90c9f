#include "change_journal.h"

#include <fcntl.h>
#include <pwd.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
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

std::optional<std::string> ChangeJournal::append(RecordIndex index, std::string_view player,
                                                 std::span<const FieldChange> changes) const {
  // Never through a link, and only a regular file: the journal may lie in a
  // directory that others can write to.
  OpenFailure failure;
  File journal = open_regular_at(game_->fd(), kJournalName, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, failure, 0666);
  if (!journal.is_open()) return "cannot open " + std::string(kJournalName) + ": " + failure.reason();
  // One write, so that lines of two tools at work at once do not interleave.
  if (!write_all(journal.fd(), lines(iso8601_now(), index, player, changes)))
    return "cannot write " + std::string(kJournalName) + ": " + std::strerror(errno);
  if (const int err = journal.sync_data()) return "cannot flush " + std::string(kJournalName) + ": " + std::strerror(err);
  if (const int err = journal.close()) return "cannot close " + std::string(kJournalName) + ": " + std::strerror(err);
  return std::nullopt;
}

}  // namespace varnholt

/*
 * Builds player and settings data as raw bytes for tests, and prepares a game directory holding a
 * read-only file. A player record is first filled with a pattern computed from its seed, then
 * given its names and numbers on top. The file builders join records end to end with no header, so
 * with_turns and record_at find a record by multiplying its index by kRecordSize.
 */
#include "game_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "le_bytes.h"

namespace varnholt::testing {

namespace {

void check(int result, const std::string& what) {
  if (result != 0) throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

void make_read_only_for_the_tools(const std::filesystem::path& dir, const std::string& name) {
  constexpr uid_t kOtherAccount = 65534;
  check(::chmod((dir / name).c_str(), 0444), "chmod " + name);
  if (::geteuid() != 0) return;
  // Covers direct entries only, not the contents of subdirectories; lchown changes a symbolic link
  // itself, not its target.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    check(::lchown(entry.path().c_str(), kOtherAccount, kOtherAccount), "chown " + entry.path().string());
  }
  check(::chown(dir.c_str(), kOtherAccount, kOtherAccount), "chown " + dir.string());
}

UserRecord make_player(std::string_view name, std::int16_t turns, unsigned seed) {
  UserRecord record;
  auto& bytes = record.bytes();
  // The cast keeps the low byte: seed 1 gives 32 at i = 0 and wraps to 0 at i = 32. Filling must
  // come before the setters, or it would overwrite their values.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(seed * 31u + i * 7u + 1u);
  record.set_user(name);
  record.set(Field("TurnsLeft"), turns);
  return record;
}

std::vector<UserRecord> numbered_players(std::size_t count) {
  std::vector<UserRecord> players;
  players.reserve(count);
  // Turns repeat every 1000 players, which keeps them within int16: player 1000 has 1000 again,
  // like player 0.
  for (std::size_t i = 0; i < count; ++i)
    players.push_back(make_player("Player " + std::to_string(i), static_cast<std::int16_t>(1000 + i % 1000),
                                  static_cast<unsigned>(i)));
  return players;
}

Bytes player_file_bytes(const std::vector<UserRecord>& players) {
  Bytes file;
  file.reserve(players.size() * kRecordSize);
  for (const UserRecord& player : players) file.insert(file.end(), player.bytes().begin(), player.bytes().end());
  return file;
}

Bytes with_turns(Bytes file, std::size_t first, std::size_t count, std::int16_t turns) {
  for (std::size_t i = first; i < first + count; ++i) store_le16(file, i * kRecordSize + kTurnsLeftOffset, turns);
  return file;
}

Bytes settings_bytes(std::int16_t daily_turns) {
  Bytes record(128);
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(0xA0 + i);
  // Replaces pattern bytes 0 and 1, so it has to follow the fill.
  store_le16(record, 0, daily_turns);
  return record;
}

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

UserRecord player(std::string_view user, std::string_view alt, unsigned seed) {
  UserRecord record;
  for (std::size_t i = 0; i < kRecordSize; ++i) record.bytes()[i] = static_cast<std::uint8_t>(seed * 31 + i * 7);
  record.set_user(user);
  record.set_alt_name(alt);
  for (std::size_t f = 0; f < kNumberFields.size(); ++f)
    record.set(kNumberFields[f], static_cast<std::int32_t>(seed * 100 + f));
  return record;
}

std::string file_of(const std::vector<UserRecord>& records) {
  std::string bytes;
  for (const UserRecord& r : records) bytes.append(r.bytes().begin(), r.bytes().end());
  return bytes;
}

UserRecord record_at(const std::string& file, std::size_t index) {
  UserRecord::Bytes raw{};
  // The file must hold at least index + 1 whole records; nothing here checks that.
  std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(index * kRecordSize), kRecordSize, raw.begin());
  return UserRecord(raw);
}

void put_name(UserRecord& record, std::size_t offset, std::uint8_t length, std::string_view bytes) {
  record.bytes()[offset] = length;
  // Bytes past a short text keep their old values, and the length byte is not adjusted to the
  // number copied.
  std::copy_n(bytes.begin(), std::min(bytes.size(), kNameCapacity),
              record.bytes().begin() + static_cast<std::ptrdiff_t>(offset) + 1);
}

}  // namespace varnholt::testing

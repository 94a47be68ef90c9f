/*
 * Builds the bytes of player and settings files and keeps them in a temporary directory that a
 * test can write, read and inspect. make_player fills a record, player_file_bytes joins records
 * into a file image, and with_turns derives the image expected after a run. GameDir puts such
 * images on disk and reads them back, so a test can compare whole files.
 */
#include "game_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "le_bytes.h"

namespace varnholt::testing {

UserRecord make_player(std::string_view name, std::int16_t turns, unsigned seed) {
  UserRecord record;
  auto& bytes = record.bytes();
  // Wraps at 256: seed 1 gives 32, 39, 46 and so on. The name and turns must be set afterwards, or
  // the pattern would overwrite them.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(seed * 31u + i * 7u + 1u);
  record.set_user(name);
  record.set(Field::TurnsLeft, turns);
  return record;
}

std::vector<UserRecord> numbered_players(std::size_t count) {
  std::vector<UserRecord> players;
  players.reserve(count);
  // The remainder keeps old turns within 1000 to 1999, which fits 16 bits: player 32999 has 1999.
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
  // Records are 128 bytes, so the turns of record 2 start at 2 * 128 + 80 = 336. `file` is a copy;
  // the caller's image stays as it was.
  for (std::size_t i = first; i < first + count; ++i) store_le16(file, i * kRecordSize + kTurnsLeftOffset, turns);
  return file;
}

Bytes settings_bytes(std::int16_t daily_turns) {
  Bytes record(128);
  // Runs from 0xA0 and wraps to 0 at byte 96. Bytes 0 and 1 are then replaced by the turns.
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(0xA0 + i);
  store_le16(record, 0, daily_turns);
  return record;
}

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

GameDir::GameDir() {
  // mkdtemp writes the chosen name over the X's, so it needs a string it may change.
  std::string pattern = (std::filesystem::temp_directory_path() / "daily-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  path_ = pattern;
}

GameDir::~GameDir() {
  // The error code overload keeps a failed removal from throwing out of a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void GameDir::write(std::string_view name, const Bytes& bytes, mode_t mode) const {
  const std::filesystem::path path = file(name);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
  // Setting the mode after the write allows 0444 for a new file and makes the bits exact whatever
  // the umask.
  if (::chmod(path.c_str(), mode) != 0) throw std::system_error(errno, std::generic_category(), "chmod");
}

Bytes GameDir::read(std::string_view name) const {
  std::ifstream in(file(name), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file(name).string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool GameDir::exists(std::string_view name) const {
  struct stat st {};
  // lstat does not follow links, so a dangling link counts as existing; mode() follows them.
  return ::lstat(file(name).c_str(), &st) == 0;
}

mode_t GameDir::mode(std::string_view name) const {
  struct stat st {};
  if (::stat(file(name).c_str(), &st) != 0) throw std::system_error(errno, std::generic_category(), "stat");
  return st.st_mode & 07777;
}

std::set<std::string> GameDir::names() const {
  std::set<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) entries.insert(entry.path().filename().string());
  return entries;
}

}  // namespace varnholt::testing

/*
 * Backs a test's temporary directory with plain POSIX calls. The constructor makes a uniquely
 * named directory, the members resolve names against it, and the destructor removes the tree.
 * Writes and reads go through two templates, so text and byte vectors share one loop each.
 * Failures surface as std::system_error carrying the errno value, except during teardown, where
 * they are ignored because a destructor must not throw.
 */
#include "scratch_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "file.h"

namespace varnholt::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kReadChunk = 64 * 1024;

[[noreturn]] void throw_error(int err, const std::string& what) {
  throw std::system_error(err, std::generic_category(), what);
}

File open_or_throw(const fs::path& path, int flags, mode_t mode) {
  int err = 0;
  File file = File::open(path.string(), flags, mode, err);
  if (!file.is_open()) throw_error(err, "open " + path.string());
  return file;
}

void close_or_throw(File& file, const fs::path& path) {
  if (const int err = file.close(); err != 0) throw_error(err, "close " + path.string());
}

// write() may accept fewer bytes than offered, so the loop resumes at `put` until the span is used
// up. An empty span makes no call at all.
template <class Byte>
void write_all(const File& file, std::span<const Byte> bytes, const fs::path& path) {
  std::size_t put = 0;
  while (put < bytes.size()) {
    const ssize_t n = ::write(file.fd(), bytes.data() + put, bytes.size() - put);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_error(errno, "write " + path.string());
    }
    put += static_cast<std::size_t>(n);
  }
}

// The mode is set on the open descriptor before any data goes in. Access was checked at open, so
// even 0444 or 0000 does not stop the writes that follow.
template <class Byte>
fs::path replace_file(const fs::path& path, std::span<const Byte> bytes, mode_t mode) {
  fs::create_directories(path.parent_path());
  File file = open_or_throw(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
  // The umask narrowed the mode at creation, and an old file kept its own.
  if (::fchmod(file.fd(), mode) != 0) throw_error(errno, "chmod " + path.string());
  write_all(file, bytes, path);
  close_or_throw(file, path);
  return path;
}

// Grows the buffer one chunk ahead of the data and trims it at end of file, without relying on a
// size known beforehand. A file of 196685 bytes takes three reads of 65536, one of 77 and one of
// 0; the buffer has reached 262221 bytes by then and is cut back to 196685.
template <class Bytes>
Bytes read_all(const fs::path& path) {
  File file = open_or_throw(path, O_RDONLY, 0);
  Bytes out;
  std::size_t got = 0;
  for (;;) {
    out.resize(got + kReadChunk);
    const ssize_t n = ::read(file.fd(), out.data() + got, kReadChunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_error(errno, "read " + path.string());
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  close_or_throw(file, path);
  return out;
}

// An empty TMPDIR counts as unset; otherwise the pattern would be relative to the working
// directory.
fs::path temp_root() {
  const char* tmpdir = std::getenv("TMPDIR");
  return (tmpdir != nullptr && *tmpdir != '\0') ? tmpdir : "/tmp";
}

}  // namespace

ScratchDir::ScratchDir() {
  std::string pattern = (temp_root() / "varnholt-test-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so the buffer must be writable and `path_` is taken from
  // it only afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw_error(errno, "mkdtemp " + pattern);
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // A test may have taken write or search permission away to provoke an
  // error; each directory gets it back before it is entered.
  const auto restore = [&](const fs::path& dir) {
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
  };
  restore(path_);
  for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    // is_directory() and permissions() both follow links, so without the symlink test a link could
    // change the mode of a directory outside this tree. The iterator descends on the next
    // increment, after the restore.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) restore(it->path());
  }
  fs::remove_all(path_, ignored);
}

fs::path ScratchDir::write(const fs::path& name, std::span<const std::uint8_t> bytes, mode_t mode) const {
  return replace_file(file(name), bytes, mode);
}

fs::path ScratchDir::write(const fs::path& name, std::string_view bytes, mode_t mode) const {
  return replace_file(file(name), std::span<const char>(bytes), mode);
}

std::vector<std::uint8_t> read_file(const fs::path& path) { return read_all<std::vector<std::uint8_t>>(path); }

std::vector<std::uint8_t> ScratchDir::read(const fs::path& name) const { return read_file(file(name)); }

std::string ScratchDir::read_string(const fs::path& name) const { return read_all<std::string>(file(name)); }

fs::path ScratchDir::make_dir(const fs::path& name) const {
  const fs::path dir = file(name);
  fs::create_directories(dir);
  return dir;
}

// lstat looks at the link itself, so a dangling one counts. ENOTDIR means a parent in `name` is a
// file; other errors throw instead of passing for absence.
bool ScratchDir::exists(const fs::path& name) const {
  struct stat st {};
  if (::lstat(file(name).c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  throw_error(errno, "lstat " + file(name).string());
}

mode_t ScratchDir::mode(const fs::path& name) const {
  struct stat st {};
  if (::stat(file(name).c_str(), &st) != 0) throw_error(errno, "stat " + file(name).string());
  // Drops the file type bits: 0100644 becomes 0644.
  return st.st_mode & 07777;
}

std::set<std::string> ScratchDir::names() const {
  std::set<std::string> entries;
  for (const auto& entry : fs::directory_iterator(path_)) entries.insert(entry.path().filename().string());
  return entries;
}

GameDirectory ScratchDir::game() const {
  int err = 0;
  GameDirectory game = GameDirectory::open_for_test(path_.string(), err);
  if (!game.is_open()) throw std::system_error(err, std::generic_category(), "open of " + path_.string());
  return game;
}

}  // namespace varnholt::testing

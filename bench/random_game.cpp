/*
 * Writes a player file of random records, built in memory and sent out in chunks of about a
 * megabyte. Each record is first filled with random bytes, then its two names are laid over them.
 * One generator drives everything, so a seed repeats the same file with the same library.
 */
#include "random_game.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <random>
#include <string>
#include <string_view>

#include "child_run.h"
#include "record_fields.h"
#include "terminal.h"

namespace varnholt::bench {

namespace {

constexpr std::array<std::size_t, 2> kNameOffsets = {kUserOffset, kAltNameOffset};

std::string name_bytes() {
  std::string bytes;
  for (char c = 'A'; c <= 'Z'; ++c) bytes += c;
  for (char c = 'a'; c <= 'z'; ++c) bytes += c;
  // The counter is wider than a byte, or it would wrap at 0xFF and never end the loop.
  for (unsigned b = 0x80; b <= 0xFF; ++b) bytes += static_cast<char>(b);
  return bytes;
}

}  // namespace

void write_random_players(const std::filesystem::path& file, std::size_t players, std::uint64_t seed) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw_errno("create " + file.string());
  const std::string alphabet = name_bytes();
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<std::size_t> length(1, kNameCapacity);
  std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
  std::string chunk;
  for (std::size_t i = 0; i < players; ++i) {
    std::array<char, kRecordSize> record;
    // Eight bytes per draw, lowest first; this relies on kRecordSize being a multiple of 8.
    for (std::size_t at = 0; at < kRecordSize; at += 8) {
      const std::uint64_t word = random();
      for (std::size_t k = 0; k < 8; ++k) record[at + k] = static_cast<char>(word >> (8 * k));
    }
    for (const std::size_t offset : kNameOffsets) {
      const std::size_t n = length(random);
      // A length byte comes first, then n letters; the bytes after them stay random.
      record[offset] = static_cast<char>(n);
      for (std::size_t k = 1; k <= n; ++k) record[offset + k] = alphabet[letter(random)];
    }
    chunk.append(record.data(), record.size());
    // The last player flushes whatever is left; with zero players the file stays empty.
    if (chunk.size() >= (1u << 20) || i + 1 == players) {
      if (!write_all(fd, chunk)) throw_errno("write " + file.string());
      chunk.clear();
    }
  }
  // Flushed to disk here, so that writing it back does not disturb a later timed run.
  if (::fsync(fd) != 0 || ::close(fd) != 0) throw_errno("close " + file.string());
}

}  // namespace varnholt::bench

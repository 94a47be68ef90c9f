#pragma once
// A fresh directory for one test's game files, under $TMPDIR (or /tmp),
// removed with everything in it when this goes.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game_directory.h"

namespace varnholt::testing {

// Every byte of the file at `path`, read in large pieces (a test's news file
// can be 96 MB); throws if it cannot be read.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path);

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // `name` is relative to the directory and may reach into subdirectories.
  std::filesystem::path file(const std::filesystem::path& name) const { return path_ / name; }

  // Creates or replaces `name`, subdirectories made as needed, with exactly
  // the permission bits `mode` whatever the umask. Returns its path.
  std::filesystem::path write(const std::filesystem::path& name, std::span<const std::uint8_t> bytes,
                              mode_t mode = 0644) const;
  std::filesystem::path write(const std::filesystem::path& name, std::string_view bytes, mode_t mode = 0644) const;
  std::vector<std::uint8_t> read(const std::filesystem::path& name) const;
  std::string read_string(const std::filesystem::path& name) const;

  // Creates `name` and the directories above it; returns its path.
  std::filesystem::path make_dir(const std::filesystem::path& name) const;
  // Whether anything goes by `name`, a link to nowhere included.
  bool exists(const std::filesystem::path& name) const;
  mode_t mode(const std::filesystem::path& name) const;  // permission bits
  std::set<std::string> names() const;                   // every entry at the top
  // The directory opened as a game's directory, as the tools open it.
  GameDirectory game() const;

 private:
  std::filesystem::path path_;
};

}  // namespace varnholt::testing

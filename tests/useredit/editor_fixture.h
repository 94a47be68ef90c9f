#pragma once
// Drives the editor as the operator would, with a real Console over a
// scripted keyboard that types each chunk after a quiet spell (so a lone ESC
// is the ESC key) and a real player file in a scratch directory.
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "console.h"
#include "data_files.h"
#include "editor_loop.h"
#include "scratch_dir.h"
#include "fake_terminal.h"
#include "user_record.h"

namespace varnholt::testing {

// The ESC key, as the keyboard types it: one chunk of its own.
inline const std::string kEsc = "\x1b";

// Called with the number of chunks already typed, just before the next.
using BeforeChunk = std::function<void(std::size_t)>;

struct EditorRun {
  int code = 0;                     // 0 when ESC ended it, else the failure code
  std::string where;                // the failure's location
  std::vector<std::string> writes;  // every terminal write, in order
  EditorState state;

  std::string output() const;
  // The User names of the screens drawn, in order.
  std::vector<std::string> names_drawn() const;
};

// The player file in a scratch directory of its own.
class ScratchPlayerFile {
 public:
  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path path() const { return dir_.file(kPlayerFileName); }
  void write(const std::vector<UserRecord>& records) const;
  void write_bytes(const std::string& bytes) const;
  std::string bytes() const;
  UserRecord record(RecordIndex index) const;

  // Runs the editor from record 0 on this file with `chunks` typed.
  EditorRun run(std::deque<std::string> chunks, BeforeChunk before = {}, bool utf8 = false) const;

 private:
  ScratchDir dir_;
};

// A record with a recognisable name and a distinct value in every field, and
// reserved bytes that are not zero, so that a stray write shows.
UserRecord sample_record(const std::string& name);

}  // namespace varnholt::testing

/*
 * Runs the editor over a scratch player file and gathers what it drew and how it ended. A run
 * opens the file, feeds the chunks through a fake terminal and turns a RuntimeError into a code
 * and a location. Tests then take the screens from the recorded writes and the records from the
 * file itself.
 */
#include "editor_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "failure.h"
#include "player_file.h"

namespace varnholt::testing {

std::string EditorRun::output() const {
  std::string all;
  for (const auto& w : writes) all += w;
  return all;
}

std::vector<std::string> EditorRun::names_drawn() const {
  static constexpr std::string_view kUserLabel = "A) User: ";
  std::vector<std::string> names;
  const std::string all = output();
  for (auto at = all.find(kUserLabel); at != std::string::npos; at = all.find(kUserLabel, at + 1)) {
    const auto start = at + kUserLabel.size();
    // The name ends at the four blanks and bracket after it, so a test name must not contain that
    // sequence.
    names.push_back(all.substr(start, all.find("    (", start) - start));
  }
  return names;
}

void ScratchPlayerFile::write(const std::vector<UserRecord>& records) const {
  std::string bytes;
  for (const auto& r : records) bytes.append(r.bytes().begin(), r.bytes().end());
  write_bytes(bytes);
}

void ScratchPlayerFile::write_bytes(const std::string& bytes) const { dir_.write(kPlayerFileName, bytes); }

std::string ScratchPlayerFile::bytes() const { return dir_.read_string(kPlayerFileName); }

UserRecord ScratchPlayerFile::record(RecordIndex index) const {
  const std::string all = bytes();
  UserRecord::Bytes raw{};
  const auto from = static_cast<std::size_t>(offset_of(index));
  std::copy_n(all.begin() + static_cast<std::ptrdiff_t>(from), kRecordSize, raw.begin());
  return UserRecord(raw);
}

EditorRun ScratchPlayerFile::run(std::deque<std::string> chunks, BeforeChunk before, bool utf8) const {
  EditorRun result;
  // Shared with the FakeTerminal, so the recorded writes outlive the console.
  const auto keyboard = std::make_shared<FakeTerminalState>(
      FakeTerminalState{.reads = std::move(chunks), .pause_before_each = true, .before_read = std::move(before)});
  {
    PlayerFile file = PlayerFile::open(dir_.game(), Access::ReadWrite);
    Console console(std::make_unique<FakeTerminal>(keyboard), utf8);
    try {
      result.state.count = file.record_count();
      run_editor(console, file, result.state);
      console.release();
      file.close();
    } catch (const RuntimeError& error) {
      console.release();
      result.code = error.code();
      result.where = error.where();
    }
  }
  // Copied after the inner block, so anything written while the console is destroyed is included.
  result.writes = keyboard->writes;
  return result;
}

UserRecord sample_record(const std::string& name) {
  UserRecord record;
  // Fills the record with 0xA0 to 0xBF, repeating; this must come before the names and numbers,
  // which overwrite their own bytes.
  for (std::size_t i = 0; i < kRecordSize; ++i) record.bytes()[i] = static_cast<std::uint8_t>(0xA0 + i % 32);
  record.set_user(name);
  record.set_alt_name("Alt " + name);
  // The number fields get 11, 22, 33 and so on, so a value read from the wrong field differs.
  std::int32_t value = 11;
  for (const Field field : kNumberFields) {
    record.set(field, value);
    value += 11;
  }
  return record;
}

}  // namespace varnholt::testing

#pragma once
// Varnholt.dat: one 128-byte UserRecord per player, back to back. The file is
// made and grown by the game; the tools only ever replace whole records in
// place and never change its length.
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "file.h"
#include "user_record.h"

namespace varnholt {

class PlayerFile {
 public:
  // Opens the existing player file in `dir` for reading and writing; never
  // creates it. Throws PlayerFileUnopenable.
  static PlayerFile open(std::string_view dir = ".");

  // Whole records in the file; a partial record at the end does not count.
  std::int64_t record_count() const;
  // The position is at or past the last byte (a partial record is not the end).
  bool at_end() const;
  void seek(RecordIndex index);
  // Reads the record at the position and moves past it; fewer than 128 bytes
  // left is code 100.
  UserRecord read();
  // Writes the record at the position and moves past it.
  void write(const UserRecord& record);

  // Changes the stored record `index` under its advisory write lock, so that
  // what another program (the game) wrote meanwhile is not lost: lock, read
  // the record afresh, apply `change`, write, flush to disk, unlock. Returns
  // the record as written.
  UserRecord update(RecordIndex index, const std::function<void(UserRecord&)>& change);

  // Batch access for a pass over many records. Reads whole and partial
  // records from record `first` into `buffer`; returns the bytes read.
  std::size_t read_block(RecordIndex first, std::span<std::uint8_t> buffer);
  // Writes `bytes` (whole records) from record `first`. If the system stops
  // part-way, the record it stopped in gets its `original` bytes back, so no
  // record is left half new and half old; then the failure is reported.
  void write_block(RecordIndex first, std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> original);
  // Holds the advisory write lock on records [first, first + count).
  void lock(RecordIndex first, std::int64_t count);
  void unlock(RecordIndex first, std::int64_t count);
  void sync();

  void close();

  const std::string& name() const { return name_; }

 private:
  PlayerFile(File file, std::string name) : file_(std::move(file)), name_(std::move(name)) {}
  std::string where(std::string_view operation, RecordIndex index) const;

  File file_;
  std::string name_;
  std::int64_t position_ = 0;
};

// The byte offset of a record in the player file.
inline std::int64_t offset_of(RecordIndex index) { return index * static_cast<std::int64_t>(kRecordSize); }

}  // namespace varnholt

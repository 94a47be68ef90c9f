#pragma once
// Varnholt.dat: one 128-byte UserRecord per player, back to back. The file is
// made and grown by the game; the tools only ever replace whole records in
// place and never change its length. Every access names its record by index.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "file.h"
#include "game_directory.h"
#include "user_record.h"

namespace varnholt {

class PlayerFile {
 public:
  // The advisory write lock on a run of records for as long as it lives, so
  // that the game and the other tool wait for those records meanwhile.
  class Lock {
   public:
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    // On the way out of a failure the unlock is not checked: the failure
    // being reported says more, and closing the file drops the lock anyway.
    ~Lock();
    // Lets go now, checked.
    void release();

   private:
    friend class PlayerFile;
    Lock(const PlayerFile& file, RecordIndex first, std::int64_t count);
    const PlayerFile* file_;
    RecordIndex first_;
    std::int64_t count_;
  };

  // Opens the existing player file of `game` for reading and writing; never
  // creates it. Throws PlayerFileUnopenable.
  static PlayerFile open(const GameDirectory& game);

  // Whole records in the file; a partial record at the end does not count.
  std::int64_t record_count() const;

  // The stored record `index`; fewer than 128 bytes there is code 100.
  UserRecord read(RecordIndex index) const;
  // The same under the record's lock, released once read, so that a record
  // the game or the editor is writing never comes back half old and half new.
  UserRecord read_locked(RecordIndex index) const;

  // Changes the stored record `index` under its lock, so that what another
  // program (the game) wrote meanwhile is not lost: lock, read the record
  // afresh, apply `change`, write, flush to disk, unlock. Returns the record
  // as written. When the lock is not granted within half a second,
  // `on_wait` is called once and the wait goes on.
  UserRecord update(RecordIndex index, const std::function<void(UserRecord&)>& change,
                    const std::function<void()>& on_wait = {});

  // For a pass over many records: reads whole and partial records from
  // record `first` into `buffer` and returns the bytes read (0 at the end).
  std::size_t read_block(RecordIndex first, std::span<std::uint8_t> buffer) const;
  // The same under the records' lock, released once read, so that no record
  // the game or the editor is writing comes back half old and half new.
  std::size_t read_block_locked(RecordIndex first, std::span<std::uint8_t> buffer) const;
  // What record `index` held before a write, for the record a failed write
  // stops in; asked only then.
  using OriginalRecord = std::function<UserRecord(RecordIndex index)>;
  // Writes `bytes` (whole records) from record `first`, but never past the
  // file's end: when the file has become shorter than the records reach,
  // those still inside it are written and the first one beyond is code 100,
  // the file keeping its new length.
  void write_block(RecordIndex first, std::span<const std::uint8_t> bytes, const OriginalRecord& original);

  // Waits for and holds the write lock on records [first, first + count). A
  // Ctrl-C or SIGTERM while waiting ends the wait by its signal.
  [[nodiscard]] Lock lock(RecordIndex first, std::int64_t count) const;

  // Claims the whole file for one daily run, for as long as it stays open,
  // without waiting: false when another run holds it. The game's record
  // locks neither see nor wait for this claim.
  bool claim_for_daily() const;

  // Flushes the records written so far to disk.
  void sync();
  void close();

  const std::string& name() const { return name_; }
  // How a failure report names a record: "read of record 2 in Varnholt.dat".
  std::string where(std::string_view operation, RecordIndex index) const;

 private:
  PlayerFile(File file, std::string name) : file_(std::move(file)), name_(std::move(name)) {}
  void unlock(RecordIndex first, std::int64_t count) const;
  [[nodiscard]] Lock lock_record(RecordIndex index, const std::function<void()>& on_wait) const;
  static std::size_t records_inside(RecordIndex first, std::size_t records, std::int64_t size);
  // The write itself, a record torn by a failure put back as it was.
  void write_records(RecordIndex first, std::span<const std::uint8_t> bytes, const OriginalRecord& original);

  File file_;
  std::string name_;
};

// The byte offset of a record in the player file.
inline std::int64_t offset_of(RecordIndex index) { return index * static_cast<std::int64_t>(kRecordSize); }

}  // namespace varnholt

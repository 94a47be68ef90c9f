#pragma once
// Varnholt.dat: one 128-byte UserRecord per player, back to back. The file is
// made and grown by the game; the tools only ever replace whole records in
// place and never change its length. Every access names its record by index.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "file.h"
#include "game_directory.h"
#include "user_record.h"

namespace varnholt {

// Records a pass over the file reads, and holds locked, at a time. Large
// enough that a pass costs little more than copying the file, small enough
// that the game or the editor never waits long for a record.
inline constexpr std::size_t kRecordsPerBatch = 1024;

// What a run does to the player file: a run that only reads it works on a
// read-only file and for an account that may only read it.
enum class Access { ReadOnly, ReadWrite };

// How a pass holds each batch of records while it has them.
enum class BatchLock {
  Read,   // shared with other readers, for the read only: the game and the tools' writes wait meanwhile
  // Shared with other readers and held through the visits of a stretch of
  // kBatchesPerStretch batches: for a visit that only looks at the records
  // and never waits on anything (a search by name), so that a pass over a
  // large file asks for few locks. The game's writes wait at most while a
  // stretch is read and looked through.
  ReadStretch,
  Write,  // held alone while the batch is read, changed and written back
  None,   // neither taken nor waited for: a look that must never wait for the game
};

// Batches a ReadStretch pass holds under one lock: a megabyte of records.
inline constexpr std::size_t kBatchesPerStretch = 8;

// Whole records of the file as one batch of a pass read them, where they lie
// in the pass's buffer: each can be looked at and changed in place.
class RecordBatch {
 public:
  // Whether a batch keeps its records as read besides, to put back a record
  // a failed write tore: a write-locked pass's does, unless it keeps what
  // it changes itself.
  enum class AsRead { Kept, NotKept };
  explicit RecordBatch(AsRead as_read);
  RecordIndex first() const { return first_; }
  // Whole records in the batch.
  std::size_t size() const { return records_; }
  RecordIndex index(std::size_t i) const { return first_ + static_cast<RecordIndex>(i); }
  UserRecordView record(std::size_t i) {
    return UserRecordView(buffer().subspan(i * kRecordSize).first<kRecordSize>());
  }
  // Record i as a record of its own.
  UserRecord copy_of(std::size_t i) const;
  // The first `count` records as they are now, and as they were read (kept
  // for a write-locked batch only, to put back a record a failed write tore).
  std::span<const std::uint8_t> bytes(std::size_t count) const { return buffer().first(count * kRecordSize); }
  std::span<const std::uint8_t> as_read(std::size_t count) const;

 private:
  friend class PlayerFile;
  // Takes the `got` bytes just read into the buffer from record `first`.
  void hold(RecordIndex first, std::size_t got);
  std::span<std::uint8_t> buffer() const { return {bytes_.get(), kBatchBytes}; }

  static constexpr std::size_t kBatchBytes = kRecordsPerBatch * kRecordSize;
  struct Release {
    void operator()(std::uint8_t* bytes) const;
  };
  // On a page of its own: the kernel copies a read into a page-aligned
  // buffer at the speed of copying the file, and into one a few bytes off
  // at half that. One for the whole pass, so the pages stay warm.
  std::unique_ptr<std::uint8_t[], Release> bytes_;
  std::vector<std::uint8_t> as_read_;
  bool keep_as_read_;
  RecordIndex first_ = 0;
  std::size_t records_ = 0;
};

// What the visit of a batch wants next.
enum class Pass { Continue, Stop };

// How a pass over the file ended.
struct PassEnd {
  RecordIndex next = 0;  // the record after the whole records of the last batch read
  bool partial = false;  // the file ends inside record `next`, fewer than 128 bytes of it there
  bool stopped = false;  // a visit ended the pass before the file's end
};

class PlayerFile {
 public:
  // An advisory lock on a run of records for as long as it lives, so that the
  // game and the other tool wait for those records meanwhile.
  class Lock {
   public:
    Lock(Lock&& other) noexcept;
    Lock& operator=(Lock&&) = delete;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    // On the way out of a failure the unlock is not checked: the failure
    // being reported says more, and closing the file drops the lock anyway.
    ~Lock();
    // Lets go now, checked.
    void release();

   private:
    friend class PlayerFile;
    Lock(const PlayerFile& file, RecordIndex first, std::int64_t count, LockKind kind);
    const PlayerFile* file_;
    RecordIndex first_;
    std::int64_t count_;
  };

  // Opens the existing player file of `game`; never creates it. Throws
  // PlayerFileUnopenable.
  static PlayerFile open(const GameDirectory& game, Access access);

  // Whole records in the file; a partial record at the end does not count.
  std::int64_t record_count() const;

  // The stored record `index`; fewer than 128 bytes there is code 100.
  UserRecord read(RecordIndex index) const;
  // The same under the record's read lock, released once read, so that a
  // record the game or the editor is writing never comes back half old and
  // half new.
  UserRecord read_locked(RecordIndex index) const;

  // Reads the file from record `first` to its end a batch of kRecordsPerBatch
  // records at a time, each under the lock `lock` says, and hands every batch
  // that holds a whole record to `visit`. A read lock is let go before the
  // visit, so that whatever the visit does (write to a slow pipe) never holds
  // up the game; a write lock is held through it, so that records the visit
  // changes can be written back before anyone else reads them; a stretch's
  // read lock is held through the visits of its batches. The pass ends
  // at the file's end (the first batch that is not full) or when `visit`
  // says Stop. A Ctrl-C or SIGTERM while waiting for a lock ends the wait by
  // its signal.
  PassEnd for_each_batch(RecordIndex first, BatchLock lock, const std::function<Pass(RecordBatch&)>& visit) const;
  // Reads the batch of records from `first` into `batch` under a lock of
  // `kind`, Read or Write, and says how many bytes it read (a partial record
  // at the file's end among them). A read lock is let go once read; a write
  // lock is handed back, held, so that a pass can hold a stretch of batches
  // while it works on them and write each back before it lets it go. A
  // Ctrl-C or SIGTERM while waiting for the lock ends the wait by its signal.
  [[nodiscard]] std::optional<Lock> read_batch(RecordIndex first, BatchLock kind, RecordBatch& batch,
                                               std::size_t& got) const;
  // Code 100 at the partial record a pass ended in, if it did.
  void fail_if_partial(const PassEnd& end) const;

  // Writes `bytes` (whole records) from record `first`, but never past the
  // file's end: when the file has become shorter than the records reach,
  // those still inside it are written and the first one beyond is code 100,
  // the file keeping its new length. `original` is what the same records
  // held before, for the record a failed write stops in. `written`, where
  // given, gets the whole records written from `first` before a failure
  // stops the write (all of them when none does), for a caller that must
  // know which changes are in the file.
  void write_block(RecordIndex first, std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> original,
                   std::size_t* written = nullptr);

  // Waits for and holds the lock of `kind` on records [first, first + count).
  // A Ctrl-C or SIGTERM while waiting ends the wait by its signal.
  [[nodiscard]] Lock lock(RecordIndex first, std::int64_t count, LockKind kind) const;
  // The write lock on record `index` if it is granted within `patience`,
  // asked for every few milliseconds; nothing otherwise, so that the caller
  // can say why it waits before it does. A Ctrl-C or SIGTERM meanwhile is
  // acted on.
  [[nodiscard]] std::optional<Lock> try_lock(RecordIndex index, std::chrono::milliseconds patience) const;

  // Flushes the records written so far to disk.
  void sync();
  // Starts the records [first, first + count) on their way to disk without
  // waiting for them, so that a long pass writes while it works and sync()
  // at its end finds little left to wait for.
  void start_sync(RecordIndex first, std::size_t count) const;
  void close();

  const std::string& name() const { return name_; }
  // The open file, for a claim on the whole of it.
  const File& file() const { return file_; }
  // How a failure report names a record: "read of record 2 in Varnholt.dat".
  std::string where(std::string_view operation, RecordIndex index) const;

 private:
  PlayerFile(File file, std::string name) : file_(std::move(file)), name_(std::move(name)) {}
  void unlock(RecordIndex first, std::int64_t count) const;
  // Reads whole and partial records from record `first` into `buffer`; the
  // bytes read (0 at the end).
  std::size_t read_block(RecordIndex first, std::span<std::uint8_t> buffer) const;
  static std::size_t records_inside(RecordIndex first, std::size_t records, std::int64_t size);
  // The write itself, a record torn by a failure put back as it was.
  void write_records(RecordIndex first, std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> original,
                     std::size_t& written);

  File file_;
  std::string name_;
};

// The byte offset of a record in the player file.
inline std::int64_t offset_of(RecordIndex index) { return index * static_cast<std::int64_t>(kRecordSize); }

}  // namespace varnholt

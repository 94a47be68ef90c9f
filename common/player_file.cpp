#include "player_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <new>
#include <optional>
#include <utility>

#include "data_files.h"
#include "failure.h"
#include "safe_open.h"
#include "signals.h"

namespace varnholt {

PlayerFile PlayerFile::open(const GameDirectory& game, Access access) {
  const std::string name = game.find(kPlayerFileName);
  // Anything but a regular file (a FIFO, a device, a directory) is as good
  // as no player file.
  OpenFailure failure;
  File file = game.open_data_file(name, access == Access::ReadOnly ? O_RDONLY : O_RDWR, failure);
  if (!file.is_open()) throw PlayerFileUnopenable{failure.reason()};
  return PlayerFile(std::move(file), name);
}

std::string PlayerFile::where(std::string_view operation, RecordIndex index) const {
  return record_location(operation, index, name_);
}

std::int64_t PlayerFile::record_count() const {
  std::int64_t size = 0;
  if (const int err = file_.size(size)) fail_errno(err, IoKind::Other, "size of " + name_);
  return size / static_cast<std::int64_t>(kRecordSize);
}

UserRecord PlayerFile::read(RecordIndex index) const {
  if (index < 0) fail_errno(EINVAL, IoKind::Other, where("seek", index));
  UserRecord record;
  if (read_block(index, record.bytes()) < kRecordSize) fail(code::kReadPastEnd, where("read", index));
  return record;
}

UserRecord PlayerFile::read_locked(RecordIndex index) const {
  Lock held = lock(index, 1, LockKind::Read);
  const UserRecord record = read(index);
  held.release();
  return record;
}

// fcntl has no timed wait: the lock is tried every few milliseconds until
// the patience runs out.
std::optional<PlayerFile::Lock> PlayerFile::try_lock(RecordIndex index, std::chrono::milliseconds patience) const {
  using Clock = std::chrono::steady_clock;
  constexpr timespec kRetry{0, 5'000'000};
  const auto deadline = Clock::now() + patience;
  for (;;) {
    const int err = file_.try_lock(offset_of(index), static_cast<std::int64_t>(kRecordSize), LockKind::Write);
    // Taken again at once, as the Lock that lets it go.
    if (err == 0) return lock(index, 1, LockKind::Write);
    if (err != EAGAIN && err != EACCES && err != EINTR) fail_errno(err, IoKind::Other, where("lock", index));
    act_on_stop_signals();
    if (Clock::now() >= deadline) return std::nullopt;
    nanosleep(&kRetry, nullptr);  // a signal cutting it short is acted on above
  }
}

std::size_t PlayerFile::read_block(RecordIndex first, std::span<std::uint8_t> buffer) const {
  std::size_t got = 0;
  if (const int err = file_.read_at(buffer, offset_of(first), got)) fail_errno(err, IoKind::Read, where("read", first));
  return got;
}

namespace {
constexpr std::size_t kPageSize = 4096;
}  // namespace

RecordBatch::RecordBatch(AsRead as_read)
    : bytes_(static_cast<std::uint8_t*>(std::aligned_alloc(kPageSize, kBatchBytes))),
      keep_as_read_(as_read == AsRead::Kept) {
  static_assert(kBatchBytes % kPageSize == 0, "a batch is whole pages");
  if (!bytes_) throw std::bad_alloc();
  if (keep_as_read_) as_read_.reserve(kBatchBytes);
}

void RecordBatch::Release::operator()(std::uint8_t* bytes) const { std::free(bytes); }

UserRecord RecordBatch::copy_of(std::size_t i) const {
  UserRecord record;
  std::copy_n(bytes_.get() + i * kRecordSize, kRecordSize, record.bytes().begin());
  return record;
}

std::span<const std::uint8_t> RecordBatch::as_read(std::size_t count) const {
  return (keep_as_read_ ? std::span<const std::uint8_t>(as_read_) : bytes(count)).first(count * kRecordSize);
}

void RecordBatch::hold(RecordIndex first, std::size_t got) {
  first_ = first;
  records_ = got / kRecordSize;
  if (keep_as_read_) as_read_.assign(bytes_.get(), bytes_.get() + records_ * kRecordSize);
}

namespace {

// How many records from where a pass has got to one lock of `lock_kind`
// covers.
std::int64_t records_under_one_lock(BatchLock lock_kind) {
  const std::size_t batches = lock_kind == BatchLock::ReadStretch ? kBatchesPerStretch : 1;
  return static_cast<std::int64_t>(batches * kRecordsPerBatch);
}

}  // namespace

PassEnd PlayerFile::for_each_batch(RecordIndex first, BatchLock lock_kind,
                                   const std::function<Pass(RecordBatch&)>& visit) const {
  RecordBatch batch(lock_kind == BatchLock::Write ? RecordBatch::AsRead::Kept : RecordBatch::AsRead::NotKept);
  PassEnd end{first, false, false};
  // The lock on the records up to `held_end`: those of one batch, or of a
  // stretch of them.
  std::optional<Lock> held;
  RecordIndex held_end = first;
  for (;;) {
    if (lock_kind != BatchLock::None && end.next >= held_end) {
      const std::int64_t records = records_under_one_lock(lock_kind);
      held.emplace(lock(end.next, records, lock_kind == BatchLock::Write ? LockKind::Write : LockKind::Read));
      held_end = end.next + records;
    }
    // Read under the lock, so that a change the game made while we waited is
    // seen and no record comes half old and half new.
    const std::size_t got = read_block(end.next, batch.buffer());
    batch.hold(end.next, got);
    if (held && lock_kind == BatchLock::Read) held->release();
    end.partial = got % kRecordSize != 0;
    end.stopped = batch.size() > 0 && visit(batch) == Pass::Stop;
    end.next += static_cast<RecordIndex>(batch.size());
    const bool last = end.stopped || got < RecordBatch::kBatchBytes;
    if (held && (last || end.next >= held_end)) held->release();
    if (last) return end;
  }
}

std::optional<PlayerFile::Lock> PlayerFile::read_batch(RecordIndex first, BatchLock kind, RecordBatch& batch,
                                                      std::size_t& got) const {
  std::optional<Lock> held;
  held.emplace(lock(first, static_cast<std::int64_t>(kRecordsPerBatch),
                    kind == BatchLock::Write ? LockKind::Write : LockKind::Read));
  got = read_block(first, batch.buffer());
  batch.hold(first, got);
  if (kind == BatchLock::Write) return held;
  held->release();
  return std::nullopt;
}

void PlayerFile::fail_if_partial(const PassEnd& end) const {
  if (end.partial) fail(code::kReadPastEnd, where("read", end.next));
}

// The whole records of a write from `first` that still lie inside a file of
// `size` bytes.
std::size_t PlayerFile::records_inside(RecordIndex first, std::size_t records, std::int64_t size) {
  const std::int64_t room = size - offset_of(first);
  if (room <= 0) return 0;
  return std::min(records, static_cast<std::size_t>(room / static_cast<std::int64_t>(kRecordSize)));
}

void PlayerFile::write_block(RecordIndex first, std::span<const std::uint8_t> bytes,
                             std::span<const std::uint8_t> original, std::size_t* written) {
  std::size_t whole = 0;
  if (written == nullptr) written = &whole;
  *written = 0;
  // The game may cut the file short while the records are held (players
  // removed, an older copy put back): a record written past the new end
  // would grow the file back, bringing back players the game removed and
  // filling any gap with zero bytes, players nobody made. So only the
  // records still inside the file are written. A cut between this look at the size and the write cannot be
  // excluded unless the game takes the records' lock to cut the file; the
  // look narrows that window from the whole batch to two system calls.
  std::int64_t size = 0;
  if (const int err = file_.size(size)) fail_errno(err, IoKind::Other, "size of " + name_);
  const std::size_t records = bytes.size() / kRecordSize;
  const std::size_t inside = records_inside(first, records, size);
  write_records(first, bytes.first(inside * kRecordSize), original, *written);
  if (inside < records) {
    fail(code::kReadPastEnd,
         where("write", first + static_cast<RecordIndex>(inside)) + " (the file now ends before it)");
  }
}

void PlayerFile::write_records(RecordIndex first, std::span<const std::uint8_t> bytes,
                               std::span<const std::uint8_t> original, std::size_t& written) {
  std::size_t put = 0;
  const int err = file_.write_at(bytes, offset_of(first), put);
  written = put / kRecordSize;
  if (err == 0) return;
  const RecordIndex failed = first + static_cast<RecordIndex>(put / kRecordSize);
  if (const std::size_t torn = put % kRecordSize; torn != 0) {
    // A disk that fills up part-way through a record, or a file-size limit
    // that falls inside it, leaves it half new and half old, which the game would read as a player nobody made (a 16-bit
    // field can be torn between its bytes). Its first bytes are put back as
    // they were: overwriting bytes already on disk needs no new space and
    // stays below the limit, so this succeeds where the write did not, and the record is whole and old,
    // as the report says. Should it fail too, the report is the same.
    const std::size_t at = put - torn;
    std::size_t restored = 0;
    file_.write_at(original.subspan(at, torn), offset_of(failed), restored);
  }
  // A disk that takes part of the batch and then no more is a short write.
  fail_errno(err, IoKind::Write, where("write", failed));
}

PlayerFile::Lock PlayerFile::lock(RecordIndex first, std::int64_t count, LockKind kind) const {
  return Lock(*this, first, count, kind);
}

PlayerFile::Lock::Lock(const PlayerFile& file, RecordIndex first, std::int64_t count, LockKind kind)
    : file_(&file), first_(first), count_(count) {
  const int err = file.file_.lock(offset_of(first), count * static_cast<std::int64_t>(kRecordSize), kind, [] {
    return stop_pending();
  });
  if (err == EINTR) act_on_stop_signals();
  if (err != 0) fail_errno(err, IoKind::Other, file.where("lock", first));
}

PlayerFile::Lock::Lock(Lock&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), first_(other.first_), count_(other.count_) {}

PlayerFile::Lock::~Lock() {
  if (file_ != nullptr) file_->file_.unlock(offset_of(first_), count_ * static_cast<std::int64_t>(kRecordSize));
}

void PlayerFile::Lock::release() {
  const PlayerFile* file = std::exchange(file_, nullptr);
  if (file != nullptr) file->unlock(first_, count_);
}

void PlayerFile::unlock(RecordIndex first, std::int64_t count) const {
  if (const int err = file_.unlock(offset_of(first), count * static_cast<std::int64_t>(kRecordSize)))
    fail_errno(err, IoKind::Other, where("unlock", first));
}

void PlayerFile::sync() {
  if (const int err = file_.sync_data()) fail_errno(err, IoKind::Write, "flush to disk of " + name_);
}

void PlayerFile::start_sync(RecordIndex first, std::size_t count) const {
  file_.start_writeback(offset_of(first), static_cast<std::int64_t>(count * kRecordSize));
}

void PlayerFile::close() {
  if (const int err = file_.close()) fail_errno(err, IoKind::Other, "close of " + name_);
}

}  // namespace varnholt

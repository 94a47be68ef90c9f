#include "player_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "data_files.h"
#include "failure.h"
#include "signals.h"

namespace varnholt {

PlayerFile PlayerFile::open(std::string_view dir) {
  const std::string path = find_data_file(kPlayerFileName, dir);
  int err = 0;
  File file = File::open(path, O_RDWR, 0, err);
  if (!file.is_open()) throw PlayerFileUnopenable{};
  return PlayerFile(std::move(file), base_name(path));
}

std::string PlayerFile::where(std::string_view operation, RecordIndex index) const {
  return std::string(operation) + " of record " + std::to_string(index) + " in " + name_;
}

std::int64_t PlayerFile::record_count() const {
  std::int64_t size = 0;
  if (const int err = file_.size(size)) fail_errno(err, IoKind::Other, "size of " + name_);
  return size / static_cast<std::int64_t>(kRecordSize);
}

bool PlayerFile::at_end() const {
  std::int64_t size = 0;
  if (const int err = file_.size(size)) fail_errno(err, IoKind::Other, "size of " + name_);
  return position_ >= size;
}

void PlayerFile::seek(RecordIndex index) {
  if (index < 0) fail_errno(EINVAL, IoKind::Other, where("seek", index));
  position_ = offset_of(index);
}

UserRecord PlayerFile::read() {
  const RecordIndex index = position_ / static_cast<std::int64_t>(kRecordSize);
  UserRecord record;
  std::size_t got = 0;
  if (const int err = file_.read_at(record.bytes(), position_, got)) fail_errno(err, IoKind::Read, where("read", index));
  if (got < kRecordSize) fail(code::kReadPastEnd, where("read", index));
  position_ += static_cast<std::int64_t>(kRecordSize);
  return record;
}

void PlayerFile::write(const UserRecord& record) {
  const RecordIndex index = position_ / static_cast<std::int64_t>(kRecordSize);
  write_block(index, record.bytes(), {});
  position_ += static_cast<std::int64_t>(kRecordSize);
}

UserRecord PlayerFile::update(RecordIndex index, const std::function<void(UserRecord&)>& change) {
  lock(index, 1);
  UserRecord record;
  try {
    seek(index);
    const UserRecord before = read();
    record = before;
    change(record);
    write_block(index, record.bytes(), before.bytes());
    sync();
  } catch (...) {
    // The failure on its way out says more than an unlock error could.
    file_.unlock(offset_of(index), static_cast<std::int64_t>(kRecordSize));
    throw;
  }
  unlock(index, 1);
  return record;
}

std::size_t PlayerFile::read_block(RecordIndex first, std::span<std::uint8_t> buffer) {
  std::size_t got = 0;
  if (const int err = file_.read_at(buffer, offset_of(first), got)) fail_errno(err, IoKind::Read, where("read", first));
  return got;
}

void PlayerFile::write_block(RecordIndex first, std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> original) {
  std::size_t put = 0;
  const int err = file_.write_at(bytes, offset_of(first), put);
  if (err == 0) return;
  const std::size_t torn_start = put / kRecordSize * kRecordSize;
  const RecordIndex failed = first + static_cast<RecordIndex>(put / kRecordSize);
  if (put % kRecordSize != 0 && original.size() >= torn_start + kRecordSize) {
    std::size_t restored = 0;
    file_.write_at(original.subspan(torn_start, put - torn_start), offset_of(failed), restored);
  }
  // A disk that takes part of a record and then no more is a short write.
  fail_errno(err, IoKind::Write, where("write", failed));
}

void PlayerFile::lock(RecordIndex first, std::int64_t count) {
  const int err = file_.lock(offset_of(first), count * static_cast<std::int64_t>(kRecordSize), [] {
    return stop_pending();
  });
  if (err == EINTR) act_on_stop_signals();
  if (err != 0) fail_errno(err, IoKind::Other, where("lock", first));
}

void PlayerFile::unlock(RecordIndex first, std::int64_t count) {
  if (const int err = file_.unlock(offset_of(first), count * static_cast<std::int64_t>(kRecordSize)))
    fail_errno(err, IoKind::Other, where("unlock", first));
}

void PlayerFile::sync() {
  if (const int err = file_.sync_data()) fail_errno(err, IoKind::Write, "flush to disk of " + name_);
}

void PlayerFile::close() {
  if (const int err = file_.close()) fail_errno(err, IoKind::Other, "close of " + name_);
}

}  // namespace varnholt

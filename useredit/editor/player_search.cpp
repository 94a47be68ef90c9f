#include "player_search.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace varnholt {

namespace {

struct CasePair {
  std::uint8_t capital;
  std::uint8_t small;
};

// The code page 437 letters that come in both cases, beyond A to Z.
constexpr std::array<CasePair, 10> kCodePageCases = {{
    {0x80, 0x87},  // Ç ç
    {0x9A, 0x81},  // Ü ü
    {0x90, 0x82},  // É é
    {0x8E, 0x84},  // Ä ä
    {0x8F, 0x86},  // Å å
    {0x92, 0x91},  // Æ æ
    {0x99, 0x94},  // Ö ö
    {0xA5, 0xA4},  // Ñ ñ
    {0xE4, 0xE5},  // Σ σ
    {0xE8, 0xED},  // Φ φ
}};

constexpr std::array<std::uint8_t, 256> build_folds() {
  std::array<std::uint8_t, 256> folds{};
  for (unsigned b = 0; b < 256; ++b) folds[b] = static_cast<std::uint8_t>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
  for (const CasePair& pair : kCodePageCases) folds[pair.capital] = pair.small;
  return folds;
}
constexpr auto kFolds = build_folds();

// The first of records [first, end) that holds the text, read a batch at a
// time. The look through a batch never waits, so the read lock is held
// across a stretch of batches: a search through a large file asks for few
// locks.
std::optional<RecordIndex> search_range(const PlayerFile& file, RecordIndex first, RecordIndex end,
                                        const NameSearch& search) {
  std::optional<RecordIndex> found;
  if (first >= end) return found;
  file.for_each_batch(first, BatchLock::ReadStretch, [&](RecordBatch& batch) {
    const std::size_t before_end = static_cast<std::size_t>(std::min<RecordIndex>(end - batch.first(), static_cast<RecordIndex>(batch.size())));
    if (const auto holder = search.first_holder(batch.bytes(before_end))) {
      found = batch.index(*holder);
      return Pass::Stop;
    }
    return batch.index(batch.size()) < end ? Pass::Continue : Pass::Stop;
  });
  return found;
}

template <class Lanes>
Lanes lanes_at(const std::uint8_t* at) {
  Lanes lanes;
  std::memcpy(&lanes, at, sizeof lanes);
  return lanes;
}

template <class Lanes>
Lanes every_lane(std::uint8_t byte) {
  Lanes lanes;
  std::memset(&lanes, byte, sizeof lanes);
  return lanes;
}

template <class Lanes>
bool any_lane(Lanes lanes) {
  std::uint64_t halves[2];
  std::memcpy(halves, &lanes, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

// The name field's 30 characters are judged as two runs of 16 bytes from
// the byte after its length, and again from one byte later for the letter
// that follows: up to three bytes past the field, still inside the record.
constexpr std::size_t kJudged = 32;
static_assert(kAltNameOffset + 2 + kJudged <= kRecordSize && kUserOffset + 2 + kJudged <= kRecordSize);

// For each count of places the text can start at (0 to 30), 0xFF in those
// first places and 0 after.
constexpr auto kStartPlaces = [] {
  std::array<std::array<std::uint8_t, kJudged>, kNameCapacity + 1> places{};
  for (std::size_t starts = 0; starts <= kNameCapacity; ++starts) {
    for (std::size_t at = 0; at < starts; ++at) places[starts][at] = 0xFF;
  }
  return places;
}();

}  // namespace

NameSearch::NameSearch(std::string_view folded) : folded_(folded) {
  if (!folded_.empty()) first_ = either_case(static_cast<std::uint8_t>(folded_[0]));
  if (folded_.size() > 1) second_ = either_case(static_cast<std::uint8_t>(folded_[1]));
  any_second_ = every_lane<Lanes>(folded_.size() == 1 ? 0xFF : 0);
  // Where the text can start: none when the name is shorter.
  for (std::size_t byte = 0; byte < starts_.size(); ++byte) {
    const std::size_t length = std::min(byte, kNameCapacity);
    starts_[byte] = static_cast<std::uint8_t>(length + 1 - std::min(length + 1, folded_.size()));
  }
}

NameSearch::Either NameSearch::either_case(std::uint8_t folded) {
  std::uint8_t capital = folded;
  for (unsigned b = 0; b < 256; ++b) {
    if (kFolds[b] == folded && b != folded) capital = static_cast<std::uint8_t>(b);
  }
  return {every_lane<Lanes>(folded), every_lane<Lanes>(capital)};
}

[[gnu::always_inline]] inline NameSearch::Lanes NameSearch::pair_at(const std::uint8_t* text) const {
  const auto found = [](Lanes lanes, const Either& letter) { return (lanes == letter.small) | (lanes == letter.capital); };
  return found(lanes_at<Lanes>(text), first_) & (found(lanes_at<Lanes>(text + 1), second_) | any_second_);
}

// Every name takes the same steps whatever its length, so that names of
// random lengths cost no wrong guesses of the processor's.
[[gnu::always_inline]] inline NameSearch::Lanes NameSearch::pairs_in(const std::uint8_t* field) const {
  const std::uint8_t* places = kStartPlaces[starts_[field[0]]].data();
  const std::uint8_t* text = field + 1;
  return (pair_at(text) & lanes_at<Lanes>(places)) | (pair_at(text + 16) & lanes_at<Lanes>(places + 16));
}

bool NameSearch::held_by(std::span<const std::uint8_t, kRecordSize> record) const {
  return in_name(record.data() + kUserOffset) || in_name(record.data() + kAltNameOffset);
}

std::optional<std::size_t> NameSearch::first_holder(std::span<const std::uint8_t> records) const {
  const std::size_t count = records.size() / kRecordSize;
  if (folded_.empty()) return count > 0 ? std::optional<std::size_t>(0) : std::nullopt;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* record = records.data() + i * kRecordSize;
    // Both names judged together; seldom past here.
    if (!any_lane(pairs_in(record + kUserOffset) | pairs_in(record + kAltNameOffset))) continue;
    if (held_by(records.subspan(i * kRecordSize).first<kRecordSize>())) return i;
  }
  return std::nullopt;
}

bool NameSearch::matches_at(const std::uint8_t* text, std::size_t at) const {
  for (std::size_t i = 0; i < folded_.size(); ++i) {
    if (kFolds[text[at + i]] != static_cast<std::uint8_t>(folded_[i])) return false;
  }
  return true;
}

bool NameSearch::in_name(const std::uint8_t* field) const {
  if (folded_.empty()) return true;
  if (!any_lane(pairs_in(field))) return false;
  // Seldom here: the first two letters stand together somewhere.
  for (std::size_t at = 0; at < starts_[field[0]]; ++at) {
    if (matches_at(field + 1, at)) return true;
  }
  return false;
}

std::uint8_t fold_case(std::uint8_t byte) { return kFolds[byte]; }

std::string fold_case(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = static_cast<char>(fold_case(static_cast<std::uint8_t>(c)));
  return folded;
}

bool name_equals(std::string_view name, std::string_view folded) {
  return name.size() == folded.size() && name_contains(name, folded);
}

bool name_contains(std::string_view name, std::string_view folded) {
  if (folded.size() > name.size()) return false;
  const std::size_t last_start = name.size() - folded.size();
  for (std::size_t start = 0; start <= last_start; ++start) {
    std::size_t i = 0;
    while (i < folded.size() && fold_case(static_cast<std::uint8_t>(name[start + i])) == static_cast<std::uint8_t>(folded[i])) ++i;
    if (i == folded.size()) return true;
  }
  return false;
}

std::optional<RecordIndex> next_player_holding(const PlayerFile& file, std::int64_t count, RecordIndex from,
                                       std::string_view text) {
  const NameSearch search(fold_case(text));
  if (const auto found = search_range(file, from + 1, count, search)) return found;
  return search_range(file, 0, std::min(from + 1, count), search);
}

}  // namespace varnholt

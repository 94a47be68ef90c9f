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
// time.
std::optional<RecordIndex> search_range(const PlayerFile& file, RecordIndex first, RecordIndex end,
                                        const NameSearch& search) {
  std::optional<RecordIndex> found;
  if (first >= end) return found;
  file.for_each_batch(first, BatchLock::Read, [&](RecordBatch& batch) {
    const std::span<const std::uint8_t> records = batch.bytes(batch.size());
    for (std::size_t i = 0; i < batch.size() && batch.index(i) < end; ++i) {
      if (search.held_by(records.subspan(i * kRecordSize).first<kRecordSize>())) {
        found = batch.index(i);
        return Pass::Stop;
      }
    }
    return batch.index(batch.size()) < end ? Pass::Continue : Pass::Stop;
  });
  return found;
}

// Sixteen bytes at once: a comparison of two gives 0xFF in each byte where
// they agree and 0 elsewhere, in one instruction where the processor has
// them and byte by byte where it has not.
using Lanes = std::uint8_t __attribute__((vector_size(16)));

Lanes lanes_at(const std::uint8_t* at) {
  Lanes lanes;
  std::memcpy(&lanes, at, sizeof lanes);
  return lanes;
}

Lanes every_lane(std::uint8_t byte) {
  Lanes lanes;
  std::memset(&lanes, byte, sizeof lanes);
  return lanes;
}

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
}

NameSearch::Either NameSearch::either_case(std::uint8_t folded) {
  std::uint8_t capital = folded;
  for (unsigned b = 0; b < 256; ++b) {
    if (kFolds[b] == folded && b != folded) capital = static_cast<std::uint8_t>(b);
  }
  return {folded, capital};
}

bool NameSearch::held_by(std::span<const std::uint8_t, kRecordSize> record) const {
  return in_name(record.data() + kUserOffset) || in_name(record.data() + kAltNameOffset);
}

bool NameSearch::matches_at(const std::uint8_t* text, std::size_t at) const {
  for (std::size_t i = 0; i < folded_.size(); ++i) {
    if (kFolds[text[at + i]] != static_cast<std::uint8_t>(folded_[i])) return false;
  }
  return true;
}

bool NameSearch::in_name(const std::uint8_t* field) const {
  if (folded_.empty()) return true;
  // Where the text can start: none when the name is shorter. Every name
  // takes the same steps whatever its length, so that names of random
  // lengths cost no wrong guesses of the processor's.
  const std::size_t length = std::min<std::size_t>(field[0], kNameCapacity);
  const std::size_t starts = length + 1 - std::min(length + 1, folded_.size());
  const std::uint8_t* text = field + 1;
  const auto found = [](Lanes lanes, const Either& letter) {
    return (lanes == every_lane(letter.small)) | (lanes == every_lane(letter.capital));
  };
  // A one-letter text needs no second letter after the first.
  const Lanes any_second = every_lane(folded_.size() == 1 ? 0xFF : 0);
  const std::uint8_t* places = kStartPlaces[starts].data();
  const auto starting = [&](std::size_t at) {
    return found(lanes_at(text + at), first_) & (found(lanes_at(text + at + 1), second_) | any_second) &
           lanes_at(places + at);
  };
  if (!any_lane(starting(0) | starting(16))) return false;
  // Seldom here: the first two letters stand together somewhere.
  for (std::size_t at = 0; at < starts; ++at) {
    if (matches_at(text, at)) return true;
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

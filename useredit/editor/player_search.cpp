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

// A whole name's thirty characters, and the two bytes behind them, at once:
// a comparison of two gives 0xFF in each byte where they agree and 0
// elsewhere, in one instruction where the processor has lanes that wide, in
// two or in a loop where it has not.
using Lanes = std::uint8_t __attribute__((vector_size(32)));

// The name field's 30 characters are judged from the byte after its length,
// and again from one byte later for the letter that follows: up to three
// bytes past the field, still inside the record.
constexpr std::size_t kJudged = sizeof(Lanes);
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

// Lanes go between functions by reference only: handed by value, code made
// for processors with and without lanes this wide would hand them
// differently.
[[gnu::always_inline]] inline void load_lanes(Lanes& lanes, const std::uint8_t* at) { std::memcpy(&lanes, at, sizeof lanes); }

[[gnu::always_inline]] inline bool any_lane(const Lanes& lanes) {
  std::uint64_t words[sizeof(Lanes) / 8];
  std::memcpy(words, &lanes, sizeof words);
  return (words[0] | words[1] | words[2] | words[3]) != 0;
}

// The leading letters in every lane, made once for a look through many names.
class LeadingLanes {
 public:
  explicit LeadingLanes(const LeadingLetters& letters) : starts_(letters.starts.data()) {
    std::memset(&first_small_, letters.first_small, sizeof(Lanes));
    std::memset(&first_capital_, letters.first_capital, sizeof(Lanes));
    std::memset(&second_small_, letters.second_small, sizeof(Lanes));
    std::memset(&second_capital_, letters.second_capital, sizeof(Lanes));
    std::memset(&any_second_, letters.one_letter ? 0xFF : 0, sizeof(Lanes));
  }

  // 0xFF in each place of the name `field` where the text's first two
  // letters stand together and the text fits. Every name takes the same
  // steps whatever its length, so that names of random lengths cost no wrong
  // guesses of the processor's.
  [[gnu::always_inline]] void find(const std::uint8_t* field, Lanes& leads) const {
    Lanes here, next, places;
    load_lanes(here, field + 1);
    load_lanes(next, field + 2);
    load_lanes(places, kStartPlaces[starts_[field[0]]].data());
    leads = ((here == first_small_) | (here == first_capital_)) &
            ((next == second_small_) | (next == second_capital_) | any_second_) & places;
  }

 private:
  Lanes first_small_, first_capital_, second_small_, second_capital_;
  Lanes any_second_;  // a one-letter text needs no second letter after the first
  const std::uint8_t* starts_;
};

// The wide look itself, made for the widest lanes the processor has where
// the compiler can choose among them when the program starts (not under
// the thread sanitizer, whose code the choice would run before it is set up).
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(__SANITIZE_THREAD__)
#define VARNHOLT_WIDEST_LANES [[gnu::target_clones("avx2", "default")]]
#else
#define VARNHOLT_WIDEST_LANES
#endif

// The first of `count` records from `records` with a name where the text's
// first two letters stand together and it fits; `count` when there is none.
VARNHOLT_WIDEST_LANES
std::size_t first_candidate(const LeadingLetters& letters, const std::uint8_t* records, std::size_t count) {
  const LeadingLanes leading(letters);
  Lanes user, alt_name;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* record = records + i * kRecordSize;
    leading.find(record + kUserOffset, user);
    leading.find(record + kAltNameOffset, alt_name);
    if (any_lane(user | alt_name)) return i;
  }
  return count;
}

}  // namespace

NameSearch::NameSearch(std::string_view folded) : folded_(folded) {
  const auto either_case = [](char letter, std::uint8_t& small, std::uint8_t& capital) {
    small = capital = static_cast<std::uint8_t>(letter);
    for (unsigned b = 0; b < 256; ++b) {
      if (kFolds[b] == small && b != small) capital = static_cast<std::uint8_t>(b);
    }
  };
  if (!folded_.empty()) either_case(folded_[0], leading_.first_small, leading_.first_capital);
  if (folded_.size() > 1) either_case(folded_[1], leading_.second_small, leading_.second_capital);
  leading_.one_letter = folded_.size() == 1;
  // Where the text can start: none when the name is shorter.
  for (std::size_t byte = 0; byte < leading_.starts.size(); ++byte) {
    const std::size_t length = std::min(byte, kNameCapacity);
    leading_.starts[byte] = static_cast<std::uint8_t>(length + 1 - std::min(length + 1, folded_.size()));
  }
}

bool NameSearch::held_by(std::span<const std::uint8_t, kRecordSize> record) const {
  return in_name(record.data() + kUserOffset) || in_name(record.data() + kAltNameOffset);
}

std::optional<std::size_t> NameSearch::first_holder(std::span<const std::uint8_t> records) const {
  const std::size_t count = records.size() / kRecordSize;
  if (folded_.empty()) return count > 0 ? std::optional<std::size_t>(0) : std::nullopt;
  for (std::size_t i = 0; i < count; ++i) {
    // Seldom a candidate that does not hold the text.
    i += first_candidate(leading_, records.data() + i * kRecordSize, count - i);
    if (i < count && held_by(records.subspan(i * kRecordSize).first<kRecordSize>())) return i;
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
  for (std::size_t at = 0; at < leading_.starts[field[0]]; ++at) {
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

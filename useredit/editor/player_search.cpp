#include "player_search.h"

#include <algorithm>
#include <array>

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

bool record_matches(const UserRecordView& record, std::string_view folded) {
  return name_contains(record.user().text(), folded) || name_contains(record.alt_name().text(), folded);
}

// The first of records [first, end) that matches, read a batch at a time.
std::optional<RecordIndex> search_range(const PlayerFile& file, RecordIndex first, RecordIndex end,
                                        std::string_view folded) {
  std::optional<RecordIndex> found;
  if (first >= end) return found;
  file.for_each_batch(first, BatchLock::Read, [&](RecordBatch& batch) {
    for (std::size_t i = 0; i < batch.size() && batch.index(i) < end; ++i) {
      if (record_matches(batch.record(i), folded)) {
        found = batch.index(i);
        return Pass::Stop;
      }
    }
    return batch.index(batch.size()) < end ? Pass::Continue : Pass::Stop;
  });
  return found;
}

}  // namespace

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
  const std::string folded = fold_case(text);
  if (const auto found = search_range(file, from + 1, count, folded)) return found;
  return search_range(file, 0, std::min(from + 1, count), folded);
}

}  // namespace varnholt

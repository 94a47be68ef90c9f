#pragma once
// Finding a player by name in a player file of any size: the file is read a
// stretch of batches at a time under a read lock, and the names are compared
// where they lie in the batch. One rule of case for every lookup of a player's name.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "player_file.h"
#include "user_record.h"

namespace varnholt {

// The letter `byte` stands for without regard to case: A to Z and the code
// page 437 capitals that have a small letter (Ä, Ç, É, Σ, ...) become that
// small letter; every other byte is itself.
std::uint8_t fold_case(std::uint8_t byte);
std::string fold_case(std::string_view text);

// `name` is `folded` (already case-folded), or contains it, without regard
// to case.
bool name_equals(std::string_view name, std::string_view folded);
bool name_contains(std::string_view name, std::string_view folded);

// What the look through names many bytes at once needs of a text: its first
// two letters, each folded and as the capital that folds to it (the same
// byte again when there is none), whether it has a second, and for each name
// length byte how many places the text can start at.
struct LeadingLetters {
  std::uint8_t first_small = 0;
  std::uint8_t first_capital = 0;
  std::uint8_t second_small = 0;
  std::uint8_t second_capital = 0;
  bool one_letter = false;
  std::array<std::uint8_t, 256> starts{};
};

// One folded text looked for in both names of many records, as find does
// through a whole player file: the names of a batch are judged thirty-two
// bytes at a time for where the text's first two letters stand together, in
// either case, and only a record where they do is compared letter by letter.
// The same answers as name_contains.
class NameSearch {
 public:
  explicit NameSearch(std::string_view folded);
  // The record's User or AltName contains the text, without regard to case:
  // compared letter by letter.
  bool held_by(std::span<const std::uint8_t, kRecordSize> record) const;
  // The place among `records` (whole records back to back) of the first
  // that holds the text; nothing when none does.
  std::optional<std::size_t> first_holder(std::span<const std::uint8_t> records) const;

 private:
  bool in_name(const std::uint8_t* field) const;
  bool matches_at(const std::uint8_t* text, std::size_t at) const;

  std::string folded_;
  LeadingLetters leading_;
};

// The first record after `from` whose User or AltName contains `text`
// without regard to case, going on from record 0 after the last of `count`
// records, and to `from` itself last. Nothing when no player's names hold it.
std::optional<RecordIndex> next_player_holding(const PlayerFile& file, std::int64_t count, RecordIndex from,
                                       std::string_view text);

}  // namespace varnholt

// Find's search through a batch of records, which judges thirty-two name bytes
// at once, against the plain letter-by-letter comparison name_contains: the
// places where a wide search goes wrong first (the text's start at the first
// and last place it fits, across the middle of the name, a name's length byte
// and the bytes behind the name) and a run of random records besides.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "data_files.h"
#include "game_fixture.h"
#include "player_search.h"
#include "scratch_dir.h"
#include "user_record.h"

namespace varnholt::testing {
namespace {

bool plainly_held(const UserRecord& record, std::string_view folded) {
  return name_contains(record.user().text(), folded) || name_contains(record.alt_name().text(), folded);
}

TEST(NameSearch, FindsWhatTheLetterByLetterComparisonFinds) {
  const std::string thirty = "abcdefghijklmnopqrstuvwxyzABCD";
  const struct {
    std::uint8_t user_length;
    std::string user;
    std::uint8_t alt_length;
    std::string alt;
    std::string text;
    bool held;
  } cases[] = {
      {3, "Bob", 0, "", "bob", true},
      {4, "xBOB", 0, "", "Bo", true},
      {0, "", 7, "Zebulon", "ZEB", true},
      {2, "Ab", 0, "", "abc", false},                    // longer than the name
      {30, thirty, 0, "", "abcd", true},                 // at the first place
      {30, thirty, 0, "", "bcd", true},
      {30, thirty, 0, "", "pqr", true},                  // across the middle
      {30, thirty, 0, "", "zabcd", true},                // at the last place it fits
      {30, thirty, 0, "", thirty, true},                 // the whole name
      {28, thirty, 0, "", "zab", true},
      {28, thirty, 0, "", "zabc", false},                // its last letter lies behind the length
      {255, thirty, 0, "", "bcd", true},                 // a length above 30 is 30
      {30, thirty, 30, thirty, "dx", false},
      {1, "Q", 0, "", "q", true},                        // one letter
      {3, "abc", 0, "", "z", false},
      {4, "aaab", 0, "", "aab", true},                   // the first letters repeat
      {2, "\x8e\x80", 0, "", "\x84\x87", true},          // Ä Ç found by ä ç
      {2, "\x84\x87", 0, "", "\x84\x87", true},
      {3, "Bob", 3, "Amy", "", true},                    // nothing to find is found at once
      {0, "", 0, "", "a", false},
  };
  for (const auto& c : cases) {
    UserRecord record;
    record.bytes().fill('d');  // bytes the names do not hold, that would match
    put_name(record, kUserOffset, c.user_length, c.user);
    put_name(record, kAltNameOffset, c.alt_length, c.alt);
    const std::string folded = fold_case(c.text);
    EXPECT_EQ(NameSearch(folded).held_by(record.bytes()), c.held) << c.user << " / " << c.alt << " : " << c.text;
    EXPECT_EQ(NameSearch(folded).first_holder(record.bytes()).has_value(), c.held) << "as a batch of one";
    EXPECT_EQ(plainly_held(record, folded), c.held) << c.user << " / " << c.alt << " : " << c.text;
  }
}

// Records of a few letters in both cases, so that texts are often held and
// often nearly held, and records of random bytes.
TEST(NameSearch, AgreesWithTheLetterByLetterComparisonOnRandomRecords) {
  const std::string letters = "aAbBzZ\x80\x87\x8e\x84\xe4\xe5 !";
  std::mt19937 random(37);
  int held = 0;
  for (int round = 0; round < 200000; ++round) {
    UserRecord record;
    const bool any_byte = round % 4 == 0;
    for (std::uint8_t& byte : record.bytes())
      byte = any_byte ? static_cast<std::uint8_t>(random()) : static_cast<std::uint8_t>(letters[random() % letters.size()]);
    record.bytes()[kUserOffset] = static_cast<std::uint8_t>(random() % 34);
    record.bytes()[kAltNameOffset] = static_cast<std::uint8_t>(random() % 34);
    std::string text;
    for (std::size_t n = random() % 5; n > 0; --n) text += letters[random() % letters.size()];
    const std::string folded = fold_case(text);
    const bool expected = plainly_held(record, folded);
    held += expected ? 1 : 0;
    const NameSearch search(folded);
    ASSERT_EQ(search.held_by(record.bytes()), expected) << "round " << round;
    ASSERT_EQ(search.first_holder(record.bytes()).has_value(), expected) << "round " << round << ", as a batch";
  }
  EXPECT_GT(held, 10000);  // the rounds tried both answers
}

// Find through a file longer than the records read under one lock: the
// first holder after the current record in file order, wrapping past the
// last of `count` to record 0 and reaching the current one last, wherever
// the holders lie against the batches and stretches the file is read in.
TEST(NextPlayerHolding, FindsTheFirstHolderAfterTheCurrentAcrossBatchesAndStretches) {
  constexpr auto kStretch = static_cast<RecordIndex>(kBatchesPerStretch * kRecordsPerBatch);
  constexpr auto kBatch = static_cast<RecordIndex>(kRecordsPerBatch);
  constexpr RecordIndex kPlayers = kStretch + kBatch + 5;
  const struct {
    std::vector<RecordIndex> holders;
    RecordIndex from;
    std::int64_t count;
    std::optional<RecordIndex> found;
  } cases[] = {
      {{5, kStretch + 9}, 0, kPlayers, 5},
      {{5, kStretch + 9}, 5, kPlayers, kStretch + 9},             // into the next stretch
      {{5, kStretch + 9}, kStretch + 9, kPlayers, 5},             // wraps past the last
      {{kBatch - 1, kBatch}, kBatch - 2, kPlayers, kBatch - 1},   // the last of a batch
      {{kBatch - 1, kBatch}, kBatch - 1, kPlayers, kBatch},       // the first of the next
      {{kStretch - 1, kStretch}, kStretch - 1, kPlayers, kStretch},
      {{kPlayers - 1}, 0, kPlayers, kPlayers - 1},
      {{7}, 7, kPlayers, 7},                                      // the current one last
      {{}, 3, kPlayers, std::nullopt},
      {{kStretch + 2}, 0, kStretch + 2, std::nullopt},            // beyond the records counted
      {{kStretch + 1, 3}, kStretch, kStretch + 2, kStretch + 1},
      {{kStretch + 2, 3}, kStretch, kStretch + 2, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("from " + std::to_string(c.from) + " of " + std::to_string(c.count));
    std::vector<std::uint8_t> bytes;
    for (RecordIndex i = 0; i < kPlayers; ++i) {
      UserRecord record;
      record.set_user("Sir Zebedee");
      record.set_alt_name(std::ranges::count(c.holders, i) > 0 ? "of ZEBulon" : "of Zebulan");
      bytes.insert(bytes.end(), record.bytes().begin(), record.bytes().end());
    }
    ScratchDir dir;
    dir.write(kPlayerFileName, bytes);
    const PlayerFile file = PlayerFile::open(dir.game(), Access::ReadOnly);
    EXPECT_EQ(next_player_holding(file, c.count, c.from, "Zebulon"), c.found);
  }
}

}  // namespace
}  // namespace varnholt::testing

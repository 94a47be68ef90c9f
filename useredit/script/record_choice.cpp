#include "record_choice.h"

#include <algorithm>
#include <string>
#include <vector>

#include "cp437.h"
#include "failure.h"
#include "number_entry.h"
#include "player_search.h"
#include "program.h"
#include "signals.h"

namespace varnholt {

namespace {

constexpr std::size_t kCandidatesShown = 10;

struct Candidate {
  RecordIndex index;
  std::string name;  // code page 437 bytes
};

// The players named `name` (exactly, but for case) and, while there are
// none of those, the first few whose names contain it, as suggestions.
void find_players(const PlayerFile& players, std::string_view name, std::vector<Candidate>& named,
                  std::vector<Candidate>& similar) {
  const std::string folded = fold_case(name);
  players.for_each_batch(0, BatchLock::Read, [&](RecordBatch& batch) {
    act_on_stop_signals();
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const std::string_view user = batch.record(i).user().text();
      if (name_equals(user, folded)) {
        named.push_back({batch.index(i), std::string(user)});
      } else if (named.empty() && similar.size() < kCandidatesShown && name_contains(user, folded)) {
        similar.push_back({batch.index(i), std::string(user)});
      }
    }
    // Goes on after a match, since a second player of the same name must be found to refuse the
    // choice.
    return Pass::Continue;
  });
}

std::string listed(const std::vector<Candidate>& candidates) {
  std::string text;
  // Suggestions are capped as they are gathered, so only namesakes can exceed this: 13 of them
  // list ten "and 3 more".
  const std::size_t shown = std::min(candidates.size(), kCandidatesShown);
  for (std::size_t i = 0; i < shown; ++i) {
    text += "\n  record " + std::to_string(candidates[i].index) + ": " + cp437_to_utf8(candidates[i].name);
  }
  if (candidates.size() > shown) text += "\n  and " + std::to_string(candidates.size() - shown) + " more";
  return text;
}

RecordIndex chosen_index(const PlayerFile& players, RecordIndex index) {
  const std::int64_t count = players.record_count();
  if (index >= count) {
    throw DataError("no record " + std::to_string(index) + ": " + players.name() + " holds " + std::to_string(count) +
                    " records" + (count > 0 ? " (0 to " + std::to_string(count - 1) + ")" : ""));
  }
  return index;
}

}  // namespace

RecordIndex choose_record(const PlayerFile& players, std::string_view record) {
  if (const auto index = read_record_number(record)) return chosen_index(players, *index);
  const std::string shown = visible(record);
  // A name that code page 437 cannot write is no player's name.
  const auto name = utf8_to_cp437(record);
  std::vector<Candidate> named;
  std::vector<Candidate> similar;
  if (name && !name->empty()) find_players(players, *name, named, similar);
  if (named.size() == 1) return named.front().index;
  if (named.size() > 1) {
    throw DataError(std::to_string(named.size()) + " players are named '" + shown +
                    "'; give the record's index instead:" + listed(named));
  }
  if (similar.empty()) throw DataError("no player is named '" + shown + "'");
  throw DataError("no player is named '" + shown + "'; names that contain it:" + listed(similar));
}

}  // namespace varnholt

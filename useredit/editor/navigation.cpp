/*
 * Asks on the edit prompt row for a record number or part of a name, then moves state.index to the
 * record found or leaves a note for the next screen. Neither command draws anything but its
 * prompt, so the editor's next pass shows the outcome.
 */
#include "navigation.h"

#include <string>

#include "number_entry.h"
#include "player_search.h"
#include "record_screen.h"

namespace varnholt {

namespace {

bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view line) {
  while (!line.empty() && is_space_or_tab(line.front())) line.remove_prefix(1);
  while (!line.empty() && is_space_or_tab(line.back())) line.remove_suffix(1);
  return line;
}

std::string ask(Console& console, std::string_view prompt, KeyTaker taker) {
  console.go_to(1, kEditPromptRow);
  console.write(prompt);
  return console.read_line(taker);
}

}  // namespace

std::optional<RecordIndex> parse_record_number(std::string_view line, std::int64_t count) {
  const auto index = read_record_number(line);
  // Indices start at 0: with a count of 5, 4 is accepted and 5 gives nothing.
  if (!index || *index >= count) return std::nullopt;
  return index;
}

void go_to_record(Console& console, EditorState& state) {
  const std::string line = ask(console, kGoToPrompt, KeyTaker::Number);
  if (trimmed(line).empty()) return;
  if (const auto index = parse_record_number(line, state.count)) {
    state.index = *index;
  } else {
    state.note = kNoSuchRecord;
  }
}

void ask_and_find_player(Console& console, PlayerFile& file, EditorState& state) {
  const std::string text = ask(console, kFindPrompt, KeyTaker::Text);
  // Not trimmed, unlike a record number: a single space is a text to look for.
  if (text.empty()) return;
  if (const auto found = next_player_holding(file, state.count, state.index, text)) {
    state.index = *found;
  } else {
    state.note = kNotFound;
  }
}

}  // namespace varnholt

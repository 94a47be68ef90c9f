/*
 * Applies one key code at a time to the current line and returns the bytes that make the screen
 * match it. Enter saves the line as the template, which begin() leaves alone. After a finished
 * line, begin() must run before more keys, or they are added to the old text.
 */
#include "line_editor.h"

#include "key_decoder.h"

namespace varnholt {
namespace {
constexpr std::uint8_t kCtrlA = 1, kCtrlD = 4, kCtrlF = 6, kBackspace = 8, kEnter = 13,
                       kCtrlS = 19;
}  // namespace

void LineEditor::begin() {
  line_.clear();
  scan_code_next_ = false;
}

LineEditor::Step LineEditor::feed(std::uint8_t key) {
  Step step;
  auto append = [&](char c) {
    line_ += c;
    step.echo += c;
  };
  auto erase_last = [&] {
    line_.pop_back();
    // Backspace only moves the cursor, so a space blanks the character in between.
    step.echo += "\b \b";
  };
  auto can_copy_template = [&] {
    return line_.size() < template_.size() && line_.size() < kMaxLength;
  };

  if (scan_code_next_) {  // the second code of a key without a character
    scan_code_next_ = false;
    return step;
  }
  switch (key) {
    case 0:
      scan_code_next_ = true;
      break;
    case kEnter:
      template_ = line_;
      step.echo = "\r\n";
      step.done = true;
      break;
    case kBackspace:
    case kDeleteKey:
    case kCtrlS:
      if (!line_.empty()) erase_last();
      break;
    case kEscKey:
    case kCtrlA:
      while (!line_.empty()) erase_last();
      break;
    case kCtrlD:
      // Copying resumes at the line's own length: with template "north" and "so" typed, this adds
      // "r".
      if (can_copy_template()) append(template_[line_.size()]);
      break;
    case kCtrlF:
      while (can_copy_template()) append(template_[line_.size()]);
      break;
    default:
      if (key >= 0x20 && line_.size() < kMaxLength) append(static_cast<char>(key));
      break;
  }
  return step;
}

}  // namespace varnholt

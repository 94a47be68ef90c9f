#pragma once
// The console's line input: one line with echo, edited by the PC line-input
// keys. A pure machine fed key codes (as the KeyDecoder gives them); it says
// what to echo and when the line is done. The previous line stays as the
// template for Ctrl-D and Ctrl-F, as the line buffer of the game's console did.
#include <cstdint>
#include <string>

namespace varnholt {

class LineEditor {
 public:
  static constexpr std::size_t kMaxLength = 126;

  struct Step {
    std::string echo;   // console bytes to write (8 moves left, 13/10 end the line)
    bool done = false;  // Enter was pressed; line() holds the result
  };

  // Starts a new line; the last finished line becomes the template.
  void begin();
  Step feed(std::uint8_t key);
  const std::string& line() const { return line_; }

 private:
  std::string line_;
  std::string template_;
  bool scan_code_next_ = false;  // a 0 came: the next code is a scan code, ignored
};

}  // namespace varnholt

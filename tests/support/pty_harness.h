#pragma once
// Runs a console program in a pseudo-terminal and reads its screen back
// through a terminal emulator, the way a person at an xterm would see it.
//
// Nothing here runs on its own: output is read only while wait_for(),
// wait_exit() or send() is running, so the screen a test reads is the one it
// last waited for.
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace varnholt::testing {

// Owns one file descriptor and closes it.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

struct ExitStatus {
  bool exited = false;  // ended through exit(); otherwise killed by `signal`
  int code = 0;         // only meaningful when exited
  int signal = 0;       // only meaningful when not exited

  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};
std::ostream& operator<<(std::ostream& out, const ExitStatus& status);

// One character cell of the screen.
struct Cell {
  static constexpr int kDefaultColour = -1;
  // Set on a colour given as red/green/blue, which sit in the low 24 bits.
  static constexpr int kRgbColour = 1 << 24;

  std::string text = " ";  // the glyph as UTF-8, combining marks included
  int width = 1;           // 2 for a double-width glyph
  bool bold = false;
  bool underline = false;
  bool reverse = false;
  int fg = kDefaultColour;  // palette index 0-255, kDefaultColour or kRgbColour|0xRRGGBB
  int bg = kDefaultColour;

  friend bool operator==(const Cell&, const Cell&) = default;
};
std::ostream& operator<<(std::ostream& out, const Cell& cell);

// The program started by a PtySession. Until it has been reaped, destroying
// this kills its whole process group and reaps it.
class ChildProcess {
 public:
  ChildProcess() = default;
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Reaps the program if it has ended; its status once it has.
  std::optional<ExitStatus> poll();
  // Blocks until the program ends.
  ExitStatus wait();

 private:
  std::optional<ExitStatus> reap(int options);

  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
};

class PtySession {
 public:
  struct Options {
    std::vector<std::string> argv{};  // argv[0] is looked up in PATH when it has no '/'
    std::string cwd{};                // empty: the test's own working directory
    // "NAME=value" sets or overrides a variable, a bare "NAME" removes it.
    // TERM, LANG and LC_ALL are preset for a UTF-8 xterm; COLUMNS and LINES
    // are removed so the program learns its size from the terminal.
    std::vector<std::string> extra_env{};
    int rows = 25;
    int cols = 80;
  };
  using Predicate = std::function<bool(const PtySession&)>;
  static constexpr std::chrono::milliseconds kDefaultLimit{5000};

  // Starts the program. Throws std::runtime_error when it cannot be started
  // (no such program, no such directory, ...) and std::invalid_argument on
  // empty argv or an impossible size.
  explicit PtySession(const Options& options);
  ~PtySession();
  // Not movable: the emulator's callbacks point at this object.
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Types `bytes` as keys; "\r" is Enter, "\x1b[A" cursor up and so on. Reads
  // output while the program is slow to take its input; throws if it takes
  // none for kDefaultLimit.
  void send(std::string_view bytes);
  // Reads output until `done` holds or `limit` has passed; returns `done`'s
  // last answer.
  bool wait_for(const Predicate& done, std::chrono::milliseconds limit = kDefaultLimit);
  // Waits until `text` shows anywhere on the screen, within one row.
  bool wait_for_text(std::string_view text, std::chrono::milliseconds limit = kDefaultLimit);
  // Waits for the program to end and its output to be read to the end.
  // Nothing when it is still running at `limit`. Should something it started
  // keep the terminal open, the status comes at `limit` without the rest of
  // the output.
  std::optional<ExitStatus> wait_exit(std::chrono::milliseconds limit = kDefaultLimit);
  // Waits until the program (the process the session started) has read every
  // byte sent so far and sleeps again. A key and a signal such as a resize
  // reach the program by different roads, so a test that needs the key acted
  // on first waits here before it sends the signal.
  bool wait_until_taken(std::chrono::milliseconds limit = kDefaultLimit);

  int rows() const;
  int cols() const;
  // Rows and columns count from 1, as in cursor addressing. Out of range
  // positions throw std::out_of_range.
  std::string row(int r) const;  // as UTF-8, trailing blanks removed
  std::string screen() const;    // every row, joined by '\n'
  // The glyphs of `cells` cells from (r, c) on; a double-width glyph counts
  // as two cells.
  std::string text_at(int r, int c, int cells) const;
  Cell cell(int r, int c) const;
  std::pair<int, int> cursor() const;  // (column, row)

  // Every byte the program wrote, after the terminal's output processing
  // (so "\n" arrives as "\r\n").
  const std::string& raw_output() const { return raw_; }
  int bells() const { return bells_; }
  // The program and everything it started have closed the terminal.
  bool output_ended() const { return eof_; }

  // Resizes the terminal; the program gets SIGWINCH.
  void resize(int rows, int cols);
  // The terminal's modes as the program sets them.
  termios modes() const;
  // Sends `sig` to the program's process group.
  void send_signal(int sig);
  pid_t pid() const { return child_.pid(); }

 private:
  struct VTermFree {
    void operator()(VTerm* vt) const noexcept;
  };
  using Clock = std::chrono::steady_clock;

  void start(const Options& options);
  void pump(Clock::time_point deadline);
  void read_available();
  void feed(std::string_view bytes);
  void flush_replies();
  void wait_writable(Clock::time_point deadline);
  void check_position(int r, int c) const;

  static int on_bell(void* self);
  static void on_reply(const char* bytes, std::size_t len, void* self);

  std::unique_ptr<VTerm, VTermFree> vt_;
  VTermScreen* screen_ = nullptr;  // owned by vt_
  UniqueFd master_;
  ChildProcess child_;  // declared after master_: killed before it is closed
  std::string raw_;
  std::string replies_;  // the emulator's answers to queries, not yet sent
  int bells_ = 0;
  bool eof_ = false;
};

// `text` quoted for sh, to build `sh -c` command lines from paths and data.
std::string shell_quote(std::string_view text);

}  // namespace varnholt::testing

#pragma once
// How a run ends when something fails. Every failure after the player file is
// open ends the program at once with a numbered code that scripts can rely on;
// these are thrown as exceptions so that every terminal mode, lock and
// descriptor is undone on the way out, and the program's main turns them into
// the report line and the exit status.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace varnholt {

namespace code {
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;
inline constexpr int kFileTooLarge = 27;  // a file-size limit (ulimit -f) reached
inline constexpr int kSharingViolation = 32;  // another daily is at work on the game
inline constexpr int kReadPastEnd = 100;
inline constexpr int kShortWrite = 101;
inline constexpr int kInvalidNumber = 106;
inline constexpr int kWriteProtected = 150;
inline constexpr int kDeviceNotReady = 152;  // no terminal to read keys from
inline constexpr int kWriteFault = 160;
inline constexpr int kReadFault = 161;       // also: the terminal hung up
inline constexpr int kGeneralFailure = 162;
}  // namespace code

// Exit statuses of their own, outside the failure codes above.
// Wrong arguments: nothing was opened.
inline constexpr int kUsageStatus = 64;
// What was asked does not fit the game's data: no such player, a name that
// several players share, a value the field cannot hold. Nothing was changed.
inline constexpr int kDataErrorStatus = 65;
// useredit --apply or --revert made every change but some: the record no
// longer held the value a change rested on (the game changed it meanwhile),
// and that change was left undone and reported.
inline constexpr int kConflictStatus = 79;
// Started as root in a game's directory that root must not work in (see
// privileges.h): nothing was opened.
inline constexpr int kRefusedStatus = 77;

// What is wrong with the arguments, in words for the usage line: kUsageStatus.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Ends a run with kDataErrorStatus and the message on standard error; text
// the operator typed is in it as visible() shows it.
class DataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Root will not work in this game's directory: why, on one line, naming the
// directory. Ends the run with kRefusedStatus; nothing has been opened.
class RootRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A numbered failure: "Runtime error <code> at <where>".
class RuntimeError : public std::runtime_error {
 public:
  RuntimeError(int code, std::string where);
  int code() const { return code_; }
  const std::string& where() const { return where_; }

 private:
  int code_;
  std::string where_;
};

// The player file could not be opened: the bell, a new line and a message,
// status 1; without the console the message also gives the reason (the
// system's words, or what stands there instead of a regular file).
struct PlayerFileUnopenable {
  std::string reason;
};

// The operator pressed Ctrl-C: "^C", status 255.
struct Interrupted {};

// SIGTERM or SIGQUIT arrived: the run stops between two steps and then dies by
// that signal, as a well-behaved process does.
struct Terminated {
  int signal;
};

// What kind of call failed decides how an I/O error is reported: a disk error
// is a write fault, a read fault or a general failure.
enum class IoKind { Read, Write, Other };

// The code reported for a failed system call with `errno` value `err`.
int code_for_errno(int err, IoKind kind);

[[noreturn]] void fail(int code, std::string where);
[[noreturn]] void fail_errno(int err, IoKind kind, std::string where);

// Where a failure in a file of 128-byte records happened, as its report says
// it: "read of record 2 in Varnholt.dat".
std::string record_location(std::string_view operation, std::int64_t index, std::string_view file);

// Text from outside the program (a file name, a link's target, a typed
// argument) as a report shows it: on one line, every control byte and every
// byte that is not UTF-8 as a visible escape (\n, \x1b), a backslash doubled,
// so that a name can neither forge a line nor send the terminal a sequence.
std::string visible(std::string_view outside_text);

// At most the first `most` bytes of outside text, cut where a UTF-8 character
// begins, and "..." when there was more: what a report quotes of a line or a
// cell, which may be megabytes long. Not escaped yet: visible() does that.
std::string excerpt(std::string_view outside_text, std::size_t most = 40);

// "Runtime error 100 at read of record 2 in Varnholt.dat" and CR LF; the
// place shown as visible() shows it.
std::string report_line(const RuntimeError& error);

// The running program's name, as it was started (the last part of the path
// it was run by), for every message that names it.
std::string_view program_name();

// One line on standard error, "<program>: " and `message` as visible() shows
// outside text: the one way a tool warns or reports outside its console.
void warn(std::string_view message);
// A failure's report line ("Runtime error 005 at ...") as such a warning.
void warn(const RuntimeError& error);

}  // namespace varnholt

#pragma once
// How the tools open a file in the game's directory. A data file is a regular
// file or nothing: a FIFO would block the open (or the run) forever, a device
// such as /dev/zero never ends, and a directory is no file at all. So no open
// may block: the name is looked at first, so that a device is not even opened
// (opening one can rewind a tape or wait for a line), then it is opened
// without blocking and what was opened is checked on the descriptor itself,
// which a link swapped in meanwhile cannot change.
#include <sys/types.h>

#include <string>

#include "file.h"

namespace varnholt {

// Why a data file could not be opened.
struct OpenFailure {
  int err = 0;                    // the system's error number of the call that failed
  const char* not_regular = nullptr;  // what stands there instead of a regular file ("a FIFO")
  bool failed() const { return err != 0 || not_regular != nullptr; }
  // For a report: "a FIFO, not a regular file", or the system's own words.
  std::string reason() const;
};

// What a file of this mode is, in an operator's words ("a FIFO"); nullptr for
// a regular file.
const char* kind_of_file(mode_t mode);

// Opens `name` relative to the directory `dir_fd` with `flags` (O_CREAT, O_EXCL and O_NOFOLLOW included, the new file getting
// `mode`), close-on-exec and never as a controlling terminal. The File is open
// only on a regular file, in blocking mode; otherwise `failure` says why.
File open_regular_at(int dir_fd, const std::string& name, int flags, OpenFailure& failure, mode_t mode = 0);

}  // namespace varnholt

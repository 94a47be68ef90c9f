#pragma once
// How the tools open a file in the game's directory. A data file is a regular
// file or nothing: a FIFO would block the open (or the run) forever, a device
// such as /dev/zero never ends, and a directory is no file at all. So no open
// may block: the name is looked at first, so that a device is not even opened
// (opening one can rewind a tape or wait for a line), then it is opened
// without blocking and what was opened is checked on the descriptor itself,
// which a link swapped in meanwhile cannot change.
#include <sys/types.h>

#include <sys/stat.h>

#include <functional>
#include <optional>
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

// Where a name leads once its symbolic links are followed one at a time, each
// from the directory it lies in: the directory the last entry lies in and the
// entry's name there (which is no link, or is not there at all).
struct LinkEnd {
  File held;  // open only for a directory other than the one the name was in
  int fd = -1;
  std::string name;
  std::string link;                  // what the first link says; empty when the name is no link
  std::optional<struct stat> status;  // the entry's, when it is there
  OpenFailure failure;               // why it leads nowhere a file could be ("a link that leads to no file")
};

// Follows `name` in the directory `dir_fd`. `arrive` is told of every
// directory a link leads into (its descriptor and the status of the entry
// there, when it is there) before anything in it is looked at further.
using LinkArrival = std::function<void(int dir_fd, const struct stat* entry)>;
LinkEnd follow_links(int dir_fd, const std::string& name, const LinkArrival& arrive);

}  // namespace varnholt

#pragma once
// What both tools do first, before they open anything: standard input,
// output and error are made to exist, so that no data file can be opened as
// one of them and console text never lands in the player file; and a reader
// of standard output that goes away (a closed pipe) only silences the
// console, and a file-size limit only fails the write that reaches it,
// instead of killing the run half-way.
namespace varnholt {

// Descriptors 0, 1 and 2 that are closed are opened on /dev/null, and
// SIGPIPE and SIGXFSZ are ignored. When /dev/null cannot be opened the process ends at
// once with status 6 (invalid handle), having touched nothing.
void secure_standard_descriptors();

}  // namespace varnholt

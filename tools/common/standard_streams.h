// The standard descriptors of a tool: kept taken for the whole run, and
// standard output checked at the end, so that nothing the run prints is
// lost without a word.
//
//   int main(int argc, char** argv) {
//     vorn::tools::KeepStandardDescriptors();
//     const int code = Run(argc, argv);
//     return vorn::tools::FinishStandardOutput("tool", code);
//   }
#ifndef VORN_TOOLS_COMMON_STANDARD_STREAMS_H
#define VORN_TOOLS_COMMON_STANDARD_STREAMS_H

#include <string>

namespace vorn::tools {

// Gives each of the descriptors 0, 1 and 2 that is closed a file, so that
// no file the run opens takes its number (a picture read as standard
// input, a new output file written as standard output). Each is opened the
// other way round from its use, so that it still fails as the closed
// descriptor did: 0 is /dev/null for writing, 2 /dev/null for reading, and
// 1 the reading end of a pipe of its own, which no path but a name of
// descriptor 1 (/dev/stdout, /proc/self/fd/1) stands for; what goes to a
// closed standard output fails with EBADF. Call it first thing in main,
// before any file is opened.
void KeepStandardDescriptors();

// Whether descriptor 1 was closed when KeepStandardDescriptors ran.
bool StandardOutputWasClosed();

// Flushes std::cout and stdout and closes a duplicate of descriptor 1, so
// that a write that failed, also one that the file system reports only at
// the close, is seen. "" when standard output took everything written to
// it, else the reason ("No space left on device").
std::string StandardOutputProblem();
// The same for std::cerr, stderr and descriptor 2.
std::string StandardErrorProblem();

// The exit code of a run that returned `code`, for the end of main: when
// standard output lost something (StandardOutputProblem) and the run had
// succeeded, 1 and "PROGRAM: cannot write WHAT to standard output: REASON"
// on standard error (a run that failed already said why, and keeps its
// code).
int FinishStandardOutput(const char* program, int code, const std::string& what = "the output");

}  // namespace vorn::tools

#endif

#include "tools/common/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace vorn::tools {

namespace {

bool g_stdout_closed = false;

bool IsClosed(int fd) { return fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

}  // namespace

void KeepStandardDescriptors() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (!IsClosed(fd)) continue;
    if (fd == STDOUT_FILENO) {
      g_stdout_closed = true;
      // The reading end of a pipe of its own, whose writing end is closed:
      // no path but those of descriptor 1 itself names it, so a file such
      // as /dev/null is no standard output, and a write fails with EBADF.
      int ends[2];
      if (pipe(ends) != 0) continue;
      if (ends[0] != fd) {
        dup2(ends[0], fd);
        close(ends[0]);
      }
      if (ends[1] != fd) close(ends[1]);
      continue;
    }
    // The lowest free number, so this one, as the lower ones are taken.
    const int parked = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (parked >= 0 && parked != fd) {
      dup2(parked, fd);
      close(parked);
    }
  }
}

bool StandardOutputWasClosed() { return g_stdout_closed; }

namespace {

// What a standard stream lost: its C++ stream and its C stream flushed,
// and a duplicate of its descriptor closed.
std::string StreamProblem(std::ostream& stream, std::FILE* file, int fd) {
  // The C++ stream writes through the C stream, so its flush is the one
  // that fails; its reason is kept before anything else can change errno.
  errno = 0;
  stream.flush();
  int err = errno;
  bool failed = stream.fail();
  if (std::fflush(file) != 0) {
    err = errno;
    failed = true;
  }
  if (std::ferror(file) != 0) failed = true;
  // A file system may report a deferred write only when the file is
  // closed; a duplicate closes without giving up the descriptor.
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (copy >= 0 && close(copy) != 0 && errno != EINTR && !failed) {
    err = errno;
    failed = true;
  }
  if (!failed) return "";
  return err != 0 ? std::strerror(err) : "a write failed";
}

}  // namespace

std::string StandardOutputProblem() { return StreamProblem(std::cout, stdout, STDOUT_FILENO); }

std::string StandardErrorProblem() { return StreamProblem(std::cerr, stderr, STDERR_FILENO); }

int FinishStandardOutput(const char* program, int code, const std::string& what) {
  const std::string problem = StandardOutputProblem();
  if (problem.empty() || code != 0) return code;
  std::fprintf(stderr, "%s: cannot write %s to standard output: %s\n", program, what.c_str(), problem.c_str());
  return 1;
}

}  // namespace vorn::tools

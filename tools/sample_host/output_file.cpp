#include "tools/sample_host/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>

namespace vorn::sample_host {

namespace {

// Links followed at most, as the kernel does.
constexpr int kMaxLinks = 40;
// The part of the target's name kept in the new file's name, so that the
// suffix always fits a file name.
constexpr size_t kMaxBaseInName = 200;

// The file path names after following its symbolic links, also the target
// of a link to a file that does not exist yet; "" with *err when a link
// cannot be read or they loop.
std::string FollowLinks(std::string path, int* err) {
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path;  // a new file (or a missing folder, found on creation)
      *err = errno;
      return "";
    }
    if (!S_ISLNK(st.st_mode)) return path;
    char link[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), link, sizeof link);
    if (n < 0 || n >= static_cast<ssize_t>(sizeof link)) {
      *err = n < 0 ? errno : ENAMETOOLONG;
      return "";
    }
    std::string next(link, static_cast<size_t>(n));
    if (next.empty()) {
      *err = ENOENT;
      return "";
    }
    if (next[0] != '/') {
      const size_t slash = path.rfind('/');
      if (slash != std::string::npos) next = path.substr(0, slash + 1) + next;
    }
    path = std::move(next);
  }
  *err = ELOOP;
  return "";
}

// Six hex digits that differ from call to call and from process to process.
std::string Suffix() {
  static std::atomic<uint32_t> counter{0};
  const uint64_t now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const uint32_t mixed = static_cast<uint32_t>(getpid()) * 2654435761u ^ static_cast<uint32_t>(now) ^
                         static_cast<uint32_t>(now >> 32) ^ (counter++ * 40503u);
  char text[8];
  std::snprintf(text, sizeof text, "%06x", mixed & 0xFFFFFFu);
  return text;
}

}  // namespace

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Fail(int err) {
  if (error_.empty()) error_ = "cannot write " + path_ + ": " + std::strerror(err);
  return false;
}

bool OutputFile::Open(const std::string& path, std::string* error) {
  Abandon();
  path_ = path;
  error_.clear();
  const auto refuse = [&](int err) {
    Fail(err);
    if (error != nullptr) *error = error_;
    return false;
  };
  if (path.empty()) return refuse(ENOENT);
  int err = 0;
  target_ = FollowLinks(path, &err);
  if (target_.empty()) return refuse(err);
  struct stat st;
  if (stat(target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return refuse(EISDIR);
    if (!S_ISREG(st.st_mode)) {
      // A device or a FIFO: written in place, never replaced.
      fd_ = open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      return fd_ >= 0 || refuse(errno);
    }
    // An existing file the user may not write is not replaced either.
    if (access(target_.c_str(), W_OK) != 0) return refuse(errno);
  } else if (errno != ENOENT) {
    return refuse(errno);
  }
  const size_t slash = target_.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "" : target_.substr(0, slash);
  const std::string base = (slash == std::string::npos ? target_ : target_.substr(slash + 1)).substr(0, kMaxBaseInName);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = folder + "/." + base + "." + Suffix();
    fd_ = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd_ >= 0) {
      temporary_ = name;
      return true;
    }
    if (errno != EEXIST) return refuse(errno);
  }
  return refuse(EEXIST);
}

bool OutputFile::Write(const uint8_t* data, size_t n) {
  if (!error_.empty()) return false;
  if (fd_ < 0) return Fail(EBADF);
  while (n > 0) {
    const ssize_t w = ::write(fd_, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    if (w == 0) return Fail(EIO);
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool OutputFile::Commit() {
  if (fd_ < 0 && error_.empty()) Fail(EBADF);
  if (!error_.empty()) {
    Abandon();
    return false;
  }
  const int fd = fd_;
  fd_ = -1;
  // A close can report a write the file system deferred.
  if (close(fd) != 0) Fail(errno);
  if (error_.empty() && !temporary_.empty()) {
    if (rename(temporary_.c_str(), target_.c_str()) != 0) {
      Fail(errno);
    } else {
      temporary_.clear();
    }
  }
  if (!error_.empty()) {
    Abandon();
    return false;
  }
  return true;
}

void OutputFile::Abandon() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace vorn::sample_host

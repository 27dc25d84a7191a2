/*
 * Lets one run produce its output files all or none. Write has its callback fill a randomly named
 * file beside the final one, then stores both names at the same index of paths_ and temps_. Commit
 * renames the files in that order, and a rename that fails takes back those already in place.
 * Abandon, which the destructor also runs, unlinks what still has its temporary name.
 */
#include "tools/stream_decoder/output_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

namespace vorn::tools {

namespace {

// A new file beside path, opened for writing; its name in *temp. NULL when
// none can be made (errno says why).
std::FILE* CreateBeside(const std::string& path, std::string* temp) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = path + ".new-";
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    // O_EXCL makes the call fail on a name already there, so no existing file is opened or cut;
    // EEXIST just leads to another random name.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "wb");
    if (f == nullptr) {
      const int saved = errno;
      ::close(fd);
      ::unlink(name.c_str());
      // close and unlink may change errno, and Write builds its message from it.
      errno = saved;
      return nullptr;
    }
    *temp = std::move(name);
    return f;
  }
  errno = EEXIST;
  return nullptr;
}

}  // namespace

OutputFiles::~OutputFiles() { Abandon(); }

bool OutputFiles::Write(const std::string& path, const std::function<bool(std::FILE*, std::string*)>& write,
                        std::string* error) {
  if (std::find(paths_.begin(), paths_.end(), path) != paths_.end()) {
    *error = "cannot write " + path + " twice in one run";
    return false;
  }
  std::string temp;
  std::FILE* f = CreateBeside(path, &temp);
  if (f == nullptr) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = write(f, error);
  const int saved = errno;
  // A failed close can mean lost buffered data, so it fails the write, but it does not replace the
  // message of a callback that failed before.
  if (std::fclose(f) != 0 && ok) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    ok = false;
  } else {
    errno = saved;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  paths_.push_back(path);
  temps_.push_back(std::move(temp));
  return true;
}

bool OutputFiles::Commit(std::string* error) {
  for (size_t i = 0; i < temps_.size(); ++i) {
    if (std::rename(temps_[i].c_str(), paths_[i].c_str()) != 0) {
      *error = "cannot write " + paths_[i] + ": " + std::strerror(errno);
      // The files already in place are this run's too.
      for (size_t j = 0; j < i; ++j) ::unlink(paths_[j].c_str());
      // If the rename at i = 2 of 4 fails, files 0 and 1 went by their final names above, and
      // Abandon unlinks temps 2 and 3.
      temps_.erase(temps_.begin(), temps_.begin() + static_cast<std::ptrdiff_t>(i));
      Abandon();
      return false;
    }
  }
  temps_.clear();
  return true;
}

void OutputFiles::Abandon() {
  for (const std::string& temp : temps_) ::unlink(temp.c_str());
  temps_.clear();
}

}  // namespace vorn::tools

#include "tools/common/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <new>
#include <system_error>

#include "tools/common/standard_streams.h"

namespace vorn::tools {

// An entry of the list of new files and private folders that a signal
// removes (below). The handler reads its path and kind only after it
// claimed a live entry; they are written while the entry is being filled,
// which it skips. An entry keeps its path's storage for the next path it
// takes.
struct SignalEntry {
  enum State : int { kFree, kFilling, kLive, kClaimed };
  std::atomic<int> state{kFree};
  bool folder = false;   // a private folder, removed with everything in it
  char* path = nullptr;  // the path, NUL-terminated
  size_t capacity = 0;   // bytes at path
};
static_assert(std::atomic<int>::is_always_lock_free);

namespace {

// Links followed at most, as the kernel does.
constexpr int kMaxLinks = 40;
// The part of the target's name kept in the new file's name, so that the
// suffix always fits a file name.
constexpr size_t kMaxBaseInName = 200;

// ---- New files and private folders removed on a signal -------------------------
//
// The handler may run at any moment, on any thread, so what it reads is
// reached from static storage through atomics, each entry guarded by an
// atomic state, and it calls nothing but the system calls that remove
// files and folders, sigaction and raise.

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The entries come in blocks, chained as more are needed and never freed,
// so that the handler can walk them at any moment: a run may hold any
// number of new files at once.
constexpr size_t kEntriesPerBlock = 256;
struct EntryBlock {
  SignalEntry entries[kEntriesPerBlock];
  std::atomic<EntryBlock*> next{nullptr};
};
static_assert(std::atomic<EntryBlock*>::is_always_lock_free);

constexpr int kFree = SignalEntry::kFree, kFilling = SignalEntry::kFilling, kLive = SignalEntry::kLive,
              kClaimed = SignalEntry::kClaimed;

EntryBlock g_first_block;
// The actions the handler replaced, restored when the last new file is gone
// and taken by the handler after it removed the new files.
struct sigaction g_previous[std::size(kSignals)];
bool g_installed[std::size(kSignals)];
std::mutex g_mutex;    // guards what follows, the installing and the chaining of blocks
size_t g_tracked = 0;  // live entries

// How deep EmptyFolder goes into the folders of a private folder.
constexpr int kMaxFolderDepth = 8;

// Removes what the open folder `fd` holds, its folders with what they hold
// down to kMaxFolderDepth. Async-signal-safe: the entries are read by the
// system call itself into the stack, and a pass that removed something is
// followed by another, for what a thread of the run added meanwhile.
void EmptyFolder(int fd, int depth) {
  alignas(struct dirent64) char entries[1024];
  for (int pass = 0; pass < 8; ++pass) {
    bool removed = false;
    if (lseek(fd, 0, SEEK_SET) != 0) return;
    long n;
    while ((n = syscall(SYS_getdents64, fd, entries, sizeof entries)) > 0) {
      for (long at = 0; at < n;) {
        const auto* e = reinterpret_cast<const struct dirent64*>(entries + at);
        at += e->d_reclen;
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        if (unlinkat(fd, name, 0) == 0) {
          removed = true;
          continue;
        }
        if (errno != EISDIR || depth >= kMaxFolderDepth) continue;
        const int sub = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;
        EmptyFolder(sub, depth + 1);
        close(sub);
        if (unlinkat(fd, name, AT_REMOVEDIR) == 0) removed = true;
      }
    }
    if (!removed) return;
  }
}

// Removes a folder and everything in it; async-signal-safe.
void RemoveFolder(const char* path) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    EmptyFolder(fd, 1);
    close(fd);
    if (rmdir(path) == 0 || errno != ENOTEMPTY) return;
  }
}

extern "C" void RemoveNewFiles(int sig) {
  const int saved = errno;
  for (EntryBlock* b = &g_first_block; b != nullptr; b = b->next.load()) {
    for (SignalEntry& s : b->entries) {
      int live = kLive;
      if (!s.state.compare_exchange_strong(live, kClaimed)) continue;
      if (s.folder) {
        RemoveFolder(s.path);
      } else {
        unlink(s.path);
      }
    }
  }
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    if (kSignals[i] == sig) sigaction(sig, &g_previous[i], nullptr);
  }
  // Blocked while the handler runs, so taken with the previous action on
  // return.
  raise(sig);
  errno = saved;
}

// Under g_mutex. A signal that is ignored stays ignored.
void InstallHandler() {
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    struct sigaction previous{};
    g_installed[i] = false;
    if (sigaction(kSignals[i], nullptr, &previous) != 0) continue;
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN) continue;
    g_previous[i] = previous;
    struct sigaction ours{};
    ours.sa_handler = RemoveNewFiles;
    sigemptyset(&ours.sa_mask);
    for (int s : kSignals) sigaddset(&ours.sa_mask, s);
    ours.sa_flags = SA_RESTART;
    g_installed[i] = sigaction(kSignals[i], &ours, nullptr) == 0;
  }
}

void RestoreHandlers() {
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    if (g_installed[i]) sigaction(kSignals[i], &g_previous[i], nullptr);
    g_installed[i] = false;
  }
}

// The entry of path (a new file, or with `folder` a private folder) for
// the handler, or NULL when no memory is left for it.
SignalEntry* Track(const std::string& path, bool folder = false) {
  const std::lock_guard<std::mutex> lock(g_mutex);
  for (EntryBlock* b = &g_first_block;; b = b->next.load()) {
    for (SignalEntry& s : b->entries) {
      int free = kFree;
      if (!s.state.compare_exchange_strong(free, kFilling)) continue;
      if (s.capacity < path.size() + 1) {
        char* bigger = new (std::nothrow) char[path.size() + 1];
        if (bigger == nullptr) {
          s.state.store(kFree);
          return nullptr;
        }
        delete[] s.path;
        s.path = bigger;
        s.capacity = path.size() + 1;
      }
      s.folder = folder;
      std::memcpy(s.path, path.c_str(), path.size() + 1);
      if (g_tracked++ == 0) InstallHandler();
      s.state.store(kLive);
      return &s;
    }
    if (b->next.load() == nullptr) {
      auto* more = new (std::nothrow) EntryBlock;
      if (more == nullptr) return nullptr;
      b->next.store(more);
    }
  }
}

void Untrack(SignalEntry* slot) {
  if (slot == nullptr) return;
  // An entry the handler claimed stays claimed: the process is ending.
  int live = kLive;
  slot->state.compare_exchange_strong(live, kFree);
  const std::lock_guard<std::mutex> lock(g_mutex);
  if (--g_tracked == 0) RestoreHandlers();
}

// Holds the handler's signals off the calling thread, so that a new file
// and its entry come and go together for it.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kSignals) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// ---- Paths ---------------------------------------------------------------------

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

// The file of `reads` that the output's file `out` is, when that is a
// regular file; else NULL.
const ReadFile* SameFile(const struct stat& out, const std::vector<ReadFile>& reads) {
  if (!S_ISREG(out.st_mode)) return nullptr;
  for (const ReadFile& read : reads) {
    struct stat st;
    if (stat(read.path.c_str(), &st) == 0 && st.st_dev == out.st_dev && st.st_ino == out.st_ino) return &read;
  }
  return nullptr;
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

bool IsStandardOutput(const std::string& path) {
  if (path == "-") return true;
  struct stat out, st;
  return fstat(STDOUT_FILENO, &out) == 0 && stat(path.c_str(), &st) == 0 && st.st_dev == out.st_dev &&
         st.st_ino == out.st_ino;
}

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Fail(int err, const std::string& what) {
  if (error_.empty()) {
    error_ = "cannot write " + path_ + ": " + what + std::strerror(err);
    errno_ = err;
  }
  return false;
}

bool OutputFile::Open(const std::string& path, std::string* error, const std::vector<ReadFile>& reads) {
  Abandon();
  path_ = path;
  target_.clear();
  error_.clear();
  errno_ = 0;
  replaced_ = made_ = false;
  const auto refuse = [&](int err, const std::string& what = "") {
    Fail(err, what);
    if (error != nullptr) *error = error_;
    return false;
  };
  // Refused with no new file made: an output that would replace (or, for
  // "-", overwrite) a file of the run.
  const auto distinct = [&](const struct stat& out) {
    const ReadFile* read = SameFile(out, reads);
    if (read == nullptr) return true;
    error_ = "cannot write " + path + ": it is " + read->path + " (" + read->what + "), which the run reads";
    errno_ = EEXIST;
    if (error != nullptr) *error = error_;
    return false;
  };
  if (path.empty()) return refuse(ENOENT);
  // A standard output that was closed when the tool started holds a pipe
  // of its own for the run's sake; nothing may go there in its name.
  if (StandardOutputWasClosed() && IsStandardOutput(path)) {
    error_ = "cannot write " + path + ": standard output is closed";
    errno_ = EBADF;
    if (error != nullptr) *error = error_;
    return false;
  }
  // "-" is descriptor 1 as it is (a file too: the shell made it).
  if (path == "-") {
    struct stat st;
    if (fstat(STDOUT_FILENO, &st) != 0) return refuse(errno);
    if (!distinct(st)) return false;
    target_ = path;
    fd_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    return fd_ >= 0 || refuse(errno);
  }
  // The kernel follows every link here, those of /proc included (a pipe's
  // /proc/self/fd/N reads as "pipe:[N]", no path to walk).
  struct stat st;
  // The permission bits of the file the new one replaces, which it takes;
  // -1: a new file, 0666 less the umask.
  int replaced_mode = -1;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return refuse(EISDIR);
    if (!S_ISREG(st.st_mode)) {
      // A device, a FIFO or a socket: written in place, never replaced.
      target_ = path;
      fd_ = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      return fd_ >= 0 || refuse(errno);
    }
    if (!distinct(st)) return false;
    // An existing file the user may not write is not replaced either.
    if (access(path.c_str(), W_OK) != 0) return refuse(errno);
    replaced_mode = static_cast<int>(st.st_mode & 0777);
  } else if (errno != ENOENT) {
    return refuse(errno);
  }
  int err = 0;
  target_ = FollowLinks(path, &err);
  if (target_.empty()) return refuse(err);
  const size_t slash = target_.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "" : target_.substr(0, slash);
  const std::string base = (slash == std::string::npos ? target_ : target_.substr(slash + 1)).substr(0, kMaxBaseInName);
  // The new file goes into the target's folder, which a failure names.
  const std::string in_folder = "cannot make a new file in " + (folder.empty() ? "/" : folder) + ": ";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = folder + "/." + base + "." + Suffix();
    const SignalsHeld held;
    // A file that replaces another is made private, then given the other's
    // bits (a file system that keeps no bits leaves it private).
    fd_ = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, replaced_mode < 0 ? 0666 : 0600);
    if (fd_ >= 0) {
      if (replaced_mode >= 0) fchmod(fd_, static_cast<mode_t>(replaced_mode));
      temporary_ = name;
      slot_ = Track(temporary_);
      struct stat made;
      if (fstat(fd_, &made) != 0) return refuse(errno, in_folder);
      device_ = made.st_dev;
      inode_ = made.st_ino;
      return true;
    }
    if (errno != EEXIST) return refuse(errno, in_folder);
  }
  return refuse(EEXIST, in_folder);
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

bool OutputFile::Close() {
  if (!error_.empty()) return false;
  if (fd_ < 0) return closed_ || Fail(EBADF);
  const int fd = fd_;
  fd_ = -1;
  closed_ = true;
  // A close can report a write the file system deferred.
  return close(fd) == 0 || Fail(errno);
}

bool OutputFile::Reopen() {
  if (!error_.empty()) return false;
  if (fd_ >= 0) return true;
  if (!closed_ || temporary_.empty()) return Fail(EBADF);
  fd_ = open(temporary_.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return Fail(errno);
  struct stat st;
  if (fstat(fd_, &st) != 0) return Fail(errno);
  if (!S_ISREG(st.st_mode) || st.st_dev != device_ || st.st_ino != inode_) {
    // Someone else's file now: it is not the run's to remove.
    close(fd_);
    fd_ = -1;
    {
      const SignalsHeld held;
      Untrack(slot_);
      slot_ = nullptr;
    }
    error_ = "cannot write " + path_ + ": its new file " + temporary_ + " was replaced while the run wrote others";
    errno_ = ESTALE;
    temporary_.clear();
    return false;
  }
  closed_ = false;
  return true;
}

bool OutputFile::Commit() {
  if (fd_ < 0 && !closed_ && error_.empty()) Fail(EBADF);
  if (!error_.empty()) {
    Abandon();
    return false;
  }
  if (fd_ >= 0) Close();
  if (error_.empty() && !temporary_.empty()) {
    const SignalsHeld held;
    struct stat st;
    const bool existed = lstat(target_.c_str(), &st) == 0;
    if (rename(temporary_.c_str(), target_.c_str()) != 0) {
      Fail(errno);
    } else {
      Untrack(slot_);
      slot_ = nullptr;
      temporary_.clear();
      replaced_ = existed;
      made_ = !existed;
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
  closed_ = false;
  RemoveTemporary();
}

PrivateFolder::~PrivateFolder() { Remove(); }

bool PrivateFolder::Make(const std::string& pattern) {
  Remove();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const SignalsHeld held;
  if (mkdtemp(name.data()) == nullptr) return false;
  path_ = name.data();
  slot_ = Track(path_, true);
  return true;
}

void PrivateFolder::Remove() {
  if (path_.empty()) return;
  const SignalsHeld held;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  Untrack(slot_);
  slot_ = nullptr;
  path_.clear();
}

void OutputFile::RemoveTemporary() {
  if (temporary_.empty()) return;
  const SignalsHeld held;
  unlink(temporary_.c_str());
  Untrack(slot_);
  slot_ = nullptr;
  temporary_.clear();
}

}  // namespace vorn::tools

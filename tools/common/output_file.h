// A file a tool writes: opened (and so checked) before the work, written
// as the work goes, kept only when the work succeeds.
//
// What the path names decides how it is written (stat follows every link,
// /proc/self/fd/N and /dev/stdout included):
//   - "-": standard output, written in place (whatever descriptor 1 is);
//   - a device, a FIFO or a socket: opened as it is and written in place,
//     with no new file and no rename, and never removed;
//   - a folder: refused;
//   - a regular file, or nothing yet: the path's symbolic links are followed
//     to the file they name (so a link stays a link), and a new file is
//     created exclusively beside that file (".<name>.<six hex digits>"),
//     which replaces it by a rename only on Commit(); on any failure only
//     that new file is removed, so a file the run did not create is never
//     changed. The new file takes the permission bits of the file it
//     replaces (a private file stays private); one that replaces nothing
//     has 0666 less the umask.
// A path that names the same regular file as one the run reads (device and
// inode, so links and other spellings of the path count) is refused before
// anything is made, and so is standard output ("-", or a path that names
// descriptor 1) when it was closed as the tool started
// (KeepStandardDescriptors of standard_streams.h).
//
// While a new file or a PrivateFolder exists, SIGINT, SIGTERM, SIGHUP and
// SIGPIPE (those not ignored when the first of them is made) remove every
// new file and private folder of the process before they take their
// previous action, so an interrupted run leaves none behind, however many
// it holds at once (one whose entry finds no memory is written all the
// same but not removed on a signal).
#ifndef VORN_TOOLS_COMMON_OUTPUT_FILE_H
#define VORN_TOOLS_COMMON_OUTPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn::tools {

struct SignalEntry;  // of the signal handler's list (output_file.cpp)

// A file the run reads, which no output of the run may be: what it is to
// the run ("the INI file") and its path.
struct ReadFile {
  std::string what;
  std::string path;
};

// Whether writing path writes to standard output: "-", or a path that
// names the same file as descriptor 1 (/dev/stdout, /proc/self/fd/1, the
// file or terminal standard output goes to).
bool IsStandardOutput(const std::string& path);

// A folder of the run's own: made by mkdtemp from a pattern that ends in
// "XXXXXX", and removed with everything in it when the object goes, or
// when one of the signals above ends the process while it exists.
class PrivateFolder {
 public:
  PrivateFolder() = default;
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  // Makes the folder; false (errno set) when it cannot.
  bool Make(const std::string& pattern);
  // Removes the folder and everything in it, if there is one.
  void Remove();
  // The folder while it exists, else "".
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  SignalEntry* slot_ = nullptr;  // the folder's entry in the signal handler's list
};

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // an output not committed is abandoned
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens the output for path; false and "cannot write PATH: <reason>" in
  // *error when it cannot be written, also when it is the same regular file
  // as one of `reads` ("cannot write PATH: it is READ (WHAT), which the run
  // reads") or a closed standard output ("cannot write -: standard output
  // is closed"). A new file that cannot be made names its folder ("cannot
  // write PATH: cannot make a new file in FOLDER: <reason>").
  bool Open(const std::string& path, std::string* error, const std::vector<ReadFile>& reads = {});
  // Writes all n bytes; false once a write failed (the reason in error()).
  bool Write(const uint8_t* data, size_t n);
  // Closes the output's descriptor and keeps the output for Commit (a new
  // file stays where it is); false with the reason in error() when the
  // close reports a failed write. So a run that writes many files holds no
  // descriptor for those it is not writing.
  bool Close();
  // Opens a new file closed by Close again, to write on at its end; false
  // with the reason in error() when it cannot, or when its name no longer
  // names the file Open made (which is then left alone).
  bool Reopen();
  // Closes the output (if Close did not) and, for a new file, renames it
  // over the target; false with the reason in error() when that fails (the
  // new file is then removed).
  bool Commit();
  // Closes the output and removes the new file, if there is one.
  void Abandon();

  const std::string& path() const { return path_; }
  // "cannot write PATH: <reason>" of the first failure, else "".
  const std::string& error() const { return error_; }
  // The errno of the first failure, else 0.
  int error_number() const { return errno_; }
  // The new file while it exists ("" when the path is written in place).
  const std::string& temporary() const { return temporary_; }
  // The file written: the path itself when written in place, else the
  // file the path names after following its symbolic links.
  const std::string& target() const { return target_; }
  // After a Commit that renamed the new file: whether a file stood at the
  // target before (replaced) or the rename made it (made). Both false for
  // an output written in place.
  bool replaced() const { return replaced_; }
  bool made() const { return made_; }

 private:
  bool Fail(int err, const std::string& what = "");
  void RemoveTemporary();

  std::string path_, target_, temporary_, error_;
  int errno_ = 0;
  int fd_ = -1;
  bool closed_ = false;  // by Close
  // The new file's device and inode, which Reopen checks.
  uint64_t device_ = 0, inode_ = 0;
  SignalEntry* slot_ = nullptr;  // the new file's entry in the signal handler's list
  bool replaced_ = false, made_ = false;
};

}  // namespace vorn::tools

#endif

// The sample host's output file: opened before the job, written as the
// core delivers, kept only when the job succeeds.
//
// A path that does not exist yet or names a regular file is written through
// a new file beside it (created exclusively, mode 0644 less the umask) that
// replaces it by a rename only on Commit(); on any failure only that new
// file is removed, so a file the run did not create is never changed. A
// symbolic link is followed to the file it names, so that the link stays a
// link. A path that exists and is neither a regular file nor a folder (a
// device such as /dev/null or /dev/full, a FIFO) is written directly, with
// no new file and no rename, and never removed. A folder is refused.
#ifndef VORN_TOOLS_SAMPLE_HOST_OUTPUT_FILE_H
#define VORN_TOOLS_SAMPLE_HOST_OUTPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorn::sample_host {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // an output not committed is abandoned
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens the output for path; false and "cannot write PATH: <reason>" in
  // *error when it cannot be written.
  bool Open(const std::string& path, std::string* error);
  // Writes all n bytes; false once a write failed (the reason in error()).
  bool Write(const uint8_t* data, size_t n);
  // Closes the output and, for a new file, renames it over the path; false
  // with the reason in error() when that fails (the new file is removed).
  bool Commit();
  // Closes the output and removes the new file, if there is one.
  void Abandon();

  const std::string& path() const { return path_; }
  // "cannot write PATH: <reason>" of the first failure, else "".
  const std::string& error() const { return error_; }
  // The new file while it exists ("" when the path is written directly).
  const std::string& temporary() const { return temporary_; }
  // The file the path names after following its symbolic links.
  const std::string& target() const { return target_; }

 private:
  bool Fail(int err);

  std::string path_, target_, temporary_, error_;
  int fd_ = -1;
};

}  // namespace vorn::sample_host

#endif

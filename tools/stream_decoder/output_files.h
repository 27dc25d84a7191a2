// The files one run of the decoder writes, all or none: each is written
// under a new name beside its final one (created exclusively, mode 0666
// less the umask) and renamed over the final name only when every file of
// the run was written. A run that fails removes every file it wrote and
// leaves alone what it did not write, among it a file of a final name that
// was there before.
#ifndef VORN_TOOLS_STREAM_DECODER_OUTPUT_FILES_H
#define VORN_TOOLS_STREAM_DECODER_OUTPUT_FILES_H

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace vorn::tools {

class OutputFiles {
 public:
  OutputFiles() = default;
  // Removes what was written and not committed.
  ~OutputFiles();
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;

  // Writes the file of `path` through `write` into its new name. False with
  // a message naming path when it cannot be made, written or closed (the
  // new file is then removed), or when the run already writes path.
  bool Write(const std::string& path, const std::function<bool(std::FILE*, std::string*)>& write,
             std::string* error);
  // Puts every file in place. False with a message when one cannot be
  // renamed: then none of the run's files is left.
  bool Commit(std::string* error);
  // Removes every file written (before Commit).
  void Abandon();

  const std::vector<std::string>& paths() const { return paths_; }

 private:
  std::vector<std::string> paths_;  // final names
  std::vector<std::string> temps_;  // their new files, until committed
};

}  // namespace vorn::tools

#endif

// The files one run of a tool writes (the decoder's planes and previews,
// the sample printer's folder), all or none, as a set of OutputFile
// (output_file.h): every final path is opened, and so checked, before
// anything is written; then each is written, one after the other, and only
// when all were written are they committed (a new file renamed over its
// final name; a device or FIFO is written in place). A new file holds a
// descriptor only while it is written, so a run of many files needs no
// more descriptors than a run of one. A run that fails before the commit
// removes every new file it made and leaves alone what it did not write,
// among it a file of a final name that was there before. No file of the run
// may be a file the run reads.
#ifndef VORN_TOOLS_COMMON_OUTPUT_FILES_H
#define VORN_TOOLS_COMMON_OUTPUT_FILES_H

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/common/output_file.h"

namespace vorn::tools {

class OutputFiles {
 public:
  // Writes a file's bytes to the stream; false with a message naming the
  // file when it cannot.
  using Writer = std::function<bool(std::FILE*, std::string*)>;

  OutputFiles() = default;
  // Removes what was written and not committed.
  ~OutputFiles();
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;

  // Adds the file of `path` to the run, written later by `write`; false
  // with a message when the run already writes path.
  bool Add(const std::string& path, Writer write, std::string* error);
  // Opens every file added, then writes each. False with a message naming
  // the file when one cannot be opened or written, or is one of `reads`
  // (OutputFile::Open): then none is left.
  bool Write(std::string* error, const std::vector<ReadFile>& reads = {});
  // Puts every file in place. False with a message when one cannot be:
  // files the run made before that one are removed, files it already
  // replaced are named (their earlier content is gone), and the rest are
  // left as they were.
  bool Commit(std::string* error);
  // Removes every file written (before Commit).
  void Abandon();

  const std::vector<std::string>& paths() const { return paths_; }
  // Whether a file added goes to standard output (IsStandardOutput).
  bool ToStandardOutput() const;

 private:
  std::vector<std::string> paths_;  // final names, in the order added
  std::vector<Writer> writers_;
  std::vector<std::unique_ptr<OutputFile>> files_;  // once opened
};

}  // namespace vorn::tools

#endif

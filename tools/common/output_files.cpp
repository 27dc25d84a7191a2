#include "tools/common/output_files.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vorn::tools {

namespace {

// A stdio stream whose writes go to an OutputFile, so that the picture
// writers' fwrite and fflush see its failures with their errno.
ssize_t WriteToOutput(void* cookie, const char* data, size_t n) {
  auto* file = static_cast<OutputFile*>(cookie);
  if (file->Write(reinterpret_cast<const uint8_t*>(data), n)) return static_cast<ssize_t>(n);
  errno = file->error_number() != 0 ? file->error_number() : EIO;
  return -1;
}

std::FILE* StreamTo(OutputFile* file) {
  cookie_io_functions_t io{};
  io.write = WriteToOutput;
  return fopencookie(file, "wb", io);
}

std::string List(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

OutputFiles::~OutputFiles() { Abandon(); }

bool OutputFiles::Add(const std::string& path, Writer write, std::string* error) {
  if (std::find(paths_.begin(), paths_.end(), path) != paths_.end()) {
    *error = "cannot write " + path + " twice in one run";
    return false;
  }
  paths_.push_back(path);
  writers_.push_back(std::move(write));
  return true;
}

bool OutputFiles::ToStandardOutput() const {
  return std::any_of(paths_.begin(), paths_.end(), IsStandardOutput);
}

bool OutputFiles::Write(std::string* error, const std::vector<ReadFile>& reads) {
  files_.clear();
  // Every file is opened, and so checked, first; a new file is closed
  // again at once, so that only the file being written holds a descriptor
  // (and the devices and FIFOs, which are written in place and cannot be
  // opened twice).
  for (const std::string& path : paths_) {
    files_.push_back(std::make_unique<OutputFile>());
    OutputFile& file = *files_.back();
    if (!file.Open(path, error, reads) || (!file.temporary().empty() && !file.Close())) {
      *error = file.error();
      Abandon();
      return false;
    }
  }
  for (size_t i = 0; i < files_.size(); ++i) {
    OutputFile& file = *files_[i];
    if (!file.Reopen()) {
      *error = file.error();
      Abandon();
      return false;
    }
    std::FILE* f = StreamTo(&file);
    if (f == nullptr) {
      *error = "cannot write " + paths_[i] + ": " + std::strerror(errno);
      Abandon();
      return false;
    }
    std::string why;
    bool ok = writers_[i](f, &why);
    const int saved = errno;
    if (std::fclose(f) != 0 && ok) {
      why = "cannot write " + paths_[i] + ": " + std::strerror(errno);
      ok = false;
    }
    errno = saved;
    if (ok) file.Close();
    if (!ok || !file.error().empty()) {
      // The file's own reason stands first: the writer saw it as a short write.
      *error = !file.error().empty() ? file.error() : why;
      Abandon();
      return false;
    }
  }
  return true;
}

bool OutputFiles::Commit(std::string* error) {
  if (files_.size() != paths_.size()) {
    *error = paths_.empty() ? "no file to commit" : "cannot write " + paths_.front() + ": not written";
    return false;
  }
  for (size_t i = 0; i < files_.size(); ++i) {
    if (files_[i]->Commit()) continue;
    *error = files_[i]->error();
    std::vector<std::string> replaced, left;
    for (size_t j = 0; j < files_.size(); ++j) {
      if (j < i && files_[j]->replaced()) {
        replaced.push_back(paths_[j]);
        continue;
      }
      // A file the run made is the run's own: it goes.
      if (j < i && files_[j]->made()) unlink(files_[j]->target().c_str());
      if (j < i && !files_[j]->made()) continue;  // written in place
      left.push_back(paths_[j]);
    }
    if (!replaced.empty()) *error += "; already replaced by this run: " + List(replaced);
    if (!replaced.empty() && !left.empty()) *error += "; left as they were: " + List(left);
    Abandon();
    return false;
  }
  files_.clear();
  return true;
}

void OutputFiles::Abandon() { files_.clear(); }

}  // namespace vorn::tools

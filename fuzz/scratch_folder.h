// A private folder for the files a fuzz target writes from its input,
// made at the first call and removed when the run ends, a file written
// whole, and a seed file of a corpus.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace vorn::fuzz {

inline std::string ScratchFolder() {
  static char folder[] = "/tmp/vorn_fuzz_XXXXXX";
  static const bool made = [] {
    if (mkdtemp(folder) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    });
    return true;
  }();
  (void)made;
  return folder;
}

inline bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// Writes the seed FOLDER/NAME; false, saying so on stderr, when it cannot.
inline bool WriteSeed(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = folder + "/" + name;
  if (WriteFile(path, bytes.data(), bytes.size())) return true;
  std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return false;
}

}  // namespace vorn::fuzz

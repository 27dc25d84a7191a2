// Opens a PLAX document from the input, from memory and from a file, in both
// container modes, and walks everything it can reach. A tree that parsed is
// written out and read back, and must then write the same bytes again; its
// stored counts must then pass the file index's count check too.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/resfile/plax_document.h"

using namespace vorn::resfile;

namespace {

// Drives a PLAX document through opening, walking and saving, and traps where two results
// disagree. Walk descends recursively and names each node by a path of ids closed with
// kPlaxPathEnd, while Save asks for the image size before it fetches the image. Mode 1 has to run
// before mode 0, whose count check depends on how mode 1 ended. The limits here bound the work
// spent on wide, deep or large trees.
constexpr uint32_t kMaxChildren = 256;
constexpr int kMaxWalkDepth = 8;
constexpr uint64_t kMaxValueBytes = 1 << 20;

void Walk(CPlaxDocument& doc, std::vector<uint32_t> dir, int depth) {
  dir.push_back(kPlaxPathEnd);
  uint32_t n = 0;
  if (doc.GetChildCount(dir.data(), &n, nullptr) != 0) return;
  PlaxValueList values;
  doc.GetAllValues(dir.data(), &values, nullptr);
  // From here dir is the bare prefix again, which each child's path is built from.
  dir.pop_back();
  for (uint32_t i = 0; i < n && i < kMaxChildren; ++i) {
    std::vector<uint32_t> path = dir;
    path.push_back(kPlaxPathEnd);
    uint32_t id = 0, type = 0, count = 0;
    if (doc.GetChildInfo(path.data(), static_cast<int32_t>(i), &id, &type, &count, nullptr) != 0) continue;
    // The id takes the end mark's slot and a new end mark follows, so {5, end} with child 9
    // becomes {5, 9, end}.
    path.back() = id;
    path.push_back(kPlaxPathEnd);
    uint32_t t = 0, c = 0;
    if (doc.GetItemValue(path.data(), &t, &c, nullptr, 0, nullptr) == PLAX_ERR_INSUFFICENT_BUFFER) {
      // The product is taken in 64 bits, since a 32-bit count times the element size could wrap
      // and pass the limit.
      const uint64_t bytes = uint64_t{PlaxTypeSize(t)} * c;
      if (bytes > 0 && bytes <= kMaxValueBytes) {
        std::vector<uint8_t> buffer(bytes);
        doc.GetItemValue(path.data(), &t, &c, buffer.data(), c, nullptr);
      }
    }
    if (type == kPlaxTypeDirectory && depth < kMaxWalkDepth) {
      PlaxDirHandle h = 0;
      if (doc.GetSubDirectory(path.data(), &h) == 0) {
        const uint32_t here[] = {kPlaxPathEnd};
        uint32_t k = 0;
        doc.GetChildCount(here, &k, &h);
        doc.GetAllValuesAt(static_cast<int32_t>(i), &values, nullptr);
      }
      // Walk adds its own end mark, so the path goes down without one.
      path.pop_back();
      Walk(doc, path, depth + 1);
    }
  }
}

std::vector<uint8_t> Save(CPlaxDocument& doc, uint16_t mark) {
  uint32_t needed = 0;
  if (doc.SavePlaxDocumentToMemory(nullptr, 0, &needed, mark) != PLAX_ERR_INSUFFICENT_BUFFER) return {};
  std::vector<uint8_t> image(needed);
  // The size just reported must be enough for the same document and mark.
  if (doc.SavePlaxDocumentToMemory(image.data(), image.size(), &needed, mark) != 0) __builtin_trap();
  return image;
}

// A private file for the inputs read from a file, removed at exit.
struct ScratchFile {
  ScratchFile() {
    const char* tmp = getenv("TMPDIR");
    path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vorn-plax-fuzz-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd >= 0) close(fd);
  }
  ~ScratchFile() { unlink(path.c_str()); }
  std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bool parsed = false;
  for (uint32_t mode : {1u, 0u}) {
    CPlaxDocument doc;
    if (doc.OpenPlaxDocumentFromMemory(data, size, mode) != 0) continue;
    Walk(doc, {}, 0);
    if (mode != 1) {
      // A failed count check is an error only if mode 1 opened the same bytes.
      if (doc.CheckItemCounts() != 0 && parsed) __builtin_trap();
      continue;
    }
    parsed = true;
    for (uint16_t mark : {uint16_t{0}, uint16_t{0x1111}}) {
      const std::vector<uint8_t> first = Save(doc, mark);
      if (first.empty()) continue;
      CPlaxDocument again;
      if (again.OpenPlaxDocumentFromMemory(first.data(), first.size(), 1) != 0) __builtin_trap();
      if (Save(again, mark) != first) __builtin_trap();
    }
  }

  // One file serves the whole process; opening it with "wb" empties it for each input.
  static ScratchFile scratch;
  const std::string& file = scratch.path;
  FILE* f = fopen(file.c_str(), "wb");
  if (f == nullptr) return 0;
  const bool written = fwrite(data, 1, size, f) == size;
  fclose(f);
  if (!written) return 0;
  for (uint32_t mode : {1u, 0u}) {
    CPlaxDocument doc;
    if (doc.OpenPlaxDocument(file.c_str(), mode) == 0) Walk(doc, {}, 0);
  }
  return 0;
}

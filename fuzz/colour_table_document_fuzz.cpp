// Colour-table documents on outside bytes: load, lay out and write back; a
// document that loads must lay out, write, and load again from what was
// written with the same number of entries. The same bytes go through the
// colour-table reader, which reads every node of a table it accepts.
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "halftone/colour/chunk_file.h"
#include "halftone/colour/lut_reader.h"

using namespace vorn::colour;

namespace {

void ReadAsTable(const uint8_t* data, size_t size) {
  CLutReader reader;
  if (reader.Load(static_cast<int32_t>(size), data) != 1) return;
  const int32_t inputs = reader.GetInputCount();
  const int32_t outputs = reader.GetOutputCount();
  uint64_t sum = 0;
  for (int32_t k = 0; k < inputs; ++k) {
    for (int32_t j = 0; j < reader.GetGridSize(k); ++j) sum += static_cast<uint32_t>(reader.GetGridValue(k, j));
  }
  if (reader.GetTableValues() != nullptr && outputs > 0) {
    for (int32_t n = 0;; ++n) {
      const uint32_t* node = reader.GetTableNode(n);
      if (node == nullptr) break;
      for (int32_t o = 0; o < outputs; ++o) sum += node[o];
    }
  }
  uint32_t laid = 0;
  if (reader.GetDocumentSize(&laid) != 1) std::abort();
  std::vector<uint8_t> out(laid);
  if (reader.Write(out.data(), static_cast<int32_t>(laid), kLutWriteAsIs) != 1) std::abort();
  volatile uint64_t sink = sum;  // keeps the reads from being optimised away
  (void)sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return 0;
  ReadAsTable(data, size);
  CChunkFile doc;
  if (doc.LoadFromBuffer(static_cast<int32_t>(size), data, 0) != 1) return 0;
  uint32_t laid = 0;
  if (doc.ComputeLayout(&laid) != 1) std::abort();
  std::vector<uint8_t> out(laid);
  if (doc.WriteToBuffer(laid, out.data()) != 1) std::abort();
  CChunkFile again;
  if (again.LoadFromBuffer(static_cast<int32_t>(out.size()), out.data(), 0) != 1) std::abort();
  if (again.GetChunkCount() != doc.GetChunkCount()) std::abort();
  return 0;
}

// Colour-table documents on outside bytes: load, lay out and write back; a
// document that loads must lay out, write, and load again from what was
// written with the same number of entries.
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "halftone/colour/chunk_file.h"

using namespace vorn::colour;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return 0;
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

// The compressed weave resource on outside bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/codec/weave_codec.h"

using namespace vorn::codec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t dest_size = 0;
  if (WeaveResourceDataSize(data, size, &dest_size) != kWeaveOk) dest_size = 64;
  // Claimed sizes beyond what an input of this length can decode to are
  // given a smaller room, which the expansion must refuse cleanly.
  if (dest_size > (1u << 20)) dest_size = 1u << 20;
  std::vector<uint8_t> dest(dest_size);
  const int32_t rc = WeaveDecompressResource(data, size, dest.data(), dest.size(), LzHeapAllocator());
  if (rc == kWeaveOk && dest[4] != 0) std::abort();
  return 0;
}

// Colour-table layouts on outside bytes: the planar split and restore, and
// packing (which reorders tables) followed by unpacking.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/codec/blob_envelope.h"
#include "common/codec/packed_blob.h"

using namespace vorn::codec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  const int32_t split = SplitPlanarLut(copy.data(), copy.size());
  if (split == kLzOk) {
    if (RestorePlanarLut(copy.data(), copy.size()) != kLzOk) std::abort();
    if (std::memcmp(copy.data(), data, size) != 0) std::abort();
  }

  CByteBuffer packed;
  if (PackBlob(data, static_cast<uint32_t>(size), &packed) == kBlobOk) {
    // A block that already carries a signature is handed on as it stands,
    // whatever follows the signature; only what was packed here must unpack.
    if (HasBlobSignature(data, static_cast<uint32_t>(size))) {
      if (packed.GetSize() != size || std::memcmp(packed.GetData(), data, size) != 0) std::abort();
      return 0;
    }
    CByteBuffer back;
    if (UnpackBlob(packed.GetData(), packed.GetSize(), &back) != kBlobOk) std::abort();
    if (back.GetSize() != size || std::memcmp(back.GetData(), data, size) != 0) std::abort();
  }
  return 0;
}

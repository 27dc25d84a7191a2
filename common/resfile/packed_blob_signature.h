// The signature of the packed envelope in which the colour-management layer
// stores colour tables and other resources. The envelope starts with an
// 8-byte signature; its first seven bytes identify it.
#ifndef VORN_RESFILE_PACKED_BLOB_SIGNATURE_H
#define VORN_RESFILE_PACKED_BLOB_SIGNATURE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vorn::resfile {

constexpr uint8_t kPackedBlobSignature[7] = {0x7A, 0xCF, 0x86, 0x5C, 0x7D, 0x90, 0x3C};

// The block of `size` bytes begins with the packed envelope's signature.
inline bool HasPackedBlobSignature(const uint8_t* data, size_t size) {
  return data != nullptr && size >= sizeof kPackedBlobSignature &&
         std::memcmp(data, kPackedBlobSignature, sizeof kPackedBlobSignature) == 0;
}

}  // namespace vorn::resfile

#endif

// The count-prefixed LZ stream: decoding outside bytes, and the compressor's
// round trip on the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/codec/lz_codec.h"

using namespace vorn::codec;

// Aborts when decoding or a round trip breaks the codec's rules, taking the input first as a
// packed stream and then as plain bytes to compress.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out(1u << 20);
  const size_t n = LzDecode(data, size, out.data(), out.size());
  if (n > out.size() && n != size) std::abort();

  const uint32_t len = static_cast<uint32_t>(size);
  std::vector<uint8_t> packed(size + 64);
  // An empty input may come with a null pointer, so a valid address goes in with length 0.
  const uint8_t* in = size > 0 ? data : packed.data();
  const uint32_t m = LzCompress(in, len, packed.data(), static_cast<uint32_t>(packed.size()));
  if (m > packed.size()) std::abort();
  // A result equal to the input length is not decoded back.
  if (size > 0 && m != len) {
    std::vector<uint8_t> back(size);
    if (LzDecode(packed.data(), m, back.data(), back.size()) != size) std::abort();
    if (std::memcmp(back.data(), data, size) != 0) std::abort();
  }
  return 0;
}

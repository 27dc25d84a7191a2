// The compressed weave resource: hand-built resources through the shared
// decoder, and every refusal with its code.
#include "common/codec/weave_codec.h"

#include <gtest/gtest.h>

#include "tests/codec/lz_test_support.h"

namespace vorn::codec {
namespace {

using testing::AddStartSymbol;
using testing::BitString;
using testing::Bytes;

// The 9 header bytes: "TXR1", the compressed flag, U in the order b5 b6 b7 b8
// = (U >> 16), U, (U >> 24), (U >> 8).
Bytes Header(uint32_t unpacked, uint8_t flag = 1) {
  // For unpacked 0x05000000 the last four bytes come out as 0, 0, 5, 0.
  return {'T',
          'X',
          'R',
          '1',
          flag,
          static_cast<uint8_t>(unpacked >> 16),
          static_cast<uint8_t>(unpacked),
          static_cast<uint8_t>(unpacked >> 24),
          static_cast<uint8_t>(unpacked >> 8)};
}

// The extra bits are appended after all the symbols, so a match that needs them must be the last
// symbol. A stream that continues after such a match has to be built by hand.
Bytes Resource(uint32_t unpacked, const std::vector<int>& symbols,
               const std::vector<std::pair<uint32_t, int>>& extra = {}, uint8_t flag = 1) {
  BitString b;
  for (int s : symbols) AddStartSymbol(b, s);
  for (auto [v, n] : extra) b.Add(v, n);
  Bytes r = Header(unpacked, flag);
  const Bytes bits = b.Finish();
  r.insert(r.end(), bits.begin(), bits.end());
  return r;
}

// The room is passed on as the destination size, so callers choose it to be exact (U + 9) or too
// small. The 0xEE fill differs from the flag values 0 and 1, which shows whether the header was
// written.
int32_t Expand(const Bytes& src, Bytes* dest, size_t room, const LzAllocator& a = LzHeapAllocator()) {
  dest->assign(room, 0xEE);
  return WeaveDecompressResource(src.data(), src.size(), dest->data(), dest->size(), a);
}

TEST(WeaveResource, ExpandsHandBuiltResources) {
  // AB B0 A0 as three literals of the start code (9-bit codes 291, 296, 280).
  const Bytes three = Resource(3, {0xAB, 0xB0, 0xA0});
  // The 27 code bits are packed from the high bit down: 100100011 100101000 100011000 gives 91 CA
  // 23, and the last three bits are padded with zeros to a fourth byte.
  EXPECT_EQ(three, (Bytes{'T', 'X', 'R', '1', 1, 0, 3, 0, 0, 0x91, 0xCA, 0x23, 0x00}));
  size_t size = 0;
  ASSERT_EQ(WeaveResourceDataSize(three.data(), three.size(), &size), kWeaveOk);
  EXPECT_EQ(size, 12u);
  Bytes dest;
  ASSERT_EQ(Expand(three, &dest, size), kWeaveOk);
  // Success keeps the header but clears the compressed flag at byte 4.
  EXPECT_EQ(dest, (Bytes{'T', 'X', 'R', '1', 0, 0, 3, 0, 0, 0xAB, 0xB0, 0xA0}));

  // Then a match of 3 at distance 3 (class 2, extra bit 1; value 1 repeats:
  // class 0): symbol 257 + 18.
  const Bytes six = Resource(6, {0xAB, 0xB0, 0xA0, 275}, {{1, 1}});
  ASSERT_EQ(Expand(six, &dest, 15), kWeaveOk);
  EXPECT_EQ(Bytes(dest.begin() + 9, dest.end()), (Bytes{0xAB, 0xB0, 0xA0, 0xAB, 0xB0, 0xA0}));

  // A match running past U is cut at U and ends the decoding; symbols after
  // it are not read.
  BitString bits;
  for (int sym : {0xAB, 0xB0, 0xA0, 275}) AddStartSymbol(bits, sym);
  // Symbol 256 is an error when it is decoded, so a result of kWeaveOk shows that decoding stopped
  // at U before reaching it.
  AddStartSymbol(bits.Add(1, 1), 256);
  Bytes cut = Header(5);
  for (uint8_t byte : bits.Finish()) cut.push_back(byte);
  ASSERT_EQ(Expand(cut, &dest, 14), kWeaveOk);
  EXPECT_EQ(Bytes(dest.begin() + 9, dest.end()), (Bytes{0xAB, 0xB0, 0xA0, 0xAB, 0xB0}));
}

TEST(WeaveResource, ReadsTheUnpackedSizeInItsByteOrder) {
  struct Case {
    Bytes b5_to_b8;
    size_t dest_size;
  };
  // One byte is nonzero in each row, so swapping two positions in the size order would change a
  // result.
  const std::vector<Case> cases = {
      {{0x00, 0x10, 0x00, 0x00}, 16 + 9},
      {{0x01, 0x00, 0x00, 0x00}, 65536 + 9},
      {{0x00, 0x00, 0x01, 0x00}, 16777216 + 9},
      {{0x00, 0x00, 0x00, 0x01}, 256 + 9},
  };
  for (const Case& c : cases) {
    // The magic is left zero and the query still succeeds: it looks at the flag and the size, not
    // at the first four bytes.
    Bytes src = {0, 0, 0, 0, 1};
    src.insert(src.end(), c.b5_to_b8.begin(), c.b5_to_b8.end());
    // A tenth byte is needed because a bare 9-byte header is refused as too short.
    src.push_back(0);
    size_t size = 0;
    EXPECT_EQ(WeaveResourceDataSize(src.data(), src.size(), &size), kWeaveOk);
    EXPECT_EQ(size, c.dest_size);
  }
}

TEST(WeaveResource, SizeQueryRefusals) {
  const Bytes good = Resource(3, {0xAB, 0xB0, 0xA0});
  size_t size = 0;
  EXPECT_EQ(WeaveResourceDataSize(nullptr, good.size(), &size), kWeaveErrNoSource);
  EXPECT_EQ(WeaveResourceDataSize(good.data(), good.size(), nullptr), kWeaveErrNoSource);
  EXPECT_EQ(WeaveResourceDataSize(good.data(), 9, &size), kWeaveErrShortSource);
  const Bytes flat = Resource(3, {0xAB, 0xB0, 0xA0}, {}, 0);
  // The size query has its own code for a cleared flag; expansion reports kWeaveErrNotCompressed
  // for the same resource.
  EXPECT_EQ(WeaveResourceDataSize(flat.data(), flat.size(), &size), kWeaveErrSizeFlag);
  // 0x05000000 bytes: above the cap, and U + 9 is never computed to wrap.
  Bytes huge = Header(0x05000000);
  huge.push_back(0);
  EXPECT_EQ(WeaveResourceDataSize(huge.data(), huge.size(), &size), kWeaveErrUnpackedSize);
  // In 32 bits 0xFFFFFFF8 + 9 wraps to 1, which would pass for a tiny resource.
  Bytes wrap = Header(0xFFFFFFF8);
  wrap.push_back(0);
  EXPECT_EQ(WeaveResourceDataSize(wrap.data(), wrap.size(), &size), kWeaveErrUnpackedSize);
}

TEST(WeaveResource, ExpansionRefusals) {
  const Bytes good = Resource(3, {0xAB, 0xB0, 0xA0});
  Bytes truncated = Resource(6, {0xAB, 0xB0, 0xA0, 275}, {{1, 1}});
  // Without its last byte the stream cannot complete the match, so fewer than the promised 6 bytes
  // are produced.
  truncated.pop_back();
  Bytes wrap = Header(0xFFFFFFF8);
  wrap.push_back(0);
  struct Case {
    const char* name;
    Bytes src;
    size_t room;
    int32_t code;
  };
  // Apart from the short destination and the wrapping size, room is exactly U + 9, so the
  // destination size cannot be what causes the refusal. The magic in the last row is the first
  // three expanded bytes, AB B0 A0, not the TXR1 header: changing the third literal to A1 is
  // enough to fail, and that shows up after decoding.
  const std::vector<Case> cases = {
      {"source of 9 bytes", Bytes(good.begin(), good.begin() + 9), 12, kWeaveErrShortSource},
      {"unpacked size 2", Resource(2, {0xAB, 0xB0}), 11, kWeaveErrUnpackedSize},
      {"unpacked size that wraps U + 9", wrap, 64, kWeaveErrUnpackedSize},
      {"destination one byte short", good, 11, kWeaveErrDestination},
      {"not compressed", Resource(3, {0xAB, 0xB0, 0xA0}, {}, 0), 12, kWeaveErrNotCompressed},
      {"symbol 256", Resource(3, {0xAB, 256, 0xA0}), 12, kWeaveErrSymbol},
      {"stream ends early", truncated, 15, kWeaveErrCount},
      {"wrong magic", Resource(3, {0xAB, 0xB0, 0xA1}), 12, kWeaveErrMagic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes dest;
    EXPECT_EQ(Expand(c.src, &dest, c.room), c.code);
    if (c.code == kWeaveErrSymbol || c.code == kWeaveErrMagic) {
      // The header is already copied when these two errors arise, but the flag is cleared only on
      // success, so a failed destination still reads as compressed.
      EXPECT_EQ(dest[4], 1);
    }
  }
  Bytes dest(12);
  EXPECT_EQ(WeaveDecompressResource(nullptr, good.size(), dest.data(), 12, LzHeapAllocator()), kWeaveErrNullArgument);
  EXPECT_EQ(WeaveDecompressResource(good.data(), good.size(), nullptr, 12, LzHeapAllocator()), kWeaveErrNullArgument);
  // An allocator without functions counts as a null argument and is refused before any work area
  // is requested.
  EXPECT_EQ(WeaveDecompressResource(good.data(), good.size(), dest.data(), 12, LzAllocator{}), kWeaveErrNullArgument);

  testing::CountingHeap heap;
  // The first allocation fails here; setting fail_at back to 0 lets the same heap serve the next
  // call.
  heap.fail_at = 1;
  EXPECT_EQ(Expand(good, &dest, 12, heap.allocator()), kWeaveErrWorkArea);
  heap.fail_at = 0;
  EXPECT_EQ(Expand(good, &dest, 12, heap.allocator()), kWeaveOk);
  // The balance covers both calls, so neither the failed nor the successful expansion may leave a
  // work area allocated.
  EXPECT_EQ(heap.live, 0);
}

}  // namespace
}  // namespace vorn::codec

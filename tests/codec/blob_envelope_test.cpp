// Packing and unpacking PACKED_BLOBs.
#include "common/codec/blob_envelope.h"

#include <gtest/gtest.h>

#include "common/codec/lz_codec.h"
#include "common/codec/packed_blob.h"
#include "tests/codec/lz_test_support.h"

namespace vorn::codec {
namespace {

using testing::Bytes;
using testing::Envelope;

Bytes Content(const CByteBuffer& b) { return Bytes(b.GetData(), b.GetData() + b.GetSize()); }

Bytes Pack(const Bytes& in) {
  CByteBuffer out;
  // EXPECT is used because the ASSERT macros return without a value and so cannot be used in a
  // function that returns one.
  EXPECT_EQ(PackBlob(in.data(), static_cast<uint32_t>(in.size()), &out), kBlobOk);
  return Content(out);
}

Bytes Unpack(const Bytes& in) {
  CByteBuffer out;
  EXPECT_EQ(UnpackBlob(in.data(), static_cast<uint32_t>(in.size()), &out), kBlobOk);
  return Content(out);
}

uint32_t UnpackCode(const Bytes& in) {
  CByteBuffer out;
  return UnpackBlob(in.data(), static_cast<uint32_t>(in.size()), &out);
}

TEST(ByteBuffer, AllocateAndFree) {
  CByteBuffer b;
  EXPECT_EQ(b.GetData(), nullptr);
  EXPECT_EQ(b.Allocate(5), 1);
  EXPECT_EQ(b.GetSize(), 5u);
  uint8_t* p = b.GetData();
  // A refused size must not cost the caller the existing buffer, hence the check that the pointer
  // is unchanged.
  EXPECT_EQ(b.Allocate(0), 0);  // left as it was
  EXPECT_EQ(b.GetData(), p);
  b.Free();
  EXPECT_EQ(b.GetData(), nullptr);
  EXPECT_EQ(b.GetSize(), 0u);
}

TEST(PackBlob, WrapsCompressibleDataInThePlainEnvelope) {
  // 300 x 'a' codes to the 9-byte stream 2C 01 00 00 61 C0 FF BF A0.
  const Bytes expected = {0x7A, 0xCF, 0x86, 0x5C, 0x7D, 0x90, 0x3C, 0xB9, 0x09, 0,   0,
                          0,    0x2C, 0x01, 0,    0,    0x61, 0xC0, 0xFF, 0xBF, 0xA0};
  // The expected 21 bytes are 8 of signature, the stream length 9 in four little-endian bytes, and
  // the 9 stream bytes. The stream itself opens with the unpacked size, 300 = 0x12C, stored as 2C
  // 01 00 00.
  const Bytes packed = Pack(Bytes(300, 'a'));
  EXPECT_EQ(packed, expected);
  EXPECT_EQ(Unpack(packed), Bytes(300, 'a'));
}

TEST(PackBlob, KeepsDataAsItIsWhenCodingDoesNotHelp) {
  // Nine bytes is the shortest input used here that packs; eight are refused in
  // RefusesBadArguments.
  const Bytes nine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(Pack(nine), nine);
  const Bytes noise = testing::NoiseBytes(10000, 17);
  EXPECT_EQ(Pack(noise), noise);
  EXPECT_EQ(Unpack(noise), noise);
  // Already an envelope (whatever follows): never wrapped twice.
  Bytes signed_data = Envelope(Bytes(40, 0));
  // The plain envelope above has 0xB9 at byte 7. With 0xBA there the data must still count as an
  // envelope and come back unchanged.
  signed_data[7] = 0xBA;
  EXPECT_EQ(Pack(signed_data), signed_data);
}

TEST(PackBlob, RefusesBadArguments) {
  CByteBuffer out;
  // Gives the buffer contents beforehand, so the pointer check at the end shows that refused
  // arguments leave it alone.
  out.Allocate(3);
  uint8_t* before = out.GetData();
  const Bytes eight(8, 'a');
  EXPECT_EQ(PackBlob(nullptr, 100, &out), kBlobErrArgument);
  EXPECT_EQ(PackBlob(eight.data(), 0, &out), kBlobErrArgument);
  EXPECT_EQ(PackBlob(eight.data(), 8, &out), kBlobErrArgument);
  EXPECT_EQ(out.GetData(), before);
}

TEST(PackBlob, StoresColourTablesPlaneByPlane) {
  // 4 x 4 x 4 nodes of two channels: 0x11 and 0x22 side by side. Planar,
  // the node data is 64 x 0x11 then 64 x 0x22.
  Bytes nodes, planes(64, 0x11);
  // Builds the interleaved order 11 22 11 22 and so on: 64 nodes of 2 channels, 128 bytes, the
  // same length as planes.
  for (int i = 0; i < 64; ++i) nodes.insert(nodes.end(), {0x11, 0x22});
  planes.insert(planes.end(), 64, 0x22);
  struct Case {
    const char* name;
    Bytes table;
    Bytes planar;
  };
  const std::vector<Case> cases = {
      {"table form", testing::TableFormLut(4, 4, 4, 2, nodes), testing::TableFormLut(4, 4, 4, 2, planes)},
      {"chunk form", testing::ChunkFormLut({4, 4, 4}, 2, nodes), testing::ChunkFormLut({4, 4, 4}, 2, planes)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes packed = Pack(c.table);
    // ASSERT rather than EXPECT, because the slice from byte 12 below needs a packed blob longer
    // than that.
    ASSERT_GT(packed.size(), 16u);
    EXPECT_EQ(BlobSignatureKind(packed.data(), packed.size()), BlobKind::kPlanar);
    // The stream holds the planar table.
    Bytes stream(packed.begin() + 12, packed.end());
    // Sized to the planar table, so the decoder must return exactly that many bytes to pass.
    Bytes decoded(c.planar.size());
    ASSERT_EQ(LzDecode(stream.data(), stream.size(), decoded.data(), decoded.size()), decoded.size());
    EXPECT_EQ(decoded, c.planar);
    // Unpacking has to undo the plane split as well as the coding, so the result is compared with
    // the interleaved table.
    EXPECT_EQ(Unpack(packed), c.table);
  }
}

TEST(PackBlob, ATableStoredPlainKeepsItsOrder) {
  Bytes table = testing::ChunkFormLut({3, 3, 3}, 3, testing::NoiseBytes(81, 2));
  // No runs in the header either: nothing for the coder to gain.
  for (size_t i : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 17, 18, 19, 21, 22, 23})
    table[i] = static_cast<uint8_t>(37 * i);
  // Splits a temporary copy, which leaves table untouched. Success proves that this table can be
  // reordered, so the next check really covers the case where PackBlob gives up on coding and must
  // return the original order.
  ASSERT_EQ(SplitTablePlanes(Bytes(table).data(), static_cast<uint32_t>(table.size())), true);
  EXPECT_EQ(Pack(table), table);
}

TEST(PackBlob, RefusesTablesItCannotReorder) {
  Bytes bad_version = testing::TableFormLut(4, 4, 4, 2, Bytes(128, 0));
  bad_version[15] = '4';
  Bytes no_clut = testing::ChunkFormLut({4, 4, 4}, 2, Bytes(128, 0));
  no_clut[testing::kChunkEntryAt] = 'w';  // the directory entry
  no_clut[testing::kChunkAt] = 'w';       // and the chunk's own tag
  // Nine bytes get past the length check that refuses eight, so the refusal must come from the
  // format and not from the arguments.
  const Bytes short_kq = {'K', 'Q', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  const Bytes* cases[] = {&bad_version, &no_clut, &short_kq};
  for (const Bytes* b : cases) {
    CByteBuffer out;
    EXPECT_EQ(PackBlob(b->data(), static_cast<uint32_t>(b->size()), &out), kBlobErrFormat);
  }
}

TEST(PackBlob, RoundTripsLargeInputs) {
  const std::vector<Bytes> inputs = {
      testing::NoiseBytes(2u << 20, 21, 8),
      testing::TableFormLut(33, 33, 33, 4, testing::SmoothTable(33, 4)),
      Bytes(3u << 20, 0x7F),
  };
  for (const Bytes& in : inputs) {
    const Bytes packed = Pack(in);
    // Data that does not shrink is stored as it is and would pass the round trip trivially;
    // requiring a smaller size proves that the coder ran.
    EXPECT_LT(packed.size(), in.size());
    EXPECT_EQ(Unpack(packed), in);
  }
}

TEST(UnpackBlob, PlainDataAndArguments) {
  // Unpacking has no minimum length like the one for packing: a single byte without a signature is
  // returned as it is.
  EXPECT_EQ(Unpack(Bytes{0x42}), Bytes{0x42});
  CByteBuffer out;
  out.Allocate(3);
  uint8_t* before = out.GetData();
  const Bytes one = {1};
  EXPECT_EQ(UnpackBlob(nullptr, 1, &out), kBlobErrArgument);
  EXPECT_EQ(UnpackBlob(one.data(), 0, &out), kBlobErrArgument);
  EXPECT_EQ(out.GetData(), before);
}

TEST(UnpackBlob, RefusesEnvelopesThatDoNotDecode) {
  const Bytes good = Pack(Bytes(300, 'a'));
  Bytes long_length = good;
  // The good blob is 21 bytes, 12 before the stream and 9 in it. A length of 10 would need 22.
  long_length[8] = 10;  // the stream would reach one byte past the data
  Bytes cut_stream = good;
  cut_stream.pop_back();
  // After the pop 20 bytes are left, and 12 + 8 = 20, so the stated length agrees with the size.
  // The refusal has to come from decoding the shortened stream.
  cut_stream[8] = 8;
  const std::vector<Bytes> bad = {
      Envelope({0, 0, 0, 0}),                  // content empty
      Bytes(good.begin(), good.begin() + 15),  // shorter than the header
      long_length,
      cut_stream,
      [] {
        Bytes b = Envelope(Bytes(300, 'a'));  // a stream of garbage
        b[12] = 0x10;
        return b;
      }(),
  };
  for (const Bytes& b : bad) {
    CByteBuffer out;
    // Starts with a filled buffer to show the difference from bad arguments: a format error
    // empties the output, while an argument error keeps it.
    out.Allocate(7);
    EXPECT_EQ(UnpackBlob(b.data(), static_cast<uint32_t>(b.size()), &out), kBlobErrFormat);
    EXPECT_EQ(out.GetData(), nullptr);
    EXPECT_EQ(out.GetSize(), 0u);
  }
  // The unaltered blob still decodes, so the refusals of its altered copies come from the changes
  // made to them.
  EXPECT_EQ(UnpackCode(good), kBlobOk);
}

}  // namespace
}  // namespace vorn::codec

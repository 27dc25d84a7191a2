// The PACKED_BLOB decoders: the editor's decoder object, the planar restore
// and the engines' resource unpacking.
#include "common/codec/packed_blob.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/codec/lz_test_support.h"

namespace vorn::codec {
namespace {

using testing::AddStartSymbol;
using testing::BitString;
using testing::Bytes;
using testing::CountPrefix;
using testing::Envelope;

// 2C 01 00 00 61 C0 FF BF A0: 300 x 'a' (see the golden streams).
const Bytes kRunStream = {0x2C, 0x01, 0, 0, 0x61, 0xC0, 0xFF, 0xBF, 0xA0};

// Returns a count-prefixed stream cut to its real length. The 64 spare bytes matter for small
// inputs that do not shrink: LzCompress returns the input size when the output runs out, and that
// number would be taken for a stream length here.
Bytes StreamOf(const Bytes& in) {
  Bytes out(in.size() + 64);
  out.resize(LzCompress(in.data(), static_cast<uint32_t>(in.size()), out.data(), static_cast<uint32_t>(out.size())));
  return out;
}

// Overwrites four existing bytes, low byte first, as the envelope stores its stream length at
// offset 8. The vector is not grown, so at + 3 must lie inside it.
void PutU32(Bytes* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Gives each test its own decoder and checks the codes of creation and destruction too. The flag,
// size and buffer in d_ carry over from one decode to the next within a test.
class Decoder : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(LzDecoderCreate(&d_), kLzOk); }
  void TearDown() override { EXPECT_EQ(LzDecoderDestroy(d_), kLzOk); }
  // Copies the result out at once, because the next decode may reuse the same buffer. On failure
  // content keeps its old value.
  int32_t Decode(const Bytes& blob, Bytes* content = nullptr) {
    const uint8_t* out = nullptr;
    const int32_t rc = LzDecodeBlob(d_, blob.data(), blob.size(), &out);
    if (rc == kLzOk && content != nullptr) {
      // Data that is not packed comes back at the blob's own length; unpacked_size counts only
      // when packed is set.
      content->assign(out, out + (d_->packed ? d_->unpacked_size : blob.size()));
    }
    return rc;
  }
  LzDecoder* d_ = nullptr;
};

TEST(BlobSignature, OnlyTheTwoSignaturesArePacked) {
  Bytes blob = Envelope(kRunStream);
  EXPECT_EQ(BlobSignatureKind(blob.data(), blob.size()), BlobKind::kPlain);
  blob[7] = 0xBA;
  EXPECT_EQ(BlobSignatureKind(blob.data(), blob.size()), BlobKind::kPlanar);
  blob[7] = 0xBB;
  EXPECT_EQ(BlobSignatureKind(blob.data(), blob.size()), BlobKind::kNotPacked);
  blob[7] = 0xB9;
  // The eighth byte is there in memory, but a size of 7 must keep it from being looked at.
  EXPECT_EQ(BlobSignatureKind(blob.data(), 7), BlobKind::kNotPacked);
  blob[0] = 0x7B;
  EXPECT_EQ(BlobSignatureKind(blob.data(), blob.size()), BlobKind::kNotPacked);
}

TEST(BlobSignature, PrefixIsTheSevenSharedBytesWhateverFollows) {
  const uint8_t seven[7] = {0x7A, 0xCF, 0x86, 0x5C, 0x7D, 0x90, 0x3C};
  EXPECT_TRUE(HasBlobSignaturePrefix(seven, 7));
  EXPECT_FALSE(HasBlobSignaturePrefix(seven, 6));  // never reads past the size
  EXPECT_FALSE(HasBlobSignaturePrefix(nullptr, 100));
  for (uint8_t last : {uint8_t{0xB9}, uint8_t{0xBA}, uint8_t{0x00}, uint8_t{0xBB}}) {
    const uint8_t eight[8] = {0x7A, 0xCF, 0x86, 0x5C, 0x7D, 0x90, 0x3C, last};
    EXPECT_TRUE(HasBlobSignaturePrefix(eight, 8)) << int{last};
  }
  // Differs at index 6, 0x3D for 0x3C; the valid eighth byte does not make up for it.
  const uint8_t sixth_off[8] = {0x7A, 0xCF, 0x86, 0x5C, 0x7D, 0x90, 0x3D, 0xB9};
  EXPECT_FALSE(HasBlobSignaturePrefix(sixth_off, 8));
}

TEST_F(Decoder, HandsOutDataWithoutSignatureAsItStands) {
  // The first six signature bytes only, and the eighth byte 0xBB.
  Bytes six = {0x7A, 0xCF, 0x86, 0x5C, 0x7D, 0x90, 0x00, 0xB9, 1, 2, 3, 4, 5, 6, 7, 8};
  Bytes bb = Envelope(kRunStream, 0xBB);
  for (const Bytes* data : {&six, &bb}) {
    const uint8_t* out = nullptr;
    // Set beforehand so that the 0 expected below can only come from the call clearing it.
    d_->packed = 1;
    ASSERT_EQ(LzDecodeBlob(d_, data->data(), data->size(), &out), kLzOk);
    // The result is the input's own address, so it lasts no longer than the input does.
    EXPECT_EQ(out, data->data());
    EXPECT_EQ(d_->packed, 0);
  }
}

TEST_F(Decoder, DecodesAndReusesItsBuffer) {
  Bytes content;
  ASSERT_EQ(Decode(Envelope(kRunStream), &content), kLzOk);
  EXPECT_EQ(content, Bytes(300, 'a'));
  EXPECT_EQ(d_->packed, 1);
  EXPECT_EQ(d_->unpacked_size, 300u);
  uint8_t* first = d_->output;

  // A literal 'x' and a 3-byte match at distance 1 give 4 bytes, far fewer than the 300 already
  // decoded, so the buffer has no need to grow.
  BitString b;
  AddStartSymbol(b, 'x');
  AddStartSymbol(b, 257);
  ASSERT_EQ(Decode(Envelope(CountPrefix(4, b.Finish())), &content), kLzOk);
  EXPECT_EQ(content, Bytes(4, 'x'));
  EXPECT_EQ(d_->output, first);  // big enough already

  const Bytes big = testing::NoiseBytes(70000, 4, 8);
  ASSERT_EQ(Decode(Envelope(StreamOf(big)), &content), kLzOk);
  EXPECT_EQ(content, big);
  EXPECT_GE(d_->capacity, big.size());
}

// Here a count of 0 is a success with a non-null pointer. UnpackPackedResource refuses the same
// blob with kLzErrStream.
TEST_F(Decoder, AnEmptyStreamDecodesToNoBytes) {
  const uint8_t* out = nullptr;
  const Bytes blob = Envelope({0, 0, 0, 0});
  ASSERT_EQ(LzDecodeBlob(d_, blob.data(), blob.size(), &out), kLzOk);
  EXPECT_NE(out, nullptr);
  EXPECT_EQ(d_->packed, 1);
  EXPECT_EQ(d_->unpacked_size, 0u);
}

TEST_F(Decoder, RefusesMalformedEnvelopesAndStreams) {
  struct Case {
    const char* name;
    Bytes blob;
  };
  std::vector<Case> cases;
  const Bytes good = Envelope(kRunStream);
  // The signature and length take 12 bytes and the count 4, so 15 bytes are one short.
  cases.push_back({"header cut", Bytes(good.begin(), good.begin() + 15)});
  {
    Bytes b = good;
    PutU32(&b, 8, static_cast<uint32_t>(kRunStream.size() + 1));  // stream reaches past the data
    cases.push_back({"stream length past the data", b});
  }
  {
    Bytes b = good;
    // The length field is set to 3 to agree with the data, which leaves the missing count as the
    // reason to refuse.
    b.resize(12 + 3);
    PutU32(&b, 8, 3);  // no room for the count field
    cases.push_back({"stream shorter than its count", b});
  }
  {
    // Five stream bytes hold 8 bits: at most 257 x 8 bytes.
    Bytes b = Envelope(CountPrefix(257 * 8 + 1, {0x61}));
    // A symbol takes at least one bit and yields at most 257 bytes, so 8 bits reach 2056 and the
    // stored count of 2057 is impossible.
    cases.push_back({"unpacked size the stream cannot hold", b});
  }
  {
    // 140000 bytes are 1120000 bits, which could hold 287840000 bytes. The count of 268435457
    // therefore passes the bits-times-257 bound and is refused by the cap.
    Bytes zeros(140000, 0);
    Bytes b = Envelope(CountPrefix((256u << 20) + 1, zeros));
    cases.push_back({"unpacked size above the cap", b});
  }
  {
    // Envelope writes the shortened length, so the envelope is consistent and the shortage shows
    // up while decoding.
    Bytes s = kRunStream;
    s.pop_back();
    cases.push_back({"stream truncated", Envelope(s)});
  }
  {
    BitString b;
    AddStartSymbol(b, 'a');
    AddStartSymbol(b, 256);
    cases.push_back({"symbol 256", Envelope(CountPrefix(2, b.Finish()))});
  }
  {
    // One literal in a 13-byte stream: the result 1 equals the stream
    // length - 12, which the decoder refuses.
    Bytes s = CountPrefix(1, {0x61});
    s.resize(13, 0);
    cases.push_back({"result equal to the stream length - 12", Envelope(s)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.blob), kLzErrStream);
  }
  // Still usable afterwards.
  Bytes content;
  EXPECT_EQ(Decode(good, &content), kLzOk);
  EXPECT_EQ(content, Bytes(300, 'a'));
}

TEST_F(Decoder, RefusesNullArgumentsAndAPlanarBlobThatIsNoTable) {
  const uint8_t* out = nullptr;
  const Bytes good = Envelope(kRunStream);
  EXPECT_EQ(LzDecodeBlob(nullptr, good.data(), good.size(), &out), kLzErrStream);
  EXPECT_EQ(LzDecodeBlob(d_, nullptr, good.size(), &out), kLzErrStream);
  EXPECT_EQ(LzDecodeBlob(d_, good.data(), good.size(), nullptr), kLzErrStream);
  // The stream itself decodes to 300 bytes of 'a'. The planar signature then asks for a restore,
  // which finds no "KQ" and gives the table error instead of the stream error.
  EXPECT_EQ(Decode(Envelope(kRunStream, 0xBA)), kLzErrTable);
}

TEST(DecoderLifetime, Codes) {
  EXPECT_EQ(LzDecoderCreate(nullptr), kLzErrMemory);
  EXPECT_EQ(LzDecoderDestroy(nullptr), kLzErrFree);
}

// ---- Planar colour tables -------------------------------------------------------

// Nodes of c channels with node n channel k = 16 x n + k + 1.
Bytes Nodes(size_t n, size_t c) {
  Bytes out;
  // Nodes are the outer loop, so the channels of one node lie together: 2 nodes of 3 channels give
  // 1, 2, 3, 17, 18, 19. The largest value used here is 178 (12 nodes of 2 channels), so none
  // wraps.
  for (size_t i = 0; i < n; ++i)
    for (size_t k = 0; k < c; ++k) out.push_back(static_cast<uint8_t>(16 * i + k + 1));
  return out;
}

// The same nodes plane by plane.
Bytes Planes(size_t n, size_t c) {
  Bytes out;
  // With channels as the outer loop the same 2 nodes of 3 channels give 1, 17, 2, 18, 3, 19.
  for (size_t k = 0; k < c; ++k)
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(16 * i + k + 1));
  return out;
}

// Both forms share header and grid positions and differ only in the order of the node data.
struct LutCase {
  const char* name;
  Bytes interleaved;
  Bytes planar;
};

// The node count must be the product of the grid sizes: 2x3x1 is 6, 2x2x3 is 12, 2x1x2x2 is 8.
// Other tests pick entries by index, so the table form has to stay first and a chunk form second.
std::vector<LutCase> LutCases() {
  return {
      {"table form 2x3x1, 3 planes", testing::TableFormLut(2, 3, 1, 3, Nodes(6, 3)),
       testing::TableFormLut(2, 3, 1, 3, Planes(6, 3))},
      {"chunk form, 3 inputs", testing::ChunkFormLut({2, 2, 3}, 2, Nodes(12, 2)),
       testing::ChunkFormLut({2, 2, 3}, 2, Planes(12, 2))},
      {"chunk form, 4 inputs", testing::ChunkFormLut({2, 1, 2, 2}, 4, Nodes(8, 4)),
       testing::ChunkFormLut({2, 1, 2, 2}, 4, Planes(8, 4))},
  };
}

TEST(PlanarLut, SplitsAndRestoresBothForms) {
  for (const LutCase& c : LutCases()) {
    SCOPED_TRACE(c.name);
    Bytes b = c.interleaved;
    // Both calls work in place on b, so the restore starts from what the split left. Comparing
    // whole buffers also shows that header and positions are untouched.
    ASSERT_EQ(SplitPlanarLut(b.data(), b.size()), kLzOk);
    EXPECT_EQ(b, c.planar);
    ASSERT_EQ(RestorePlanarLut(b.data(), b.size()), kLzOk);
    EXPECT_EQ(b, c.interleaved);
  }
}

TEST(PlanarLut, RefusesLayoutsItCannotHold) {
  const Bytes table = testing::TableFormLut(2, 2, 2, 2, Nodes(8, 2));
  const Bytes chunk = testing::ChunkFormLut({2, 2, 2}, 2, Nodes(8, 2));
  struct Case {
    const char* name;
    Bytes data;
  };
  std::vector<Case> cases;
  // Takes the bytes by value, so table and chunk stay valid and each case starts from a good
  // layout.
  auto edit = [](Bytes b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
  };
  cases.push_back({"no KQ", edit(table, 1, 'X')});
  cases.push_back({"table: version byte", edit(table, 15, '4')});
  cases.push_back({"table: zero planes byte", edit(table, 75, 0)});
  cases.push_back({"table: data past the end", Bytes(table.begin(), table.end() - 1)});
  cases.push_back({"table: header cut", Bytes(table.begin(), table.begin() + 75)});
  // The grid sizes then sum to 204, which puts the node data at 76 + 204 = 280, while the table
  // has just 98 bytes.
  cases.push_back({"table: grid bytes push the data out", edit(table, 72, 200)});
  const size_t entry = testing::kChunkEntryAt, at = testing::kChunkAt;
  cases.push_back({"chunk: form bytes", edit(chunk, 16, '4')});
  // Renames both the directory entry and the chunk itself, so that no "clut" is left in the data.
  cases.push_back({"chunk: no clut entry", edit(edit(chunk, entry, 'x'), at, 'x')});
  // This is the top byte of the little-endian offset: 32 becomes 16777248.
  cases.push_back({"chunk: offset outside", edit(chunk, entry + 7, 1)});
  // Stops at byte 30, inside the 8-byte entry that starts at 24, though the entry count still says
  // 1.
  cases.push_back({"chunk: entry cut", Bytes(chunk.begin(), chunk.begin() + entry + 6)});
  cases.push_back({"chunk: not a clut chunk", edit(chunk, at + 3, 'T')});
  cases.push_back({"chunk: five inputs", edit(chunk, at + 4, 5)});
  cases.push_back({"chunk: zero planes", edit(chunk, at + 5, 0)});
  cases.push_back({"chunk: data past the end", Bytes(chunk.begin(), chunk.end() - 1)});
  // Leaves 8 chunk bytes: the 7 fixed ones and one of the three grid sizes.
  cases.push_back({"chunk: header cut", Bytes(chunk.begin(), chunk.begin() + at + 8)});
  cases.push_back({"two bytes", Bytes{'K', 'Q'}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = c.data;
    EXPECT_EQ(RestorePlanarLut(b.data(), b.size()), kLzErrTable);
    // A refusal has to come before the first write, since the table is changed in place.
    EXPECT_EQ(b, c.data);
  }
  Bytes b = table;
  EXPECT_EQ(RestorePlanarLut(nullptr, 10), kLzErrTable);
  EXPECT_EQ(RestorePlanarLut(b.data(), 0), kLzErrTable);
  testing::CountingHeap heap;
  // The layout of b is valid, so the call gets as far as its first allocation. When that is
  // refused, the table must still be as it was.
  heap.fail_at = 1;
  EXPECT_EQ(RestorePlanarLut(b.data(), b.size(), heap.allocator()), kLzErrMemory);
  EXPECT_EQ(b, table);
}

TEST_F(Decoder, RestoresAPlanarBlob) {
  for (const LutCase& c : LutCases()) {
    SCOPED_TRACE(c.name);
    Bytes content;
    ASSERT_EQ(Decode(Envelope(StreamOf(c.planar), 0xBA), &content), kLzOk);
    EXPECT_EQ(content, c.interleaved);
  }
  // A zero planes byte is refused, not divided by.
  Bytes bad = LutCases()[0].planar;
  // Byte 75 holds the planes in the table form, which is entry 0. The stream still decodes, so the
  // refusal comes from the restore step.
  bad[75] = 0;
  EXPECT_EQ(Decode(Envelope(StreamOf(bad), 0xBA)), kLzErrTable);
}

// ---- The engines' resource unpacking --------------------------------------------

TEST(EngineResource, PlainResourcesAreNotCopied) {
  testing::CountingHeap heap;
  const Bytes data = {1, 2, 3};
  UnpackedResource r;
  ASSERT_EQ(UnpackPackedResource(data.data(), data.size(), heap.allocator(), 24, &r), kLzOk);
  EXPECT_EQ(r.data, data.data());
  EXPECT_EQ(r.size, 3u);
  // A null block tells the caller that there is nothing to release; data points into the input.
  EXPECT_EQ(r.block, nullptr);
  EXPECT_EQ(heap.requests, 0);
}

TEST(EngineResource, DecodesIntoAPoolBlock) {
  testing::CountingHeap heap;
  const Bytes blob = Envelope(kRunStream);
  UnpackedResource r;
  ASSERT_EQ(UnpackPackedResource(blob.data(), blob.size(), heap.allocator(), 24, &r), kLzOk);
  EXPECT_EQ(Bytes(r.data, r.data + r.size), Bytes(300, 'a'));
  // The work area has been given back by now, and the one live block is the output, which the
  // caller owns.
  EXPECT_EQ(heap.live, 1);
  // Release goes through r.block with the same heap as context, and must come before r is filled
  // again below, or the block's address is lost.
  heap.allocator().release(&heap, r.block);

  const LutCase c = LutCases()[1];
  const Bytes planar = Envelope(StreamOf(c.planar), 0xBA);
  ASSERT_EQ(UnpackPackedResource(planar.data(), planar.size(), heap.allocator(), 24, &r), kLzOk);
  EXPECT_EQ(Bytes(r.data, r.data + r.size), c.interleaved);
  EXPECT_EQ(heap.live, 1);
  heap.allocator().release(&heap, r.block);
}

TEST(EngineResource, FailuresLeaveNothingAllocated) {
  const Bytes good = Envelope(kRunStream);
  Bytes truncated = good;
  truncated.pop_back();
  // Lowers the stream length from 9 to 8 to match the removed byte; otherwise the envelope check
  // would refuse the blob before decoding began.
  PutU32(&truncated, 8, static_cast<uint32_t>(kRunStream.size() - 1));
  struct Case {
    const char* name;
    Bytes blob;
    int fail_at;  // the output block is request 1, the work area request 2
    int32_t code;
  };
  const std::vector<Case> cases = {
      {"no memory for the output", good, 1, kLzErrMemory},
      {"no memory for the work area", good, 2, kLzErrMemory},
      {"truncated stream", truncated, 0, kLzErrStream},
      {"empty content", Envelope({0, 0, 0, 0}), 0, kLzErrStream},
      {"planar blob that is no table", Envelope(kRunStream, 0xBA), 0, kLzErrTable},
      {"envelope cut", Bytes(good.begin(), good.begin() + 14), 0, kLzErrStream},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::CountingHeap heap;
    heap.fail_at = c.fail_at;
    // Starts with non-null pointers, so the null checks below show that a failure resets the
    // result.
    UnpackedResource r{c.blob.data(), 1, &heap};
    EXPECT_EQ(UnpackPackedResource(c.blob.data(), c.blob.size(), heap.allocator(), 24, &r), c.code);
    // With fail_at 2 the output block already exists when the work area is refused, so it has to
    // be released on the way out.
    EXPECT_EQ(heap.live, 0);
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(r.block, nullptr);
  }
  UnpackedResource r;
  EXPECT_EQ(UnpackPackedResource(nullptr, 16, LzHeapAllocator(), 24, &r), kLzErrStream);
}

TEST(EngineResource, AllocatesTheUnpackedSizePlusTheEnginesExtra) {
  testing::CountingHeap heap;
  const Bytes blob = Envelope(kRunStream);
  UnpackedResource r;
  ASSERT_EQ(UnpackPackedResource(blob.data(), blob.size(), heap.allocator(), 24, &r), kLzOk);
  // The stored count of 300 plus the 24 passed in makes 324. The heap notes the size of its first
  // request alone, so the later work area does not disturb the figure.
  EXPECT_EQ(heap.first_size, 300u + 24u);
  heap.allocator().release(&heap, r.block);
}

}  // namespace
}  // namespace vorn::codec

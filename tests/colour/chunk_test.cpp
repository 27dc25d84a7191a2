// Field-described chunks and the colour-table chunk layouts: sizes of every
// layout (read from the fixture builder's bytes and made new), count updates
// that move later fields, the accessors' edges, ordering, and reads that
// would pass their source.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "halftone/colour/chunk.h"
#include "halftone/colour/chunk_types.h"
#include "tools/fixtures/ruk_resources.h"

namespace vorn::colour {
namespace {

using fixtures::Bytes;

// Exercises chunks as runs of bytes divided into fields, where counts held in early fields decide
// the lengths of later ones. Make creates a new chunk for a tag and version, ReadChunk creates one
// from its input's tag and reads the bytes into it, and Contents writes a chunk out for
// comparison. Layouts are reached both by reading and through setters, then checked by size,
// offset and content. The helpers return a unique_ptr, so the pointers cast from it to a layout
// type are valid only while it lives.
std::unique_ptr<CTaggedChunk> Make(const char* tag, uint32_t version = kChunkVersionCurrent) {
  return std::unique_ptr<CTaggedChunk>(CreateChunkOfVersion(ChunkTag(tag), version));
}

// The buffer has exactly GetSize bytes, so Write must succeed with no spare room.
Bytes Contents(const CChunk& c) {
  Bytes out(c.GetSize());
  EXPECT_TRUE(c.Write(out.data(), out.size()));
  return out;
}

// Reads a chunk of `bytes` (tag from its first four) from a source with
// trailing bytes the chunk must not take.
std::unique_ptr<CTaggedChunk> ReadChunk(const Bytes& bytes, uint32_t version = kChunkVersionCurrent) {
  Bytes source = bytes;
  source.insert(source.end(), {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE});
  auto chunk = std::unique_ptr<CTaggedChunk>(
      CreateChunkOfVersion(ChunkTag(reinterpret_cast<const char*>(bytes.data())), version));
  // A size of 0 makes the chunk work out its own length from the counts it reads. The eight 0xEE
  // bytes would show up in its size or contents if it read too far.
  EXPECT_TRUE(chunk->Read(source.data(), 0, source.size()));
  return chunk;
}

fixtures::ClutChunk Clut(std::vector<uint8_t> grids, uint8_t outputs) {
  fixtures::ClutChunk c;
  c.channels = static_cast<uint8_t>(grids.size());
  c.grids = grids;
  size_t nodes = 1;
  for (uint8_t g : grids) {
    // Each curve is filled with one value made from its grid size: size 2 gives two bytes of 0x12.
    c.curves.emplace_back(g, static_cast<uint8_t>(0x10 + g));
    nodes *= g;
  }
  for (uint8_t o = 0; o < outputs; ++o) c.codes.push_back(static_cast<uint8_t>(o + 1));
  // The table has one byte per node and output, so grids {2, 2, 2} with 4 outputs give 32 bytes,
  // 0x80 to 0x9F. Values wrap to 0 after 0xFF, at the 129th byte.
  for (size_t i = 0; i < nodes * outputs; ++i) c.nodes.push_back(static_cast<uint8_t>(0x80 + i));
  return c;
}

TEST(ChunkLayouts, SelfSizingReadsTakeExactlyTheLayoutsBytes) {
  fixtures::WlutChunk wlut{3, 0, {2, 2, 2}, {1, 2, 3, 4}, {{1, 2}, {3, 4}, {5, 6}}, std::vector<uint16_t>(32, 0x1234)};
  fixtures::MlutChunk mlut{1, 1, 0, {1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}};
  fixtures::WmltChunk wmlt{1, 1, 0, 5, {1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}};
  // Sizes are sums of the fields. The clut case is 4 tag bytes, 3 counts, 3 grid sizes, 4 ink
  // codes, 6 curve bytes and 32 table bytes, 52 in all. In wlut the curves and table use two bytes
  // a value, giving 14 + 12 + 64 = 90.
  const struct {
    const char* name;
    Bytes bytes;
    uint32_t version;
    uint32_t size;
  } cases[] = {
      {"clut I3 O4 G222", fixtures::ClutChunkBytes(Clut({2, 2, 2}, 4)), 5100, 52},
      {"wlut I3 O4 G222", fixtures::WlutChunkBytes(wlut), 5100, 90},
      {"mlut G5", fixtures::MlutChunkBytes(mlut), 5100, 18},
      {"wmlt G5", fixtures::WmltChunkBytes(wmlt), 5100, 28},
      {"gmcn", fixtures::GmcnChunkBytes({1, 1, {}}), 5100, 262},
      {"wgcn", fixtures::WgcnChunkBytes({1, 1, {}}), 5100, 131078},
      {"inkd N3", fixtures::InkdChunkBytes({{1, 2, 3}, {4, 5, 6}}), 5100, 15},
      {"inkd 5099", fixtures::InkdLegacyChunkBytes({}), 5099, 42},
      {"rstp", fixtures::RstpChunkBytes(1), 5100, 5},
      {"chcn", fixtures::ChcnChunkBytes(1), 5100, 5},
      {"hucn", fixtures::HucnChunkBytes({1, 2, 3}), 5100, 7},
      {"dncn", fixtures::DncnChunkBytes({1, 2, 3, 4, 5, 6, 7}), 5100, 11},
      {"encd", fixtures::EncdChunkBytes({1, 2, 3, 4, 5}, {6, 7, 8}), 5100, 12},
      {"reso", fixtures::ResoChunkBytes(720, 360), 5100, 8},
      {"mdbg", fixtures::EndPointChunkBytes("mdbg", 1, 2), 5100, 8},
      {"cdbg", fixtures::EndPointChunkBytes("cdbg", 1, 2), 5100, 8},
      {"mdia", fixtures::MdiaChunkBytes(3), 5100, 6},
      {"gama", fixtures::GamaChunkBytes(100), 5100, 6},
      {"csin", fixtures::ColourSpaceChunkBytes("csin", {1, 2, 3, 4, 5, 6, 7, 8, 9}), 5100, 22},
      {"cspc", fixtures::ColourSpaceChunkBytes("cspc", {1, 2, 3, 4, 5, 6, 7, 8, 9}), 5100, 22},
      {"modl", fixtures::ModlChunkBytes(7), 5100, 8},
      {"unknown", {'z', 'z', 'z', 'z', 1, 2, 3}, 5100, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto chunk = ReadChunk(c.bytes, c.version);
    EXPECT_EQ(chunk->GetSize(), c.size);
    EXPECT_EQ(chunk->GetFieldEnd(-1), c.size);
    // Only the first c.size bytes are expected back, because the unknown chunk keeps its tag and
    // leaves the three bytes after it.
    const Bytes expected(c.bytes.begin(), c.bytes.begin() + c.size);
    EXPECT_EQ(Contents(*chunk), expected);
  }
}

TEST(ChunkLayouts, NewChunksHaveTheirDefaultsAndSiblingsShareALayout) {
  const struct {
    const char* tag;
    uint32_t size;
  } fresh[] = {{"mlut", 8}, {"wmlt", 8}, {"gmcn", 262}, {"wgcn", 131078}, {"clut", 7},
               {"egry", 13}, {"abwp", 13}, {"ctcn", 20}, {"inkd", 6}, {"zzzz", 4}};
  for (const auto& f : fresh) {
    SCOPED_TRACE(f.tag);
    EXPECT_EQ(Make(f.tag)->GetSize(), f.size);
  }
  auto mlut = Make("mlut");
  EXPECT_EQ(Contents(*mlut), (Bytes{'m', 'l', 'u', 't', 1, 1, 0, 0}));
  EXPECT_EQ(Make("inkd", 5099)->GetSize(), 42u);
  EXPECT_EQ(static_cast<CInkdChunk*>(Make("inkd", 5099).get())->GetInkCount(), 0u);

  const char* pairs[][2] = {{"cgry", "clut"}, {"wgry", "wlut"}, {"cdbg", "mdbg"}, {"cspc", "csin"}};
  for (const auto& p : pairs) {
    SCOPED_TRACE(p[0]);
    auto a = Make(p[0]);
    auto b = Make(p[1]);
    EXPECT_EQ(a->GetTag(), ChunkTag(p[0]));
    // Siblings must agree in the number of fields and the element size of each, while each keeps
    // its own tag. Counts aren't compared.
    ASSERT_EQ(a->GetFieldTableSize(), b->GetFieldTableSize());
    for (int32_t i = 0; i < static_cast<int32_t>(a->GetFieldTableSize()); ++i) {
      EXPECT_EQ(a->GetFieldElementSize(i), b->GetFieldElementSize(i));
    }
  }
}

TEST(ChunkLayouts, SettersRecountTheFieldsThatDependOnThem) {
  auto chunk = Make("clut");
  auto* clut = static_cast<CTableChunk*>(chunk.get());
  ASSERT_TRUE(clut->SetOutputCount(2));
  EXPECT_EQ(clut->GetSize(), 9u);  // 7 + two ink codes
  ASSERT_TRUE(clut->SetInputCount(3));
  // Three axes add three grid-size bytes, all still 0. Field 6 counts the sum of the grid sizes
  // and field 7 their product times the outputs, so both are 0.
  EXPECT_EQ(clut->GetFieldCount(4), 3u);
  EXPECT_EQ(clut->GetFieldCount(6), 0u);
  EXPECT_EQ(clut->GetFieldCount(7), 0u);
  EXPECT_EQ(clut->GetSize(), 12u);
  ASSERT_TRUE(clut->SetGridSize(0, 2));
  EXPECT_EQ(clut->GetFieldCount(6), 2u);
  // The product stays 0 until the last axis has a size, whereas the sum grows with each call.
  EXPECT_EQ(clut->GetFieldCount(7), 0u);
  ASSERT_TRUE(clut->SetGridSize(1, 3));
  ASSERT_TRUE(clut->SetGridSize(2, 4));
  EXPECT_EQ(clut->GetFieldCount(6), 9u);
  EXPECT_EQ(clut->GetFieldCount(7), 48u);  // 2 outputs x 2 x 3 x 4 nodes
  EXPECT_EQ(clut->GetSize(), 12u + 9 + 48);
  // The curves of axes 0 and 1 take 2 + 3 values, so that of axis 2 starts at element 5.
  EXPECT_EQ(clut->GetGridValues(2), clut->GetFieldPointer(6, 5));
  // A row holds one value per output: row 23, the last of 24, starts at 23 x 2 = 46.
  EXPECT_EQ(clut->GetNodeRow(23), clut->GetFieldPointer(7, 46));
  EXPECT_FALSE(clut->SetGridSize(3, 1));  // no fourth axis

  auto curve = Make("wmlt");
  auto* wmlt = static_cast<CCurveChunk*>(curve.get());
  ASSERT_TRUE(wmlt->SetGridSize(5));
  EXPECT_EQ(wmlt->GetSize(), 28u);
  ASSERT_TRUE(wmlt->SetInputCount(2));
  // The second input doubles the curve values to 2 x 5 and squares the table to 5 x 5. At two
  // bytes each that makes 20 and 50 after the 8 fixed bytes.
  EXPECT_EQ(wmlt->GetSize(), 8u + 20 + 50);

  auto inkd = Make("inkd");
  ASSERT_TRUE(static_cast<CInkdChunk*>(inkd.get())->SetInkCount(3));
  EXPECT_EQ(inkd->GetSize(), 15u);
}

TEST(ChunkLayouts, AGrownMiddleCountMovesTheLaterFieldsWithTheirBytes) {
  const Bytes original = fixtures::ClutChunkBytes(Clut({3}, 2));
  auto chunk = ReadChunk(original);
  auto* clut = static_cast<CTableChunk*>(chunk.get());
  // The bytes are copied out, since resizing the chunk may move its storage and leave earlier
  // pointers dangling. The pointers are fetched again after each setter for the same reason.
  const Bytes grid(clut->GetGridValues(0), clut->GetGridValues(0) + 3);
  const Bytes table(clut->GetTable(), clut->GetTable() + 6);

  ASSERT_TRUE(clut->SetOutputCount(3));
  // The third output adds one ink code and one table byte for each of the 3 nodes, so 19 bytes
  // become 23.
  EXPECT_EQ(clut->GetSize(), original.size() + 1 + 3);
  EXPECT_EQ(clut->GetFieldOffset(6), 4u + 3 + 1 + 3);
  EXPECT_EQ(Bytes(clut->GetGridValues(0), clut->GetGridValues(0) + 3), grid);
  // The old table bytes stay together at the front and aren't spread over the wider rows. Row 1
  // now starts at byte 3, which held the second output of node 1, so a caller that changes the
  // output count has to refill the table.
  EXPECT_EQ(Bytes(clut->GetTable(), clut->GetTable() + 6), table);

  ASSERT_TRUE(clut->SetOutputCount(2));
  EXPECT_EQ(Contents(*clut), original);
}

TEST(ChunkLayouts, CountsThatOverflowOrPassTheSourceAreRefused) {
  // I = 255 axes of 255 grid points: the node count overflows 64 bits.
  fixtures::ClutChunk huge;
  // 255 to the power 8 is about 1.79e19 and still fits below 2^64, about 1.84e19, so the ninth
  // axis is the one that overflows.
  huge.channels = 255;
  huge.grids.assign(255, 255);
  huge.codes = {1, 2, 3, 4};
  const Bytes bytes = fixtures::ClutChunkBytes(huge);
  auto clut = Make("clut");
  EXPECT_FALSE(clut->Read(bytes.data(), 0, bytes.size()));

  // A table that fits 32 bits but not the source is refused before it is
  // allocated.
  Bytes claims = {'c', 'l', 'u', 't', 4, 4, 0, 200, 200, 200, 200, 1, 2, 3, 4};
  EXPECT_FALSE(clut->Read(claims.data(), 0, claims.size()));
  EXPECT_LT(clut->GetCapacity(), 1000u);

  // A fixed field that passes the source.
  const Bytes reso = fixtures::ResoChunkBytes(1, 2);
  auto chunk = Make("reso");
  EXPECT_FALSE(chunk->Read(reso.data(), 0, reso.size() - 1));
  EXPECT_FALSE(chunk->Read(nullptr, 0, 100));
  // A size other than 0 asks for exactly that many bytes, and the chunk has 8, so 9 must fail and
  // 8 succeed.
  EXPECT_FALSE(chunk->Read(reso.data(), 9, reso.size()));  // sized read longer than the source
  EXPECT_TRUE(chunk->Read(reso.data(), 8, reso.size()));

  // A setter whose product passes 32 bits fails; the grid values still
  // count the new axis, the table keeps its count.
  auto fresh = Make("clut");
  auto* table = static_cast<CTableChunk*>(fresh.get());
  ASSERT_TRUE(table->SetOutputCount(255));
  ASSERT_TRUE(table->SetInputCount(4));
  // These three calls succeed because the fourth axis is still 0 and keeps the product at 0.
  for (uint32_t k = 0; k < 3; ++k) ASSERT_TRUE(table->SetGridSize(k, 255));
  const uint32_t before = table->GetSize();
  EXPECT_FALSE(table->SetGridSize(3, 255));  // 255^5 table bytes
  EXPECT_EQ(table->GetFieldCount(7), 0u);
  // The chunk grows from 1031 to 1286 bytes although the setter returned false, so a failure here
  // doesn't mean an unchanged chunk. Its size and field ends must still agree.
  EXPECT_EQ(table->GetSize(), before + 255);
  EXPECT_EQ(table->GetFieldEnd(-1), table->GetSize());
}

TEST(Chunk, ReadingTwiceGivesTheSameChunkWhateverItHeld) {
  const Bytes a = fixtures::ClutChunkBytes(Clut({2, 3}, 2));
  const Bytes b = fixtures::ClutChunkBytes(Clut({4}, 1));
  // The chunk first holds 17 bytes with other counts, then takes 28. Counts or bytes left over
  // from b would spoil the comparison, and the second read starts from a chunk that is already
  // full.
  auto chunk = ReadChunk(b);
  ASSERT_TRUE(chunk->Read(a.data(), 0, a.size()));
  EXPECT_EQ(Contents(*chunk), a);
  ASSERT_TRUE(chunk->Read(a.data(), 0, a.size()));
  EXPECT_EQ(Contents(*chunk), a);
}

TEST(Chunk, FieldEndsAndPointersStopAtTheirEdges) {
  auto chunk = ReadChunk(fixtures::ClutChunkBytes(Clut({2}, 1)));
  const auto fields = static_cast<int32_t>(chunk->GetFieldTableSize());
  EXPECT_EQ(chunk->GetFieldEnd(-1), chunk->GetSize());
  // Negative indexes count back from the last field, so -fields is field 0, the tag, which ends at
  // 4. One step further gives 0.
  EXPECT_EQ(chunk->GetFieldEnd(-fields), 4u);
  EXPECT_EQ(chunk->GetFieldEnd(-fields - 1), 0u);
  EXPECT_EQ(chunk->GetFieldOffset(-1), 0u);
  EXPECT_EQ(chunk->GetFieldCount(fields), 0u);
  EXPECT_FALSE(chunk->SetFieldDescriptor(-1, 1, 1, nullptr));
  EXPECT_FALSE(chunk->UpdateFieldCount(-2));

  const uint32_t cap = chunk->GetCapacity();
  // An offset equal to the capacity gives the usual one-past-the-end pointer, and null starts one
  // byte later.
  EXPECT_EQ(chunk->GetDataPointer(cap), chunk->GetDataPointer(0) + cap);
  EXPECT_EQ(chunk->GetDataPointer(cap + 1), nullptr);
  // Multiplied in 32 bits these two values give 1, so a wrapped product would look like a small,
  // valid position.
  EXPECT_EQ(chunk->GetElementPointer(0xFFFFFFFFu, 0xFFFFFFFFu, 0), nullptr);

  Bytes out(chunk->GetSize() - 1);
  EXPECT_FALSE(chunk->Write(out.data(), out.size()));
  EXPECT_FALSE(chunk->Write(nullptr, 100));

  ASSERT_TRUE(chunk->SetSize(0));
  // Compacting at size 0 gives up the storage. Offset 0 then equals the capacity but still yields
  // null, just as in a new CChunk.
  ASSERT_TRUE(chunk->Compact());
  EXPECT_EQ(chunk->GetDataPointer(0), nullptr);
  CChunk empty;
  EXPECT_EQ(empty.GetDataPointer(0), nullptr);
}

TEST(Chunk, CompareOrdersBySizeThenByUnsignedBytes) {
  auto chunkOf = [](Bytes bytes) {
    auto c = std::make_unique<CChunk>();
    // The size comes first, because a new chunk has no storage for memcpy to fill.
    EXPECT_TRUE(c->SetSize(static_cast<uint32_t>(bytes.size())));
    std::memcpy(c->GetDataPointer(0), bytes.data(), bytes.size());
    return c;
  };
  // Size decides before content, so four 0xFF bytes sort below five zeros. At equal size the first
  // difference decides, 2 against 9 in the fourth case, and 0x80 ranks above 0x7F only when bytes
  // are unsigned. The results are exactly -1, 0 and 1, not just a sign.
  const struct {
    Bytes a, b;
    int result;
  } cases[] = {
      {{0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 0, 0}, -1},
      {{0, 0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF}, 1},
      {{1, 2, 0x80}, {1, 2, 0x7F}, 1},
      {{1, 2, 3}, {1, 9, 0}, -1},
      {{1, 2, 3}, {1, 2, 3}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(chunkOf(c.a)->Compare(*chunkOf(c.b)), c.result);
}

TEST(Chunk, CopiesAreExactAndIndependent) {
  const Bytes bytes = fixtures::ClutChunkBytes(Clut({2, 2}, 3));
  auto source = ReadChunk(bytes);
  CTableChunk copy(false);
  // The cast assigns through the base type, since the source is held as a CTaggedChunk. The copy
  // must still take over the field layout, or the setter below couldn't recount.
  static_cast<CChunk&>(copy) = *source;
  EXPECT_EQ(Contents(copy), bytes);
  EXPECT_EQ(copy.Compare(*source), 0);
  // Shrinking the copy from 3 outputs to 1 rewrites its later fields, which would damage the
  // source if the two shared storage.
  ASSERT_TRUE(copy.SetOutputCount(1));
  EXPECT_EQ(Contents(*source), bytes);
}

TEST(ChunkVersion, ReadsFourCharactersUpToTheFirstNonDigit) {
  // Parsing stops for good at the first non-digit: "51x0" gives 51 and the last 0 is ignored.
  // Leading zeros don't mean octal, so "0042" is 42 and not 34, and no digits at all gives 0.
  const struct {
    const char* chars;
    uint32_t value;
  } cases[] = {{"5100", 5100}, {"5099", 5099}, {"51x0", 51}, {"abcd", 0}, {"0042", 42}, {"9999", 9999}};
  for (const auto& c : cases) {
    EXPECT_EQ(ParseChunkVersion(reinterpret_cast<const uint8_t*>(c.chars)), c.value) << c.chars;
  }
}

}  // namespace
}  // namespace vorn::colour

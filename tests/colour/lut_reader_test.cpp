// The colour-table reader over builder documents: which chunk sets load and
// as which kind, the geometry and value getters with their bounds, stored
// values, and writing the document back.
#include <gtest/gtest.h>

#include <vector>

#include "halftone/colour/lut_reader.h"
#include "tests/colour/lut_table_docs.h"

namespace vorn::colour {
namespace {

using namespace testdocs;

// Feeds small built colour-table documents to a CLutReader and compares what its getters report
// and what Write produces. The documents come from the testdocs helpers, whose Load hands the
// reader a heap copy and frees it on return, so the later getters and Write must work without the
// source bytes. ExpectEmpty states what a refused load leaves behind: no kind, counts and grid
// values of -1, null pointers, and 0 from SetTableValues and Write. Written lays out and writes
// the document, which is then compared with the builder's bytes padded to 4.
void ExpectEmpty(CLutReader& r) {
  EXPECT_EQ(r.GetKind(), kLutKindNone);
  EXPECT_EQ(r.GetInputCount(), -1);
  EXPECT_EQ(r.GetOutputCount(), -1);
  EXPECT_EQ(r.GetGridSize(0), -1);
  EXPECT_EQ(r.GetOutputInkCodes(), nullptr);
  EXPECT_EQ(r.GetGridValue(0, 0), -1);
  EXPECT_EQ(r.GetTableValues(), nullptr);
  EXPECT_EQ(r.GetTableNode(0), nullptr);
  const uint32_t value = 1;
  EXPECT_EQ(r.SetTableValues(&value), 0);
  uint8_t out[256] = {};
  EXPECT_EQ(r.Write(out, sizeof out, kLutWriteAsIs), 0);
}

// A load is expected only with rstp, exactly one of clut and wlut, and companions of that table's
// family. hucn goes with both families. Directory order does not matter: the eight-bit row has
// rstp last.
TEST(LutReader, TagSetsDecideWhatLoadsAndItsKind) {
  struct Case {
    const char* name;
    std::vector<std::string> tags;
    int32_t kind;  // 0: refused
  } cases[] = {
      {"clut and wlut", {"rstp", "clut", "wlut"}, 0},
      {"neither table", {"rstp", "mlut", "hucn"}, 0},
      {"no rstp", {"clut", "mlut"}, 0},
      {"mlut beside wlut", {"rstp", "wlut", "mlut"}, 0},
      {"wgcn beside clut", {"rstp", "clut", "wgcn"}, 0},
      {"mlut beside its wide twin", {"rstp", "clut", "mlut", "wmlt"}, 0},
      {"cgry beside wlut", {"wlut", "rstp", "cgry"}, 0},
      {"clut with mlut only", {"rstp", "clut", "mlut"}, 1},
      {"eight-bit family", {"hucn", "clut", "mlut", "cgry", "gmcn", "rstp"}, 1},
      {"sixteen-bit family", {"rstp", "wlut", "wmlt", "wgry", "wgcn", "hucn"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLutReader r;
    ASSERT_EQ(Load(r, Document(c.tags)), c.kind != 0 ? 1 : 0);
    if (c.kind == 0) {
      ExpectEmpty(r);
      continue;
    }
    EXPECT_EQ(r.GetKind(), c.kind);
    // ChunkOf builds clut and wlut alike on a 2 x 2 x 2 grid with 4 outputs, so the same counts
    // hold for both kinds.
    EXPECT_EQ(r.GetInputCount(), 3);
    EXPECT_EQ(r.GetOutputCount(), 4);
  }
  CLutReader r;
  EXPECT_EQ(r.Load(0, nullptr), 0);
  ExpectEmpty(r);
}

TEST(LutReader, AFailedLoadEmptiesALoadedReader) {
  CLutReader r;
  ASSERT_EQ(Load(r, Document({"rstp", "clut"})), 1);
  ASSERT_NE(r.GetTableValues(), nullptr);
  // Without rstp this load is refused, and the table of the first load must not stay readable
  // after it.
  EXPECT_EQ(Load(r, Document({"clut"})), 0);
  ExpectEmpty(r);
}

// A directory entry may name a chunk of another layout: "clut" pointing at
// an "rstp" chunk is no table.
TEST(LutReader, ATableEntryOverAnotherLayoutIsNoTable) {
  CLutReader r;
  // The load itself still returns 1; only the getters show that the chunk under the table entry
  // gave no table.
  ASSERT_EQ(Load(r, DocumentOf({{"rstp", ChunkOf("rstp")}, {"clut", ChunkOf("rstp")}})), 1);
  EXPECT_EQ(r.GetInputCount(), -1);
  EXPECT_EQ(r.GetTableValues(), nullptr);
  CLutReader w;
  ASSERT_EQ(Load(w, DocumentOf({{"rstp", ChunkOf("rstp")}, {"wlut", ChunkOf("clut")}})), 1);
  EXPECT_EQ(w.GetOutputCount(), -1);
}

TEST(LutReader, GeometryAndValuesOfAnEightBitTable) {
  const fixtures::ClutChunk clut = Clut({17, 17, 17}, 4);
  CLutReader r;
  ASSERT_EQ(Load(r, DocumentOf({{"rstp", ChunkOf("rstp")}, {"clut", fixtures::ClutChunkBytes(clut)}})), 1);
  EXPECT_EQ(r.GetInputCount(), 3);
  EXPECT_EQ(r.GetOutputCount(), 4);
  EXPECT_EQ(r.GetGridSize(2), 17);
  EXPECT_EQ(r.GetGridSize(3), -1);
  EXPECT_EQ(r.GetGridSize(-1), -1);
  EXPECT_EQ(r.GetGridValue(1, 0), 0);
  // Ramp divides in integers, so 2040 / 16 gives 127, not 127.5. Point 16 is the last of the 17,
  // which makes 17 the first index out of range.
  EXPECT_EQ(r.GetGridValue(1, 8), 8 * 255 / 16);
  EXPECT_EQ(r.GetGridValue(2, 16), 255);
  EXPECT_EQ(r.GetGridValue(2, 17), -1);
  EXPECT_EQ(r.GetGridValue(3, 0), -1);
  const uint8_t* codes = r.GetOutputInkCodes();
  ASSERT_NE(codes, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(codes, codes + 4), (std::vector<uint8_t>{1, 2, 3, 4}));

  uint32_t* values = r.GetTableValues();
  ASSERT_NE(values, nullptr);
  ASSERT_EQ(clut.nodes.size(), 19652u);  // 4 x 17^3
  // The chunk stores bytes and the reader hands out 32-bit values, in the same order.
  for (size_t i = 0; i < clut.nodes.size(); ++i) ASSERT_EQ(values[i], clut.nodes[i]) << i;
  EXPECT_EQ(r.GetTableValues(), values);
  EXPECT_EQ(r.GetTableNode(1), values + 4);
  // GetTableNode counts nodes, not values: 17^3 = 4913 nodes of 4 outputs each, so 4912 is the
  // last and starts at value 19648.
  EXPECT_EQ(r.GetTableNode(4912), values + 4 * 4912);
  EXPECT_EQ(r.GetTableNode(4913), nullptr);
  EXPECT_EQ(r.GetTableNode(-1), nullptr);
}

// 511 is 0x1FF, whose low 8 bits are 255; 74565 is 0x12345, whose low 16 bits are 0x2345 = 9029.
TEST(LutReader, StoredValuesKeepTheLowBitsOfTheFamily) {
  struct Case {
    const char* tag;
    uint32_t value, stored;
  } cases[] = {{"clut", 511, 255}, {"wlut", 74565, 9029}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    CLutReader r;
    ASSERT_EQ(Load(r, Document({"rstp", c.tag})), 1);
    const std::vector<uint32_t> rebuilt(32, c.value);  // 4 x 2^3
    ASSERT_EQ(r.SetTableValues(rebuilt.data()), 1);
    const uint32_t* back = r.GetTableValues();
    ASSERT_NE(back, nullptr);
    for (size_t i = 0; i < rebuilt.size(); ++i) EXPECT_EQ(back[i], c.stored);
    // The cache itself may be passed back.
    uint32_t* cache = r.GetTableValues();
    cache[0] = 7;
    ASSERT_EQ(r.SetTableValues(cache), 1);
    EXPECT_EQ(r.GetTableValues()[0], 7u);
    // The untouched entries must survive too; a reader that cleared its cache before reading the
    // argument would lose them.
    EXPECT_EQ(r.GetTableValues()[1], c.stored);
    EXPECT_EQ(r.SetTableValues(nullptr), 0);
  }
}

TEST(LutReader, ATwoInputTableHasNoValuesAndTakesNone) {
  const Bytes doc = DocumentOf({{"rstp", ChunkOf("rstp")}, {"clut", fixtures::ClutChunkBytes(Clut({3, 3}, 2))}});
  CLutReader r;
  ASSERT_EQ(Load(r, doc), 1);
  EXPECT_EQ(r.GetTableValues(), nullptr);
  EXPECT_EQ(r.GetTableNode(0), nullptr);
  const std::vector<uint32_t> rebuilt(18, 200);
  // The 18 values fill the whole 3 x 3 x 2 table, and the call answers 1 although nothing is
  // taken. The built nodes run from 3 to 122, so a stored 200 would show in the written bytes.
  EXPECT_EQ(r.SetTableValues(rebuilt.data()), 1);
  EXPECT_EQ(Written(r), Aligned(doc));
}

TEST(LutReader, SixteenBitGridValues) {
  CLutReader r;
  ASSERT_EQ(Load(r, Document({"rstp", "wlut"})), 1);
  EXPECT_EQ(r.GetKind(), kLutKindWide);
  EXPECT_EQ(r.GetGridValue(0, 0), 0);
  // With two points per axis, index 1 is already the end of the ramp.
  EXPECT_EQ(r.GetGridValue(2, 1), 65535);
  const uint32_t* values = r.GetTableValues();
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values[3], 3u * 4099 + 11);
}

TEST(LutReader, WritesTheDocumentBackByteForByte) {
  int loaded = 0;
  for (const auto& [name, table] : fixtures::SampleColourTables()) {
    const Bytes bytes = fixtures::ColourTableBytes(table);
    CLutReader r;
    if (Load(r, bytes) != 1) continue;  // only the documents of one family
    SCOPED_TRACE(name);
    ++loaded;
    const Bytes asIs = Written(r);
    EXPECT_EQ(asIs, Aligned(bytes));
    uint8_t out[8];
    EXPECT_EQ(r.Write(out, sizeof out, 3), 0);
    EXPECT_EQ(r.Write(out, sizeof out, -1), 0);
    // The mode that asks for the family the document already has.
    const int32_t same = r.GetKind() == kLutKindNarrow ? kLutWriteNarrow : kLutWriteWide;
    EXPECT_EQ(Written(r, same), asIs);
  }
  // Documents that do not load are skipped above, so without this count the test would pass even
  // if none loaded.
  EXPECT_EQ(loaded, 2);  // one document of each family
}

TEST(LutReader, RebuiltValuesReachTheWrittenDocument) {
  fixtures::ClutChunk clut = Clut({2, 2, 2}, 4);
  CLutReader r;
  ASSERT_EQ(Load(r, DocumentOf({{"rstp", ChunkOf("rstp")}, {"clut", fixtures::ClutChunkBytes(clut)}})), 1);
  std::vector<uint32_t> rebuilt(32);
  // The values run from 255 down to 224, so they fit a byte and the reader has nothing to cut off.
  for (size_t i = 0; i < rebuilt.size(); ++i) rebuilt[i] = 255 - i;
  ASSERT_EQ(r.SetTableValues(rebuilt.data()), 1);
  for (size_t i = 0; i < rebuilt.size(); ++i) clut.nodes[i] = static_cast<uint8_t>(255 - i);
  // The expected document is built afresh with only the nodes changed, so a change to other bytes
  // would show as well.
  EXPECT_EQ(Written(r), Aligned(DocumentOf({{"rstp", ChunkOf("rstp")}, {"clut", fixtures::ClutChunkBytes(clut)}})));
}

}  // namespace
}  // namespace vorn::colour

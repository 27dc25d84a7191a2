// Depth conversion between the 8-bit and the 16-bit chunk families: value
// mappings worked out by hand, the round trip, the directory order, the
// refused cases and the write modes that convert.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "halftone/colour/lut_reader.h"
#include "tests/colour/lut_table_docs.h"

namespace vorn::colour {
namespace {

using namespace testdocs;

// Lists the chunk tags in directory order, which the conversions change. A tag word holds its
// first character in the lowest byte, so the shifts go upwards.
std::vector<std::string> Tags(CLutReader& r) {
  std::vector<std::string> tags;
  CChunkFile* doc = r.GetDocument();
  for (uint32_t i = 0; i < doc->GetChunkCount(); ++i) {
    const uint32_t t = doc->GetChunkTag(static_cast<int32_t>(i));
    tags.push_back({char(t), char(t >> 8), char(t >> 16), char(t >> 24)});
  }
  return tags;
}

// A missing chunk gives an empty result, so two missing chunks would compare equal. The round trip
// test therefore checks the tag list before it compares contents.
Bytes ChunkBytes(CLutReader& r, const char* tag) {
  CTaggedChunk* c = r.GetDocument()->GetChunk(ChunkTag(tag));
  if (c == nullptr) return {};
  Bytes b(c->GetSize());
  c->Write(b.data(), b.size());
  return b;
}

TEST(LutConvert, WideningAndNarrowingRestoresEveryChunk) {
  const std::vector<std::string> tags = {"rstp", "clut", "mlut", "hucn", "cgry", "gmcn"};
  CLutReader original;
  ASSERT_EQ(Load(original, Document(tags)), 1);
  CLutReader r;
  ASSERT_EQ(Load(r, Document(tags)), 1);
  ASSERT_EQ(r.ConvertToWide(), 1);
  EXPECT_EQ(r.GetKind(), kLutKindWide);
  // Chunks without a counterpart in the other family keep their place and the converted ones
  // follow them, so "hucn" moves ahead of the tables. Narrowing does not undo this move, which is
  // why the contents are compared tag by tag and not as whole documents.
  EXPECT_EQ(Tags(r), (std::vector<std::string>{"rstp", "hucn", "wlut", "wmlt", "wgry", "wgcn"}));
  EXPECT_EQ(r.CheckTagSet(), 1);
  ASSERT_EQ(r.ConvertToNarrow(), 1);
  EXPECT_EQ(r.GetKind(), kLutKindNarrow);
  EXPECT_EQ(Tags(r), (std::vector<std::string>{"rstp", "hucn", "clut", "mlut", "cgry", "gmcn"}));
  for (const std::string& tag : tags) {
    SCOPED_TRACE(tag);
    EXPECT_EQ(ChunkBytes(r, tag.c_str()), ChunkBytes(original, tag.c_str()));
  }
}

TEST(LutConvert, TableValuesScaleAndRoundGridValuesKeepTheirBytes) {
  // I = 3, O = 1, G = 2, 2, 2: eight nodes of one value.
  fixtures::WlutChunk wide = Wlut({2, 2, 2}, 1);
  // Narrowing divides by 257 and rounds to the nearest value, and these nodes sit at the turning
  // points: 32767 / 257 = 127.498 gives 127, 32768 / 257 = 127.502 gives 128, 128 gives 0 and 129
  // gives 1.
  wide.nodes = {32767, 32768, 32896, 128, 129, 65535, 0, 385};
  wide.curves[1] = {0x1234, 0xFFFF};
  CLutReader r;
  ASSERT_EQ(Load(r, DocumentOf({{"rstp", ChunkOf("rstp")}, {"wlut", fixtures::WlutChunkBytes(wide)}})), 1);
  ASSERT_EQ(r.ConvertToNarrow(), 1);
  ASSERT_EQ(r.GetKind(), kLutKindNarrow);
  const uint32_t* values = r.GetTableValues();
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(std::vector<uint32_t>(values, values + 8), (std::vector<uint32_t>{127, 128, 128, 0, 1, 255, 0, 1}));
  // Grid values are not scaled; narrowing keeps their low byte, so 0x1234 becomes 0x34.
  EXPECT_EQ(r.GetGridValue(1, 0), 0x34);
  EXPECT_EQ(r.GetGridValue(1, 1), 0xFF);
  EXPECT_EQ(r.GetGridValue(0, 1), 0xFF);
  const uint8_t* codes = r.GetOutputInkCodes();
  ASSERT_NE(codes, nullptr);
  EXPECT_EQ(codes[0], 1);

  // And back: v x 257; a grid value of 255 stays 255.
  ASSERT_EQ(r.ConvertToWide(), 1);
  // The values are fetched again because the table was replaced. What narrowing rounded away does
  // not come back: the first node was 32767 and is now 127 x 257 = 32639.
  values = r.GetTableValues();
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(std::vector<uint32_t>(values, values + 8),
            (std::vector<uint32_t>{127 * 257, 128 * 257, 128 * 257, 0, 257, 65535, 0, 257}));
  EXPECT_EQ(r.GetGridValue(1, 1), 255);
}

TEST(LutConvert, TheCacheFollowsTheConversion) {
  CLutReader r;
  ASSERT_EQ(Load(r, Document({"rstp", "clut"})), 1);
  // This call fills the reader's value cache before the conversion. Without it a cache that
  // outlived its table would go unnoticed. The values are copied out, so the comparison does not
  // depend on the old pointer.
  const uint32_t* narrow = r.GetTableValues();
  ASSERT_NE(narrow, nullptr);
  const std::vector<uint32_t> before(narrow, narrow + 32);
  ASSERT_EQ(r.ConvertToWide(), 1);
  const uint32_t* wide = r.GetTableValues();
  ASSERT_NE(wide, nullptr);
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(wide[i], before[i] * 257) << i;
}

TEST(LutConvert, AToneTableWidensIntoItsFirstEntries) {
  CLutReader r;
  ASSERT_EQ(Load(r, Document({"clut", "gmcn", "rstp"})), 1);
  ASSERT_EQ(r.ConvertToWide(), 1);
  EXPECT_EQ(Tags(r), (std::vector<std::string>{"rstp", "wlut", "wgcn"}));
  auto* wgcn = FindTypedChunk<CToneChunk>(*r.GetDocument(), ChunkTag("wgcn"), 2);
  ASSERT_NE(wgcn, nullptr);
  EXPECT_EQ(wgcn->GetElement(1, 0), 1u);
  EXPECT_EQ(wgcn->GetElement(2, 0), 1u);
  // The wide tone table has 65536 entries, but the 256 narrow ones are neither spread over it nor
  // scaled: entry 0 stays 255, entry 255 is 0, and the rest from 256 on are 0.
  for (uint32_t i = 0; i < 65536; ++i) ASSERT_EQ(wgcn->GetElement(3, i), i < 256 ? 255 - i : 0) << i;
}

TEST(LutConvert, AOneInputTableIsNotWidened) {
  const Bytes doc = DocumentOf({{"rstp", ChunkOf("rstp")},
                                {"clut", fixtures::ClutChunkBytes(Clut({4}, 2))},
                                {"gmcn", ChunkOf("gmcn")}});
  CLutReader r;
  ASSERT_EQ(Load(r, doc), 1);
  // The refusal covers the whole document: "gmcn" could be widened by itself, yet it stays narrow
  // too, so the two families are not mixed.
  EXPECT_EQ(r.ConvertToWide(), 0);
  EXPECT_EQ(r.GetKind(), kLutKindNarrow);
  EXPECT_EQ(Tags(r), (std::vector<std::string>{"rstp", "clut", "gmcn"}));
  EXPECT_EQ(Written(r), Aligned(doc));
  uint8_t out[4096];
  // The wide write has to convert first, meets the same refusal and returns 0 with the document
  // unchanged.
  EXPECT_EQ(r.Write(out, sizeof out, kLutWriteWide), 0);
  EXPECT_EQ(Written(r), Aligned(doc));
}

TEST(LutConvert, ATwoInputCurveKeepsItsFirstGridAndValues) {
  // I = 2, O = 1, G = 3: six grid values and nine table values.
  const fixtures::MlutChunk mlut{2, 1, 6, {0, 128, 255}, {10, 20, 30, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
  CLutReader r;
  ASSERT_EQ(Load(r, DocumentOf({{"rstp", ChunkOf("rstp")}, {"clut", ChunkOf("clut")},
                                {"mlut", fixtures::MlutChunkBytes(mlut)}})),
            1);
  ASSERT_EQ(r.ConvertToWide(), 1);
  auto* wmlt = FindTypedChunk<CCurveChunk>(*r.GetDocument(), ChunkTag("wmlt"), 2);
  ASSERT_NE(wmlt, nullptr);
  EXPECT_EQ(wmlt->GetInputCount(), 1u);
  EXPECT_EQ(wmlt->GetOutputCount(), 1u);
  EXPECT_EQ(wmlt->GetCarriedByte(), 0u);
  EXPECT_EQ(wmlt->GetGridSize(), 3u);
  // Eight bytes of fixed fields, then three grid values and three table values of two bytes each,
  // 20 in all.
  EXPECT_EQ(wmlt->GetSize(), 8u + 6 + 6);
  const uint32_t grid[] = {0, 128, 255}, table[] = {257, 2 * 257, 3 * 257};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(wmlt->GetElement(5, i), grid[i]);
    EXPECT_EQ(wmlt->GetElement(6, i), table[i]);
  }
}

TEST(LutConvert, APairWithoutItsSourceFails) {
  CLutReader r;
  ASSERT_EQ(Load(r, Document({"rstp", "clut"})), 1);
  using Pair = int (*)(CChunkFile&);
  // Called directly, each converter looks for its own source chunk, returns 0 when it is absent
  // and leaves the directory as it was. The pair from "clut" to "wlut" is left out because its
  // source is present here.
  for (Pair p : {ConvertWlutToClut, ConvertMlutToWmlt, ConvertCgryToWgry, ConvertGmcnToWgcn, ConvertWmltToMlut,
                 ConvertWgryToCgry, ConvertWgcnToGmcn}) {
    EXPECT_EQ(p(*r.GetDocument()), 0);
  }
  EXPECT_EQ(Tags(r), (std::vector<std::string>{"rstp", "clut"}));
  EXPECT_EQ(r.ConvertToNarrow(), 0);
  CLutReader empty;
  EXPECT_EQ(empty.ConvertToWide(), 0);
  EXPECT_EQ(empty.ConvertToNarrow(), 0);
}

TEST(LutConvert, AWideWriteNeedsTheNewSize) {
  CLutReader r;
  ASSERT_EQ(Load(r, Document({"rstp", "clut", "cgry"})), 1);
  const uint32_t* narrow = r.GetTableValues();
  ASSERT_NE(narrow, nullptr);
  const std::vector<uint32_t> before(narrow, narrow + 32);
  uint32_t oldSize = 0;
  ASSERT_EQ(r.GetDocumentSize(&oldSize), 1);
  Bytes out(oldSize);
  // Write converts the reader's own document before it compares sizes. A buffer of the old size is
  // thus too small, and the failed call still leaves the reader wide; a caller must ask for the
  // size again before the next try.
  EXPECT_EQ(r.Write(out.data(), static_cast<int32_t>(oldSize), kLutWriteWide), 0);
  EXPECT_EQ(r.GetKind(), kLutKindWide);  // converted all the same
  uint32_t newSize = 0;
  ASSERT_EQ(r.GetDocumentSize(&newSize), 1);
  // "clut" of 52 bytes becomes "wlut" of 90 (padded to 92), "cgry" of 19
  // (padded to 20) becomes "wgry" of 28.
  EXPECT_EQ(newSize, oldSize - 52 - 20 + 92 + 28);
  out.assign(newSize, 0xCC);
  // The document is already wide by now, and the same mode then just writes it.
  ASSERT_EQ(r.Write(out.data(), static_cast<int32_t>(newSize), kLutWriteWide), 1);

  CLutReader back;
  ASSERT_EQ(Load(back, out), 1);
  EXPECT_EQ(back.GetKind(), kLutKindWide);
  const uint32_t* wide = back.GetTableValues();
  ASSERT_NE(wide, nullptr);
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(wide[i], before[i] * 257) << i;
  EXPECT_NE(back.GetDocument()->GetChunk(ChunkTag("wgry")), nullptr);

  // Narrowing through the write restores the document the reader first had.
  ASSERT_EQ(back.GetDocumentSize(&newSize), 1);
  const Bytes narrowed = Written(back, kLutWriteNarrow);
  ASSERT_FALSE(narrowed.empty());
  CLutReader again;
  ASSERT_EQ(Load(again, narrowed), 1);
  EXPECT_EQ(again.GetKind(), kLutKindNarrow);
}

}  // namespace
}  // namespace vorn::colour

// The SLUT image of hand-filled objects: the fixture forms byte for byte
// with their block offsets and CRC, the level-table, dither and curve
// blocks, the size rules and summary, the refusals, and the queries of the
// image and its summary.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "halftone/engine/ruk_helpers.h"
#include "halftone/ruk_dvn/conversion.h"
#include "halftone/ruk_dvn/dvn_entries.h"
#include "halftone/ruk_dvn/slut_image.h"
#include "tests/ruk/engine_host.h"
#include "tools/fixtures/slut_image.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht::dvn;
using fixtures::Bytes;

// An object filled by hand from a fixture image's description, with the
// storage it points into: one colour table of packed 1-byte values per
// area, the level table, options and area records, the dither tables and
// offsets. Its sizes follow the size rules and the measuring pass.
struct HandSlut {
  // The parts are filled in the order colour, level table, dither, and each points into members of
  // this struct. Areas share one set of packed values, one pre-table and one grid table, but each
  // has its own SEP_LUT, grid positions and record. Dither offsets are filled for area 0 only; a
  // second area keeps zeros.
  explicit HandSlut(const fixtures::SlutImage& s, uint32_t areas = 1) : areaCount(areas) {
    SLUT_OBJECT& o = *object;
    o.areaCount = areas;
    const uint32_t outputs = static_cast<uint32_t>(s.slots.size());
    SLUT_LUT_PART& lut = o.lut;
    lut.methodKind = s.dimension == 0 ? kDvnKindScreen : kDvnKindRgb;
    lut.dimension = static_cast<uint8_t>(s.dimension);
    lut.outputCount = static_cast<uint8_t>(outputs);
    lut.lutKind = 1;
    lut.lutGrid = s.grid;
    lut.gridInformationCount = s.grid;
    lut.lutElementSize = 1;
    // This is the step from one node to the next in bytes, outputs times element size. A test that
    // changes either of the two must set it again, as with four 2-byte outputs, where it becomes
    // 8.
    lut.lutGridOffset = outputs;
    lut.inkSetId = s.inkSetByte;
    for (uint32_t v = 0; v < 256; ++v) {
      pre[v] = fixtures::SlutPreTableValue(v, s.grid);
      grid[v] = fixtures::SlutGridTableValue(v, s.grid);
    }
    size_t nodes = 1;
    for (int i = 0; i < s.dimension; ++i) nodes *= s.grid;
    // Four 1-byte outputs fit one 32-bit word, and a partly used word still counts: 4 outputs give
    // 1 word, 5 give 2. The packed storage below is nodes times this count.
    const int32_t words = static_cast<int32_t>((outputs + 3) / 4);
    packed.resize(nodes * static_cast<size_t>(words));
    for (size_t n = 0; n < nodes; ++n) {
      uint32_t values[kDvnInkMax];
      for (uint32_t k = 0; k < outputs; ++k) values[k] = fixtures::SlutNodeValue(n, k);
      ht::PackBytesToWords(packed.data() + n * static_cast<size_t>(words), values,
                           static_cast<int32_t>(outputs));
    }
    // Sized before the loop because pairList keeps the addresses of elements of pairs; growing
    // pairs inside the loop could move them and leave those pointers dangling.
    luts.resize(areas);
    pairs.resize(areas);
    for (uint32_t k = 0; k < areas; ++k) {
      luts[k] = std::make_unique<SEP_LUT>();
      SEP_LUT& t = *luts[k];
      t.packedFlag = 1;
      t.dimension = s.dimension;
      t.packedValues = packed.data();
      t.gridInfoCount = s.grid;
      t.wordsPerNode = words;
      t.elementSize = 1;
      pairs[k] = {luts[k].get(), s.dimension == 4 ? kColourObjectCmyk : kColourObjectRgb};
      pairList.push_back(&pairs[k]);
      for (size_t i = 0; i < s.gridPositions.size(); ++i) lut.gridPositions[k][i] = s.gridPositions[i];
      lut.preTables[k] = pre.data();
      lut.gridTables[k] = grid.data();
      // 1024 is 256 entries of 4 bytes, the size in memory. After Image() these fields hold
      // section sizes instead: for F1's tables 540 and 36.
      lut.preTableSize[k] = lut.gridTableSize[k] = 1024;
    }
    // Taken only after the loop, since push_back may move the list's storage while it grows.
    lut.sources = pairList.data();
    // The rules read the kind, grid, output count and element size, so they run once those are
    // set. The check is an EXPECT because an ASSERT returns from the function, which a constructor
    // does not allow.
    EXPECT_EQ(ApplySlutSizeRules(&lut, 1), 0);

    SLUT_SML_PART& sml = o.sml;
    options = {s.sml.cumulate, s.sml.rowOrder, 3, 1};
    table.columns = static_cast<int32_t>(s.sml.columnValues.size());
    // The amounts form a full columns by rows grid, so a fixture must give at least one column
    // value, or this divides by zero.
    table.rows = static_cast<int32_t>(s.sml.amounts.size() / s.sml.columnValues.size());
    for (size_t c = 0; c < s.sml.columnValues.size(); ++c) table.levelValues[c] = s.sml.columnValues[c];
    amounts.assign(s.sml.amounts.begin(), s.sml.amounts.end());
    table.amounts = amounts.data();
    table.options = &options;
    table.firstPercentage = s.sml.firstPercentage;
    table.secondPercentage = s.sml.secondPercentage;
    sml.tableCount = 1;
    sml.tables[0] = &table;
    sml.smlBlockType = 3;
    sml.smlDirectCalib = 1;
    sml.smlOrderType = s.sml.rowOrder;
    records = std::make_unique<SML_EXTRA_RECORD[]>(areas);
    for (uint32_t a = 0; a < areas; ++a) {
      for (uint32_t& w : records[a].perInkWord) w = s.sml.word;
    }
    sml.areaRecords[0] = records.get();

    SLUT_DITHER_PART& d = o.dither;
    // Both vectors get their final size first: the object keeps pointers to the elements of
    // dither, and each element points to the values of its neighbour in ditherValues.
    dither.resize(s.dither.size());
    ditherValues.resize(s.dither.size());
    for (size_t k = 0; k < s.dither.size(); ++k) {
      const fixtures::SlutDitherTable& f = s.dither[k];
      ditherValues[k] = f.values;
      dither[k] = {f.width, f.height, 0, 0, ditherValues[k].data(), f.width, f.order};
      d.tables[k] = &dither[k];
    }
    d.ditherNum = static_cast<uint32_t>(s.dither.size());
    // make_unique sets the whole array to zero, so inks for which the fixture lists no offsets are
    // written with the pair 0, 0.
    offsets = std::make_unique<uint32_t[][kDvnInkMax][2]>(areas);
    for (size_t j = 0; j < s.ditherIndex.size(); ++j) d.indexMap[0][j] = s.ditherIndex[j];
    for (size_t j = 0; j < s.ditherOffsets.size(); ++j) {
      offsets[0][j][0] = s.ditherOffsets[j][0];
      offsets[0][j][1] = s.ditherOffsets[j][1];
    }
    d.offsets = offsets.get();
  }

  // Measures, serialises and checks that the size pass agrees with the
  // write pass and that a second image is the same; empty when refused.
  Bytes Image(const RUK_DVN_INK_SET* inkSet) {
    // A refusal shows either as a non-zero result here or as size 0 from the pass without a
    // buffer. Both come back as an empty image.
    if (MeasureSlutBlocks(object.get(), 1, inkSet) != 0) return {};
    const size_t size = SerializeSlut(object.get(), nullptr, inkSet);
    if (size == 0) return {};
    // The two buffers start with different fill bytes. A byte that the serialiser counts but never
    // writes would stay 0xEE in one and 0x11 in the other, and the comparison would fail.
    Bytes image(size, 0xEE);
    EXPECT_EQ(SerializeSlut(object.get(), image.data(), inkSet), size);
    Bytes again(size, 0x11);
    EXPECT_EQ(SerializeSlut(object.get(), again.data(), inkSet), size);
    EXPECT_EQ(again, image) << "two serialisations differ";
    // Returning the vector keeps its buffer, so table positions recorded during the first write
    // still point into the image the caller gets. The two-area test compares them with
    // image.data().
    return image;
  }

  SLUT_LUT_PART& lut() { return object->lut; }

  uint32_t areaCount;
  // The object holds raw pointers to pre, grid, table and options, which live inside this struct.
  // A HandSlut must therefore stay where it was built; a moved one would still point into the old
  // instance.
  std::unique_ptr<SLUT_OBJECT> object = std::make_unique<SLUT_OBJECT>();
  std::vector<uint32_t> packed;
  std::vector<std::unique_ptr<SEP_LUT>> luts;
  std::vector<RUK_DVN_COLOUR_PAIR> pairs;
  std::vector<RUK_DVN_COLOUR_PAIR*> pairList;
  std::array<uint32_t, 256> pre{};
  std::array<uint32_t, 256> grid{};
  SML_OPTIONS options{};
  SML_TABLE table{};
  std::vector<uint32_t> amounts;
  std::unique_ptr<SML_EXTRA_RECORD[]> records;
  std::vector<DITHER_TABLE> dither;
  std::vector<std::vector<uint16_t>> ditherValues;
  std::unique_ptr<uint32_t[][kDvnInkMax][2]> offsets;
};

// One entry per block. The offset is that of the 8-byte header, so the payload starts 8 bytes
// later, and the size counts the payload alone.
struct SlutBlockAt {
  uint32_t id;
  uint32_t offset;
  uint32_t size;
};

// The blocks of an image up to its end block, which must close it.
std::vector<SlutBlockAt> WalkSlut(const Bytes& image) {
  std::vector<SlutBlockAt> out;
  size_t at = 0;
  // A header is an id and a size, both 32-bit little-endian. If fewer than 8 bytes are left, or a
  // size leads past the image, the loop ends without an end block and the failure below is
  // reported.
  while (at + 8 <= image.size()) {
    const uint32_t id = ht::GetU32LE(image.data() + at);
    const uint32_t size = ht::GetU32LE(image.data() + at + 4);
    if (id == 0 && size == 0) {
      EXPECT_EQ(at + 8, image.size()) << "end block before the end";
      return out;
    }
    out.push_back({id, static_cast<uint32_t>(at), size});
    // Blocks follow one another without padding between them: F1's first block at 0 with 284
    // payload bytes puts the next header at 292.
    at += 8 + size;
  }
  ADD_FAILURE() << "no end block";
  return out;
}

// Gives the first block with the id, or null. The pointer refers into the caller's vector, so that
// vector must outlive it.
const SlutBlockAt* FindSlutBlock(const std::vector<SlutBlockAt>& blocks, uint32_t id) {
  for (const SlutBlockAt& b : blocks) {
    if (b.id == id) return &b;
  }
  return nullptr;
}

// Copies the payload without its header; an absent id gives an empty result. A refused, empty
// image also fails the test inside WalkSlut, so it cannot pass for a block that is simply not
// there.
Bytes SlutPayload(const Bytes& image, uint32_t id) {
  const auto blocks = WalkSlut(image);
  const SlutBlockAt* b = FindSlutBlock(blocks, id);
  if (b == nullptr) return {};
  return Bytes(image.begin() + b->offset + 8, image.begin() + b->offset + 8 + b->size);
}

// The stored checksum covers the whole image with its own four bytes taken as zero. The image
// comes in by value, so clearing the field leaves the caller's copy as it was.
uint32_t ZlibCrcWithFieldZeroed(Bytes image, size_t field) {
  for (size_t i = 0; i < 4; ++i) image[field + i] = 0;
  return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), image.data(), static_cast<uInt>(image.size())));
}

class SlutImageTest : public RukPoolTest {
 protected:
  // A null set is reported here but still returned, as ASSERT cannot be used in a function with a
  // result. Serialising with it is then refused, so the test goes on to fail at its own checks.
  const RUK_DVN_INK_SET* InkSet(int32_t id, int32_t bits = 2) {
    const RUK_DVN_INK_SET* set = InkSetCreate(id, bits, 0, pool_);
    EXPECT_NE(set, nullptr) << id;
    return set;
  }
};

// Each form is checked twice: the bytes against the fixture builder, and the block list against
// offsets written out by hand. The second check would catch a layout error shared by the
// serialiser and the fixture builder.
TEST_F(SlutImageTest, FormsAreTheFixtureImagesWithTheirBlocksAndCrc) {
  struct Form {
    const char* name;
    fixtures::SlutImage image;
    std::vector<SlutBlockAt> lutBlocks;
    uint32_t smlAt, ditherHeadAt, ditherTableAt, indexAt, offsetAt, total;
  };
  // The offsets are running sums of 8 plus payload. For F1 the level tables start at 884 + 8 + 32
  // = 924, four of 60 bytes lead to 1164, and the last offset block ends at 1340, where the 8-byte
  // end block gives 1348. F3 is the same tail moved down by 924.
  const Form forms[] = {
      {"F1",
       fixtures::SlutFormF1(),
       {{0x1010, 0, 284}, {0x30001, 292, 540}, {0x30002, 840, 36}, {0x20001, 884, 32}},
       924, 1164, 1180, 1212, 1276, 1348},
      {"F2",
       fixtures::SlutFormF2(),
       {{0x1030, 0, 1052}, {0x30001, 1060, 540}, {0x30002, 1608, 36}, {0x20001, 1652, 32}},
       1692, 1932, 1948, 1980, 2044, 2116},
      {"F3", fixtures::SlutFormF3(), {}, 0, 240, 256, 288, 352, 424},
  };
  const RUK_DVN_INK_SET* inks = InkSet(1);
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    HandSlut slut(f.image);
    const Bytes image = slut.Image(inks);
    ASSERT_EQ(image.size(), f.total);
    EXPECT_EQ(image, fixtures::SlutImageBytes(f.image));

    std::vector<SlutBlockAt> expected = f.lutBlocks;
    for (uint32_t j = 0; j < 4; ++j) expected.push_back({0x10001 + j, f.smlAt + 60 * j, 52});
    expected.push_back({0x40000, f.ditherHeadAt, 8});
    expected.push_back({0x40010, f.ditherTableAt, 24});
    // Dither index ids step by 16 from ink to ink, while the ids of the level tables and dither
    // offsets step by 1.
    for (uint32_t j = 0; j < 4; ++j) expected.push_back({0x40111 + 16 * j, f.indexAt + 16 * j, 8});
    for (uint32_t j = 0; j < 4; ++j) expected.push_back({0x50001 + j, f.offsetAt + 16 * j, 8});
    const auto blocks = WalkSlut(image);
    ASSERT_EQ(blocks.size(), expected.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(blocks[i].id, expected[i].id) << i;
      EXPECT_EQ(blocks[i].offset, expected[i].offset) << i;
      EXPECT_EQ(blocks[i].size, expected[i].size) << i;
    }
    if (f.lutBlocks.empty()) {
      EXPECT_EQ(ht::GetU32LE(image.data()), 0x10001u) << "no LUT part, no CRC";
    } else {
      // The checksum field sits at payload offset 12 of the first block, which is image offset 20
      // after the 8-byte header.
      EXPECT_EQ(ht::GetU32LE(image.data() + 20), ZlibCrcWithFieldZeroed(image, 20));
    }
  }
}

// F1's level-table block and dither blocks, byte by byte; the dither
// table's order byte and shift field in their variants.
TEST_F(SlutImageTest, LevelTableAndDitherPayloadBytes) {
  const RUK_DVN_INK_SET* inks = InkSet(1);
  HandSlut f1(fixtures::SlutFormF1());
  const Bytes image = f1.Image(inks);
  // Bytes 28 to 43 are four section offsets. The first is 0x2E = 46, where the values 100 and 200
  // start; the other three are 0 because those sections are absent. The last two bytes pad the
  // payload from 50 to 52.
  const Bytes sml = {0x03, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x01, 0x01, 0x00, 0x64, 0x00, 0x64,
                     0x00, 0x00, 0x04, 0,    0,    0,    0,    0,    0,    0,    0,    0xF0, 0x0F,
                     0x02, 0x00, 0x2E, 0x00, 0x00, 0x00, 0,    0,    0,    0,    0,    0,    0,
                     0,    0,    0,    0,    0,    0x1E, 0x00, 0x64, 0x00, 0xC8, 0x00, 0x00, 0x00};
  EXPECT_EQ(SlutPayload(image, 0x10001), sml);
  EXPECT_EQ(SlutPayload(image, 0x40000), (Bytes{1, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(SlutPayload(image, 0x40141), (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));

  struct Variant {
    const char* name;
    std::function<void(HandSlut&)> change;
    Bytes bytes8to11;
    Bytes values;
  };
  const Bytes rowMajor = {0x0A, 0x00, 0x14, 0x00, 0x1E, 0x00, 0x28, 0x00};
  // Byte 8 is the order. Byte 9 goes with the shift in bytes 10 and 11: 1 for a column shift or
  // none, 2 for a row shift. With both shifts set, byte 9 and the shift field are all 0, so
  // neither shift is stored.
  const Variant variants[] = {
      {"F1", [](HandSlut&) {}, {0x00, 0x01, 0x00, 0x00}, rowMajor},
      // Order 1 holds the two values of a column of each row pair together.
      {"order 1",
       [](HandSlut& s) {
         s.ditherValues[0] = {10, 30, 20, 40};
         // The pointer is taken again because assigning to the vector may move its storage.
         // Setting the stored row length to 0 shows that order 1 is written without it.
         s.dither[0].values = s.ditherValues[0].data();
         s.dither[0].orderType = 1;
         s.dither[0].storedRowLength = 0;
       },
       {0x01, 0x01, 0x00, 0x00},
       {0x0A, 0x00, 0x1E, 0x00, 0x14, 0x00, 0x28, 0x00}},
      {"row shift 3", [](HandSlut& s) { s.dither[0].rowShift = 3; }, {0x00, 0x02, 0x03, 0x00}, rowMajor},
      {"column shift 1", [](HandSlut& s) { s.dither[0].columnShift = 1; }, {0x00, 0x01, 0x01, 0x00},
       rowMajor},
      {"both shifts",
       [](HandSlut& s) {
         s.dither[0].rowShift = 3;
         s.dither[0].columnShift = 1;
       },
       {0x00, 0x00, 0x00, 0x00},
       rowMajor},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    HandSlut slut(fixtures::SlutFormF1());
    v.change(slut);
    const Bytes table = SlutPayload(slut.Image(inks), 0x40010);
    // 24 is a 16-byte head plus four 2-byte values. Width and height follow the leading word as
    // 16-bit numbers, here 2 and 2.
    ASSERT_EQ(table.size(), 24u);
    EXPECT_EQ(Bytes(table.begin(), table.begin() + 8), (Bytes{1, 0, 0, 0, 2, 0, 2, 0}));
    EXPECT_EQ(Bytes(table.begin() + 8, table.begin() + 12), v.bytes8to11);
    EXPECT_EQ(Bytes(table.begin() + 12, table.begin() + 16), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(Bytes(table.begin() + 16, table.end()), v.values);
  }

  // The offsets are indexed by area, ink and component, so ink index 3 shows up in the fourth
  // offset block, 0x50004, as the 16-bit pair 3, 1.
  HandSlut shifted(fixtures::SlutFormF1());
  shifted.offsets[0][3][0] = 3;
  shifted.offsets[0][3][1] = 1;
  EXPECT_EQ(SlutPayload(shifted.Image(inks), 0x50004), (Bytes{1, 0, 0, 0, 3, 0, 1, 0}));
}

// Two inks sharing a table get the same index; the header counts distinct
// tables.
TEST_F(SlutImageTest, SharedDitherTablesAndTheirIndices) {
  fixtures::SlutImage s = fixtures::SlutFormF3();
  // The second table is 4 by 1 where the first is 2 by 2, so the two differ in shape as well as in
  // values. Its size, checked at the end, is again 16 + 4 * 2 = 24.
  s.dither.push_back({4, 1, 0, 1, 0, {1, 2, 3, 4}});
  s.ditherIndex = {0, 1, 1, 0};
  HandSlut slut(s);
  const Bytes image = slut.Image(InkSet(1));
  EXPECT_EQ(image, fixtures::SlutImageBytes(s));
  EXPECT_EQ(SlutPayload(image, 0x40000)[4], 2);
  EXPECT_EQ(SlutPayload(image, 0x40121)[4], 1);
  EXPECT_EQ(SlutPayload(image, 0x40141)[4], 0);
  EXPECT_EQ(slut.object->dither.tableSizes[1], 24u);
}

// Follows the order a caller needs: measure, store the image in the pool, then read it through an
// instance that points to the object. The second half repeats this with a form that has no colour
// part.
TEST_F(SlutImageTest, SummaryAndImageThroughTheEntries) {
  const RUK_DVN_INK_SET* inks = InkSet(1);
  HandSlut f1(fixtures::SlutFormF1());
  ASSERT_EQ(MeasureSlutBlocks(f1.object.get(), 1, inks), 0);
  ASSERT_EQ(StoreSlutImage(f1.object.get(), inks, pool_), 0);
  RUK_DVN_INSTANCE instance{};
  instance.slut = f1.object.get();

  void* data = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(RUK_DVN_GetSlut(&instance, &data, &size), 0u);
  ASSERT_EQ(size, 1348u);
  EXPECT_EQ(Bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size),
            fixtures::SlutImageBytes(fixtures::SlutFormF1()));

  slut_general_value v{};
  // The part sizes are payload sizes without block headers, while the total covers the whole
  // image. With 64 nodes, LutSize is 28 + 64 * 4 = 284 and the size per colour is 28 + 64 = 92.
  EXPECT_EQ(RUK_DVN_GetSlutGeneralValue(&instance, &v), 0u);
  EXPECT_EQ(v.SlutTotalSize, 1348u);
  EXPECT_EQ(v.Dimension, 3);
  EXPECT_EQ(v.LutKind, 1);
  EXPECT_EQ(v.LutGrid, 4);
  EXPECT_EQ(v.LutGridOffset, 4);
  EXPECT_EQ(v.LutElementSize, 1u);
  EXPECT_EQ(v.LutSize, 284u);
  EXPECT_EQ(v.LutSizePerColor, 92u);
  EXPECT_EQ(v.GridInformationSize, 32u);
  EXPECT_EQ(v.GridTableSize, 36u);
  EXPECT_EQ(v.PreTableSize, 540u);
  for (int j = 0; j < kDvnInkMax; ++j) EXPECT_EQ(v.SmlSizePerColor[j], j < 4 ? 52u : 0u) << j;
  EXPECT_EQ(v.DitherNum, 1);
  ASSERT_EQ(v.DitherSize, f1.object->dither.tableSizes);
  EXPECT_EQ(v.DitherSize[0], 24u);
  EXPECT_EQ(v.DitherOffsetSizePerColor, 8u);
  EXPECT_EQ(v.DitherIndexSizePerColor, 8u);

  HandSlut f3(fixtures::SlutFormF3());
  ASSERT_EQ(MeasureSlutBlocks(f3.object.get(), 1, inks), 0);
  ASSERT_EQ(StoreSlutImage(f3.object.get(), inks, pool_), 0);
  // A colour part left over in the object does not reach the summary.
  f3.lut().lutSize = 99;
  instance.slut = f3.object.get();
  // v still holds F1's numbers, so the zeros below also prove that the call overwrites fields it
  // has no value for. The kind comes out as 3 although the object's own lutKind is 1.
  EXPECT_EQ(RUK_DVN_GetSlutGeneralValue(&instance, &v), 0u);
  EXPECT_EQ(v.SlutTotalSize, 424u);
  EXPECT_EQ(v.Dimension, 0);
  EXPECT_EQ(v.LutKind, 3);
  EXPECT_EQ(v.LutGrid, 0);
  EXPECT_EQ(v.LutGridOffset, 0);
  for (uint32_t s : {v.LutElementSize, v.LutSize, v.LutSizePerColor, v.GridInformationSize,
                     v.GridTableSize, v.PreTableSize}) {
    EXPECT_EQ(s, 0u);
  }
  EXPECT_EQ(v.SmlSizePerColor[3], 52u);

  // A null argument gives the base code of the function, and an instance without an object gives
  // that code plus 1. The two queries have different bases, 1160000 and 1150000.
  EXPECT_EQ(GetSlutImage(nullptr, &data, &size), 1160000u);
  EXPECT_EQ(GetSlutImage(&instance, nullptr, &size), 1160000u);
  EXPECT_EQ(FillSlutGeneralValue(&instance, nullptr), 1150000u);
  instance.slut = nullptr;
  EXPECT_EQ(GetSlutImage(&instance, &data, &size), 1160001u);
  EXPECT_EQ(FillSlutGeneralValue(&instance, &v), 1150001u);
}

TEST_F(SlutImageTest, TwoAreasGiveTwoTablesPerSection) {
  HandSlut slut(fixtures::SlutFormF1(), 2);
  slut.lut().inkSetId = 1016;
  const Bytes image = slut.Image(InkSet(1));
  const Bytes lut = SlutPayload(image, 0x1010);
  // The head is 20 bytes plus one 4-byte offset per area, 28 here. Each table is a 4-byte area
  // number and 256 values, so the tables start at 28 and 28 + 260 = 288, and the payload ends at
  // 548.
  ASSERT_EQ(lut.size(), 548u);
  EXPECT_EQ(lut[6], 16) << "the ink-set id less 1000";
  EXPECT_EQ(ht::GetU32LE(lut.data() + 16), 2u);
  EXPECT_EQ(ht::GetU32LE(lut.data() + 20), 28u);
  EXPECT_EQ(ht::GetU32LE(lut.data() + 24), 288u);
  EXPECT_EQ(ht::GetU32LE(lut.data() + 28), 0u);
  EXPECT_EQ(ht::GetU32LE(lut.data() + 288), 1u);
  EXPECT_EQ(lut[292], fixtures::SlutNodeValue(0, 0));
  // Where the first write pass put each table; the second pass keeps it.
  EXPECT_EQ(slut.lut().lutTablePositions[1], image.data() + 8 + 288);
  const Bytes pre = SlutPayload(image, 0x30001);
  // Each pre-table takes 4 + 256 * 2 = 516 bytes, which puts the second at 28 + 516 = 544.
  ASSERT_EQ(pre.size(), 28u + 2 * 516u);
  EXPECT_EQ(ht::GetU32LE(pre.data() + 24), 544u);
  // The size fields keep the one-area figure, 24 + 4 + 512 = 540, even though this block holds two
  // tables and is 1060 bytes long.
  EXPECT_EQ(slut.lut().preTableSize[0], 540u);
  EXPECT_EQ(slut.lut().gridTableSize[1], 36u);
  EXPECT_EQ(SlutPayload(image, 0x20001).size(), 28u + 2 * 8u);
  EXPECT_EQ(ht::GetU32LE(image.data() + 20), ZlibCrcWithFieldZeroed(image, 20));
}

// The colour LUT of 16-bit packed values and the plain form (node rows
// padded to 4 bytes), with three outputs (a node's last word half used)
// and four.
TEST_F(SlutImageTest, SixteenBitAndPlainColourTables) {
  const RUK_DVN_INK_SET* inks = InkSet(1);
  constexpr size_t kNodes = 8;  // grid 2, three inputs
  // Both bytes of a value change with the node, and the low byte also with the output, so a
  // swapped byte or a wrong step shows up. Node 1, output 2 gives 0x1234 + 0x101 + 0x20 = 0x1355.
  // The largest value used still fits 16 bits.
  const auto value = [](size_t n, size_t o) { return static_cast<uint32_t>(0x1234 + 0x101 * n + 0x10 * o); };
  struct Case {
    uint8_t kind;
    uint32_t elem;
    uint32_t outputs;
  };
  for (const Case& c : {Case{1, 2, 3}, Case{1, 2, 4}, Case{0, 1, 3}, Case{0, 2, 3}}) {
    SCOPED_TRACE(::testing::Message() << "kind " << int{c.kind} << " element size " << c.elem
                                      << " outputs " << c.outputs);
    HandSlut slut(fixtures::SlutFormF1());
    SLUT_LUT_PART& lut = slut.lut();
    // The constructor ran the size rules for F1's shape, and they are not run again here. The
    // payload size expected below follows the fields set now.
    lut.outputCount = static_cast<uint8_t>(c.outputs);
    lut.lutGrid = 2;
    lut.gridInformationCount = 2;
    lut.lutKind = c.kind;
    lut.lutElementSize = c.elem;
    lut.lutGridOffset = c.outputs * c.elem;
    SEP_LUT& src = *slut.luts[0];
    src.elementSize = static_cast<int32_t>(c.elem);
    src.gridInfoCount = 2;
    std::vector<uint32_t> words;
    std::vector<uint8_t> plain;
    // Source rows are rounded up to 4 bytes: three 1-byte outputs take 4 bytes, three 2-byte
    // outputs take 8.
    const size_t row = (c.outputs * c.elem + 3) / 4 * 4;
    for (size_t n = 0; n < kNodes; ++n) {
      if (c.kind == 1) {
        for (size_t o = 0; o < c.outputs; o += 2) {
          // Two 16-bit outputs share a word, the even one in the low half. With three outputs the
          // upper half of the second word has no value and stays 0.
          words.push_back(value(n, o) | (o + 1 < c.outputs ? value(n, o + 1) << 16 : 0));
        }
      } else {
        for (size_t o = 0; o < row / c.elem; ++o) {
          const uint32_t v = o < c.outputs ? value(n, o) : 0;
          if (c.elem == 1) {
            plain.push_back(static_cast<uint8_t>(v));
          } else {
            const uint16_t h = static_cast<uint16_t>(v);
            plain.insert(plain.end(), reinterpret_cast<const uint8_t*>(&h),
                         reinterpret_cast<const uint8_t*>(&h) + 2);
          }
        }
      }
    }
    src.packedValues = words.data();
    src.wordsPerNode = static_cast<int32_t>((c.outputs + 1) / 2);
    src.plainValues = plain.data();
    src.plainGridPoints = 2;
    src.plainRowBytes = static_cast<int32_t>(row);
    const Bytes payload = SlutPayload(slut.Image(inks), 0x1010);
    const size_t values = kNodes * c.outputs * c.elem;
    ASSERT_EQ(payload.size(), 28 + values + ht::PadTo4(28 + values));
    EXPECT_EQ(payload[4], c.outputs);
    EXPECT_EQ(payload[5], c.elem);
    EXPECT_EQ(payload[7], c.kind);
    for (size_t n = 0; n < kNodes; ++n) {
      for (size_t o = 0; o < c.outputs; ++o) {
        // In the image the nodes are packed tightly: the step is outputs times element size,
        // without the padding that the source rows and words carry.
        const uint8_t* p = payload.data() + 28 + (n * c.outputs + o) * c.elem;
        const uint32_t got = c.elem == 1 ? p[0] : static_cast<uint32_t>(p[0] | p[1] << 8);
        EXPECT_EQ(got, c.elem == 1 ? (value(n, o) & 0xFF) : value(n, o)) << n << " " << o;
      }
    }
  }
}

// Grid tables sampled at the grid positions (8-bit: bits from 7 up move
// one place higher; 16-bit: interpolated at 8.8 positions) and in their
// full 256-entry form. Three positions leave the grid sections unpadded.
TEST_F(SlutImageTest, GridTableSections) {
  const RUK_DVN_INK_SET* inks = InkSet(1);
  struct Case {
    uint32_t elem;
    uint32_t flag;
    uint32_t width;
    std::vector<uint32_t> expected;  // the first entries
  };
  // G[i] = 1000 i; 16-bit positions 0, 1.5 and 255: 0, 1500, 255000.
  const uint32_t spread1000 = 1000 + (1000 & ~0x7Fu);
  // Adding the bits from 7 up a second time doubles just those bits. 2000 is 0x7D0: 0x50 stays,
  // 0x780 becomes 0xF00, and the result is 3920. In the same way 1000 becomes 1896.
  const uint32_t spread2000 = 2000 + (2000 & ~0x7Fu);
  const Case cases[] = {
      {1, 0, 2, {0, spread1000, spread2000}},
      {2, 0, 4, {0, 1500, 255000}},
      {2, 256, 4, {0, 1000, 2000}},
      // 8-bit full table: bits from 7 up move one place higher.
      {1, 256, 2, {0, spread1000, spread2000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "element size " << c.elem << " flag " << c.flag);
    HandSlut slut(fixtures::SlutFormF1());
    SLUT_LUT_PART& lut = slut.lut();
    for (uint32_t i = 0; i < 256; ++i) slut.grid[i] = 1000 * i;
    lut.gridTableFlag = c.flag;
    lut.gridInformationCount = 3;
    lut.gridPositions[0][0] = 0;
    // In 8.8 form 0x180 is 1.5, halfway between entries 1 and 2, so 1500 is expected. 0xFF00 is
    // exactly 255, the last entry. The 8-bit cases replace these with plain indices below.
    lut.gridPositions[0][1] = 0x180;
    lut.gridPositions[0][2] = 0xFF00;
    // Four 16-bit outputs need two words per node, twice what the fixture packed, so the source is
    // swapped for a larger one. Its zeros do not matter, as only the table sections are checked.
    std::vector<uint32_t> words(64 * 2);  // 4^3 nodes of two words
    if (c.elem == 2) {
      slut.luts[0]->packedValues = words.data();
      slut.luts[0]->wordsPerNode = 2;
      slut.luts[0]->elementSize = 2;
      lut.lutElementSize = 2;
      lut.lutGridOffset = 8;
    } else {
      lut.gridPositions[0][1] = 1;
      lut.gridPositions[0][2] = 2;
    }
    const Bytes image = slut.Image(inks);
    const Bytes grid = SlutPayload(image, 0x30002);
    // With the flag at 0 there is one entry per grid position; at 256 the whole table is written
    // and the positions play no part.
    const uint32_t entries = c.flag == 0 ? 3 : 256;
    ASSERT_EQ(grid.size(), 28 + entries * c.width);
    EXPECT_EQ(grid[4], c.width);
    EXPECT_EQ(grid[5] | grid[6] << 8, static_cast<int>(entries));
    for (size_t i = 0; i < c.expected.size(); ++i) {
      const uint8_t* p = grid.data() + 28 + i * c.width;
      const uint32_t got = c.width == 2 ? static_cast<uint32_t>(p[0] | p[1] << 8) : ht::GetU32LE(p);
      EXPECT_EQ(got, c.expected[i]) << i;
    }
    EXPECT_EQ(slut.lut().gridTableSize[0], grid.size());
    const Bytes pre = SlutPayload(image, 0x30001);
    EXPECT_EQ(pre[4], c.elem == 1 ? 2 : 4);
    EXPECT_EQ(pre.size(), 28 + 256 * (c.elem == 1 ? 2u : 4u));
    // With 1-byte elements this payload is 28 + 3 = 31 bytes, so the block after it starts at an
    // odd offset. Readers must step by the stored size and not by a rounded one.
    EXPECT_EQ(SlutPayload(image, 0x20001).size(), 28 + 3 * c.elem);
  }
}

// The curve form: one table of u16 entries (CRC at image offset 16), or a
// table per area holding a ramp when SmlDirectCalib makes the values 1
// byte wide, each followed by the ramp section.
TEST_F(SlutImageTest, CurveForms) {
  const RUK_DVN_INK_SET* inks = InkSet(1);
  struct Case {
    uint32_t subKind, calib;
    uint32_t payload, lutSize, perColor;
    size_t crcField;
  };
  // Sub-kind 1 has a 16-byte head: 16 + 256 * 4 * 2 = 2064. Sub-kind 2 has 28 bytes before the
  // values: 28 + 2048 = 2076 for the 2-byte form, and 28 + 256 = 284 for the single 1-byte ramp.
  for (const Case& c : {Case{1, 0, 2064, 2064, 528, 16}, Case{2, 1, 284, 284, 284, 20},
                        Case{2, 0, 2076, 2076, 540, 20}}) {
    SCOPED_TRACE(::testing::Message() << "CurveSubKind " << c.subKind << " calib " << c.calib);
    HandSlut slut(fixtures::SlutFormF1());
    std::vector<uint32_t> rows(256 * 2);
    for (uint32_t e = 0; e < 256; ++e) {
      // Each row packs four 16-bit outputs into two words, 1000 apart, so a value read back tells
      // both its row and its output: 2005 is row 5, third output.
      rows[2 * e] = e | (e + 1000) << 16;
      rows[2 * e + 1] = (e + 2000) | (e + 3000) << 16;
    }
    DIRECT_COLOUR_OBJECT direct{};
    direct.rows = rows.data();
    direct.rowCount = 256;
    direct.wordsPerRow = 2;
    // pairList already points at this pair, so replacing its contents is enough to change the
    // source. rows and direct must stay alive until the image is written.
    slut.pairs[0] = {&direct, kColourObjectDirect};
    SLUT_LUT_PART& lut = slut.lut();
    lut.methodKind = kDvnKindDirect;
    lut.dimension = 1;
    lut.lutKind = 2;
    lut.lutGrid = 256;
    lut.gridInformationCount = 256;
    lut.curveSubKind = c.subKind;
    // The curve form stores the low byte of the id, whereas the colour-table form stores 1016 -
    // 1000 = 16 for the same id.
    lut.inkSetId = 1016;  // its low byte: 0xF8
    lut.lutElementSize = c.subKind == 2 && c.calib == 1 ? 1 : 2;
    lut.lutGridOffset = lut.lutElementSize == 1 ? 1 : 8;
    ASSERT_EQ(ApplySlutSizeRules(&lut, c.calib), 0);
    EXPECT_EQ(lut.lutSize, c.lutSize);
    EXPECT_EQ(lut.lutSizePerColor, c.perColor);
    EXPECT_EQ(lut.gridInformationSize, 284u);
    const Bytes image = slut.Image(inks);
    const auto blocks = WalkSlut(image);
    ASSERT_GE(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].id, 0x20u);
    EXPECT_EQ(blocks[0].size, c.payload);
    // The ramp section comes straight after the curve block: this form writes no pre-table or
    // grid-table block.
    EXPECT_EQ(blocks[1].id, 0x20001u);
    EXPECT_EQ(blocks[1].size, 284u);
    EXPECT_EQ(blocks[2].id, 0x10001u);
    EXPECT_EQ(ht::GetU32LE(image.data() + c.crcField), ZlibCrcWithFieldZeroed(image, c.crcField));
    const uint8_t* p = image.data() + 8;
    EXPECT_EQ(ht::GetU32LE(p), c.subKind);
    const uint8_t* ramp = image.data() + blocks[1].offset + 8;
    EXPECT_EQ(ramp[4], 1);
    for (int v = 0; v < 256; ++v) EXPECT_EQ(ramp[28 + v], v);
    if (c.subKind == 1) {
      EXPECT_EQ(p[4], 4);
      EXPECT_EQ(p[5], 0xF8);
      // Entry 5: 5, 1005, 2005, 3005.
      const uint8_t* e5 = p + 16 + 5 * 8;
      EXPECT_EQ(e5[2] | e5[3] << 8, 1005);
      EXPECT_EQ(e5[6] | e5[7] << 8, 3005);
    } else {
      EXPECT_EQ(p[4], c.calib == 1 ? 1 : 4);
      EXPECT_EQ(p[5], lut.lutElementSize);
      EXPECT_EQ(p[6], 0xF8);
      EXPECT_EQ(ht::GetU32LE(p + 20), 24u);
      const uint8_t* t = p + 28;
      if (c.calib == 1) {
        // The 1-byte table is a plain ramp: entry v is v, and the values above 255 in the source
        // rows do not appear.
        for (int v = 0; v < 256; ++v) EXPECT_EQ(t[v], v);
      } else {
        EXPECT_EQ(t[5 * 8 + 4] | t[5 * 8 + 5] << 8, 2005);
      }
    }
    // Where the first write pass put the values it read from the source.
    if (c.calib == 0) {
      EXPECT_NE(lut.curveTablePositions[0], nullptr);
    }
  }
}

// Type 2 writes the dot and point sections with the area's flag; type 3
// writes them, and the curve, only for tables without calibration.
TEST_F(SlutImageTest, LevelTableSections) {
  const RUK_DVN_INK_SET* inks = InkSet(1);
  std::vector<uint32_t> curve(256);
  // Entry i holding i * 256 is the identity. Only entry 7 is changed below, to 99 instead of 1792,
  // which is enough for the curve to be written.
  for (uint32_t i = 0; i < 256; ++i) curve[i] = i << 8;
  struct Case {
    const char* name;
    uint32_t type, calibrate;
    bool bent;  // a curve that is not the identity
    uint32_t payload;
    std::array<uint32_t, 4> offsets;  // A, B, C, D
    uint32_t otherInk;  // no dot values, an empty width and no curve
  };
  // Type 2 starts its sections at 30 and type 3 at 46; the sections then take 4, 4 and 10 bytes,
  // and the curve takes 4 + 512 = 516. For type 3 that gives 64 + 516 = 580. An offset of 0 means
  // the section is left out, as with the identity curve in the first case.
  const Case cases[] = {
      {"type 2", 2, 0, false, 48, {30, 34, 38, 0}, 48},
      {"type 2 with a curve", 2, 0, true, 48 + 516, {30, 34, 38, 48}, 48},
      {"type 3 uncalibrated", 3, 0, true, 580, {46, 50, 54, 64}, 64},
      {"type 3 calibrated", 3, 1, true, 52, {46, 0, 0, 0}, 52},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandSlut slut(fixtures::SlutFormF3());
    slut.object->sml.smlBlockType = c.type;
    slut.options.calibrate = c.calibrate;
    curve[7] = c.bent ? 99 : 7 << 8;
    SML_EXTRA_RECORD& r = slut.records[0];
    // This value appears as the leading 16-bit flag of the point section, ahead of the four
    // points: 2 + 4 * 2 = 10 bytes.
    r.extraTables = 1;
    // The width is written between the first dot value and the other two, so the record 2, 5, 9
    // comes out as the bytes 2, 1, 5, 9.
    r.valueWidths[0] = 1;
    r.dotRecords[0][0][0] = 2;
    r.dotRecords[0][0][1] = 5;
    r.dotRecords[0][0][2] = 9;
    for (int k = 0; k < 4; ++k) r.pointRecords[0][0][k] = std::array<uint32_t, 4>{0, 128, 255, 128}[k];
    r.curves[0] = curve.data();
    const Bytes image = slut.Image(inks);
    const Bytes p = SlutPayload(image, 0x10001);
    ASSERT_EQ(p.size(), c.payload);
    EXPECT_EQ(slut.object->sml.blockSizes[0][0][0], c.payload);
    // The four section offsets stand at byte 12 in type 2 and at byte 28 in type 3, whose head is
    // 16 bytes longer.
    const size_t at = c.type == 2 ? 12 : 28;
    for (int w = 0; w < 4; ++w) EXPECT_EQ(ht::GetU32LE(p.data() + at + 4 * w), c.offsets[w]) << w;
    if (c.offsets[1] != 0) {
      EXPECT_EQ(Bytes(p.begin() + c.offsets[1], p.begin() + c.offsets[1] + 4), (Bytes{2, 1, 5, 9}));
      EXPECT_EQ(Bytes(p.begin() + c.offsets[2], p.begin() + c.offsets[2] + 10),
                (Bytes{0x01, 0x00, 0x00, 0x00, 0x80, 0x00, 0xFF, 0x00, 0x80, 0x00}));
    }
    if (c.offsets[3] != 0) {
      const uint8_t* d = p.data() + c.offsets[3];
      // The curve's own head gives 256 entries of 16 bits. Entry 7 then lies at 4 + 7 * 2 from the
      // start of the section.
      EXPECT_EQ(Bytes(d, d + 4), (Bytes{0x00, 0x01, 16, 0}));
      EXPECT_EQ(d[4 + 14] | d[4 + 15] << 8, 99);
    }
    // The second ink has no curve, so its block ends before the curve section: 48 bytes for type 2
    // and 64 for uncalibrated type 3.
    EXPECT_EQ(SlutPayload(image, 0x10002).size(), c.otherInk);
  }
}

// Kind 1 maps codes through a table, and different codes may share ids, as 0 and 12 do. Kind 2
// computes them: the code is added to 0x11000 and 0x51000, and 16 times the code to 0x41101, so
// code 16 gives 0x41201.
TEST_F(SlutImageTest, BlockIdsByInkCodeAndForDirectSets) {
  struct Case {
    int32_t code, kind;
    SLUT_INK_IDS ids;
  };
  const Case cases[] = {
      {1, 1, {0x10001, 0x40111, 0x50001}},  {12, 1, {0x10004, 0x40141, 0x50004}},
      {0, 1, {0x10004, 0x40141, 0x50004}},  {9, 1, {0x1000B, 0x401B1, 0x5000B}},
      {25, 1, {0x10010, 0x40201, 0x50010}}, {1, 2, {0x11001, 0x41111, 0x51001}},
      {16, 2, {0x11010, 0x41201, 0x51010}},
  };
  for (const Case& c : cases) {
    SLUT_INK_IDS ids{};
    ASSERT_EQ(GetSlutInkIds(c.code, c.kind, &ids), 0) << c.code;
    EXPECT_EQ(ids.sml, c.ids.sml) << c.code;
    EXPECT_EQ(ids.ditherIndex, c.ids.ditherIndex) << c.code;
    EXPECT_EQ(ids.ditherOffset, c.ids.ditherOffset) << c.code;
  }
  SLUT_INK_IDS ids{};
  for (int32_t code : {8, 10, 16, -1}) EXPECT_EQ(GetSlutInkIds(code, 1, &ids), 1) << code;
  EXPECT_EQ(GetSlutInkIds(256, 2, &ids), 1);

  // A direct set's image: its eight inks' blocks under computed ids.
  HandSlut slut(fixtures::SlutFormF3());
  const auto blocks = WalkSlut(slut.Image(InkSet(1008, 1)));
  // Eight level tables, the dither head and its one table, then eight index and eight offset
  // blocks. The index blocks therefore run from 10 to 17 and the offset blocks from 18 to 25.
  ASSERT_EQ(blocks.size(), 8u + 2u + 16u);
  EXPECT_EQ(blocks[0].id, 0x11001u);
  EXPECT_EQ(blocks[7].id, 0x11008u);
  EXPECT_EQ(blocks[10].id, 0x41111u);
  EXPECT_EQ(blocks[17].id, 0x41181u);
  EXPECT_EQ(blocks[25].id, 0x51008u);
}

// Each case starts from a fresh F1 object, which is accepted unchanged with ink set 1, and breaks
// one thing, so the refusal can only come from that change.
TEST_F(SlutImageTest, RefusedObjects) {
  ht::RUK_INK_LIST many{};
  ht::RUK_INK_SET tooMany{};
  tooMany.inkList = &many;
  tooMany.outputCount = 33;
  struct Case {
    const char* name;
    std::function<void(HandSlut&)> change;
    const RUK_DVN_INK_SET* inks;
  };
  const RUK_DVN_INK_SET* set1 = InkSet(1);
  const Case cases[] = {
      {"ink set 7: codes 8 and 10 have no ids", [](HandSlut&) {}, InkSet(7)},
      {"33 output codes", [](HandSlut&) {}, &tooMany},
      {"no ink set", [](HandSlut&) {}, nullptr},
      {"65 areas", [](HandSlut& s) { s.object->areaCount = 65; }, set1},
      {"no areas", [](HandSlut& s) { s.object->areaCount = 0; }, set1},
      {"level-table index beyond the distinct tables",
       [](HandSlut& s) { s.object->sml.indexMap[0][0][2] = 1; }, set1},
      {"dither index beyond the distinct tables",
       [](HandSlut& s) { s.object->dither.indexMap[0][1] = 1; }, set1},
      {"17 dither tables", [](HandSlut& s) { s.object->dither.ditherNum = 17; }, set1},
      {"a missing dither table", [](HandSlut& s) { s.object->dither.tables[0] = nullptr; }, set1},
      {"no dither offsets", [](HandSlut& s) { s.object->dither.offsets = nullptr; }, set1},
      {"level-table block type 4", [](HandSlut& s) { s.object->sml.smlBlockType = 4; }, set1},
      {"a level table without options", [](HandSlut& s) { s.table.options = nullptr; }, set1},
      {"no area records", [](HandSlut& s) { s.object->sml.areaRecords[0] = nullptr; }, set1},
      {"no colour object", [](HandSlut& s) { s.pairList[0] = nullptr; }, set1},
      {"a colour object of type 17", [](HandSlut& s) { s.pairs[0].type = kColourObjectDirect; }, set1},
      {"no packed values", [](HandSlut& s) { s.luts[0]->packedValues = nullptr; }, set1},
      {"a colour table on another grid", [](HandSlut& s) { s.luts[0]->gridInfoCount = 5; }, set1},
      {"no pre-table", [](HandSlut& s) { s.lut().preTables[0] = nullptr; }, set1},
      {"no grid table", [](HandSlut& s) { s.lut().gridTables[0] = nullptr; }, set1},
      {"a grid position beyond the table",
       [](HandSlut& s) { s.lut().gridPositions[0][1] = 256; }, set1},
      {"LUT kind 3", [](HandSlut& s) { s.lut().lutKind = 3; }, set1},
      {"CurveSubKind 3",
       [](HandSlut& s) {
         s.lut().lutKind = 2;
         s.lut().curveSubKind = 3;
       },
       set1},
      {"a curve form over a colour table",
       [](HandSlut& s) {
         s.lut().lutKind = 2;
         s.lut().curveSubKind = 2;
       },
       set1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandSlut slut(fixtures::SlutFormF1());
    c.change(slut);
    // Called without measuring first, so the serialiser itself has to refuse. Storing must then
    // return 1 and leave the object's image pointer null.
    EXPECT_EQ(SerializeSlut(slut.object.get(), nullptr, c.inks), 0u);
    EXPECT_EQ(StoreSlutImage(slut.object.get(), c.inks, pool_), 1);
    EXPECT_EQ(slut.object->image, nullptr);
  }
  EXPECT_EQ(SerializeSlut(nullptr, nullptr, set1), 0u);

  // A direct object with fewer than 256 rows is no curve source.
  HandSlut curves(fixtures::SlutFormF1());
  std::vector<uint32_t> rows(255 * 2);
  DIRECT_COLOUR_OBJECT direct{rows.data(), 255, 2, 2, {}};
  curves.pairs[0] = {&direct, kColourObjectDirect};
  curves.lut().lutKind = 2;
  curves.lut().curveSubKind = 1;
  EXPECT_EQ(SerializeSlut(curves.object.get(), nullptr, set1), 0u);
  // Only the row count changes between the two calls, so it alone decides whether the object is
  // accepted as a curve source.
  direct.rowCount = 256;
  EXPECT_NE(SerializeSlut(curves.object.get(), nullptr, set1), 0u);

  // Until the object's fill is in place the build gives no object.
  EXPECT_EQ(BuildSlutObject(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, set1, pool_),
            nullptr);
}

// Crc32 returns 1 when it has written a result and 0 when it refuses. The nine digits are the
// usual check input for CRC-32, and the longer buffer is compared with zlib.
TEST(SlutCrc32, StandardCheckValueAndZlib) {
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  uint32_t crc = 0;
  ASSERT_EQ(Crc32(check, sizeof check, &crc), 1);
  EXPECT_EQ(crc, 0xCBF43926u);
  // 4099 is 4096 + 3, so a routine that works in larger steps also has to handle a tail. The fixed
  // seed gives the same bytes on every run, and the top byte is used because the low bits of such
  // a generator repeat quickly.
  Bytes bytes(4099);
  uint32_t s = 7;
  for (uint8_t& b : bytes) b = static_cast<uint8_t>((s = s * 1103515245u + 12345u) >> 24);
  ASSERT_EQ(Crc32(bytes.data(), bytes.size(), &crc), 1);
  EXPECT_EQ(crc, crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
  EXPECT_EQ(Crc32(nullptr, 4, &crc), 0);
  // An empty input is refused, unlike in zlib, which returns a checksum for it.
  EXPECT_EQ(Crc32(check, 0, &crc), 0);
  EXPECT_EQ(Crc32(check, 1, nullptr), 0);
}

TEST(SlutFixedPoint, TheFormatsOwnWidthsKeepTheValue) {
  struct Case {
    int32_t container, format, intBits, fracBits;
    int32_t result;
    uint32_t out;
  };
  // The first four rows ask for the width the format already has, so the value stays. Asking for
  // one fraction bit less shifts right by one: 0xABCD becomes 0x55E6. Widths that add up to more
  // than the container, and unknown containers or formats, are refused.
  const Case cases[] = {
      {kFixedContainer16, kFixedFormatPreTable, 8, 8, 0, 0xABCD},
      {kFixedContainer16, kFixedFormatGridTable, 8, 7, 0, 0xABCD},
      {kFixedContainer32, kFixedFormatPreTable, 16, 16, 0, 0xABCD},
      {kFixedContainer32, kFixedFormatGridTable, 16, 16, 0, 0xABCD},
      {kFixedContainer16, kFixedFormatPreTable, 8, 7, 0, 0xABCD >> 1},
      {kFixedContainer16, kFixedFormatPreTable, 8, 9, 1, 0xABCD},   // 17 bits
      {kFixedContainer32, kFixedFormatGridTable, 16, 17, 1, 0xABCD},
      {kFixedContainer16, 5, 8, 8, 1, 0xABCD},
      {3, kFixedFormatPreTable, 8, 8, 1, 0xABCD},
  };
  for (const Case& c : cases) {
    uint32_t v = 0xABCD;
    EXPECT_EQ(ConvertFixedPoint(&v, c.container, c.format, c.intBits, c.fracBits), c.result)
        << c.container << " " << c.format << " " << c.intBits << "." << c.fracBits;
    // On refusal the value must be left as it was, which is why those rows expect 0xABCD again.
    EXPECT_EQ(v, c.out);
  }
}

TEST(SlutSizeRules, RefusedShapes) {
  SLUT_LUT_PART lut{};
  lut.lutKind = 1;
  lut.dimension = 3;
  lut.lutGrid = 64;
  lut.outputCount = 4;
  lut.gridInformationCount = 64;
  lut.lutElementSize = 2;
  ASSERT_EQ(ApplySlutSizeRules(&lut, 0), 0);
  // 64 to the power of 3 is 262144 nodes, each with four 2-byte outputs, plus 28 bytes of head.
  // The grid information is 28 + 64 * 2 = 156.
  EXPECT_EQ(lut.lutSize, 4u * 2 * 262144 + 28);
  EXPECT_EQ(lut.lutSizePerColor, 2u * 262144 + 28);
  EXPECT_EQ(lut.gridInformationSize, 156u);
  lut.lutElementSize = 3;
  EXPECT_EQ(ApplySlutSizeRules(&lut, 0), 1);
  // The element size is put back first, so that the grid alone causes the next refusal: 65535
  // cubed is close to 2 to the power of 48, far beyond a 32-bit size.
  lut.lutElementSize = 2;
  lut.lutGrid = 65535;
  EXPECT_EQ(ApplySlutSizeRules(&lut, 0), 1) << "beyond 32 bits";
  lut.lutKind = 2;
  lut.curveSubKind = 3;
  EXPECT_EQ(ApplySlutSizeRules(&lut, 0), 1);
}

}  // namespace
}  // namespace vorn::testing

// The pixel converter on hand-built records: its index tables and
// fixed-point matrix, the conversion of rows through the kernels of each
// layout, and the steps around the kernel (byte order, YCbCr expansion,
// alpha sample, ink limit), with values worked out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/codec/cmm_system.h"
#include "halftone/colour/engine/converter.h"
#include "halftone/colour/engine/converter_params.h"
#include "halftone/colour/kernels/kernel_frame.h"
#include "halftone/colour/tables/step_chain.h"
#include "halftone/colour/tables/table_memory.h"
#include "tools/fixtures/kernel_stage.h"

namespace vorn::colour {
namespace {

// A sampled table of `inputs` inputs with `grid` nodes each: output o at a
// node is 4096 x d, d the node's index along input o mod inputs, and 65535
// at the last index.
struct HandTable {
  // The sizes and node values that lut points at. A copy of the holder would carry a lut that
  // still points into the original's vectors, so the holder is passed by reference and has to
  // outlive its use.
  std::vector<int32_t> sizes;
  std::vector<int32_t> values;
  CMM_LUT lut{};
  CMM_GRID_TABLE grid{};  // the node set; no positions for a uniform grid

  // The first input varies slowest and the outputs of a node lie next to each other. With 3 inputs
  // of 17 nodes, node 633 = 2 x 289 + 3 x 17 + 4 has the indices 2, 3 and 4.
  HandTable(int32_t inputs, int32_t outputs, int32_t grid, uint32_t inSpace = kSpaceRgb) : sizes(inputs, grid) {
    int64_t nodes = 1;
    for (int32_t i = 0; i < inputs; ++i) nodes *= grid;
    values.resize(nodes * outputs);
    for (int64_t n = 0; n < nodes; ++n) {
      for (int32_t o = 0; o < outputs; ++o) {
        int64_t d = n;
        // Drops the indices of the inputs behind the wanted one; the remainder below then drops
        // those before it. For node 633 and output 1 there is one division, 633 / 17 = 37, and 37
        // mod 17 = 3, so the value is 12288.
        for (int32_t i = inputs - 1; i > o % inputs; --i) d /= grid;
        d %= grid;
        // On 17 nodes the last value would be 65536, one more than 16 bits hold, so it is set to
        // 65535. The last cell therefore rises by 4095 where the others rise by 4096, which shows
        // in the expected codes near 255.
        values[n * outputs + o] = d == grid - 1 ? 65535 : static_cast<int32_t>(4096 * d);
      }
    }
    lut.inSpace = inSpace;
    lut.outSpace = kSpaceRgb;
    lut.dataType = kCmmData32;
    lut.inputChannels = inputs;
    lut.gridSizes = sizes.data();
    lut.valueBits = 16;
    lut.outputChannels = outputs;
    lut.clutData = values.data();
  }
};

// Samples of more than 8 bits take a 16-bit word, 12-bit ones included.
int32_t SampleBytes(int32_t bits) { return bits == 8 ? 1 : 2; }

// One end of a conversion, input or output. Brace lists give the fields in the order bits, pixel
// kind, samples per pixel, byte order.
struct Side {
  int32_t bits;
  int32_t kind;
  int32_t samples;
  int32_t order;
};

// Lines are packed without padding: 5 pixels of 3 samples at 16 bits give a stride of 30 bytes.
// The strides are worked out here once, so a test that edits a field afterwards keeps the old
// stride.
STEP_FORMAT Format(int32_t width, int32_t lines, Side in, Side out) {
  return {width,    lines,     in.bits,   width * in.samples * SampleBytes(in.bits),    in.kind, in.samples,
          in.order, out.bits,  width * out.samples * SampleBytes(out.bits), out.kind, out.samples, out.order, 0};
}

constexpr Side kRgb8{8, kPixelRgb, 3, 0};
constexpr Side kRgb16{16, kPixelRgb, 3, kByteOrderNative};

// Fills a converter record from a table for the intent and creates the
// converter; the block and the converter go with the holder.
struct TableConverter {
  // The filled record, kept so that tests can look at what the fill step chose, such as the layout
  // and the grid sizes.
  CONVERTER_PARAMS params{};
  void* memory = nullptr;
  PIXEL_CONVERTER* conv = nullptr;
  // The code of the first step that failed, or 0. Tests check it before they touch conv, which is
  // null after a failed fill.
  int32_t rc = 0;

  TableConverter(const HandTable& table, int32_t intent, const STEP_FORMAT& format, uint32_t flags = 0,
                 uint32_t flagWord = 0) {
    // Creation runs only on a record that was filled, so a refusal by the fill step reaches rc
    // unchanged.
    rc = FillTableParams(&table.lut, &table.grid, nullptr, intent, flagWord, &format, &params, &memory);
    if (rc == 0) rc = CreatePixelConverter(&params, &format, flags, &conv);
  }
  // The converter goes first and the block that came with its record after it, so the converter is
  // not destroyed over released tables.
  ~TableConverter() {
    if (conv != nullptr) DestroyPixelConverter(conv);
    ReleaseTableBlock(memory);
  }
};

// Address of entry x in one input's index table. The caller gives the entry width, since it
// depends on the layout and the depth: 4 bytes for layout 0 and for 16-bit cells, 2 bytes for
// 8-bit cells.
const uint8_t* Entry(const PIXEL_CONVERTER* conv, int32_t channel, int64_t x, int32_t bytes) {
  return static_cast<const uint8_t*>(conv->inputCurves[channel]) + x * bytes;
}
// Reads the first input's table only. The entry is copied out because the table is reached as
// bytes.
uint32_t NearestEntry(const PIXEL_CONVERTER* conv, int64_t x) {
  uint32_t v;
  std::memcpy(&v, Entry(conv, 0, x, 4), 4);
  return v;
}
// Returns the cell and the fraction within it. An 8-bit entry is two bytes, cell then fraction; a
// 16-bit entry has the cell in byte 0 and the fraction as a 16-bit word in bytes 2 and 3, so byte
// 1 is not looked at.
std::pair<int, int> CellEntry(const PIXEL_CONVERTER* conv, int64_t x) {
  if (conv->format.inBits == 8) return {Entry(conv, 0, x, 2)[0], Entry(conv, 0, x, 2)[1]};
  uint16_t w;
  std::memcpy(&w, Entry(conv, 0, x, 4) + 2, 2);
  return {Entry(conv, 0, x, 4)[0], w};
}

// ---- Index tables -------------------------------------------------------------------

TEST(ConverterTablesTest, LayoutFollowsIntent) {
  struct Case {
    int32_t intent;
    uint32_t flagWord;
    int32_t inputs;
    uint32_t space;
    uint32_t layout;
  };
  // Intent 0 takes the nearest layout for three and four inputs, but one input goes multilinear
  // even there. Tetrahedral cells need three inputs that are not Lab, and intents 2 and 4 reach
  // them here with flag 0x8 set. Intent 3 stays multilinear in spite of that flag.
  const Case cases[] = {
      {0, 0, 3, kSpaceRgb, kLayoutNearest},      {0, 0, 4, kSpaceCmyk, kLayoutNearest},
      {0, 0, 1, kSpaceGrey, kLayoutMultilinear}, {1, 0, 3, kSpaceRgb, kLayoutTetrahedral},
      {1, 0, 4, kSpaceCmyk, kLayoutMultilinear}, {2, 0x8, 3, kSpaceRgb, kLayoutTetrahedral},
      {2, 0, 3, kSpaceRgb, kLayoutMultilinear},  {4, 0x8, 3, kSpaceRgb, kLayoutTetrahedral},
      {4, 0x8, 3, kSpaceLab, kLayoutMultilinear}, {3, 0x8, 3, kSpaceRgb, kLayoutMultilinear},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseTableLayout(c.intent, c.flagWord, c.inputs, c.space), c.layout) << c.intent << " " << c.inputs;
  }
}

TEST(ConverterTablesTest, UniformGridEightBit) {
  HandTable table(3, 3, 17);
  const STEP_FORMAT format = Format(1, 1, kRgb8, kRgb8);
  {
    TableConverter nearest(table, 0, format);
    ASSERT_EQ(nearest.rc, 0);
    // 256 x cell plus the fraction in 1/256: on a node no noise byte moves
    // it off, between nodes the noise spreads it over the two.
    for (int32_t j = 0; j < 16; ++j) EXPECT_EQ(NearestEntry(nearest.conv, 16 * j), 256u * j);
    EXPECT_EQ(NearestEntry(nearest.conv, 80), 1280u);
    EXPECT_EQ(NearestEntry(nearest.conv, 8), 128u);     // 8 x 256 / 16
    EXPECT_EQ(NearestEntry(nearest.conv, 228), 3648u);  // 14 x 256 + 4 x 256 / 16
    EXPECT_EQ(NearestEntry(nearest.conv, 255), 4096u);  // the last point, forced from 256
    EXPECT_EQ(NearestEntry(nearest.conv, 250), 4011u);  // 15 x 256 + 10 x 256 / 15 (170.7)
  }
  // Both interpolating layouts use the same entries and differ only in the layout number, so one
  // set of expectations serves the two intents.
  for (int32_t intent : {1, 2}) {
    TableConverter cells(table, intent, format);
    ASSERT_EQ(cells.rc, 0);
    EXPECT_EQ(cells.conv->stage.layout, intent == 1 ? kLayoutTetrahedral : kLayoutMultilinear);
    for (int32_t j = 0; j < 16; ++j) EXPECT_EQ(CellEntry(cells.conv, 16 * j), std::make_pair(j, 0));
    // The top code stays in cell 15 with a full fraction rather than moving to cell 16 with
    // fraction 0. The cell then still has an upper node inside the grid, whereas layout 0 above
    // names node 16 itself.
    EXPECT_EQ(CellEntry(cells.conv, 255), std::make_pair(15, 255));
    // Code 8 is half way through a cell of 16: 255 x 8 / 16 = 127.5, which rounds up to 128.
    EXPECT_EQ(CellEntry(cells.conv, 8), std::make_pair(0, 128));     // 127.5 + 0.5
    EXPECT_EQ(CellEntry(cells.conv, 248), std::make_pair(15, 136));  // 255 x 8 / 15 + 0.5
  }
}

TEST(ConverterTablesTest, UniformGridSixteenBit) {
  HandTable table(3, 3, 17);
  const STEP_FORMAT format = Format(1, 1, kRgb16, kRgb16);
  TableConverter cells(table, 1, format);
  ASSERT_EQ(cells.rc, 0);
  EXPECT_EQ(CellEntry(cells.conv, 0), std::make_pair(0, 0));
  // At 16 bits the nodes are 4096 apart and the last is at 65535, which leaves the last cell 4095
  // wide.
  EXPECT_EQ(CellEntry(cells.conv, 4096 * 5), std::make_pair(5, 0));
  // Half a cell is 65535 x 2048 / 4096 = 32767.5, rounded up to 32768.
  EXPECT_EQ(CellEntry(cells.conv, 2048), std::make_pair(0, 32768));
  EXPECT_EQ(CellEntry(cells.conv, 65534), std::make_pair(15, 65519));  // 65535 x 4094 / 4095 + 0.5
  EXPECT_EQ(CellEntry(cells.conv, 65535), std::make_pair(15, 65535));
  // Layout 0 keeps 256 entries, indexed by the high byte.
  TableConverter nearest(table, 0, format);
  ASSERT_EQ(nearest.rc, 0);
  EXPECT_EQ(NearestEntry(nearest.conv, 80), 1280u);
  // Index 88 is 8 codes past node 5 at 80, half a cell: 5 x 256 + 128 = 1408, the same as for
  // 8-bit samples.
  EXPECT_EQ(NearestEntry(nearest.conv, 88), 1408u);
  EXPECT_EQ(NearestEntry(nearest.conv, 255), 4096u);
}

// The kernel tests' fixture has the layout-0 tables a converter of the
// same uniform grid builds, for 8- and 16-bit samples; a few entries by
// hand: on 2 nodes 128 is 128/255 of the cell (128.5, entry 129); on 9
// nodes (node k at 32 k) 250 is 26/31 of the last cell (7 x 256 + 214.7);
// on 33 nodes (node k at 8 k) 252 is 4/7 of the last cell (31 x 256 +
// 146.3) and 255 the last node.
TEST(ConverterTablesTest, KernelFixtureHasTheBuildersNearestTables) {
  const struct {
    int32_t grid;
    int32_t byte;
    uint32_t entry;
  } hand[] = {{2, 128, 129}, {2, 255, 256}, {9, 32, 256}, {9, 250, 2007}, {33, 252, 8082}, {33, 255, 8192}};
  // The grids differ in cell width, and 2 nodes are the extreme case: a single cell that is the
  // last cell as well, 255 codes wide.
  for (int32_t grid : {2, 9, 17, 33}) {
    HandTable table(3, 3, grid);
    for (const Side side : {kRgb8, kRgb16}) {
      TableConverter nearest(table, 0, Format(1, 1, side, side));
      ASSERT_EQ(nearest.rc, 0);
      ASSERT_EQ(nearest.conv->stage.layout, kLayoutNearest);
      // The fixture is given the same grid sizes and values as the engine's table, so a difference
      // can only come from how the two build their index tables.
      auto stage = fixtures::MakeKernelStage(kLayoutNearest, side.bits, side.bits, table.sizes, 3, table.values);
      for (int32_t c = 0; c < 3; ++c) {
        // 256 entries of 4 bytes for both depths, since layout 0 looks 16-bit samples up by their
        // high byte.
        ASSERT_EQ(stage->curves[c].size(), 256u * 4);
        for (int32_t x = 0; x < 256; ++x) {
          uint32_t fixture;
          std::memcpy(&fixture, stage->curves[c].data() + 4 * x, 4);
          uint32_t engine;
          std::memcpy(&engine, Entry(nearest.conv, c, x, 4), 4);
          ASSERT_EQ(fixture, engine) << "grid " << grid << " bits " << side.bits << " input " << c << " byte " << x;
        }
      }
      // Agreement of the two builders does not show that either is right, as both could share a
      // mistake. These entries tie them to worked values.
      for (const auto& h : hand) {
        if (h.grid != grid) continue;
        uint32_t fixture;
        std::memcpy(&fixture, stage->curves[0].data() + 4 * h.byte, 4);
        EXPECT_EQ(fixture, h.entry) << grid << " " << h.byte;
      }
    }
  }
}

TEST(ConverterTablesTest, GivenGridPointsPlaceThePositions) {
  HandTable table(3, 3, 3);
  // The middle position 16384 is 64 x 256, so for 8-bit samples node 1 falls at code 64; evenly
  // spaced nodes would put it near 128. Cell 0 is thus 64 codes wide and cell 1 spans 64 to 255.
  uint32_t points[3] = {0, 16384, 65535};
  void* arrays[3] = {points, points, points};
  // The positions are declared with the same data type as the table's values, which the refusal at
  // the end of the test shows to be required.
  table.grid.dataType = kCmmData32;
  table.grid.gridPositions = arrays;
  TableConverter cells(table, 1, Format(1, 1, kRgb8, kRgb8));
  ASSERT_EQ(cells.rc, 0);
  EXPECT_EQ(CellEntry(cells.conv, 64), std::make_pair(1, 0));
  EXPECT_EQ(CellEntry(cells.conv, 32), std::make_pair(0, 128));  // 255 x 32 / 64 + 0.5
  EXPECT_EQ(CellEntry(cells.conv, 255), std::make_pair(1, 255));
  // Positions of another width than the values are refused.
  table.grid.dataType = kCmmData16;
  TableConverter refused(table, 1, Format(1, 1, kRgb8, kRgb8));
  EXPECT_EQ(refused.rc, -1600);
}

// ---- Matrix -------------------------------------------------------------------------

// A matrix-shaper record over identity curves: 8-bit input tables k x 257,
// output tables that give each 8-bit code back.
struct MatrixConverter {
  // 256 entries for the 8-bit input codes and, below, 65536 entries for the 16-bit results of the
  // matrix.
  std::vector<uint16_t> in = std::vector<uint16_t>(256);
  std::vector<uint16_t> out = std::vector<uint16_t>(65536);
  void* inTables[3];
  void* outTables[3];
  CMM_RATIONAL rows[3][3];
  CMM_RATIONAL* rowPointers[3];
  CONVERTER_PARAMS params{};

  // The record points into this object's tables, rows and pointer arrays. The object therefore has
  // to stay in place while the record is used, and a copied one would still refer to the original.
  explicit MatrixConverter(const double (&m)[3][3]) {
    for (int k = 0; k < 256; ++k) in[k] = static_cast<uint16_t>(k * 257);
    // The integer division comes first, so a result of 257 x c maps to 256 x c, whose high byte is
    // c: 25700 gives 100 x 256 = 25600. A result just below, 25699, falls to 99 x 256.
    for (int k = 0; k < 65536; ++k) out[k] = static_cast<uint16_t>(k / 257 * 256);
    for (int c = 0; c < 3; ++c) {
      inTables[c] = in.data();
      outTables[c] = out.data();
      rowPointers[c] = rows[c];
      // Entries are fractions over 65536, truncated toward zero: -0.7 becomes -45875 / 65536.
      for (int k = 0; k < 3; ++k) rows[c][k] = {static_cast<int32_t>(m[c][k] * 65536), 65536};
    }
    params.kind = kConverterMatrix;
    params.matrix.inputCurves = {kCurvesGiven, kStageData16, 3, 8, 16, inTables};
    params.matrix.rows = 3;
    params.matrix.columns = 3;
    params.matrix.matrix = rowPointers;
    params.matrix.outputCurves = {kCurvesGiven, kStageData16, 3, 16, 16, outTables};
  }
};

constexpr double kIdentity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

TEST(ConverterTablesTest, MatrixShiftFollowsTheLargestEntry) {
  struct Case {
    double largest;
    uint32_t shift;
    int32_t entry;
  };
  // trunc(m x 16384 + 0.5 + b) >> s, b = 2 for s = 2.
  const Case cases[] = {{1.5, 14, 24576}, {3.0, 13, 24576}, {4.0, 12, 16384}, {-4.5, 12, -18432}};
  const STEP_FORMAT format = Format(1, 1, kRgb8, kRgb8);
  for (const Case& c : cases) {
    const double m[3][3] = {{c.largest, -0.7, 0}, {0, 1, 0}, {0, 0, 1}};
    MatrixConverter hand(m);
    PIXEL_CONVERTER* conv = nullptr;
    ASSERT_EQ(CreatePixelConverter(&hand.params, &format, 0, &conv), 0);
    EXPECT_EQ(conv->matrixPrep.fractionBits, c.shift);
    EXPECT_EQ(conv->matrixPrep.rows[0][0], c.entry);
    // One shift holds for the whole matrix, so the 1.0 in another row shrinks with the largest
    // entry: 16384, 8192 or 4096.
    EXPECT_EQ(conv->matrixPrep.rows[1][1], 16384 >> (14 - c.shift));
    // The small negative entry is compared only at 14 fraction bits, as the expected number
    // belongs to that scale.
    if (c.shift == 14) {
      EXPECT_EQ(conv->matrixPrep.rows[0][1], -11469);  // -11468.8 - 0.5
    }
    EXPECT_EQ(conv->matrixStage.inputChannels, 3);
    DestroyPixelConverter(conv);
  }
}

// A matrix stage of a transform's stage list.
struct HandMatrixStage {
  // The stage refers to these entries through rows. Copies of step share them, so this object must
  // outlive any stage list that step is copied into.
  CMM_RATIONAL entries[3][3];
  const CMM_RATIONAL* rows[3];
  CMM_STEP step{};
  explicit HandMatrixStage(const double (&m)[3][3]) {
    for (int r = 0; r < 3; ++r) {
      rows[r] = entries[r];
      for (int c = 0; c < 3; ++c) entries[r][c] = {static_cast<int32_t>(m[r][c] * 65536), 65536};
    }
    step.type = kStepMatrix;
    step.inSpace = kSpaceRgb;
    step.outSpace = kSpaceRgb;
    step.matrix = {3, 3, rows, nullptr, 0};
  }
};

// Stage lists of matrices and stages that are neither matrix nor curves:
// every matrix applies in its turn, and tables that no curve stage fills
// pass the samples.
TEST(ConverterTablesTest, MatrixShaperStageWalk) {
  // Rows that sum to 1, which the product keeps.
  const double a[3][3] = {{0.5, 0.5, 0}, {0, 1, 0}, {0, 0, 1}};
  // With a, the order of the product becomes visible: b x a has the first row 0.5, 0.5, 0, while a
  // x b would have 0.5, 0.25, 0.25.
  const double b[3][3] = {{1, 0, 0}, {0, 0.5, 0.5}, {0, 0, 1}};
  const double c[3][3] = {{1, 0, 0}, {0, 1, 0}, {0.25, 0, 0.75}};
  HandMatrixStage A(a), B(b), C(c);
  // A stage that is neither matrix nor curve. The expected matrix of the list that holds two of
  // them is plain a, so they must leave the product alone.
  CMM_STEP scale{};
  scale.type = kStepScale;
  scale.inSpace = scale.outSpace = kSpaceRgb;
  // Row by column product x times y. The result must be another array than the operands, as it is
  // written while they are still being read.
  auto product = [](const double (&x)[3][3], const double (&y)[3][3], double (&out)[3][3]) {
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) out[r][k] = x[r][0] * y[0][k] + x[r][1] * y[1][k] + x[r][2] * y[2][k];
  };
  double ba[3][3], cba[3][3];
  // Samples are column vectors, so a later stage multiplies from the left: A then B is b x a.
  // Adding C turns the last row into 0.125, 0.125, 0.75.
  product(b, a, ba);
  product(c, ba, cba);
  struct Case {
    std::vector<CMM_STEP> stages;
    const double (*expected)[3];
  };
  const Case cases[] = {{{A.step, B.step}, ba}, {{A.step, B.step, C.step}, cba}, {{A.step, scale, scale}, a}};
  const STEP_FORMAT format = Format(1, 1, kRgb8, kRgb8);
  const TRANSFORM_FLAGS flags{};
  for (const Case& k : cases) {
    TRANSFORM_TABLES block{};
    block.layout = kLayoutMatrix;
    block.stageCount = static_cast<int32_t>(k.stages.size());
    // The stage list is const here while the field takes a plain pointer, hence the cast. The
    // block borrows the vector's storage, which lives as long as the cases do.
    block.stages = const_cast<CMM_STEP*>(k.stages.data());
    CONVERTER_PARAMS params{};
    void* memory = nullptr;
    ASSERT_EQ(FillConverterParams(&block, nullptr, 0, &flags, &params, &format, &memory), 0);
    // The list has no curve stage, yet the record needs tables; the block handed back here goes
    // with them and is released after the converter.
    ASSERT_NE(memory, nullptr);
    const auto* in = static_cast<const uint16_t*>(params.matrix.inputCurves.tables[1]);
    const auto* out = static_cast<const uint16_t*>(params.matrix.outputCurves.tables[2]);
    // The default input table spreads a byte over 16 bits, k x 257, so 255 reaches 65535 exactly.
    // The output table is indexed by 16-bit values and returns the index.
    EXPECT_EQ(in[1], 257);
    EXPECT_EQ(in[255], 65535);
    EXPECT_EQ(out[1234], 1234);
    EXPECT_EQ(out[65535], 65535);
    PIXEL_CONVERTER* conv = nullptr;
    ASSERT_EQ(CreatePixelConverter(&params, &format, 0, &conv), 0);
    for (int r = 0; r < 3; ++r) {
      // The tolerance is one unit of 1/16384, room for the rounding of the fractions and of the
      // product. The scale is right because no entry here exceeds 1, which leaves 14 fraction
      // bits.
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(conv->matrixPrep.rows[r][c], k.expected[r][c] * 16384, 1) << r << c;
    }
    DestroyPixelConverter(conv);
    ReleaseTableBlock(memory);
  }
}

// ---- Rows through the kernels ---------------------------------------------------------

TEST(PixelConverterTest, TableLayoutsGiveTheCodesBack) {
  HandTable table(3, 3, 17);
  const STEP_FORMAT format = Format(256, 1, kRgb8, kRgb8);
  std::vector<uint8_t> source(256 * 3), expected(256 * 3), result(256 * 3);
  for (int32_t x = 0; x < 256; ++x) {
    // Codes from 248 to 254 come back one higher because the last cell climbs 4095 in 15 codes
    // instead of 16. For 248 the fraction is 136, so 61440 + 4095 x 136 / 255 = 63624, and (63624
    // + 128) >> 8 = 249. For 247 the fraction 119 gives 63351, which still rounds to 247.
    const int32_t back = x < 248 ? x : (x == 255 ? 255 : x + 1);
    for (int c = 0; c < 3; ++c) {
      source[3 * x + c] = static_cast<uint8_t>(x);
      expected[3 * x + c] = static_cast<uint8_t>(back);
    }
  }
  // Each output of the table follows one input alone and is linear inside a cell, so tetrahedral
  // and multilinear interpolation must agree on it.
  for (int32_t intent : {1, 2}) {
    TableConverter conv(table, intent, format);
    ASSERT_EQ(conv.rc, 0);
    ASSERT_EQ(ConvertRows(conv.conv, 1, source.data(), result.data()), 0);
    EXPECT_EQ(result, expected) << "intent " << intent;
  }
}

// Every pixel of a line of one colour takes the lower or the upper node of
// its cell by its noise byte d: a value on a node keeps the node, a value
// a fraction f (in 1/256) past node j lands on node j + 1 exactly when
// d + f reaches 256, and never on any other node, wherever j lies on the
// grid. Nodes of this table give 16 x node (255 for the last).
TEST(PixelConverterTest, NearestLayoutPicksNodesByNoise) {
  HandTable table(3, 3, 17);
  const int32_t width = 256;
  const STEP_FORMAT format = Format(width, 1, kRgb8, kRgb8);
  const struct {
    uint8_t input;
    int32_t node, fraction;
  } cases[] = {
      {80, 5, 0},      // on node 5
      {95, 5, 240},    // 15/16 of the way to node 6
      {228, 14, 64},   // 4/16 of the way to node 15
      {250, 15, 171},  // 10/15 of the last step (240 to 255)
      {255, 16, 0},    // on the last node
  };
  for (const auto& k : cases) {
    // A new converter per case starts with its line counter at 0, which the noise computed below
    // relies on.
    TableConverter conv(table, 0, format);
    ASSERT_EQ(conv.rc, 0);
    // The whole line has one colour, so differences between pixels come from the noise alone.
    std::vector<uint8_t> source(3 * width, k.input), result(3 * width);
    ASSERT_EQ(ConvertRows(conv.conv, 1, source.data(), result.data()), 0);
    uint32_t state = 0;
    int32_t upper = 0;
    for (int32_t p = 0; p < width; ++p) {
      const int32_t d = kernels::UnsignedNoise(kernels::NextNoiseWord(state, 0, static_cast<uint32_t>(p)));
      // With fraction 240 the upper node is taken from d = 16 on, with 171 from d = 85 on. With
      // fraction 0 it is out of reach, as a noise byte ends at 255.
      const int32_t node = k.node + (d + k.fraction >= 256 ? 1 : 0);
      upper += node > k.node;
      // The three channels have the same input and share the pixel's noise byte, so they must land
      // on the same node index.
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(int{result[3 * p + c]}, node == 16 ? 255 : 16 * node)
            << int{k.input} << " pixel " << p << " noise " << d;
      }
    }
    // Both nodes occur exactly for a value between two.
    EXPECT_EQ(upper > 0 && upper < width, k.fraction > 0) << int{k.input} << ": " << upper << " upper";
    // One converted line moves the counter on by one.
    EXPECT_EQ(conv.conv->lineCounter, 1u);
  }
}

TEST(PixelConverterTest, OneInputTableIsResampledToEverySample) {
  HandTable table(1, 1, 17, kSpaceGrey);
  const Side grey{8, kPixelGrey, 1, 0};
  const STEP_FORMAT format = Format(256, 1, grey, grey);
  // Intent 0 would mean nearest nodes for three inputs, but with a single input the record is
  // turned into a multilinear table with one node per 8-bit code. The new values need a block,
  // which is why memory is not null.
  TableConverter conv(table, 0, format);
  ASSERT_EQ(conv.rc, 0);
  ASSERT_NE(conv.memory, nullptr);
  EXPECT_EQ(conv.params.table.layout, kLayoutMultilinear);
  EXPECT_EQ(conv.params.table.gridSizes[0], 256);
  const int32_t* v = conv.params.table.tableValues;
  EXPECT_EQ(v[0], 0);
  // The 256 samples spread evenly over 16 cells, so code 128 lies at 128 x 16 / 255 = 8.0314
  // nodes, slightly past node 8. The index tables of the larger layouts put node 8 at 128 exactly.
  EXPECT_EQ(v[128], 32897);  // 8.0314 nodes: 32768 + 4096 x 0.0314, rounded
  EXPECT_EQ(v[255], 65535);
  std::vector<uint8_t> source(256), result(256);
  for (int k = 0; k < 256; ++k) source[k] = static_cast<uint8_t>(k);
  ASSERT_EQ(ConvertRows(conv.conv, 1, source.data(), result.data()), 0);
  EXPECT_EQ(result[128], 129);  // (32897 + 128) >> 8
  EXPECT_EQ(result[255], 255);
}

TEST(PixelConverterTest, CornerOffsetsAreSumsOfStrides) {
  HandTable table(4, 4, 9, kSpaceCmyk);
  const Side cmyk{8, kPixelCmyk, 4, 0};
  TableConverter conv(table, 2, Format(1, 1, cmyk, cmyk));
  ASSERT_EQ(conv.rc, 0);
  // Steps between neighbouring nodes, counted in values: 4 outputs for the last input, then times
  // 9 for each input before it.
  const int32_t strides[4] = {2916, 324, 36, 4};
  for (int32_t k = 0; k < 16; ++k) {
    int32_t sum = 0;
    // Bit d of the corner number moves one node up along input d, bit 0 being the first and
    // slowest input. Corner 5 has bits 0 and 2 set: 2916 + 36 = 2952.
    for (int d = 0; d < 4; ++d) sum += (k >> d & 1) ? strides[d] : 0;
    EXPECT_EQ(conv.conv->cornerOffsets[k], sum) << k;
  }
}

TEST(PixelConverterTest, MissingKernelFailsEveryRow) {
  HandTable table(4, 4, 9, kSpaceCmyk);
  const Side cmyk{8, kPixelCmyk, 4, 0};
  const STEP_FORMAT format = Format(2, 2, cmyk, cmyk);
  CONVERTER_PARAMS params{};
  void* memory = nullptr;
  ASSERT_EQ(FillTableParams(&table.lut, &table.grid, nullptr, 2, 0, &format, &params, &memory), 0);
  // Changed after the fill, which picked another layout. Creation still accepts the record, so the
  // refusal shows only when rows are converted.
  params.table.layout = kLayoutTetrahedral;  // four inputs have no cell member
  PIXEL_CONVERTER* conv = nullptr;
  ASSERT_EQ(CreatePixelConverter(&params, &format, 0, &conv), 0);
  std::vector<uint8_t> rows(16);
  EXPECT_EQ(ConvertRows(conv, 1, rows.data(), rows.data()), -1600);
  EXPECT_EQ(ConvertRows(conv, 2, rows.data(), rows.data()), -1600);
  // Refused rows do not count: the counter, which also feeds the noise, stays where it was.
  EXPECT_EQ(conv->lineCounter, 0u);
  DestroyPixelConverter(conv);
}

TEST(PixelConverterTest, RowArguments) {
  HandTable table(3, 3, 17);
  TableConverter conv(table, 1, Format(4, 1, kRgb8, kRgb8));
  ASSERT_EQ(conv.rc, 0);
  // Room for two lines of 4 x 3 bytes, although the format allows one, so the refused call has
  // valid memory as well.
  std::vector<uint8_t> rows(24);
  // More lines than the format's maximum has its own code, -2400. No lines at all is a bad
  // argument like a null pointer, -1400.
  EXPECT_EQ(ConvertRows(conv.conv, 2, rows.data(), rows.data()), -2400);
  EXPECT_EQ(ConvertRows(conv.conv, 0, rows.data(), rows.data()), -1400);
  EXPECT_EQ(ConvertRows(nullptr, 1, rows.data(), rows.data()), -1400);
  EXPECT_EQ(ConvertRows(conv.conv, 1, nullptr, rows.data()), -1400);
  EXPECT_EQ(ConvertRows(conv.conv, 1, rows.data(), nullptr), -1400);
  EXPECT_EQ(DestroyPixelConverter(nullptr), -1400);
  // A Lab version other than 2 or 4 becomes 4 at the first row.
  conv.conv->profileVersion = 3;
  EXPECT_EQ(ConvertRows(conv.conv, 1, rows.data(), rows.data()), 0);
  EXPECT_EQ(conv.conv->profileVersion, 4u);
}

// The shift works on an int, so 0x1234 becomes 0x123412 before the cast cuts it to 0x3412.
uint16_t Swap16(uint16_t v) { return static_cast<uint16_t>(v << 8 | v >> 8); }

TEST(PixelConverterTest, SwappedSixteenBitRows) {
  HandTable table(3, 3, 17);
  const int32_t width = 5;
  std::vector<uint16_t> native(width * 3), swapped(width * 3);
  for (int i = 0; i < width * 3; ++i) {
    // The largest value is 14 x 4099 + 17 = 57403, so nothing wraps. Sample 1 is 0x1014, which
    // reads as 0x1410 when swapped, so a swap left out would change the result.
    native[i] = static_cast<uint16_t>(i * 4099 + 17);
    swapped[i] = Swap16(native[i]);
  }
  TableConverter plain(table, 1, Format(width, 1, kRgb16, kRgb16));
  TableConverter swappedIn(table, 1, Format(width, 1, {16, kPixelRgb, 3, kByteOrderSwapped}, kRgb16));
  TableConverter swappedOut(table, 1, Format(width, 1, kRgb16, {16, kPixelRgb, 3, kByteOrderSwapped}));
  // The codes are combined with a bitwise or, which is 0 only if the three are 0.
  ASSERT_EQ(plain.rc | swappedIn.rc | swappedOut.rc, 0);
  std::vector<uint16_t> a(width * 3), b(width * 3), c(width * 3);
  ASSERT_EQ(ConvertRows(plain.conv, 1, native.data(), a.data()), 0);
  ASSERT_EQ(ConvertRows(swappedIn.conv, 1, swapped.data(), b.data()), 0);
  ASSERT_EQ(ConvertRows(swappedOut.conv, 1, native.data(), c.data()), 0);
  EXPECT_EQ(b, a);
  // Undoes the output swap in the test, after which the row must equal the plain conversion.
  for (auto& v : c) v = Swap16(v);
  EXPECT_EQ(c, a);
  // The source row stays as it was.
  EXPECT_EQ(swapped[1], Swap16(native[1]));
  // Guards the comparisons above, which would also hold for rows of zeros. Sample 3 comes from the
  // input 12314 and cannot be 0.
  EXPECT_NE(a[3], 0);
  // 12-bit samples are swapped as 16-bit words within the line, then
  // refused by the kernel choice.
  STEP_FORMAT twelve = Format(width, 1, {16, kPixelRgb, 3, kByteOrderSwapped}, kRgb16);
  // Set after the strides were computed for 16 bits, so the line is still 30 bytes long. Creation
  // takes the format, and the refusal comes with the first row.
  twelve.inBits = 12;
  TableConverter odd(table, 1, twelve);
  ASSERT_EQ(odd.rc, 0);
  EXPECT_EQ(ConvertRows(odd.conv, 1, swapped.data(), b.data()), -1600);
}

TEST(PixelConverterTest, AlphaThroughRows) {
  HandTable table(3, 3, 17);
  // Kind 4 (alpha last) 8-bit into kind 2 (alpha first) 16-bit.
  TableConverter conv(table, 1, Format(2, 1, {8, 4, 4, 0}, {16, 2, 4, kByteOrderNative}));
  ASSERT_EQ(conv.rc, 0);
  // The colours are black and white, which the table keeps exactly. A changed sample would then
  // point to alpha being mixed up with a colour.
  const uint8_t source[8] = {0, 0, 0, 200, 255, 255, 255, 7};
  uint16_t result[8];
  ASSERT_EQ(ConvertRows(conv.conv, 1, source, result), 0);
  // A byte grows to 16 bits by x 257, so 200 becomes 51400 and 255 would become 65535.
  EXPECT_EQ(result[0], 200 * 257);
  EXPECT_EQ(result[4], 7 * 257);
  EXPECT_EQ(result[1], 0);
  EXPECT_EQ(result[5], 65535);
}

// Converted in place, the alpha sample is still the one the row came in
// with, although the kernel has written over its input position.
TEST(PixelConverterTest, AlphaOfRowsConvertedInPlace) {
  HandTable table(3, 3, 17);
  for (int32_t bits : {8, 16}) {
    // Kind 4 (alpha last) into kind 2 (alpha first), the same width.
    const int32_t order = bits == 8 ? 0 : kByteOrderNative;
    TableConverter conv(table, 1, Format(2, 1, {bits, 4, 4, order}, {bits, 2, 4, order}));
    ASSERT_EQ(conv.rc, 0);
    const uint32_t top = bits == 8 ? 255 : 65535;
    // The alphas differ from the colours beside them. The kernel writes its third colour where the
    // input alpha was, so an alpha read too late would come out as 0 and the top value instead of
    // these.
    const uint32_t alpha[2] = {bits == 8 ? 200u : 51234u, 7};
    const uint32_t source[8] = {0, 0, 0, alpha[0], top, top, top, alpha[1]};
    const uint32_t expected[8] = {alpha[0], 0, 0, 0, alpha[1], top, top, top};
    // 16 bytes hold the two pixels of four samples at either depth.
    uint8_t row[16];
    for (int n = 0; n < 8; ++n) {
      if (bits == 8) row[n] = static_cast<uint8_t>(source[n]);
      else reinterpret_cast<uint16_t*>(row)[n] = static_cast<uint16_t>(source[n]);
    }
    ASSERT_EQ(ConvertRows(conv.conv, 1, row, row), 0);
    for (int n = 0; n < 8; ++n) {
      const uint32_t v = bits == 8 ? row[n] : reinterpret_cast<const uint16_t*>(row)[n];
      EXPECT_EQ(v, expected[n]) << bits << "-bit sample " << n;
    }
  }
}

// ---- Steps around the kernel ------------------------------------------------------------

PIXEL_CONVERTER RowOnly(Side in, Side out, int32_t width) {
  // Zeroed and given a format only, without going through creation. That is enough to call single
  // steps directly, but such a converter has no tables for rows and is not one to destroy.
  PIXEL_CONVERTER conv{};
  conv.format = Format(width, 1, in, out);
  return conv;
}

TEST(PixelConverterStepsTest, CopyAlphaSample) {
  struct Case {
    Side in;
    Side out;
    uint32_t value;
    uint32_t expected;
  };
  // Widening multiplies by 257 and narrowing rounds: 0x1234 + 128 = 0x12B4, high byte 0x12. For
  // 65535 the rounded value would be 256, so it has to stop at 255. RGB has no alpha, and the
  // fourth CMYK sample is an ink, so both yield 0 whatever the sample holds.
  const Case cases[] = {
      {{8, 4, 4, 0}, {16, 2, 4, 2}, 200, 200 * 257},  {{16, 2, 4, 2}, {8, 5, 4, 0}, 0x1234, (0x1234 + 128) >> 8},
      {{16, 3, 4, 2}, {8, 4, 4, 0}, 65535, 255},      {{8, 5, 4, 0}, {8, 3, 4, 0}, 77, 77},
      {{8, kPixelRgb, 3, 0}, {16, 2, 4, 2}, 99, 0},   {{16, kPixelCmyk, 4, 2}, {8, 2, 4, 0}, 99, 0},
  };
  for (const Case& c : cases) {
    PIXEL_CONVERTER conv = RowOnly(c.in, c.out, 2);
    int32_t inSamples, outSamples, inPos[kRowMaxChannels], outPos[kRowMaxChannels];
    // Positions 0 to 2 are the colours and position 3 is the alpha sample, wherever the pixel kind
    // puts it. The test thus needs no knowledge of its own about the kinds.
    GetRowLayout(&conv.format, &inSamples, &outSamples, inPos, outPos);
    // Eight 16-bit words fit both depths. The output starts as all ones, so a sample that was
    // written to 0 can be told from one left alone.
    std::vector<uint16_t> in(8, 0), out(8, 0xFFFF);
    auto put = [](std::vector<uint16_t>& row, int32_t bits, int64_t n, uint32_t v) {
      if (bits == 8) reinterpret_cast<uint8_t*>(row.data())[n] = static_cast<uint8_t>(v);
      else row[n] = static_cast<uint16_t>(v);
    };
    auto get = [](const std::vector<uint16_t>& row, int32_t bits, int64_t n) -> uint32_t {
      return bits == 8 ? reinterpret_cast<const uint8_t*>(row.data())[n] : row[n];
    };
    // Only the second pixel gets the value. The first keeps 0, so the check on it shows that the
    // step moves on by whole pixels on both sides.
    put(in, c.in.bits, inSamples + inPos[3], c.value);
    CopyAlphaSample(&conv, in.data(), out.data());
    EXPECT_EQ(get(out, c.out.bits, outSamples + outPos[3]), c.expected) << c.in.kind << " " << c.out.kind;
    EXPECT_EQ(get(out, c.out.bits, outPos[3]), 0u);
    EXPECT_EQ(get(out, c.out.bits, outPos[0]), c.out.bits == 8 ? 0xFFu : 0xFFFFu);  // channels untouched
  }
}

TEST(PixelConverterStepsTest, LimitInk) {
  struct Case {
    int32_t bits;
    int32_t limits[5];
    uint32_t pixel[4];
    uint32_t expected[4];
  };
  // Four full inks make 400 percent, so a total of 300 scales 255 to 191.25, cut to 191. The last
  // case shows the order: the sum 180000 is scaled to 131070 first, giving 60000 x 0.728 = 43690,
  // and only then is black cut to 20 percent, 13107. Cutting black first would leave 48215 in the
  // first channel.
  const Case cases[] = {
      {8, {100, 100, 100, 100, 300}, {255, 255, 255, 255}, {191, 191, 191, 191}},
      {8, {100, 100, 100, 100, 300}, {255, 255, 255, 0}, {255, 255, 255, 0}},  // exactly the total
      {16, {100, 100, 100, 100, 300}, {65535, 65535, 65535, 65535}, {49151, 49151, 49151, 49151}},
      {8, {50, 100, 100, 100, 400}, {255, 255, 255, 255}, {127, 255, 255, 255}},
      // Limits above 100 (or negative, taken unsigned) act as 100, a total
      // above 400 as 400.
      {8, {-1, 250, 100, 100, 1000}, {255, 255, 255, 255}, {255, 255, 255, 255}},
      {16, {100, 100, 100, 100, 500}, {65535, 65535, 65535, 65535}, {65535, 65535, 65535, 65535}},
      {16, {100, 100, 100, 20, 200}, {60000, 50000, 40000, 30000}, {43690, 36408, 29126, 13107}},
  };
  for (const Case& c : cases) {
    const Side cmyk{c.bits, kPixelCmyk, 4, c.bits == 8 ? 0 : 2};
    PIXEL_CONVERTER conv = RowOnly(cmyk, cmyk, 1);
    // Four limits by channel, then the total, in percent.
    std::memcpy(conv.params.inkLimits, c.limits, sizeof c.limits);
    uint16_t row16[4];
    uint8_t row8[4];
    for (int k = 0; k < 4; ++k) {
      row16[k] = static_cast<uint16_t>(c.pixel[k]);
      row8[k] = static_cast<uint8_t>(c.pixel[k]);
    }
    // Both rows were filled, but only the one of the case's depth is passed and changed in place.
    LimitInk(&conv, c.bits == 8 ? static_cast<void*>(row8) : row16);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(c.bits == 8 ? row8[k] : row16[k], c.expected[k]) << c.limits[4] << " channel " << k;
    }
  }
}

TEST(PixelConverterStepsTest, InkLimitThroughRows) {
  // Output o follows input o mod 3, so the fourth ink follows the first input, and white puts all
  // four inks at the full value.
  HandTable table(3, 4, 17);
  const Side cmyk{8, kPixelCmyk, 4, 0};
  const STEP_FORMAT format = Format(1, 1, kRgb8, cmyk);
  CONVERTER_PARAMS params{};
  void* memory = nullptr;
  ASSERT_EQ(FillTableParams(&table.lut, &table.grid, nullptr, 1, 0, &format, &params, &memory), 0);
  const int32_t limits[5] = {100, 100, 100, 100, 300};
  // The limits go into the record between filling and creation, and the flag at creation switches
  // the step on.
  std::memcpy(params.inkLimits, limits, sizeof limits);
  PIXEL_CONVERTER* conv = nullptr;
  ASSERT_EQ(CreatePixelConverter(&params, &format, kConvInkLimit, &conv), 0);
  const uint8_t white[3] = {255, 255, 255};
  uint8_t out[4];
  ASSERT_EQ(ConvertRows(conv, 1, white, out), 0);
  // The table gives 255 for each ink, 400 percent together. Scaled to 300 percent that is 191, as
  // in the direct test of the step.
  EXPECT_EQ(out[0], 191);
  EXPECT_EQ(out[3], 191);
  DestroyPixelConverter(conv);
}

TEST(PixelConverterStepsTest, YcbcrExpansion) {
  struct Case {
    uint8_t ycc[3];
    bool wide;
    int32_t rgb[3];
  };
  // Red is Y + 1.402 (Cr - 128): 1.402 x 127 = 178. Green loses 0.714 x 127 = 90.7, hence -91,
  // which only the wide form keeps; the narrow form stops at 0. Values above 255 are cut in both
  // forms, as the last two cases show, where red would be 433.
  const Case cases[] = {
      {{100, 128, 128}, false, {100, 100, 100}}, {{0, 128, 255}, false, {178, 0, 0}},
      {{0, 128, 255}, true, {178, -91, 0}},      {{255, 255, 255}, false, {255, 121, 255}},
      {{255, 255, 255}, true, {255, 121, 255}},
  };
  for (const Case& c : cases) {
    // Two pixels four samples apart; the fourth sample is not written.
    const uint8_t source[8] = {c.ycc[0], c.ycc[1], c.ycc[2], 9, c.ycc[0], c.ycc[1], c.ycc[2], 9};
    int32_t wide[8] = {};
    uint8_t narrow[8] = {};
    // The wide form writes 32-bit integers and the narrow one bytes, so the destination has to
    // match the flag.
    ExpandYcbcrRow(source, 2, 4, c.wide, c.wide ? static_cast<void*>(wide) : narrow);
    for (int p = 0; p < 2; ++p) {
      for (int k = 0; k < 3; ++k) EXPECT_EQ(c.wide ? wide[4 * p + k] : narrow[4 * p + k], c.rgb[k]) << k;
      EXPECT_EQ(c.wide ? wide[4 * p + 3] : narrow[4 * p + 3], 0);
    }
  }
}

TEST(PixelConverterStepsTest, YcbcrRowsThroughTheMatrix) {
  // Identity matrix and curves that return the code, so what comes out is the expanded RGB itself.
  MatrixConverter hand(kIdentity);
  const Side ycc{8, kPixelYcbcr, 3, 0};
  const STEP_FORMAT format = Format(2, 1, ycc, kRgb8);
  PIXEL_CONVERTER* conv = nullptr;
  ASSERT_EQ(CreatePixelConverter(&hand.params, &format, kConvYcbcrInput, &conv), 0);
  const uint8_t source[6] = {100, 128, 128, 0, 128, 255};
  uint8_t result[6];
  ASSERT_EQ(ConvertRows(conv, 1, source, result), 0);
  // The second pixel's green expands to -91 and must leave the converter as 0, not wrap to a large
  // code.
  const uint8_t expected[6] = {100, 100, 100, 178, 0, 0};
  EXPECT_EQ(std::memcmp(result, expected, 6), 0);
  EXPECT_EQ(source[0], 100);
  DestroyPixelConverter(conv);
  // Without the mark the samples go to the kernel as they are.
  ASSERT_EQ(CreatePixelConverter(&hand.params, &format, 0, &conv), 0);
  ASSERT_EQ(ConvertRows(conv, 1, source, result), 0);
  // Unexpanded samples come back unchanged, which also shows that the curves and the identity
  // matrix lose nothing for these codes.
  EXPECT_EQ(std::memcmp(result, source, 6), 0);
  DestroyPixelConverter(conv);
}

// A row takes no block: the first allocation after the rows is still the
// one the seam makes fail.
TEST(PixelConverterStepsTest, RowsAllocateNothing) {
  HandTable table(3, 3, 17);
  // This converter needs a swap on input and an alpha sample on output, and the next one an
  // expansion and an alpha sample. These are the steps that work beside the kernel and might want
  // memory of their own.
  TableConverter swapped(table, 1, Format(4, 2, {16, kPixelRgb, 3, kByteOrderSwapped}, {16, 2, 4, 1}));
  MatrixConverter matrix(kIdentity);
  const STEP_FORMAT ycc = Format(4, 2, {8, kPixelYcbcr, 3, 0}, {8, 4, 4, 0});
  PIXEL_CONVERTER* conv = nullptr;
  ASSERT_EQ(swapped.rc, 0);
  ASSERT_EQ(CreatePixelConverter(&matrix.params, &ycc, kConvYcbcrInput, &conv), 0);
  std::vector<uint8_t> source(64, 100), destination(64);
  // Arms the seam before the rows run. Had a row allocated, it would have used up the failure, and
  // the block taken afterwards would not be null.
  codec::CmmFailAllocation(1);
  EXPECT_EQ(ConvertRows(swapped.conv, 2, source.data(), destination.data()), 0);
  EXPECT_EQ(ConvertRows(conv, 2, source.data(), destination.data()), 0);
  void* block = codec::CmmAllocRaw(1, 16);
  // Disarmed before the check, so that a failure report can allocate.
  codec::CmmFailAllocation(0);
  EXPECT_EQ(block, nullptr);
  // Gives the block back in the case where the expectation did not hold and a real one was
  // returned.
  codec::CmmFreeRaw(block);
  DestroyPixelConverter(conv);
}

// ---- Record and layout checks -------------------------------------------------------------

TEST(PixelConverterChecksTest, GridPoints) {
  struct Case {
    std::vector<uint8_t> points;
    int32_t rc;
  };
  // Points must begin at 0, end at the top of the 8 grid bits, 255, and rise strictly. A repeated
  // 128 would make a cell of no width to divide by. Two points, a single cell, are enough.
  const Case cases[] = {
      {{0, 128, 255}, 0}, {{0, 128, 128, 255}, -1601}, {{1, 128, 255}, -1601}, {{0, 128, 254}, -1601},
      {{0, 255}, 0},
  };
  for (const Case& c : cases) {
    const auto size = static_cast<int32_t>(c.points.size());
    std::vector<int32_t> sizes(3, size);
    // One value per output and node, left at 0, as only the placing of the positions matters here.
    std::vector<int32_t> values(size * size * size * 3);
    void* arrays[3] = {const_cast<uint8_t*>(c.points.data()), const_cast<uint8_t*>(c.points.data()),
                       const_cast<uint8_t*>(c.points.data())};
    CONVERTER_PARAMS params{};
    TABLE_RECORD& t = params.table;
    // Filled by hand rather than by the fill step, so the points reach the creation checks as they
    // stand.
    t = {kStageData8, kLayoutMultilinear, 3, sizes.data(), {}, {}, 8, 3, arrays, values.data(), {}, nullptr};
    const STEP_FORMAT format = Format(1, 1, kRgb8, kRgb8);
    PIXEL_CONVERTER* conv = nullptr;
    EXPECT_EQ(CreatePixelConverter(&params, &format, 0, &conv), c.rc) << size;
    // A refused record leaves the caller's pointer null.
    EXPECT_EQ(conv != nullptr, c.rc == 0);
    if (conv != nullptr) {
      // The given points place the positions: 128 is node 1.
      if (size == 3) {
        EXPECT_EQ(CellEntry(conv, 128), std::make_pair(1, 0));
      }
      DestroyPixelConverter(conv);
    }
  }
}

TEST(PixelConverterChecksTest, RecordsAndFormats) {
  HandTable table(3, 3, 17);
  const STEP_FORMAT good = Format(4, 1, kRgb8, kRgb8);
  CONVERTER_PARAMS base{};
  void* memory = nullptr;
  ASSERT_EQ(FillTableParams(&table.lut, &table.grid, nullptr, 1, 0, &good, &base, &memory), 0);
  MatrixConverter matrix(kIdentity);
  // Three null pointers for the case that declares curves as given but has no tables to show for
  // it.
  void* noTables[3] = {};

  // Each edit spoils one field of an otherwise good record or format, so the code can be traced to
  // that field. The lambdas capture nothing and turn into plain function pointers; the last
  // argument hands them the null tables.
  struct Case {
    const char* what;
    void (*edit)(CONVERTER_PARAMS&, STEP_FORMAT&, void**);
    bool matrix;
    int32_t rc;
  };
  // The codes group by what is wrong: -1600 for the table record, -1601 for grid sizes, -1800 for
  // the matrix, -2000 for curves and -2200 for the format. A short line is one byte under 4 x 3 =
  // 12, and the samples case pairs CMYK with three samples.
  const Case cases[] = {
      {"kind", [](CONVERTER_PARAMS& p, STEP_FORMAT&, void**) { p.kind = 2; }, false, -1400},
      {"width", [](CONVERTER_PARAMS& p, STEP_FORMAT&, void**) { p.table.elementWidth = 3; }, false, -1600},
      {"layout", [](CONVERTER_PARAMS& p, STEP_FORMAT&, void**) { p.table.layout = 3; }, false, -1600},
      {"inputs", [](CONVERTER_PARAMS& p, STEP_FORMAT&, void**) { p.table.inputChannels = 10; }, false, -1600},
      {"outputs", [](CONVERTER_PARAMS& p, STEP_FORMAT&, void**) { p.table.outputChannels = 0; }, false, -1600},
      {"grid bits", [](CONVERTER_PARAMS& p, STEP_FORMAT&, void**) { p.table.gridBits = 33; }, false, -1600},
      {"sizes", [](CONVERTER_PARAMS& p, STEP_FORMAT&, void**) { p.table.gridSizes = nullptr; }, false, -1600},
      {"values", [](CONVERTER_PARAMS& p, STEP_FORMAT&, void**) { p.table.tableValues = nullptr; }, false, -1600},
      {"grid size", [](CONVERTER_PARAMS& p, STEP_FORMAT&, void**) { p.table.gridSizes[1] = 1; }, false, -1601},
      {"curves",
       [](CONVERTER_PARAMS& p, STEP_FORMAT&, void** t) { p.table.outputCurves = {kCurvesGiven, 1, 3, 16, 16, t}; },
       false, -2000},
      {"curve kind", [](CONVERTER_PARAMS& p, STEP_FORMAT&, void**) { p.table.inputCurves.kind = 2; }, false, -2000},
      {"matrix rows", [](CONVERTER_PARAMS& p, STEP_FORMAT&, void**) { p.matrix.rows = 0; }, true, -1800},
      {"matrix columns", [](CONVERTER_PARAMS& p, STEP_FORMAT&, void**) { p.matrix.columns = 10; }, true, -1800},
      {"divisor", [](CONVERTER_PARAMS& p, STEP_FORMAT&, void**) { p.matrix.matrix[2][1].denominator = 0; }, true, -1800},
      {"matrix mode", [](CONVERTER_PARAMS& p, STEP_FORMAT&, void**) { p.matrix.mode = 1; }, true, -1800},
      {"matrix curves", [](CONVERTER_PARAMS& p, STEP_FORMAT&, void**) { p.matrix.inputCurves.channels = 0; }, true,
       -2000},
      {"matrix bits", [](CONVERTER_PARAMS& p, STEP_FORMAT&, void**) { p.matrix.outputCurves.outputBits = 33; }, true,
       -2000},
      {"pixels", [](CONVERTER_PARAMS&, STEP_FORMAT& f, void**) { f.width = 0; }, false, -2200},
      {"lines", [](CONVERTER_PARAMS&, STEP_FORMAT& f, void**) { f.maxLines = 0; }, false, -2200},
      {"bits", [](CONVERTER_PARAMS&, STEP_FORMAT& f, void**) { f.outBits = 33; }, false, -2200},
      {"line bytes", [](CONVERTER_PARAMS&, STEP_FORMAT& f, void**) { f.inLineStride = 0; }, false, -2200},
      {"short line", [](CONVERTER_PARAMS&, STEP_FORMAT& f, void**) { f.outLineStride = 11; }, false, -2200},
      {"kind 17", [](CONVERTER_PARAMS&, STEP_FORMAT& f, void**) { f.inFormat = 17; }, false, -2200},
      {"order", [](CONVERTER_PARAMS&, STEP_FORMAT& f, void**) { f.outByteOrder = 3; }, false, -2200},
      {"samples", [](CONVERTER_PARAMS&, STEP_FORMAT& f, void**) { f.outFormat = kPixelCmyk; }, false, -2200},
  };
  for (const Case& c : cases) {
    // Copying the record copies only its pointers. The grid size edit writes through gridSizes, so
    // each case gets its own sizes.
    std::vector<int32_t> sizes(3, 17);
    CONVERTER_PARAMS params = c.matrix ? matrix.params : base;
    // Own rows for the same reason: the divisor edit writes through the pointers and would spoil
    // the shared matrix for later cases.
    CMM_RATIONAL rows[3][3];
    CMM_RATIONAL* pointers[3] = {rows[0], rows[1], rows[2]};
    std::memcpy(rows, matrix.rows, sizeof rows);
    params.matrix.matrix = pointers;
    params.table.gridSizes = sizes.data();
    STEP_FORMAT format = good;
    c.edit(params, format, noTables);
    PIXEL_CONVERTER* conv = nullptr;
    EXPECT_EQ(CreatePixelConverter(&params, &format, 0, &conv), c.rc) << c.what;
    EXPECT_EQ(conv, nullptr) << c.what;
  }
  PIXEL_CONVERTER* conv = nullptr;
  EXPECT_EQ(CreatePixelConverter(nullptr, &good, 0, &conv), -1400);
  // A missing format gets the code of a bad format, a missing record that of a bad argument.
  EXPECT_EQ(CreatePixelConverter(&base, nullptr, 0, &conv), -2200);
  EXPECT_EQ(conv, nullptr);
}

// Creation failing at each allocation in turn returns -1000 and keeps
// nothing (the leak checker of the sanitizer runs sees the rest).
TEST(PixelConverterChecksTest, AllocationFailures) {
  HandTable table(3, 3, 17);
  MatrixConverter matrix(kIdentity);
  const STEP_FORMAT swapped = Format(4, 1, {16, kPixelRgb, 3, kByteOrderSwapped}, kRgb8);
  const STEP_FORMAT ycc = Format(4, 1, {8, kPixelYcbcr, 3, 0}, kRgb8);
  const STEP_FORMAT alpha = Format(4, 1, {8, 4, 4, 0}, {8, 2, 4, 0});
  CONVERTER_PARAMS tableParams{};
  void* memory = nullptr;
  // Filled once and used for two of the cases. The failures are armed only later, around creation.
  ASSERT_EQ(FillTableParams(&table.lut, &table.grid, nullptr, 1, 0, &swapped, &tableParams, &memory), 0);
  struct Case {
    const CONVERTER_PARAMS* params;
    const STEP_FORMAT* format;
    uint32_t flags;
    // The number of blocks one creation takes. It is exact, so a change in what creation allocates
    // has to be followed here.
    uint32_t allocations;
  };
  const Case cases[] = {{&tableParams, &swapped, 0, 4},
                        {&matrix.params, &ycc, kConvYcbcrInput, 4},  // with the 8-bit member's tables
                        {&tableParams, &alpha, 0, 4}};
  for (const Case& c : cases) {
    // Fails the first allocation, then the second and so on. The last round arms one more than
    // creation makes, so it must succeed; a higher real count would return -1000 there.
    for (uint32_t n = 1; n <= c.allocations + 1; ++n) {
      PIXEL_CONVERTER* conv = nullptr;
      codec::CmmFailAllocation(n);
      const int32_t rc = CreatePixelConverter(c.params, c.format, c.flags, &conv);
      // Disarmed at once, as the last round leaves the failure unused and the next allocation by
      // anything else would take it.
      codec::CmmFailAllocation(0);
      EXPECT_EQ(rc, n <= c.allocations ? -1000 : 0) << n;
      EXPECT_EQ(conv != nullptr, rc == 0);
      if (conv != nullptr) DestroyPixelConverter(conv);
    }
  }
  // The resampled one-input table.
  HandTable grey(1, 1, 17, kSpaceGrey);
  const Side g{8, kPixelGrey, 1, 0};
  const STEP_FORMAT greyFormat = Format(1, 1, g, g);
  CONVERTER_PARAMS greyParams{};
  // With one input it is already the fill step that allocates, for the resampled values, so the
  // failure shows there as -2000 and no block is handed out.
  codec::CmmFailAllocation(1);
  EXPECT_EQ(FillTableParams(&grey.lut, &grey.grid, nullptr, 0, 0, &greyFormat, &greyParams, &memory), -2000);
  codec::CmmFailAllocation(0);
  EXPECT_EQ(memory, nullptr);
}

}  // namespace
}  // namespace vorn::colour

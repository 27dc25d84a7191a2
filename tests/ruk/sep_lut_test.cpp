// The colour-table objects of a job from tables written by the fixture
// builders: the separation LUT of the minimal RGB table worked by hand
// (maps, curves, nodes), the grey axis, the neutral-axis build, a CMYK LUT,
// single colours through both attribute classes, the RGB driver with a real
// kernel over the built LUT, one mutation per refusal code, the duty
// converter and the grey table object.
#include "halftone/ruk/job/sep_lut.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "halftone/ruk/tables/grey_table.h"
#include "halftone/ruk/kernels/rgb_sep_kernels.h"
#include "halftone/ruk/band/line_pair.h"
#include "halftone/ruk/job/ruk_entries.h"
#include "halftone/ruk/job/ruk_error.h"
#include "tests/ruk/engine_host.h"
#include "tests/ruk/ink_set_fixture.h"
#include "tests/ruk/ruk_records_fixture.h"
#include "tools/fixtures/ruk_resources.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht;
using fixtures::Bytes;

// A ramp of n curve bytes from 0 to 255.
std::vector<uint8_t> Ramp(int n) {
  // n must be at least 2, because each step divides by n - 1. The division truncates, so for n =
  // 33 entry 1 is 255 / 32 = 7, while the last entry still comes out at exactly 255.
  std::vector<uint8_t> r(n);
  for (int i = 0; i < n; ++i) r[i] = static_cast<uint8_t>(i * 255 / (n - 1));
  return r;
}

// The minimal RGB table, with the chunks a test adds or changes.
struct TableSpec {
  fixtures::ClutChunk clut = fixtures::MinimalClutChunk();
  // An unset optional leaves its chunk out of the table, which is how tests produce a table
  // without cdbg or gama. mdbg, mlut and egry start unset, so the default spec serves the colour
  // build but not the mono build.
  std::optional<std::array<int16_t, 2>> cdbg = std::array<int16_t, 2>{100, 100};
  std::optional<std::array<int16_t, 2>> mdbg;
  std::optional<int16_t> gama = 100;
  std::optional<fixtures::MlutChunk> mlut;
  std::optional<fixtures::EgryChunk> egry;
  std::vector<std::pair<std::string, Bytes>> more;
};

// Serialises the spec in a fixed chunk order, clut first and the chunks of more last. Any change
// to the spec has to come before this call; later changes can only be poked into the parsed table.
Bytes TableBytes(const TableSpec& s) {
  fixtures::ColourTable t;
  t.chunks.push_back({"clut", fixtures::ClutChunkBytes(s.clut)});
  if (s.cdbg)
    t.chunks.push_back({"cdbg", fixtures::EndPointChunkBytes("cdbg", (*s.cdbg)[0], (*s.cdbg)[1])});
  if (s.mdbg)
    t.chunks.push_back({"mdbg", fixtures::EndPointChunkBytes("mdbg", (*s.mdbg)[0], (*s.mdbg)[1])});
  if (s.gama) t.chunks.push_back({"gama", fixtures::GamaChunkBytes(*s.gama)});
  if (s.mlut) t.chunks.push_back({"mlut", fixtures::MlutChunkBytes(*s.mlut)});
  if (s.egry) t.chunks.push_back({"egry", fixtures::EgryChunkBytes(*s.egry)});
  for (const auto& c : s.more) t.chunks.push_back(c);
  return fixtures::ColourTableBytes(t);
}

// Neutral axis: black at the first entry, white at the last.
fixtures::MlutChunk Mlut() {
  fixtures::MlutChunk m;
  m.byte4 = 1;
  m.byte5 = 4;
  m.curve = {0, 255};
  // One row of byte5 = 4 ink bytes for each curve entry. A test that changes byte5 or the length
  // of the curve has to resize these rows with it.
  m.data = {0, 0, 0, 255, 0, 0, 0, 0};
  return m;
}

// Grey axis of two entries: (10, 20, 30, 40) at 0, nothing at 255.
fixtures::EgryChunk Egry() {
  fixtures::EgryChunk e;
  e.byte4 = 1;
  e.value = 100;
  e.range = 2;  // 255
  e.block = {1, 2, 3, 0};
  e.curve = {0, 255};
  // Two rows of four inks, in the order of the codes in block, one row for each curve entry.
  e.rows = {10, 20, 30, 40, 0, 0, 0, 0};
  return e;
}

// Packed node of four inks.
constexpr uint32_t Node(uint32_t i0, uint32_t i1, uint32_t i2, uint32_t i3) {
  // The two middle inks are swapped in the word: ink 1 sits in bits 16 to 23 and ink 2 in bits 8
  // to 15. Node(0, 0, 0, 116) is 0x74000000, and 0x748B8B00 reads back as inks 0, 139, 139, 116.
  return i0 | i1 << 16 | i2 << 8 | i3 << 24;
}
// Red is the slowest axis and blue the fastest, so (32, 0, 0) is entry 32 x 4096 = 131072 and
// white is the last one, 262143.
size_t RgbNode(int r, int g, int b) { return (static_cast<size_t>(r) * 64 + g) * 64 + b; }

// Holds what a build needs besides the table: default options, a four-ink set and the pool. Build
// reads option_ anew on each call, so a test can change an option between two builds.
class SepLutTest : public RukPoolTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because the ink set is built in its pool. The error code is
    // cleared last, so that a test starts from 0 whatever the set-up recorded.
    RukPoolTest::SetUp();
    RUK_GetDefaultValue(&option_);
    inks_ = BuildInkSet(1, 2, 0, pool_);
    ASSERT_NE(inks_, nullptr);
    SetErrorCode(0);
  }

  RUK_COLOUR_TABLE* Parse(const Bytes& bytes) {
    // The fixture keeps the bytes until the test ends, so the resource handed to the parser does
    // not point at a temporary that dies with the calling statement.
    kept_.push_back(bytes);
    return ParseColourTable(RUK_RESOURCE{kept_.back().data(), kept_.back().size()}, pool_);
  }
  // Variant comes before secondaryOff here, while BuildSepLut takes secondaryOff first and variant
  // after the duty values. Both are int32_t, so a mix-up would compile silently. A null duty
  // selects the default values in option_.
  SEP_LUT* Build(const RUK_COLOUR_TABLE* t, int32_t channels = 3, int32_t grid = 64,
                 int32_t source = 1, int32_t variant = 0, int32_t secondaryOff = 0,
                 const int32_t* duty = nullptr) {
    return BuildSepLut(t, channels, grid, source, secondaryOff, &option_,
                       duty != nullptr ? duty : option_.multi_duty, variant, inks_, pool_);
  }

  RUK_OPTION option_{};
  RUK_INK_SET* inks_ = nullptr;
  std::vector<Bytes> kept_;
};

TEST_F(SepLutTest, MinimalRgbTableWorkedByHand) {
  // A build goes wrong in stages, so the tables are checked in the order they feed each other:
  // input map, curves, node map, then the finished nodes.
  RUK_COLOUR_TABLE* t = Parse(fixtures::ColourTableBytes(fixtures::MinimalColourTable()));
  ASSERT_NE(t, nullptr);
  SEP_LUT* lut = Build(t);
  ASSERT_NE(lut, nullptr) << GetErrorCode(nullptr);
  EXPECT_EQ(GetErrorCode(nullptr), 0u);
  // The 64-node grid: node 1 lies at input 5.
  EXPECT_EQ(lut->inputMap[0], 0u);
  // The map is in 1/256 of a node. Input 3 lies 2 below node 1, and 512 / 5 truncates to 102,
  // giving 256 - 102 = 154.
  EXPECT_EQ(lut->inputMap[3], 154u);  // 256 + (-2 x 256) / 5
  EXPECT_EQ(lut->inputMap[5], 256u);
  EXPECT_EQ(lut->inputMap[255], 63u * 256);
  // End points (100, 100): curve A = 256 v, curve B = 32 k.
  for (uint32_t v = 0; v < 256; ++v) {
    ASSERT_EQ(lut->curveA[v], 256 * v) << v;
    ASSERT_EQ(lut->curveB[v], 32 * v) << v;
  }
  // Entry 256 repeats entry 255, so a lookup that also reads the next entry finds a level value at
  // the top end.
  EXPECT_EQ(lut->curveB[256], lut->curveB[255]);
  // The table's own two nodes at 0 and 255.
  EXPECT_EQ(lut->nodeMap[128], 64u);  // (128 x 128 + 127) / 255
  // The stretch between the two table nodes is cut into 128 steps: (255 x 128 + 127) / 255 = 128.
  // Input 139 gives 17919 / 255 = 70, the weight used for red below.
  EXPECT_EQ(lut->nodeMap[255], 128u);
  // Black, then input 139 (node 32) on red: 70/128 of the way to node (1,
  // 0, 0) in amounts, so inks 1 and 2 read 139 and ink 3 (58/128 of 255)
  // 116; white clears every ink.
  EXPECT_EQ(lut->lutData[RgbNode(0, 0, 0)], 0xFF000000u);
  // Ink 3 is 255 x 58 / 128 = 115.5, rounded to 116 = 0x74. Inks 1 and 2 are 255 x 70 / 128 =
  // 139.5, held as 139 = 0x8B.
  EXPECT_EQ(lut->lutData[RgbNode(32, 0, 0)], 0x748B8B00u);
  EXPECT_EQ(lut->lutData[RgbNode(63, 63, 63)], 0u);
  // The table's nodes, each ink bytes padded to 4 bytes.
  ASSERT_NE(lut->alignedNodes, nullptr);
  // The first row is black. The second fills inks 0 and 1, whereas red fills inks 1 and 2, so red
  // is not the fastest axis of the stored nodes.
  EXPECT_EQ(std::vector<uint8_t>(lut->alignedNodes, lut->alignedNodes + 8),
            (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 0, 0}));
  EXPECT_EQ(lut->secondaryNodes, nullptr) << "the table has no grey axis";
  EXPECT_EQ(lut->inkCount, 4);
  EXPECT_EQ(lut->dutyConverter, nullptr);
  EXPECT_EQ(FreeSepLut(lut, pool_), 0u);
}

TEST_F(SepLutTest, SingleColoursThroughBothClasses) {
  RUK_COLOUR_TABLE* t = Parse(fixtures::ColourTableBytes(fixtures::MinimalColourTable()));
  SEP_LUT* lut = Build(t);
  // Variant 4 keeps only the ink of code 10, which ink set 1 lacks.
  SEP_LUT* none = Build(t, 3, 64, 1, 4);
  ASSERT_NE(lut, nullptr);
  ASSERT_NE(none, nullptr);
  // With no ink kept, even black separates to nothing. That makes this LUT easy to tell from the
  // main one in the cases below.
  EXPECT_EQ(none->lutData[RgbNode(0, 0, 0)], 0u);
  SEP_KERNEL_SET set{};
  // The first LUT serves the main class and the second the other attribute class, so an all-zero
  // result below means that the second was chosen.
  ASSERT_EQ(SetSepKernelLuts(&set, lut, none, nullptr), 0);
  // The second LUT is used when useAttribute is set and the low two bits of the attribute are 1: 5
  // & 3 = 1 selects it, but 3 & 3 = 3 stays with the main LUT. With useAttribute 0, attribute 1
  // makes no difference.
  const struct {
    uint8_t attribute;
    int32_t useAttribute;
    std::array<uint8_t, 4> inks;
  } cases[] = {
      {0x00, 1, {0, 139, 139, 116}}, {0x01, 0, {0, 139, 139, 116}}, {0x01, 1, {0, 0, 0, 0}},
      {0x05, 1, {0, 0, 0, 0}},       {0x03, 1, {0, 139, 139, 116}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "attribute " << int{c.attribute} << " use " << c.useAttribute);
    // Red 139 falls exactly on node 32 of the grid, so the expected inks are those of that node
    // without interpolation between nodes.
    const uint8_t colour[4] = {139, 0, 0, c.attribute};
    std::array<uint8_t, 4> got{};
    ASSERT_EQ(ConvertRgbColour(&set, got.data(), colour, 1, c.useAttribute, 4), 0);
    EXPECT_EQ(got, c.inks);
  }
  const uint8_t colour[4] = {139, 0, 0, 0};
  // The filler 9 differs from the 139 and 116 that the LUT holds for inks 2 and 3, so a write past
  // the two requested inks would show.
  uint8_t two[4] = {9, 9, 9, 9};
  ASSERT_EQ(ConvertRgbColour(&set, two, colour, 1, 0, 2), 0);
  EXPECT_EQ(two[1], 139);
  EXPECT_EQ(two[2], 9) << "only inkCount inks are written";
  // From here on each call has one unacceptable argument and must return 1 instead of 0. The last
  // uses a kernel set that exists but has no LUT in it.
  EXPECT_EQ(ConvertRgbColour(&set, two, colour, 2, 0, 4), 1);
  EXPECT_EQ(ConvertRgbColour(&set, two, colour, 1, 0, 5), 1) << "more inks than the LUT holds";
  EXPECT_EQ(ConvertRgbColour(&set, two, colour, 1, 0, 0), 1);
  EXPECT_EQ(ConvertRgbColour(nullptr, two, colour, 1, 0, 4), 1);
  const SEP_KERNEL_SET empty{};
  EXPECT_EQ(ConvertRgbColour(&empty, two, colour, 1, 0, 4), 1);
}

TEST_F(SepLutTest, RgbDriverSeparatesBlackAndWhite) {
  RUK_COLOUR_TABLE* t = Parse(fixtures::ColourTableBytes(fixtures::MinimalColourTable()));
  SEP_LUT* lut = Build(t);
  ASSERT_NE(lut, nullptr);
  SEP_KERNEL_SET set{};
  set.mainPair[0] = set.mainPair[1] = RukSepRgb4Block;
  // The samples are interleaved RGB bytes, so the next pixel of a plane is 3 bytes further on.
  set.luts.pixelStride = 3;
  set.luts.sampleSize = 1;
  set.luts.width = 4;
  set.luts.scale = 1;
  ASSERT_EQ(SetSepKernelLuts(&set, lut, nullptr, nullptr), 0);
  BAND_BUFFER* band = CreateBandBuffer(4, 4, 1, 0, nullptr, -1, pool_);
  LINE_NOISE_STATE* noise = CreateNoiseState(pool_);
  ASSERT_NE(band, nullptr);
  // 0x77 is neither 0 nor 255, so a pixel the kernel fails to write cannot pass for black or
  // white. The size covers two lines of four ink planes.
  std::memset(band->data, 0x77, static_cast<size_t>(band->lineWidth) * 2 * 4);
  const std::vector<uint8_t> black(12, 0), white(12, 255);
  // Three channel pointers for the first line, then three for the second. Each starts one byte
  // after the previous one, and 12 bytes hold the 4 pixels of a line.
  const uint8_t* planes[6] = {black.data(), black.data() + 1, black.data() + 2,
                              white.data(), white.data() + 1, white.data() + 2};
  ASSERT_EQ(SeparateRgbLinePair(&set, band, noise, planes, nullptr, 4, 0, 2, 6), 0);
  // The black node 0xFF000000 has its ink in the top byte, which is ink 3, so plane 3 is the one
  // that fills.
  const uint8_t blackInks[4] = {0, 0, 0, 255};
  for (int p = 0; p < 4; ++p) {
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(GetBandLine8(band, p, 0)[x], blackInks[p]) << p << " " << x;
      EXPECT_EQ(GetBandLine8(band, p, 1)[x], 0) << p << " " << x;
    }
  }
}

TEST_F(SepLutTest, GreyAxisReplacesTheNeutralNodes) {
  TableSpec spec;
  spec.egry = Egry();
  RUK_COLOUR_TABLE* t = Parse(TableBytes(spec));
  ASSERT_NE(t, nullptr);
  SEP_LUT* lut = Build(t);
  ASSERT_NE(lut, nullptr) << GetErrorCode(nullptr);
  // The clut alone would give 0xFF000000 here. The row of the grey axis at 0 takes its place, in
  // the ink order of Node.
  EXPECT_EQ(lut->lutData[RgbNode(0, 0, 0)], Node(10, 20, 30, 40));
  EXPECT_EQ(lut->lutData[RgbNode(63, 63, 63)], 0u);
  EXPECT_EQ(lut->lutData[RgbNode(32, 0, 0)], 0x748B8B00u) << "off the axis the clut holds";
  EXPECT_NE(lut->secondaryNodes, nullptr);

  // Left out on request, and when a channel strength is set.
  SEP_LUT* off = Build(t, 3, 64, 1, 0, kSepLutNoSecondary);
  ASSERT_NE(off, nullptr);
  EXPECT_EQ(off->lutData[RgbNode(0, 0, 0)], 0xFF000000u);
  EXPECT_EQ(off->secondaryNodes, nullptr);
  // Set only now, because the two builds above read the same option_ and need it at its default.
  option_.color_adj.g_strength = 5;
  SEP_LUT* strength = Build(t);
  ASSERT_NE(strength, nullptr);
  EXPECT_EQ(strength->lutData[RgbNode(0, 0, 0)], 0xFF000000u) << "black keeps its node";
  EXPECT_EQ(strength->secondaryNodes, nullptr);
}

TEST_F(SepLutTest, NeutralAxisBuildFromTheMonoTable) {
  TableSpec spec;
  spec.mlut = Mlut();
  // The mono build takes its end points from mdbg. The cdbg that the spec already carries does not
  // replace it.
  spec.mdbg = std::array<int16_t, 2>{100, 100};
  RUK_COLOUR_TABLE* t = Parse(TableBytes(spec));
  ASSERT_NE(t, nullptr);
  SEP_LUT* lut = Build(t, 3, 64, kSepLutSourceMono);
  ASSERT_NE(lut, nullptr) << GetErrorCode(nullptr);
  // Nodes off the diagonal of the 2-node grid are 0; the diagonal runs from
  // black to white, so input 139 keeps 58/128 of the black ink on and off
  // the axis.
  EXPECT_EQ(lut->lutData[RgbNode(0, 0, 0)], 0xFF000000u);
  EXPECT_EQ(lut->lutData[RgbNode(32, 32, 32)], Node(0, 0, 0, 116));
  EXPECT_EQ(lut->lutData[RgbNode(32, 0, 0)], Node(0, 0, 0, 116));
  // Full red is itself a table node off the diagonal, so no share of black reaches it.
  EXPECT_EQ(lut->lutData[RgbNode(63, 0, 0)], 0u);
  EXPECT_EQ(lut->lutData[RgbNode(63, 63, 63)], 0u);
}

TEST_F(SepLutTest, CmykTableOnTheCmykGrid) {
  TableSpec spec;
  fixtures::ClutChunk& c = spec.clut;
  c.channels = 4;
  c.grids = {2, 2, 2, 2};
  c.curves.assign(4, {0, 255});
  c.nodes.clear();
  for (int n = 0; n < 16; ++n) {
    // Bit 3 of n drives channel 0 and bit 0 drives channel 3. Node 9, binary 1001, holds (255, 0,
    // 0, 255), so the table returns each corner colour as its own inks.
    for (int ch = 0; ch < 4; ++ch) c.nodes.push_back((n >> (3 - ch) & 1) != 0 ? 255 : 0);
  }
  RUK_COLOUR_TABLE* t = Parse(TableBytes(spec));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Build(t, 4, 64), nullptr) << "CMYK LUTs have 32 nodes per axis";
  SEP_LUT* lut = Build(t, 4, 32);
  ASSERT_NE(lut, nullptr) << GetErrorCode(nullptr);
  SEP_KERNEL_SET set{};
  ASSERT_EQ(SetSepKernelLuts(&set, lut, nullptr, nullptr), 0);
  const std::array<uint8_t, 4> colours[] = {{0, 0, 0, 255}, {255, 0, 0, 0}, {255, 255, 0, 255}};
  for (const auto& colour : colours) {
    // The fifth byte is the attribute. It follows four colour channels here, where an RGB colour
    // has it in fourth place.
    uint8_t in[5] = {colour[0], colour[1], colour[2], colour[3], 0};
    std::array<uint8_t, 4> got{};
    ASSERT_EQ(ConvertCmykColour(&set, got.data(), in, 1, 0, 4), 0);
    EXPECT_EQ(got, colour);
  }
}

TEST_F(SepLutTest, DutyFactorScalesTheTable) {
  RUK_COLOUR_TABLE* t = Parse(fixtures::ColourTableBytes(fixtures::MinimalColourTable()));
  // 1024 stands for an unchanged duty, so 512 halves the inks. The scaling is done on the table's
  // nodes, and the LUT nodes computed from them carry it on.
  const DutySlot half = DutyRecord(512);
  SEP_LUT* lut = Build(t, 3, 64, 1, 0, 0, half.data());
  ASSERT_NE(lut, nullptr);
  EXPECT_EQ(lut->alignedNodes[3], 128) << "(255 x 512 + 512) >> 10";
  EXPECT_EQ(lut->lutData[RgbNode(0, 0, 0)], Node(0, 0, 0, 128));
  // A factor of 100 is refused outright; the build does not clamp it.
  const DutySlot low = DutyRecord(100);
  EXPECT_EQ(Build(t, 3, 64, 1, 0, 0, low.data()), nullptr);
}

// Every refusal of the build with the code it records.
TEST_F(SepLutTest, RefusalCodes) {
  using Edit = std::function<void(TableSpec&)>;
  using Poke = std::function<void(RUK_COLOUR_TABLE*)>;
  // A case breaks the table either through edit, before the bytes are written, or through poke,
  // after parsing. These two do nothing and fill the slot a case does not use.
  const Edit none = [](TableSpec&) {};
  const Poke keep = [](RUK_COLOUR_TABLE*) {};
  const Edit withMlut = [](TableSpec& s) {
    s.mlut = Mlut();
    // Without mdbg a mono build stops with 6367, which would hide the mlut refusal a case is
    // after.
    s.mdbg = std::array<int16_t, 2>{100, 100};
  };
  const Edit withEgry = [](TableSpec& s) { s.egry = Egry(); };
  const struct {
    const char* name;
    Edit edit;
    Poke poke;  // on the parsed table, for what the parser itself refuses
    int32_t channels, source;
    uint32_t code;
  } cases[] = {
      {"clut of 3 inks",
       [](TableSpec& s) {
         s.clut.codes = {1, 2, 3, 255};
       },
       keep, 3, 1, 6351},
      {"clut codes swapped",
       [](TableSpec& s) {
         s.clut.codes = {2, 1, 3, 0};
       },
       keep, 3, 1, 6352},
      {"5 channels", none, [](RUK_COLOUR_TABLE* t) { t->clut.channels = 5; }, 3, 1, 6353},
      {"clut grid 33",
       [](TableSpec& s) {
         s.clut.grids = {33, 33, 33};
         s.clut.curves.assign(3, Ramp(33));
         // Nodes and curves grow with the grid, because the parser must accept the table for the
         // refusal to come from the build.
         s.clut.nodes.assign(33 * 33 * 33 * 4, 0);
       },
       keep, 3, 1, 6354},
      {"clut grid 1", none, [](RUK_COLOUR_TABLE* t) { t->clut.grid = 1; }, 3, 1, 6354},
      {"gama 40", [](TableSpec& s) { s.gama = 40; }, keep, 3, 1, 6355},
      {"no gama", [](TableSpec& s) { s.gama.reset(); }, keep, 3, 1, 6355},
      {"mlut of 3 inks",
       [&](TableSpec& s) {
         withMlut(s);
         s.mlut->byte5 = 3;
         s.mlut->data = {0, 0, 255, 0, 0, 0};
       },
       keep, 3, 0, 6356},
      {"mlut inks named otherwise",
       [&](TableSpec& s) {
         withMlut(s);
         // The mlut fixture has no codes of its own, so the clut's are swapped. The same swap
         // gives 6352 in a colour build and 6357 in a mono one.
         s.clut.codes = {2, 1, 3, 0};
       },
       keep, 3, 0, 6357},
      {"mlut kind 2",
       [&](TableSpec& s) {
         withMlut(s);
         s.mlut->byte4 = 2;
       },
       keep, 3, 0, 6358},
      {"mlut grid 33",
       [&](TableSpec& s) {
         withMlut(s);
         s.mlut->curve = Ramp(33);
         s.mlut->data.assign(33 * 4, 0);
       },
       keep, 3, 0, 6359},
      {"mlut grid 1", withMlut, [](RUK_COLOUR_TABLE* t) { t->mlut.length = 1; }, 3, 0, 6359},
      {"egry of 3 inks",
       [&](TableSpec& s) {
         withEgry(s);
         s.egry->block = {1, 2, 3};
         s.egry->rows = {10, 20, 30, 0, 0, 0};
       },
       keep, 3, 1, 6360},
      {"egry codes swapped",
       [&](TableSpec& s) {
         withEgry(s);
         s.egry->block = {2, 1, 3, 0};
       },
       keep, 3, 1, 6361},
      {"egry kind 0",
       [&](TableSpec& s) {
         withEgry(s);
         s.egry->byte4 = 0;
       },
       keep, 3, 1, 6362},
      {"egry of 65 entries",
       [&](TableSpec& s) {
         withEgry(s);
         s.egry->curve = Ramp(65);
         s.egry->rows.assign(65 * 4, 0);
       },
       keep, 3, 1, 6363},
      {"egry of 1 entry", withEgry, [](RUK_COLOUR_TABLE* t) { t->egry.bytes[3] = 1; }, 3, 1, 6363},
      {"egry range 4080",
       [&](TableSpec& s) {
         withEgry(s);
         // Range 0 stands for 4080 and range 2, the fixture's value, for 255. The build takes the
         // latter.
         s.egry->range = 0;
       },
       keep, 3, 1, 6364},
      {"egry value 40", withEgry, [](RUK_COLOUR_TABLE* t) { t->egry.value = 40; }, 3, 1, 6365},
      {"RGB table for CMYK", none, keep, 4, 1, 6366},
      {"no cdbg", [](TableSpec& s) { s.cdbg.reset(); }, keep, 3, 1, 6367},
      {"cdbg for 255 of 0",
       [](TableSpec& s) {
         s.cdbg = std::array<int16_t, 2>{100, 0};
       },
       keep, 3, 1, 6368},
      {"no cdbg for 255",
       [](TableSpec& s) {
         // An end point of -1 counts as absent and gets the same code as 0. A table without the
         // whole chunk gets 6367 instead.
         s.cdbg = std::array<int16_t, 2>{100, -1};
       },
       keep, 3, 1, 6368},
      {"mono build without mdbg",
       [&](TableSpec& s) {
         withMlut(s);
         s.mdbg.reset();
       },
       keep, 3, 0, 6367},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TableSpec spec;
    c.edit(spec);
    RUK_COLOUR_TABLE* t = Parse(TableBytes(spec));
    ASSERT_NE(t, nullptr);
    c.poke(t);
    // Neighbouring cases can expect the same code, so it is cleared after parsing; a value left
    // from the case before would otherwise pass.
    SetErrorCode(0);
    // The grid follows the channel count, so that the grid size is not itself the reason for the
    // refusal.
    EXPECT_EQ(Build(t, c.channels, c.channels == 3 ? 64 : 32, c.source), nullptr);
    EXPECT_EQ(GetErrorCode(nullptr), c.code);
  }
  // The unchanged tables build from both sources.
  TableSpec spec;
  withMlut(spec);
  withEgry(spec);
  RUK_COLOUR_TABLE* t = Parse(TableBytes(spec));
  SetErrorCode(0);
  EXPECT_NE(Build(t, 3, 64, 1), nullptr);
  EXPECT_NE(Build(t, 3, 64, 0), nullptr);
  // Read before the build from a null table, so the 0 covers the two successful builds alone.
  EXPECT_EQ(GetErrorCode(nullptr), 0u);
  EXPECT_EQ(Build(nullptr), nullptr);

  SetErrorCode(0);
  EXPECT_EQ(FreeSepLut(nullptr, pool_), kSepLutErrFreeNull);
  EXPECT_EQ(GetErrorCode(nullptr), 6301u);
}

TEST_F(SepLutTest, DutyConverterSizeAndScale) {
  const DutySlot doubled = DutyRecord(2048);
  // Bytes must equal entries times the row size. One ink takes 1 byte and four take 4, but six
  // take 8: three entries need 24 bytes, and 18 is refused. A negative entry count is refused as
  // well.
  const struct {
    int inks;
    uint32_t bytes;
    int32_t entries;
    bool made;
  } cases[] = {
      {1, 3, 3, true},   {4, 12, 3, true}, {4, 13, 3, false}, {6, 24, 3, true},
      {6, 18, 3, false}, {8, 16, 2, true}, {4, 4, -1, false},
  };
  const std::vector<uint8_t> data(32, 100);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.inks << " inks, " << c.bytes << " bytes");
    const HandInkSet inks(c.inks);
    const RUK_DUTY_DATA duty{c.bytes, data.data()};
    SetErrorCode(0);
    RUK_DUTY_CONVERTER* conv =
        CreateDutyConverter(&duty, c.entries, doubled.data(), inks.get(), pool_);
    ASSERT_EQ(conv != nullptr, c.made);
    EXPECT_EQ(GetErrorCode(nullptr), c.made ? 0u : kRukErrDutyDataBytes);
    if (conv != nullptr) {
      EXPECT_EQ(conv->bytes.size, c.bytes);
      // A duty of 2048 is twice 1024, so the input byte 100 becomes 200.
      EXPECT_EQ(conv->bytes.data[0], 200);
      EXPECT_NE(conv->bytes.data, data.data()) << "a copy";
    }
  }
  const RUK_DUTY_DATA duty{12, data.data()};
  const DutySlot low = DutyRecord(100);
  // The size is right here, 3 entries of 4 inks, so the refusal comes from the duty value.
  EXPECT_EQ(CreateDutyConverter(&duty, 3, low.data(), inks_, pool_), nullptr);
  EXPECT_NE(CreateDutyConverter(&duty, 3, option_.multi_duty, inks_, pool_), nullptr)
      << "plain duty values leave the bytes";
  EXPECT_EQ(CreateDutyConverter(nullptr, 3, doubled.data(), inks_, pool_), nullptr);
}

// ---- Grey table ----

struct GreySpec {
  std::vector<uint8_t> codes{1, 2, 3, 0};
  std::vector<uint16_t> rows{10, 20, 30, 40, 100, 50, 25, 0};
  // The rows sum to 100 and 175, so a limit of 255 leaves them as they are.
  int16_t inkLimit = 255;
};

Bytes GreyTableBytes(const GreySpec& g) {
  fixtures::AbwpChunk abwp;
  abwp.codes = g.codes;
  abwp.count = 100;  // the reference gamma
  abwp.range = 2;    // 255
  // One byte per row: 8 values over 4 codes make 2 rows, and empty rows give an empty block.
  abwp.bytes.assign(g.rows.size() / g.codes.size(), 0);
  abwp.rows = g.rows;
  fixtures::InkdChunk inkd;
  inkd.codes = {20};
  inkd.values = {g.inkLimit};
  fixtures::CtcnChunk ctcn;
  ctcn.mode = 1;
  TableSpec spec;
  spec.more = {{"abwp", fixtures::AbwpChunkBytes(abwp)},
               {"inkd", fixtures::InkdChunkBytes(inkd)},
               {"ctcn", fixtures::CtcnChunkBytes(ctcn)}};
  return TableBytes(spec);
}

class GreyTableTest : public SepLutTest {
 protected:
  void SetUp() override {
    SepLutTest::SetUp();
    adjust_.mono_gamma = 100;  // the table's own gamma: no change
  }
  RUK_ABWP_ADJ adjust_{};
};

TEST_F(GreyTableTest, RowsOfTheAbwpChunk) {
  RUK_COLOUR_TABLE* t = Parse(GreyTableBytes({}));
  ASSERT_NE(t, nullptr);
  RUK_GREY_TABLE* grey = CreateGreyTableObject(t, kGreyTableKind, &adjust_, inks_, pool_);
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(grey->entryCount, 2);
  EXPECT_EQ(grey->inkCount, 4);
  EXPECT_EQ(std::vector<uint32_t>(grey->levelData, grey->levelData + 8),
            (std::vector<uint32_t>{10, 20, 30, 40, 100, 50, 25, 0}));
  EXPECT_EQ(FreeGreyTableObject(grey, pool_), 0u);
  SetErrorCode(0);
  EXPECT_EQ(FreeGreyTableObject(nullptr, pool_), kGreyTableErrFreeNull);
  EXPECT_EQ(GetErrorCode(nullptr), 7401u);
}

TEST_F(GreyTableTest, InkLimitOfTheTableIsApplied) {
  // Limit 100 against row 1's sum of 175: e = 75 lowers inks of codes 1, 2
  // and 3 by 3/7, 3/7 and 1/7 of it, in every row, in one pass.
  GreySpec g;
  g.inkLimit = 100;
  RUK_COLOUR_TABLE* t = Parse(GreyTableBytes(g));
  RUK_GREY_TABLE* grey = CreateGreyTableObject(t, kGreyTableKind, &adjust_, inks_, pool_);
  ASSERT_NE(grey, nullptr);
  // Row 1 becomes 100 - 32.1 = 67, 50 - 32.1 = 17 and 25 - 10.7 = 14, fractions cut. Row 0 follows
  // by the same ratios, 10 x 67.9 / 100 = 6, although its own sum of 100 is within the limit. The
  // ink of code 0 keeps its 40.
  EXPECT_EQ(std::vector<uint32_t>(grey->levelData, grey->levelData + 8),
            (std::vector<uint32_t>{6, 7, 17, 40, 67, 17, 14, 0}));
}

TEST_F(GreyTableTest, TablesThatAreNotRead) {
  const HandInkSet four(4), five(5);  // codes 1..4 and 1..5
  GreySpec swapped;
  // The same codes as the ink set in another order; they have to agree place by place.
  swapped.codes = {2, 1, 3, 0};
  GreySpec black4;
  black4.codes = {1, 2, 3, 4};
  GreySpec both;
  both.codes = {1, 2, 3, 4, 5};
  // Five values for five codes make a single row, which is enough for a table to be accepted.
  both.rows = {1, 2, 3, 4, 5};
  GreySpec noRows;
  noRows.rows = {};
  RUK_COLOUR_TABLE* plain = Parse(GreyTableBytes({}));
  RUK_COLOUR_TABLE* minimal = Parse(fixtures::ColourTableBytes(fixtures::MinimalColourTable()));
  RUK_COLOUR_TABLE* swappedTable = Parse(GreyTableBytes(swapped));
  RUK_COLOUR_TABLE* black4Table = Parse(GreyTableBytes(black4));
  RUK_COLOUR_TABLE* bothTable = Parse(GreyTableBytes(both));
  RUK_COLOUR_TABLE* noRowsTable = Parse(GreyTableBytes(noRows));
  EXPECT_EQ(CreateGreyTableObject(minimal, 1, &adjust_, inks_, pool_), nullptr) << "no abwp";
  EXPECT_EQ(CreateGreyTableObject(swappedTable, 1, &adjust_, inks_, pool_), nullptr);
  EXPECT_EQ(CreateGreyTableObject(plain, 2, &adjust_, inks_, pool_), nullptr) << "kind 2";
  EXPECT_EQ(CreateGreyTableObject(plain, 1, &adjust_, four.get(), pool_), nullptr) << "codes";
  EXPECT_EQ(CreateGreyTableObject(black4Table, 1, &adjust_, four.get(), pool_), nullptr)
      << "code 4 without code 5";
  EXPECT_NE(CreateGreyTableObject(bothTable, 1, &adjust_, five.get(), pool_), nullptr);
  // A null table would also make the next call return null, so this shows that the parser accepts
  // the empty chunk and the refusal comes from the grey table.
  ASSERT_NE(noRowsTable, nullptr);
  EXPECT_EQ(CreateGreyTableObject(noRowsTable, 1, &adjust_, inks_, pool_), nullptr) << "no rows";
  RUK_ABWP_ADJ bright = adjust_;
  bright.mono_brightness = 30;
  EXPECT_EQ(CreateGreyTableObject(plain, 1, &bright, inks_, pool_), nullptr) << "refused";
  EXPECT_EQ(CreateGreyTableObject(plain, 1, nullptr, inks_, pool_), nullptr);
}

TEST(RukGridSizes, ConstantsAndCheckedForms) {
  // A plain int holding 0 is enough for the checked forms to answer, so the result rests on the
  // pointer being non-null and not on what it points to.
  const int object = 0;
  EXPECT_EQ(GetRgbGridSize(), 64);
  EXPECT_EQ(GetCmykGridSize(), 32);
  EXPECT_EQ(GetRgbGridSizeChecked(&object), 64);
  EXPECT_EQ(GetCmykGridSizeChecked(&object), 32);
  EXPECT_EQ(GetRgbGridSizeChecked(nullptr), 0);
  EXPECT_EQ(GetCmykGridSizeChecked(nullptr), 0);
}

}  // namespace
}  // namespace vorn::testing

// The node graph of profile steps: stored numbers, tables and the list,
// curve nodes and their inverses, the lut forms of the packaged profiles and
// of links made by Little CMS 2, matrices against Little CMS 2's inverse,
// white points, and every constructor under failing allocations.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <lcms2_plugin.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/codec/cmm_system.h"
#include "halftone/colour/engine/engine_codes.h"
#include "halftone/colour/engine/node_graph.h"
#include "tests/colour/device_link_oracle.h"
#include "tests/colour/icc_test_support.h"
#include "tools/fixtures/icc_builder.h"

namespace vorn::colour {
namespace {

using testing::Decoded;
using testing::DecodeBytes;
using testing::Direct;
using testing::OpenBytes;
using testing::ProfilePtr;

constexpr const char* kIccDir = "/usr/share/color/icc/";

// A list freed whatever the test does.
struct List {
  // Value-initialised so that the destructor can run on a list no test ever added to.
  NODE_LIST list{};
  // A failing ASSERT returns from the test body at once, so the freeing sits in a destructor.
  // Nodes registered here must not be used after the List goes out of scope.
  ~List() { FreeNodeList(&list); }
};

// The decoded tags of a profile file (or of profile bytes), by signature.
struct GraphProfile {
  // Declared before the handle: members are destroyed in reverse order, so the handle is released
  // while the bytes it was opened from still exist.
  std::vector<uint8_t> bytes;
  ProfilePtr handle;
  bool ok = false;
  // The bytes are moved into the member first and opened from there, not from the parameter. A
  // failed open leaves ok false, and callers test that before they ask for a tag.
  explicit GraphProfile(std::vector<uint8_t> b) : bytes(std::move(b)) { ok = OpenBytes(bytes, &handle) == kIccOk; }
  static GraphProfile File(const std::string& name) { return GraphProfile(testing::ReadFile(kIccDir + name)); }
  // Scans the tags in order and decodes the first whose four signature bytes match. A missing tag
  // is recorded as a non-fatal failure and yields an empty Decoded, so the calling test keeps
  // running.
  Decoded Tag(const char* sig) const {
    uint32_t count = 0;
    IccGetTagCount(handle.get(), &count);
    for (uint32_t k = 0; k < count; ++k) {
      CMM_TAG_INFO info{};
      IccGetTagInfo(handle.get(), static_cast<int32_t>(k), &info);
      // Compared as exactly four raw bytes; nothing here relies on a terminator after the
      // signature.
      if (std::memcmp(info.signature, sig, 4) == 0) return testing::DecodeTag(handle.get(), static_cast<int32_t>(k));
    }
    ADD_FAILURE() << "no tag " << sig;
    return Decoded{};
  }
};

// A macro and not a function because GTEST_SKIP returns from the function it is written in, and
// because the profile has to be declared in the caller's scope. Inside a loop, one missing file
// therefore ends the whole test, not just that round.
#define REQUIRE_PROFILE(p, name)                                         \
  GraphProfile p = GraphProfile::File(name);                                       \
  if (!p.ok) GTEST_SKIP() << name << " is not installed"

Direct Curv(std::vector<uint16_t> entries) { return DecodeBytes(fixtures::IccCurv(entries)); }

TEST(NodeGraphNumbers, StoredNumbersExchangeHalves) {
  // 1.5: integer 1 in the low half, 0x8000 in the high half.
  EXPECT_EQ(DoubleToStored(1.5), static_cast<int32_t>(0x80000001u));
  EXPECT_DOUBLE_EQ(StoredToDouble(static_cast<int32_t>(0x80000001u)), 1.5);
  // -0.25 = 0xFFFFC000 in s15Fixed16: integer -1, fraction 0xC000.
  EXPECT_EQ(DoubleToStored(-0.25), static_cast<int32_t>(0xC000FFFFu));
  EXPECT_DOUBLE_EQ(StoredToDouble(static_cast<int32_t>(0xC000FFFFu)), -0.25);
  // The two conversions only swap the 16-bit halves, so they are exact in both directions:
  // 0xC000FFFF becomes 0xFFFFC000 and back.
  EXPECT_EQ(StoredToS15(static_cast<int32_t>(0xC000FFFFu)), static_cast<int32_t>(0xFFFFC000u));
  EXPECT_EQ(S15ToStored(static_cast<int32_t>(0xFFFFC000u)), static_cast<int32_t>(0xC000FFFFu));
  // The fraction counts upwards from the integer part even for negative numbers: -1 + 0xC000 /
  // 65536 = -1 + 0.75 = -0.25.
  EXPECT_EQ(StoredFromFixed(CMM_FIXED{-1, 0xC000}), static_cast<int32_t>(0xC000FFFFu));
  // Beyond 32 bits the value is limited, not wrapped.
  EXPECT_EQ(StoredToS15(DoubleToStored(1e12)), INT32_MAX);
}

TEST(NodeGraphTables, SizeLimitAndCorners) {
  CLUT_TABLE* t = nullptr;
  ASSERT_EQ(CreateUniformClutTable(4, 33, 4, &t), kEngineOk);
  // 33^4 grid points x 4 outputs = 4743684 values, and at 4 bytes each 18974736 bytes.
  EXPECT_EQ(t->valueCount * 4, 18974736u);
  EXPECT_EQ(t->values[t->valueCount - 1], 0);
  // stride 0 = 4, 1 = 132, 2 = 4356, 3 = 143748; corner 1 sets bit 0 (d = 3).
  EXPECT_EQ(t->corners[0], 0);
  EXPECT_EQ(t->corners[1], 143748);
  // Bit 3 of the corner number belongs to dimension 0, whose stride is the 4 outputs of one grid
  // point. Corner 15 sets all four bits and so adds up every stride.
  EXPECT_EQ(t->corners[8], 4);
  EXPECT_EQ(t->corners[15], 4 + 132 + 4356 + 143748);
  FreeClutTable(t);
  // 65^5 x 4 is 4641162500 values, more than 32 bits can count. The pointer still holds the freed
  // table from above, so the null check that follows shows that a refused call clears its result.
  EXPECT_EQ(CreateUniformClutTable(5, 65, 4, &t), kEngineErrTableForm);
  EXPECT_EQ(t, nullptr);
  // Too many dimensions is reported as a bad argument, while a grid size of 0 is reported as a bad
  // table form.
  EXPECT_EQ(CreateUniformClutTable(17, 2, 1, &t), kEngineErrArgument);
  EXPECT_EQ(CreateUniformClutTable(2, 0, 1, &t), kEngineErrTableForm);

  const uint8_t bytes[4] = {0, 1, 128, 255};
  const int32_t grid[2] = {2, 2};
  ASSERT_EQ(ClutFrom8(2, grid, 1, bytes, &t), kEngineOk);
  // Eight-bit entries are widened by 257 and not by 256, so that 255 lands exactly on 65535.
  EXPECT_EQ(t->values[1], 257);
  EXPECT_EQ(t->values[3], 65535);
  FreeClutTable(t);
}

TEST(NodeGraphList, GrowsFrom30To62AndFreesEverything) {
  List l;
  for (int k = 0; k < 31; ++k) {
    ASSERT_EQ(AddToNodeList(&l.list, CreateNode(1, 1), kListedNode), kEngineOk);
    // The first add already gives room for 30 entries. The add at k = 30 is the 31st, finds the
    // array full and moves the capacity to 62.
    EXPECT_EQ(l.list.capacity, k < 30 ? 30 : 62);
  }
  EXPECT_EQ(l.list.count, 31);
}

TEST(NodeGraphList, UnregisteredObjectIsFreedAtOnce) {
  List l;
  // Fills the array to its capacity of 30, so the next add has to allocate.
  for (int k = 0; k < 30; ++k) ASSERT_EQ(AddToNodeList(&l.list, CreateNode(1, 1), kListedNode), kEngineOk);
  TRANSFORM_NODE* extra = CreateNode(2, 2);
  // The extra node is made before the failure is armed; otherwise its own allocation would be the
  // one to fail. Number 1 is then the growth of the list.
  codec::CmmFailAllocation(1);
  // The list takes ownership of the object even when the call fails, so the caller must neither
  // free nor touch it afterwards.
  EXPECT_EQ(AddToNodeList(&l.list, extra, kListedNode), kEngineErrMemory);  // extra is gone (ASan)
  codec::CmmFailAllocation(0);
  EXPECT_EQ(l.list.count, 30);
}

TEST(NodeGraphCurves, OneEntryAndEmptyCurvesAreGammas) {
  struct Case {
    std::vector<uint16_t> entries;
    double gamma;
  };
  // The single entry has its integer part in the high byte and its fraction in the low byte, which
  // is widened by 257 to 16 bits: 0x0233 gives 2 + 51 x 257 / 65536 = 2 + 13107 / 65536, about
  // 2.199997. That differs from the plain 2 + 51 / 256 = 2.19922.
  const Case cases[] = {{{0x0233}, 2 + 51 * 257 / 65536.0}, {{0x0100}, 1.0}, {{}, 1.0}};
  for (const Case& c : cases) {
    const Direct d = Curv(c.entries);
    ASSERT_TRUE(d.ok);
    for (int32_t direction : {0, 1}) {
      List l;
      TRANSFORM_NODE* start = nullptr;
      ASSERT_EQ(StartNode(&l.list, 1, 5, &start), kEngineOk);
      TRANSFORM_NODE* node = nullptr;
      // Both builders take the same arguments. The 2 picks the output of the start node that the
      // curve reads, as the check on inputs[0].output shows.
      ASSERT_EQ((direction == 0 ? CurveNodeFromTrc : CurveNodeFromTrcInverse)(start, &l.list, d.tag(), 2, 1, &node),
                kEngineOk);
      EXPECT_EQ(node->kind, kNodeParametric);
      EXPECT_EQ(node->curve.type, 0);
      // The exponent is the same for both directions. The inverse node keeps the forward gamma and
      // differs only in its direction field, so code that evaluates it has to look at both.
      EXPECT_DOUBLE_EQ(node->curve.params[0], c.gamma);
      EXPECT_EQ(node->curve.direction, direction);
      EXPECT_EQ(node->inputs[0].node, start);
      EXPECT_EQ(node->inputs[0].output, 2);
    }
  }
  // A lut curve of no entries needs no node.
  const Direct empty = Curv({});
  List l;
  TRANSFORM_NODE* start = nullptr;
  ASSERT_EQ(StartNode(&l.list, 4, 4, &start), kEngineOk);
  TRANSFORM_NODE* node = nullptr;
  ASSERT_EQ(CurveNodeFromSegment(start, &l.list, CmmTagRecord(empty.tag()), 0, 4, 4, &node), kEngineOk);
  // Success can hand back the previous node itself, so a caller must not assume that the result is
  // new.
  EXPECT_EQ(node, start);
}

TEST(NodeGraphCurves, InverseLookup) {
  const uint16_t two[2] = {0, 65535};
  // A two-entry full ramp gives the input back unchanged.
  EXPECT_EQ(InverseLookup(two, 2, 40000), 40000);
  const uint16_t rising[5] = {1000, 2000, 30000, 50000, 60000};
  EXPECT_EQ(InverseLookup(rising, 5, 1000), 0);
  EXPECT_EQ(InverseLookup(rising, 5, 60000), 65535);
  // Values outside the curve are limited to the ends: below the first entry gives 0, above the
  // last gives 65535.
  EXPECT_EQ(InverseLookup(rising, 5, 999), 0);
  EXPECT_EQ(InverseLookup(rising, 5, 60001), 65535);
  // 40000 is halfway along segment 2..3: (2 x 65536 + 32768) / 4.
  EXPECT_EQ(InverseLookup(rising, 5, 40000), 40960);
  const uint16_t flat[3] = {0, 5000, 5000};
  // On a flat run the lowest matching position wins: 5000 is first reached at entry 1 of segments
  // 0..2, so 1 x 65536 / 2 = 32768.
  EXPECT_EQ(InverseLookup(flat, 3, 5000), 32768);
}

TEST(NodeGraphCurves, InverseTableHas307EntriesFor256) {
  std::vector<uint16_t> entries(256);
  for (int k = 0; k < 256; ++k) entries[k] = static_cast<uint16_t>(k * 257);
  const Direct d = Curv(entries);
  List l;
  TRANSFORM_NODE* start = nullptr;
  ASSERT_EQ(StartNode(&l.list, 2, 5, &start), kEngineOk);
  TRANSFORM_NODE* node = nullptr;
  ASSERT_EQ(CurveNodeFromTrcInverse(start, &l.list, d.tag(), 0, 2, &node), kEngineOk);
  EXPECT_EQ(node->kind, kNodeSampled);
  EXPECT_EQ(node->table.use, kTableGrid);
  // The inverse table is a fifth longer than the curve, in integer arithmetic: 256 + 256 x 20 /
  // 100 = 256 + 51 = 307, so the last index is 306.
  ASSERT_EQ(node->table.table->gridSizes[0], 307);
  EXPECT_EQ(node->table.table->values[0], 0);
  EXPECT_EQ(node->table.table->values[306], 65535);
}

// The position of y on the forward curve in double: linear between entries,
// entry j at j x 65535 / (n - 1).
double ForwardPosition(const CMM_TAG_CURV* c, double y) {
  const uint32_t n = c->count;
  if (y <= c->entries[0]) return 0;
  for (uint32_t j = 1; j < n; ++j) {
    if (y <= c->entries[j]) {
      const double lo = c->entries[j - 1], hi = c->entries[j];
      const double f = hi == lo ? 0 : (y - lo) / (hi - lo);
      return (j - 1 + f) * 65535.0 / (n - 1);
    }
  }
  return 65535;
}

TEST(NodeGraphCurves, InverseTablesOfRealCurvesMatchForwardPositions) {
  struct Source {
    const char* file;
    const char* tag;
  };
  const Source sources[] = {{"sRGB.icc", "rTRC"}, {"sRGB.icc", "gTRC"}, {"sRGB.icc", "bTRC"},
                            {"ghostscript/default_gray.icc", "kTRC"}};
  for (const Source& s : sources) {
    REQUIRE_PROFILE(p, s.file);
    const Decoded d = p.Tag(s.tag);
    // The record is read as a sampled curve below, so the tag type has to be settled before the
    // cast.
    ASSERT_EQ(d.tag()->tagType, kTagCurv) << s.file;
    const auto* curv = d.record<CMM_TAG_CURV>();
    // A curve of one entry becomes a gamma node without a table, and the reads of node->table
    // below would then have no meaning.
    ASSERT_GT(curv->count, 1u);
    List l;
    TRANSFORM_NODE* start = nullptr;
    ASSERT_EQ(StartNode(&l.list, 5, 1, &start), kEngineOk);
    TRANSFORM_NODE* node = nullptr;
    ASSERT_EQ(CurveNodeFromTrcInverse(start, &l.list, d.tag(), 0, 1, &node), kEngineOk);
    const CLUT_TABLE* t = node->table.table;
    const int32_t m = t->gridSizes[0];
    EXPECT_EQ(m, static_cast<int32_t>(curv->count + curv->count * 20 / 100));
    for (int32_t i = 0; i < m; ++i) {
      // The table's inputs are whole 16-bit values spread over m entries and rounded down. The
      // product is formed in 64 bits because i x 65535 leaves the int32 range from i = 32769.
      const double y = static_cast<double>(static_cast<int64_t>(i) * 65535 / (m - 1));
      // The reference is an unrounded double while the table holds integers, so a difference of
      // one step is allowed.
      EXPECT_NEAR(t->values[i], ForwardPosition(curv, y), 1.0) << s.file << " " << s.tag << " entry " << i;
    }
  }
}

TEST(NodeGraphWhite, FactorsAndNoNodeCases) {
  List l;
  TRANSFORM_NODE* start = nullptr;
  ASSERT_EQ(StartNode(&l.list, 5, 5, &start), kEngineOk);
  const int32_t white[6] = {9505, 10000, 1, 1, 1089, 1000};
  TRANSFORM_NODE* node = nullptr;
  // The six numbers are three numerator and divisor pairs for X, Y and Z: 0.9505, 1 and 1.089. The
  // node scales each channel from this white to D50, rounded to a fraction over 65536.
  ASSERT_EQ(WhitePointNodeD50(start, &l.list, white, &node), kEngineOk);
  ASSERT_EQ(node->kind, kNodeWhite);
  // 0.964202880859375 / 0.9505 x 65536 = 66480.8; 0.8249053955078125 / 1.089 x 65536 = 49642.7.
  EXPECT_EQ(node->white.numerators[0], 66481);
  EXPECT_EQ(node->white.numerators[1], 65536);
  EXPECT_EQ(node->white.numerators[2], 49643);
  EXPECT_EQ(node->white.denominators[2], 65536);

  const int32_t zeroDivisor[6] = {1, 1, 1, 0, 1, 1};
  // Two cases need no scaling node and return the start node with success: a destination equal to
  // the source, and a destination with a zero divisor.
  for (const int32_t* b : {white, zeroDivisor}) {
    ASSERT_EQ(WhitePointNode(start, &l.list, white, b, &node), kEngineOk);
    EXPECT_EQ(node, start);
  }
  ASSERT_EQ(WhitePointNodeD50(start, &l.list, zeroDivisor, &node), kEngineOk);
  EXPECT_EQ(node, start);
  // A white point without X cannot be scaled to.
  const int32_t noX[6] = {0, 1, 1, 1, 1, 1};
  // A zero X with a valid divisor is an error, unlike the zero divisor above, and it also clears
  // the node pointer.
  EXPECT_EQ(WhitePointNodeD50(start, &l.list, noX, &node), kEngineErrData);
  EXPECT_EQ(node, nullptr);
}

TEST(NodeGraphMatrix, InvertStoredMatrixSpecialCases) {
  STORED_MATRIX m{};
  // Steps of 4 through nine entries hit 0, 4 and 8, the diagonal.
  for (int k = 0; k < 9; k += 4) m.entries[k] = DoubleToStored(1.0);
  m.offsets[0] = DoubleToStored(0.5);
  m.offsets[2] = DoubleToStored(-0.25);
  STORED_MATRIX inv{};
  InvertStoredMatrix(&m, &inv);
  EXPECT_EQ(std::memcmp(inv.entries, m.entries, sizeof m.entries), 0);
  // The inverse offset is minus the inverse matrix times the offset. With an identity matrix only
  // the sign changes.
  EXPECT_EQ(inv.offsets[0], DoubleToStored(-0.5));
  EXPECT_EQ(inv.offsets[1], 0);
  EXPECT_EQ(inv.offsets[2], DoubleToStored(0.25));

  STORED_MATRIX singular{};  // all zero: replaced by the D50 diagonal
  // The offset is nonzero so that dropping it can be seen: the diagonal has 1 in the middle, so
  // carrying it through would give -3 and not 0.
  singular.offsets[1] = DoubleToStored(3.0);
  InvertStoredMatrix(&singular, &inv);
  EXPECT_EQ(inv.entries[0], DoubleToStored(1 / 0.9642));
  EXPECT_EQ(inv.entries[4], DoubleToStored(1.0));
  EXPECT_EQ(inv.entries[8], DoubleToStored(1 / 0.82491));
  EXPECT_EQ(inv.entries[1], 0);
  EXPECT_EQ(inv.offsets[1], 0);
}

TEST(NodeGraphMatrix, SolveAndInvert) {
  const double m[3][3] = {{2, 1, 0}, {1, 3, 1}, {0, 1, 4}};
  double b[3];
  SetVector3(b, 4, 10, 14);  // x = (1, 2, 3)
  double x[3];
  // The return value is 1 when solved and 0 when singular. Check by row: 2 + 2 = 4, 1 + 6 + 3 =
  // 10, 2 + 12 = 14.
  ASSERT_EQ(SolveMatrix3(m, b, x), 1);
  EXPECT_NEAR(x[0], 1, 1e-12);
  EXPECT_NEAR(x[1], 2, 1e-12);
  EXPECT_NEAR(x[2], 3, 1e-12);
  // Row 1 is twice row 0, so the determinant is 0.
  const double singular[3][3] = {{1, 2, 3}, {2, 4, 6}, {0, 1, 1}};
  EXPECT_EQ(SolveMatrix3(singular, b, x), 0);
  double inv[3][3];
  EXPECT_EQ(InvertMatrix3(singular, inv), 0);
}

TEST(NodeGraphMatrix, ColorantInversesAgreeWithLittleCms) {
  int checked = 0;
  for (const std::string& file : testing::PackageProfiles()) {
    GraphProfile p(testing::ReadFile(file));
    if (!p.ok) continue;
    cmsHPROFILE h = cmsOpenProfileFromFile(file.c_str(), "r");
    if (h == nullptr) continue;
    // All three colorants are looked up with Little CMS first, because Tag() records a failure for
    // a missing one and many kinds of profile have no matrix.
    const bool matrix = cmsIsTag(h, cmsSigRedColorantTag) && cmsIsTag(h, cmsSigGreenColorantTag) &&
                        cmsIsTag(h, cmsSigBlueColorantTag);
    // Closed before the branch, so the profile is released on the skipping path too.
    cmsCloseProfile(h);
    if (!matrix) continue;
    const Decoded r = p.Tag("rXYZ"), g = p.Tag("gXYZ"), b = p.Tag("bXYZ");
    List l;
    TRANSFORM_NODE* start = nullptr;
    ASSERT_EQ(StartNode(&l.list, 5, 1, &start), kEngineOk);
    TRANSFORM_NODE* forward = nullptr;
    TRANSFORM_NODE* inverse = nullptr;
    ASSERT_EQ(MatrixNodeFromColorants(start, &l.list, r.tag(), g.tag(), b.tag(), 0, 1, 5, &forward), kEngineOk);
    // The same three tags with the inverted argument set and the two spaces exchanged. Both nodes
    // hang off the one start node, since only their entries are compared.
    ASSERT_EQ(MatrixNodeFromColorants(start, &l.list, r.tag(), g.tag(), b.tag(), 1, 5, 1, &inverse), kEngineOk);
    ASSERT_EQ(forward->kind, kNodeMatrix) << file;
    cmsMAT3 a, ainv;
    // Entries are stored row by row: k / 3 is the row and k % 3 the column. The reference inverse
    // starts from the forward node's stored entries, so it sees the same rounding to 1/65536.
    for (int k = 0; k < 9; ++k) a.v[k / 3].n[k % 3] = StoredToDouble(forward->matrix.entries[k]);
    ASSERT_TRUE(_cmsMAT3inverse(&a, &ainv)) << file;
    for (int k = 0; k < 9; ++k) {
      EXPECT_NEAR(StoredToDouble(inverse->matrix.entries[k]), ainv.v[k / 3].n[k % 3], 1.0 / 65536) << file << " " << k;
    }
    ++checked;
  }
  // Without this, a machine with no matrix profiles would report a pass although nothing was
  // compared.
  if (checked == 0) GTEST_SKIP() << "no packaged matrix profiles";
}

// ---- Lut tags -------------------------------------------------------------------

// What a lut graph looks like from its last node back.
struct LutShape {
  int32_t gridInputs;
  int32_t gridOutputs;
  bool matrix;
};

// Walks back along the first input of each node and returns the grid nearest the end, or null. The
// use field has to be tested as well as the kind, because the lut's input and output curves are
// table nodes too. The start node itself is not examined.
const TRANSFORM_NODE* FindGrid(const TRANSFORM_NODE* n, const TRANSFORM_NODE* start) {
  while (n != nullptr && n != start) {
    if (n->kind == kNodeTable && n->table.use == kTableGrid) return n;
    n = n->inputs[0].node;
  }
  return nullptr;
}

// Follows only the first input, which is enough for these graphs: where some channels bypass the
// matrix, channel 0 still goes through it.
bool HasMatrix(const TRANSFORM_NODE* n, const TRANSFORM_NODE* start) {
  while (n != nullptr && n != start) {
    if (n->kind == kNodeMatrix) return true;
    n = n->inputCount > 0 ? n->inputs[0].node : nullptr;
  }
  return false;
}

// Checks a classic (lut8 / lut16) graph: output gather over per-channel
// output curves of one shared table, the grid with the tag's values, the
// per-channel input curves of one shared table.
template <class T, class V>
void CheckClassic(const TRANSFORM_NODE* last, const TRANSFORM_NODE* start, const T* lut, const V* clut, int32_t scale) {
  ASSERT_EQ(last->kind, kNodeGather);
  ASSERT_EQ(last->inputCount, lut->outputs);
  // Channel 0 supplies the table and the grid node that every other channel is compared with,
  // which is how sharing is shown by pointer equality.
  const CLUT_TABLE* shared = last->inputs[0].node->table.table;
  const TRANSFORM_NODE* grid = last->inputs[0].node->inputs[0].node;
  for (int c = 0; c < lut->outputs; ++c) {
    const TRANSFORM_NODE* curve = last->inputs[c].node;
    EXPECT_EQ(curve->kind, kNodeTable);
    EXPECT_EQ(curve->table.use, kTableOutputCurve);
    EXPECT_EQ(curve->table.channel, c);
    EXPECT_EQ(curve->table.table, shared);
    // Each curve node is read at output c and not 0, matching the channel it selects in the shared
    // table.
    EXPECT_EQ(last->inputs[c].output, c);
    EXPECT_EQ(curve->inputs[0].node, grid);
    EXPECT_EQ(curve->inputs[0].output, c);
  }
  ASSERT_EQ(grid->kind, kNodeTable);
  ASSERT_EQ(grid->table.use, kTableGrid);
  ASSERT_EQ(grid->inputCount, lut->inputs);
  const CLUT_TABLE* t = grid->table.table;
  EXPECT_EQ(t->dimensions, lut->inputs);
  EXPECT_EQ(t->outputs, lut->outputs);
  for (uint64_t k = 0; k < t->valueCount; ++k) {
    ASSERT_EQ(t->values[k], clut[k] * scale) << "value " << k;
  }
  const CLUT_TABLE* inputShared = grid->inputs[0].node->table.table;
  for (int c = 0; c < lut->inputs; ++c) {
    const TRANSFORM_NODE* curve = grid->inputs[c].node;
    EXPECT_EQ(curve->table.use, kTableInputCurve);
    EXPECT_EQ(curve->table.table, inputShared);
    EXPECT_EQ(curve->table.channel, c);
    EXPECT_EQ(grid->inputs[c].output, c);
    EXPECT_EQ(curve->inputs[0].output, c);
  }
  bool identity = true;
  // 1.0 is stored as the integer 1, because the integer part sits in the low half and the fraction
  // in the high half is 0. The diagonal is where k % 4 is 0.
  for (int k = 0; k < 9; ++k) identity = identity && StoredFromFixed(lut->matrix[k]) == (k % 4 == 0 ? 1 : 0);
  EXPECT_EQ(HasMatrix(grid->inputs[0].node, start), !identity);
  // The matrix covers three channels only. With more inputs, a gather node puts its results
  // together with the remaining channels, so channel 3 comes straight from the start node.
  if (!identity && lut->inputs > 3) {
    const TRANSFORM_NODE* pass = grid->inputs[0].node->inputs[0].node;
    EXPECT_EQ(pass->kind, kNodeGather);
    EXPECT_EQ(pass->inputs[3].node, start);
    EXPECT_EQ(pass->inputs[3].output, 3);
  }
}

void CheckLutTag(const Decoded& d, int32_t inSpace, int32_t outSpace, uint32_t type) {
  ASSERT_EQ(d.tag()->tagType, type);
  List l;
  TRANSFORM_NODE* start = nullptr;
  ASSERT_EQ(StartNode(&l.list, inSpace, inSpace, &start), kEngineOk);
  TRANSFORM_NODE* last = nullptr;
  ASSERT_EQ(NodesFromLut(start, &l.list, d.tag(), inSpace, outSpace, &last), kEngineOk);
  if (type == kTagMft2) {
    const auto* t = d.record<CMM_TAG_MFT2>();
    CheckClassic(last, start, t, t->clut, 1);
  } else if (type == kTagMft1) {
    const auto* t = d.record<CMM_TAG_MFT1>();
    CheckClassic(last, start, t, t->clut, 257);
  } else {
    const auto* t = d.record<CMM_TAG_LUTAB>();
    // The position of the grid within the element array depends on the direction of the tag, so
    // the index is chosen by type.
    const auto* clut = static_cast<const CMM_LUT_CLUT*>(t->elements[type == kTagMab ? kAbClut : kBaClut]);
    ASSERT_NE(clut, nullptr);
    const TRANSFORM_NODE* grid = FindGrid(last, start);
    ASSERT_NE(grid, nullptr);
    const CLUT_TABLE* table = grid->table.table;
    for (int dd = 0; dd < t->inputs; ++dd) EXPECT_EQ(table->gridSizes[dd], clut->gridPoints[dd]);
    for (uint64_t k = 0; k < table->valueCount; ++k) {
      // One-byte entries are widened by 257, as in lut8; two-byte entries are taken as they are.
      const int32_t want = clut->precision == 1 ? CmmClutEntries8(clut)[k] * 257 : CmmClutEntries16(clut)[k];
      ASSERT_EQ(table->values[k], want) << "value " << k;
    }
    EXPECT_EQ(grid->inputSpace, inSpace);
    EXPECT_EQ(grid->outputSpace, outSpace);
    // A matrix only on the XYZ side.
    const bool xyzSide = type == kTagMab ? outSpace == kNodeSpaceXyz : inSpace == kNodeSpaceXyz;
    // Only absence is checked. On the XYZ side a matrix may or may not exist, depending on the
    // tag.
    if (!xyzSide) {
      EXPECT_FALSE(HasMatrix(last, start));
    }
  }
}

TEST(NodeGraphLut, PackagedCmykProfiles) {
  REQUIRE_PROFILE(cmyk, "ghostscript/default_cmyk.icc");
  CheckLutTag(cmyk.Tag("A2B0"), 4, 3, kTagMft2);
  CheckLutTag(cmyk.Tag("B2A0"), 3, 4, kTagMft1);
  REQUIRE_PROFILE(ps, "ghostscript/ps_cmyk.icc");
  const Decoded a2b = ps.Tag("A2B0");
  // The tag's own type is passed in, so this profile may use any of the forms and the check
  // follows whichever it finds.
  CheckLutTag(a2b, 4, 3, a2b.tag()->tagType);
  const Decoded b2a = ps.Tag("B2A0");
  CheckLutTag(b2a, 3, 4, b2a.tag()->tagType);
}

TEST(NodeGraphLut, MatrixPassThroughForFourInputs) {
  fixtures::IccLut lut;
  lut.inputs = 4;
  // The 0.5 off the diagonal makes the matrix differ from the identity, without which no matrix
  // node would be built.
  lut.matrix = {1, 0.5, 0, 0, 1, 0, 0, 0, 1};
  for (int k = 0; k < 2; ++k) {
    for (int c = 0; c < 4; ++c) lut.input_tables.push_back(static_cast<uint16_t>(k * 65535));
    for (int c = 0; c < 3; ++c) lut.output_tables.push_back(static_cast<uint16_t>(k * 65535));
  }
  // Two points in four dimensions are 16 grid points with 3 outputs each. The largest value is
  // 47000, which still fits 16 bits.
  for (int k = 0; k < 16 * 3; ++k) lut.clut.push_back(static_cast<uint16_t>(k * 1000));
  const Direct d = DecodeBytes(fixtures::IccLut16(lut));
  ASSERT_TRUE(d.ok);
  List l;
  TRANSFORM_NODE* start = nullptr;
  ASSERT_EQ(StartNode(&l.list, 4, 4, &start), kEngineOk);
  TRANSFORM_NODE* last = nullptr;
  ASSERT_EQ(NodesFromLut(start, &l.list, d.tag(), 4, 3, &last), kEngineOk);
  const auto* t = d.record<CMM_TAG_MFT2>();
  CheckClassic(last, start, t, t->clut, 1);
  // Steps back from the grid through the channel 0 input curve and the pass-through gather to the
  // matrix.
  const TRANSFORM_NODE* matrix = FindGrid(last, start)->inputs[0].node->inputs[0].node->inputs[0].node;
  ASSERT_EQ(matrix->kind, kNodeMatrix);
  EXPECT_EQ(matrix->matrix.entries[1], DoubleToStored(0.5));
  // The matrix node is labelled with XYZ as its input space although the lut was built for input
  // space 4.
  EXPECT_EQ(matrix->inputSpace, kNodeSpaceXyz);
}

// A three-channel lutAtoB: empty A curves, a 2-point grid, a gamma M curve
// set, a scaling matrix, empty B curves.
std::vector<uint8_t> ModularLutBytes(uint8_t precision) {
  fixtures::IccLutAb lut;
  lut.a_curves.assign(3, fixtures::IccCurv({}));
  lut.m_curves.assign(3, fixtures::IccCurv({0x0233}));
  lut.b_curves.assign(3, fixtures::IccCurv({}));
  lut.matrix = std::array<double, 12>{2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0};
  fixtures::IccLutAb::Clut clut;
  clut.grid = {2, 2, 2};
  clut.precision = precision;
  // 2 x 2 x 2 points with 3 outputs make 24 values. Each is distinct, so an entry in the wrong
  // place would show.
  for (int k = 0; k < 24; ++k) clut.values.push_back(static_cast<uint16_t>(precision == 1 ? k : k * 1000));
  lut.clut = clut;
  return fixtures::IccLutAbBytes(lut);
}

TEST(NodeGraphLut, ModularLutParts) {
  const Direct d = DecodeBytes(ModularLutBytes(2));
  ASSERT_TRUE(d.ok);
  struct Case {
    int32_t outputSpace;
    bool matrix;
  };
  // One tag is built for two output spaces: its matrix is used when the output is XYZ and left out
  // otherwise.
  for (const Case c : {Case{kNodeSpaceXyz, true}, Case{3, false}}) {
    List l;
    TRANSFORM_NODE* start = nullptr;
    ASSERT_EQ(StartNode(&l.list, 1, 1, &start), kEngineOk);
    TRANSFORM_NODE* last = nullptr;
    ASSERT_EQ(NodesFromLut(start, &l.list, d.tag(), 1, c.outputSpace, &last), kEngineOk);
    // B curves: a gather straight over its previous node (identity curves).
    ASSERT_EQ(last->kind, kNodeGather);
    const TRANSFORM_NODE* before = last->inputs[0].node;
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_EQ(last->inputs[ch].node, before);
      EXPECT_EQ(last->inputs[ch].output, ch);
    }
    EXPECT_EQ(before->kind == kNodeMatrix, c.matrix);
    // Steps over the matrix where there is one, so that the checks below serve both cases.
    const TRANSFORM_NODE* m = c.matrix ? before->inputs[0].node : before;
    // M curves: gamma nodes gathered with output index 0.
    ASSERT_EQ(m->kind, kNodeGather);
    for (int ch = 0; ch < 3; ++ch) {
      const TRANSFORM_NODE* curve = m->inputs[ch].node;
      // A gamma node serves a single channel and has one output, so the gather reads output 0 of
      // three separate nodes, unlike the curves that share a table.
      EXPECT_EQ(m->inputs[ch].output, 0);
      EXPECT_EQ(curve->kind, kNodeParametric);
      EXPECT_DOUBLE_EQ(curve->curve.params[0], 2 + 51 * 257 / 65536.0);
      EXPECT_EQ(curve->inputs[0].output, ch);
      EXPECT_EQ(curve->inputSpace, c.outputSpace);
    }
    const TRANSFORM_NODE* grid = m->inputs[0].node->inputs[0].node;
    ASSERT_EQ(grid->kind, kNodeTable);
    EXPECT_EQ(grid->table.table->values[23], 23000);
    // A curves all identity: the grid reads a gather over the start node.
    EXPECT_EQ(grid->inputs[0].node->inputs[2].node, start);
  }
  const Direct bad = DecodeBytes(ModularLutBytes(3));
  // The decoder may already turn down a precision of 3. Only if it lets the tag through does the
  // graph builder have to refuse it.
  if (bad.ok) {
    List l;
    TRANSFORM_NODE* start = nullptr;
    ASSERT_EQ(StartNode(&l.list, 1, 1, &start), kEngineOk);
    // Set to a real node beforehand, so that the null check proves the call cleared it.
    TRANSFORM_NODE* last = start;
    EXPECT_EQ(NodesFromLut(start, &l.list, bad.tag(), 1, 5, &last), kEngineErrTableForm);
    EXPECT_EQ(last, nullptr);
  }
}

// A CMYK to CMYK link through the packaged CMYK profile, saved by Little CMS 2.
std::vector<uint8_t> MadeLink(double version, cmsUInt32Number flags) {
  return testing::SavedCmykLink(testing::kOracleCmyk, testing::kOracleCmyk, INTENT_PERCEPTUAL, version, flags);
}

TEST(NodeGraphLut, LinksMadeByLittleCms) {
  struct Case {
    double version;
    cmsUInt32Number flags;
    uint32_t type;
  };
  // The version and flags given to Little CMS decide the tag form: 4.3 yields a lutAtoB, and 2.1
  // with the 8-bit flag a lut8.
  const Case cases[] = {{4.3, 0, kTagMab}, {2.1, cmsFLAGS_8BITS_DEVICELINK, kTagMft1}};
  for (const Case& c : cases) {
    GraphProfile link(MadeLink(c.version, c.flags));
    if (!link.ok) GTEST_SKIP() << "default_cmyk.icc is not installed";
    CheckLutTag(link.Tag("A2B0"), 4, 4, c.type);
  }
}

// ---- Failing allocations ---------------------------------------------------------

// Runs the build with the n-th allocation failing, n = 1, 2, ... until it
// succeeds: every failure is kEngineErrMemory with no last node, and the
// list frees whatever was made (ASan).
template <class Build>
void EveryAllocationFails(const char* what, Build build) {
  for (uint32_t n = 1;; ++n) {
    // Ends the loop if a build fails whatever n is.
    ASSERT_LT(n, 10000u) << what;
    NODE_LIST list{};
    TRANSFORM_NODE* start = nullptr;
    // The start node is made before the failure is armed, so n counts only the allocations of the
    // build itself. Each round has a fresh list.
    ASSERT_EQ(StartNode(&list, 4, 4, &start), kEngineOk);
    TRANSFORM_NODE* last = start;
    codec::CmmFailAllocation(n);
    const int32_t r = build(start, &list, &last);
    // Disarmed at once, since a build that succeeded may leave the countdown pending and it would
    // then hit the next round's start node.
    codec::CmmFailAllocation(0);
    // Freed before the result is judged, on success and failure alike. After this, last may only
    // be compared with null, not followed.
    FreeNodeList(&list);
    if (r == kEngineOk) break;
    EXPECT_EQ(r, kEngineErrMemory) << what << " failing allocation " << n;
    EXPECT_EQ(last, nullptr) << what;
  }
}

TEST(NodeGraphFailure, EveryConstructorReportsMemory) {
  REQUIRE_PROFILE(cmyk, "ghostscript/default_cmyk.icc");
  REQUIRE_PROFILE(srgb, "sRGB.icc");
  const Decoded a2b = cmyk.Tag("A2B0"), b2a = cmyk.Tag("B2A0");
  const Decoded r = srgb.Tag("rXYZ"), g = srgb.Tag("gXYZ"), b = srgb.Tag("bXYZ");
  const Decoded rt = srgb.Tag("rTRC"), gt = srgb.Tag("gTRC"), bt = srgb.Tag("bTRC");
  REQUIRE_PROFILE(ps, "ghostscript/ps_cmyk.icc");
  const Decoded psA2b = ps.Tag("A2B0");
  const GraphProfile link(MadeLink(4.3, 0));
  // The empty Decoded is only a placeholder; the lutAtoB build below runs only when the link
  // opened.
  const Decoded linkA2b = link.ok ? link.Tag("A2B0") : Decoded{};
  const int32_t white[6] = {9505, 10000, 1, 1, 1089, 1000};
  const uint16_t shared[4] = {0, 100, 200, 255};
  STEP_ELEMENT black{};
  black.kind = kElementBlackPoint;

  EveryAllocationFails("lut16", [&](TRANSFORM_NODE* s, NODE_LIST* l, TRANSFORM_NODE** o) {
    return NodesFromLut(s, l, a2b.tag(), 4, 3, o);
  });
  EveryAllocationFails("lut8", [&](TRANSFORM_NODE* s, NODE_LIST* l, TRANSFORM_NODE** o) {
    return NodesFromLut(s, l, b2a.tag(), 3, 4, o);
  });
  EveryAllocationFails("ps lut", [&](TRANSFORM_NODE* s, NODE_LIST* l, TRANSFORM_NODE** o) {
    return NodesFromLut(s, l, psA2b.tag(), 4, 3, o);
  });
  if (link.ok) {
    EveryAllocationFails("lutAtoB", [&](TRANSFORM_NODE* s, NODE_LIST* l, TRANSFORM_NODE** o) {
      return NodesFromLut(s, l, linkA2b.tag(), 4, 4, o);
    });
  }
  EveryAllocationFails("matrix", [&](TRANSFORM_NODE* s, NODE_LIST* l, TRANSFORM_NODE** o) {
    return MatrixNodeFromColorants(s, l, r.tag(), g.tag(), b.tag(), 1, 5, 1, o);
  });
  // Both directions are run, as the forward and inverse curves are built differently.
  for (int32_t inverted : {0, 1}) {
    EveryAllocationFails("trc", [&](TRANSFORM_NODE* s, NODE_LIST* l, TRANSFORM_NODE** o) {
      return TrcNodes(s, l, rt.tag(), gt.tag(), bt.tag(), inverted, 1, o);
    });
    EveryAllocationFails("grey", [&](TRANSFORM_NODE* s, NODE_LIST* l, TRANSFORM_NODE** o) {
      return GreyTrcNodes(s, l, rt.tag(), inverted, 2, o);
    });
  }
  // This white differs from D50, so a node really has to be allocated. A white that needs no
  // scaling would succeed at n = 1 and test nothing.
  EveryAllocationFails("white", [&](TRANSFORM_NODE* s, NODE_LIST* l, TRANSFORM_NODE** o) {
    return WhitePointNodeD50(s, l, white, o);
  });
  EveryAllocationFails("black point", [&](TRANSFORM_NODE* s, NODE_LIST* l, TRANSFORM_NODE** o) {
    return CopyElementNode(s, l, &black, 5, o);
  });
  EveryAllocationFails("shared table", [&](TRANSFORM_NODE* s, NODE_LIST* l, TRANSFORM_NODE** o) {
    return SharedTableNodes(s, l, shared, 4, 5, o);
  });
  // Ignores the start node already made and adds a second one to the same list.
  EveryAllocationFails("start", [&](TRANSFORM_NODE*, NODE_LIST* l, TRANSFORM_NODE** o) {
    return StartNode(l, 4, 4, o);
  });
}

TEST(NodeGraphGraph, ResetMarksEveryReachableNodeOnce) {
  REQUIRE_PROFILE(cmyk, "ghostscript/default_cmyk.icc");
  const Decoded a2b = cmyk.Tag("A2B0");
  List l;
  TRANSFORM_NODE* start = nullptr;
  ASSERT_EQ(StartNode(&l.list, 4, 4, &start), kEngineOk);
  TRANSFORM_NODE* last = nullptr;
  ASSERT_EQ(NodesFromLut(start, &l.list, a2b.tag(), 4, 3, &last), kEngineOk);
  // Registered in the same list but not an input of anything, so it separates walking the graph
  // from walking the list.
  TRANSFORM_NODE* unrelated = nullptr;
  ASSERT_EQ(StartNode(&l.list, 1, 1, &unrelated), kEngineOk);
  for (int32_t k = 0; k < l.list.count; ++k) {
    // The list holds other objects besides nodes, so the kind is tested before the cast. 7 is
    // neither the reset value nor one the check could take for it.
    if (l.list.entries[k].kind == kListedNode) static_cast<TRANSFORM_NODE*>(l.list.entries[k].object)->mark = 7;
  }
  ResetNodeGraph(last);
  for (int32_t k = 0; k < l.list.count; ++k) {
    if (l.list.entries[k].kind != kListedNode) continue;
    const auto* n = static_cast<TRANSFORM_NODE*>(l.list.entries[k].object);
    // Everything reachable from the last node, the start node included, goes back to -1, while the
    // unrelated node keeps its 7.
    EXPECT_EQ(n->mark, n == unrelated ? 7 : -1);
  }
}

}  // namespace
}  // namespace vorn::colour

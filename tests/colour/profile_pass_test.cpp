// The profile pass through the LUT document: a 9^4 colour table re-sampled
// through an identity CMYK link (nothing moves), through a real link saved
// by Little CMS 2 (against its own conversion and against a scalar model of
// the table interpolation), and the profiles and tables it refuses.
#include "halftone/colour/profile_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "halftone/colour/lut_document.h"
#include "halftone/colour/lut_reader.h"
#include "halftone/colour/profile_link.h"
#include "tests/colour/device_link_oracle.h"
#include "tests/colour/engine_calls.h"
#include "tests/colour/lut_table_docs.h"
#include "tools/fixtures/icc_builder.h"

namespace vorn::colour {
namespace {

using fixtures::Bytes;
using testdocs::GridClut;
using testdocs::GridOf;

constexpr uint8_t kPassGrid = 9;
constexpr size_t kPassNodes = size_t{kPassGrid} * kPassGrid * kPassGrid * kPassGrid;

// Node n's grid indices, the last input fastest.
std::array<size_t, 4> Indices(size_t n, size_t g) { return {n / (g * g * g), n / (g * g) % g, n / g % g, n % g}; }

// The twin of the grid table: channel k of a node is a non-linear function
// of all four grid values, within 0..255.
fixtures::ClutChunk CurvedClut() {
  fixtures::ClutChunk c = GridClut(kPassGrid, {1, 2, 3, 4});
  const std::vector<uint8_t> grid = GridOf(kPassGrid);
  for (size_t n = 0; n < kPassNodes; ++n) {
    const auto i = Indices(n, kPassGrid);
    const double x[4] = {double(grid[i[0]]), double(grid[i[1]]), double(grid[i[2]]), double(grid[i[3]])};
    for (size_t k = 0; k < 4; ++k) {
      const double a = x[k], b = x[(k + 1) % 4], c2 = x[(k + 2) % 4], d = x[(k + 3) % 4];
      const double v = (2 * a * a / 255 + b + c2 * d / 255) / 4;
      c.nodes[n * 4 + k] = static_cast<uint8_t>(std::lround(v));
    }
  }
  return c;
}

// ---- The scalar model of the table interpolation -------------------------------

double PlainDet3(const double* m) {
  return m[0] * m[4] * m[8] + m[1] * m[5] * m[6] + m[2] * m[3] * m[7] - m[4] * m[2] * m[6] - m[5] * m[0] * m[7] -
         m[1] * m[3] * m[8];
}

// A four-input table, grid g per input, node values last input fastest: in
// each slice of the fourth input the six tetrahedra around the diagonal of
// the cell (first that holds the point), barycentric weights from
// sub-determinants; linear between the two slices around x3.
struct TableModel {
  std::vector<double> grid;  // the same on every input
  std::vector<uint8_t> values;
  size_t outputs = 4;

  double Value(const size_t* idx, size_t k) const {
    const size_t g = grid.size();
    return values[(((idx[0] * g + idx[1]) * g + idx[2]) * g + idx[3]) * outputs + k];
  }

  // Tetrahedral evaluation of slice p at x0..x2.
  void Slice(size_t p, const double* x, double* out) const {
    const size_t g = grid.size();
    size_t upper[3];
    for (int d = 0; d < 3; ++d) {
      size_t i = 1;
      while (i < g - 1 && grid[i] < x[d]) ++i;
      upper[d] = i;
    }
    // Corner Pabc as the bits a (input 0), b, c.
    auto corner = [&](int a, int b, int c) {
      return std::array<size_t, 3>{upper[0] - 1 + a, upper[1] - 1 + b, upper[2] - 1 + c};
    };
    const std::array<size_t, 3> tetra[6][4] = {
        {corner(0, 0, 0), corner(1, 0, 0), corner(1, 0, 1), corner(1, 1, 1)},
        {corner(0, 0, 0), corner(1, 1, 0), corner(1, 0, 0), corner(1, 1, 1)},
        {corner(0, 0, 0), corner(0, 1, 0), corner(1, 1, 0), corner(1, 1, 1)},
        {corner(0, 0, 0), corner(1, 0, 1), corner(0, 0, 1), corner(1, 1, 1)},
        {corner(0, 0, 0), corner(0, 0, 1), corner(0, 1, 1), corner(1, 1, 1)},
        {corner(0, 0, 0), corner(0, 1, 1), corner(0, 1, 0), corner(1, 1, 1)},
    };
    for (size_t k = 0; k < outputs; ++k) out[k] = 0;
    for (const auto& c : tetra) {
      auto G = [&](int d, int i) { return grid[c[i][d]]; };
      double m[9];
      for (int d = 0; d < 3; ++d) {
        m[3 * d] = G(d, 1) - G(d, 0);
        m[3 * d + 1] = G(d, 2) - G(d, 0);
        m[3 * d + 2] = G(d, 3) - G(d, 0);
      }
      const double D = PlainDet3(m);
      if (std::fabs(D) < 1e-16) continue;
      const int sub[4][3] = {{1, 2, 3}, {0, 3, 2}, {0, 1, 3}, {0, 2, 1}};
      double w[4];
      bool inside = true;
      for (int i = 0; i < 4 && inside; ++i) {
        for (int d = 0; d < 3; ++d) {
          for (int j = 0; j < 3; ++j) m[3 * d + j] = G(d, sub[i][j]) - x[d];
        }
        const double Di = PlainDet3(m);
        if ((Di >= 1e-16 && D <= -1e-16) || (Di <= -1e-16 && D >= 1e-16)) inside = false;
        w[i] = std::fabs(Di);
      }
      const double S = ((w[1] + w[0]) + w[2]) + w[3];
      if (!inside || !(S > 0)) continue;
      for (size_t k = 0; k < outputs; ++k) {
        double v[4];
        for (int i = 0; i < 4; ++i) {
          const size_t idx[4] = {c[i][0], c[i][1], c[i][2], p};
          v[i] = (w[i] / S) * Value(idx, k);
        }
        out[k] = ((v[1] + v[0]) + v[2]) + v[3];
      }
      return;
    }
  }

  void Evaluate(const double* x, double* out) const {
    const size_t g = grid.size();
    size_t lower = 0, upper = 1;
    for (size_t j = 1; j < g; ++j) {
      if (grid[j] >= x[3]) {
        lower = j - 1, upper = j;
        break;
      }
    }
    std::vector<double> lo(outputs), hi(outputs);
    Slice(lower, x, lo.data());
    Slice(upper, x, hi.data());
    const double a0 = grid[lower], a1 = grid[upper];
    for (size_t k = 0; k < outputs; ++k) {
      out[k] = a0 == a1 || a0 == x[3] ? lo[k] : ((hi[k] - lo[k]) / (a1 - a0)) * (x[3] - a0) + lo[k];
    }
  }
};

// ---- Running the pass ----------------------------------------------------------

Bytes PassIdentityLink() { return fixtures::IccCmykLinkBytes(fixtures::IccIdentityCmykLut()); }

// The document's profile run (unpacked output) on the plain document: the
// output, or empty with *code set on failure.
Bytes ProfileRun(const Bytes& doc, const Bytes& profile, uint32_t* code = nullptr) {
  CLutDocument* d = nullptr;
  uint32_t rc = LutDocOpen(&d, static_cast<uint32_t>(doc.size()), doc.data(), nullptr);
  const uint8_t unpacked = 1;
  if (rc == 0) rc = LutDocSetData(d, LUTDOC_UNPACKED_OUTPUT, 0, 1, &unpacked);
  if (rc == 0) rc = LutDocSetData(d, LUTDOC_PROFILE_DATA, 0, static_cast<uint32_t>(profile.size()), profile.data());
  if (rc == 0) rc = LutDocProcess(d, kLutDocProfilePass);
  Bytes out;
  uint32_t size = 0;
  if (rc == 0) rc = LutDocGetData(d, LUTDOC_OUTPUT, &size, nullptr);
  if (rc == 0) {
    out.resize(size);
    rc = LutDocGetData(d, LUTDOC_OUTPUT, &size, out.data());
  }
  LutDocClose(&d);
  if (code != nullptr) *code = rc;
  return rc == 0 ? out : Bytes{};
}

// The 8-bit table's node values inside a written document.
Bytes TableOf(const Bytes& doc) {
  const size_t at = testdocs::TableOffset(kPassGrid);
  if (doc.size() < at + kPassNodes * 4) return {};
  return Bytes(doc.begin() + static_cast<std::ptrdiff_t>(at),
               doc.begin() + static_cast<std::ptrdiff_t>(at + kPassNodes * 4));
}

// The grid coordinates of every node as CMYK pixels.
std::vector<uint32_t> NodePixels() {
  const std::vector<uint8_t> grid = GridOf(kPassGrid);
  std::vector<uint32_t> px;
  for (size_t n = 0; n < kPassNodes; ++n) {
    for (size_t i : Indices(n, kPassGrid)) px.push_back(grid[i]);
  }
  return px;
}

TEST(ProfilePass, AnIdentityLinkLeavesBothTablesAsTheyWere) {
  const Bytes link = PassIdentityLink();
  for (const Bytes& doc : {testdocs::DocOf(GridClut(kPassGrid, {1, 2, 3, 4})), testdocs::DocOf(CurvedClut())}) {
    for (const Bytes& profile : {link, testdocs::Packed(link)}) {
      uint32_t rc = 1;
      const Bytes out = ProfileRun(doc, profile, &rc);
      ASSERT_EQ(rc, 0u);
      EXPECT_EQ(out, testdocs::Aligned(doc));
    }
  }
}

class RealLink : public ::testing::Test {
 protected:
  void SetUp() override {
    link_ = testing::DefaultToPsCmykLink();
    if (link_.empty()) GTEST_SKIP() << "the ghostscript CMYK profiles are not installed";
    // c' of every node: the link's own conversion of the node's coordinates.
    CProfileLink l;
    ASSERT_EQ(l.SetProfileData(link_.data(), static_cast<uint32_t>(link_.size())), 0);
    const std::vector<uint32_t> px = NodePixels();
    converted_.resize(px.size());
    ASSERT_EQ(l.Convert(px.data(), converted_.data(), static_cast<uint32_t>(kPassNodes)), 0);
  }
  Bytes link_;
  std::vector<uint32_t> converted_;
};

// Rebuilding the identity table gives each node's own conversion, within 2
// counts of the link's maker.
TEST_F(RealLink, TheIdentityTableBecomesTheLinksConversion) {
  uint32_t rc = 1;
  const Bytes table = TableOf(ProfileRun(testdocs::DocOf(GridClut(kPassGrid, {1, 2, 3, 4})), link_, &rc));
  ASSERT_EQ(rc, 0u);
  ASSERT_EQ(table.size(), kPassNodes * 4);
  EXPECT_EQ(std::vector<uint32_t>(table.begin(), table.end()), converted_);

  const std::vector<uint32_t> px = NodePixels();
  const Bytes oracle = testing::LinkConvert8(link_, Bytes(px.begin(), px.end()));
  ASSERT_EQ(oracle.size(), table.size());
  int worst = 0;
  size_t over1 = 0;
  for (size_t i = 0; i < table.size(); ++i) {
    const int d = std::abs(int(table[i]) - int(oracle[i]));
    worst = std::max(worst, d);
    over1 += d > 1;
  }
  // Measured: 1 count at most, at no sample more.
  RecordProperty("largest_difference", worst);
  RecordProperty("samples_over_1", static_cast<int>(over1));
  EXPECT_LE(worst, 2);
}

TEST_F(RealLink, TheCurvedTableIsReadWhereTheNodesLand) {
  const fixtures::ClutChunk curved = CurvedClut();
  uint32_t rc = 1;
  const Bytes table = TableOf(ProfileRun(testdocs::DocOf(curved), link_, &rc));
  ASSERT_EQ(rc, 0u);
  ASSERT_EQ(table.size(), kPassNodes * 4);
  TableModel model;
  for (uint8_t g : GridOf(kPassGrid)) model.grid.push_back(g);
  model.values = curved.nodes;
  size_t moved = 0;
  for (size_t n = 0; n < kPassNodes; ++n) {
    const double x[4] = {double(converted_[4 * n]), double(converted_[4 * n + 1]), double(converted_[4 * n + 2]),
                         double(converted_[4 * n + 3])};
    double v[4];
    model.Evaluate(x, v);
    for (size_t k = 0; k < 4; ++k) {
      ASSERT_EQ(table[4 * n + k], static_cast<uint32_t>(v[k] + 0.5)) << "node " << n << " channel " << k;
      moved += table[4 * n + k] != curved.nodes[4 * n + k];
    }
  }
  EXPECT_GT(moved, kPassNodes);  // the link does move the table
}

// A link that keeps C, M and Y and sends K to full scale, on an 8-bit table
// whose grid is 0, 100, 200 on every input and whose channel k follows
// input k only (0, 150, 250 on the grid). K = 255 lies beyond the fourth
// input's grid and is extrapolated from its last two slices: channel 3
// reads 250 + 100 x 55 / 100 = 305, more than a byte holds. The node keeps
// the largest byte, 255, not the low byte of 305 (49); channels 0 to 2 keep
// their values.
TEST(ProfilePass, AValueBeyondTheSampleRangeKeepsTheLargestSample) {
  fixtures::IccLut lut = fixtures::IccIdentityCmykLut();
  lut.output_tables[6] = lut.output_tables[7] = 65535;
  const Bytes link = fixtures::IccCmykLinkBytes(lut);
  const uint8_t grid[3] = {0, 100, 200}, values[3] = {0, 150, 250};
  fixtures::ClutChunk c = testdocs::Clut({3, 3, 3, 3}, 4);
  c.curves.assign(4, std::vector<uint8_t>(grid, grid + 3));
  c.nodes.clear();
  std::vector<uint32_t> coordinates, expected;
  for (size_t n = 0; n < 81; ++n) {
    const auto i = Indices(n, 3);
    for (size_t k = 0; k < 4; ++k) {
      c.nodes.push_back(values[i[k]]);
      coordinates.push_back(k < 3 ? grid[i[k]] : 255);
      expected.push_back(k < 3 ? values[i[k]] : 255);
    }
  }
  CLutReader reader;
  ASSERT_EQ(testdocs::Load(reader, testdocs::DocOf(c)), 1);
  CProfilePass pass;
  ASSERT_EQ(pass.SetProfile(link.data(), static_cast<uint32_t>(link.size())), 0u);
  ASSERT_EQ(pass.Run(&reader), 0u);
  EXPECT_EQ(pass.GetCoordinates(), coordinates);
  const uint32_t* v = reader.GetTableValues();
  EXPECT_EQ(std::vector<uint32_t>(v, v + expected.size()), expected);
}

// ---- Refusals -------------------------------------------------------------------

// The pass on a reader of the document; the reader's table before and after.
struct Applied {
  uint32_t code = 0;
  std::vector<uint32_t> before, after;
};

Applied ApplyTo(const Bytes& doc, const Bytes* profile) {
  Applied a;
  CLutDocument d;
  EXPECT_EQ(d.Load(doc.data(), static_cast<uint32_t>(doc.size()), nullptr), 0u);
  if (profile != nullptr) {
    EXPECT_EQ(d.SetProfileData(profile->data(), static_cast<uint32_t>(profile->size())), 0u);
  }
  CLutReader reader;
  EXPECT_EQ(d.Reparse(&reader), 0u);
  const auto count = [&] {
    size_t c = static_cast<size_t>(reader.GetOutputCount());
    for (int32_t i = 0; i < reader.GetInputCount(); ++i) c *= static_cast<size_t>(reader.GetGridSize(i));
    return c;
  };
  const uint32_t* v = reader.GetTableValues();
  a.before.assign(v, v + count());
  a.code = d.ApplyProfile(&reader);
  v = reader.GetTableValues();
  a.after.assign(v, v + count());
  return a;
}

TEST(ProfilePassRefusal, UnusableProfilesLeaveTheTable) {
  const Bytes doc = testdocs::DocOf(GridClut(kPassGrid, {1, 2, 3, 4}));
  const Bytes link = PassIdentityLink();
  const Bytes printer = testing::ProfileBytes(testing::kCmykGs);
  Bytes badEnvelope = testdocs::Packed(link);
  badEnvelope.resize(badEnvelope.size() / 2);
  struct Case {
    const char* what;
    Bytes profile;
  };
  std::vector<Case> cases = {
      {"garbage bytes", Bytes(500, 0x6B)},
      {"a truncated link", Bytes(link.begin(), link.begin() + static_cast<std::ptrdiff_t>(link.size() - 40))},
      {"a cut envelope", badEnvelope},
  };
  if (!printer.empty()) cases.push_back({"a printer profile", printer});
  for (const Case& c : cases) {
    const Applied a = ApplyTo(doc, &c.profile);
    EXPECT_EQ(a.code, kLutDocErrProfile) << c.what;
    EXPECT_EQ(a.after, a.before) << c.what;
    uint32_t rc = 0;
    EXPECT_TRUE(ProfileRun(doc, c.profile, &rc).empty()) << c.what;
    EXPECT_EQ(rc, kLutDocErrProfile) << c.what;
  }
  const Applied none = ApplyTo(doc, nullptr);
  EXPECT_EQ(none.code, kLutDocErrMissing);
  EXPECT_EQ(none.after, none.before);
}

// More than 2^24 nodes: refused before anything is allocated for them.
TEST(ProfilePassRefusal, ATableOfTooManyNodes) {
  fixtures::ClutChunk c;
  c.channels = 4;
  c.grids = {65, 65, 65, 65};
  c.codes = {1};
  std::vector<uint8_t> grid(65);
  for (size_t i = 0; i < grid.size(); ++i) grid[i] = static_cast<uint8_t>(i * 255 / 64);
  c.curves.assign(4, grid);
  c.nodes.assign(size_t{65} * 65 * 65 * 65, 9);
  const Bytes doc = testdocs::DocOf(c);
  CLutReader reader;
  ASSERT_EQ(testdocs::Load(reader, doc), 1);
  const Bytes link = PassIdentityLink();
  CProfilePass pass;
  ASSERT_EQ(pass.SetProfile(link.data(), static_cast<uint32_t>(link.size())), 0u);
  EXPECT_EQ(pass.Run(&reader), kProfilePassErrMemory);
  EXPECT_EQ(pass.SetProfile(nullptr, 10), kProfilePassErrLink);
}

// The pass's own codes, which the document reports as kLutDocErrProfile.
TEST(ProfilePassRefusal, InternalCodes) {
  const Bytes link = PassIdentityLink();
  const Bytes garbage(300, 0x11);
  struct Case {
    const char* what;
    Bytes doc;
    const Bytes* profile;
    uint32_t code;
  };
  const Case cases[] = {
      {"three inputs", testdocs::DocOf(testdocs::Clut({2, 2, 2}, 4)), &link, kProfilePassErrInputs},
      {"a refused profile", testdocs::DocOf(GridClut(2, {1, 2, 3, 4})), &garbage, kProfilePassErrLink},
  };
  for (const Case& c : cases) {
    CLutReader reader;
    ASSERT_EQ(testdocs::Load(reader, c.doc), 1) << c.what;
    CProfilePass pass;
    ASSERT_EQ(pass.SetProfile(c.profile->data(), static_cast<uint32_t>(c.profile->size())), 0u);
    EXPECT_EQ(pass.Run(&reader), c.code) << c.what;
    EXPECT_EQ(ApplyTo(c.doc, c.profile).code, kLutDocErrProfile) << c.what;
  }
  CProfilePass pass;
  CLutReader reader;
  EXPECT_EQ(pass.WriteBack(&reader), kProfilePassErrLink);
}

// A 16-bit table on grid values above 255: the link sees their low bytes,
// and the converted points are looked up on the table's own grid.
TEST(ProfilePass, SixteenBitGridValuesReachTheLinkAsLowBytes) {
  const std::vector<uint16_t> grid = {0, 300, 65535};
  fixtures::WlutChunk w;
  w.channels = 4;
  w.grids = {3, 3, 3, 3};
  w.codes = {1, 2, 3, 4};
  w.curves.assign(4, grid);
  for (size_t n = 0; n < 81; ++n) {
    for (size_t i : Indices(n, 3)) w.nodes.push_back(grid[i]);
  }
  const Bytes doc =
      testdocs::DocumentOf({{"rstp", fixtures::RstpChunkBytes(1)}, {"wlut", fixtures::WlutChunkBytes(w)}});
  CLutReader reader;
  ASSERT_EQ(testdocs::Load(reader, doc), 1);
  ASSERT_EQ(reader.GetKind(), kLutKindWide);
  const Bytes link = PassIdentityLink();
  CProfilePass pass;
  ASSERT_EQ(pass.SetProfile(link.data(), static_cast<uint32_t>(link.size())), 0u);
  ASSERT_EQ(pass.Rebuild(&reader), 0u);
  // Low bytes 0, 44 and 255, and on the grid {0, 300, 65535} the identity
  // table's value at 44 is 44.
  const uint32_t low[3] = {0, 44, 255};
  std::vector<uint32_t> expected;
  for (size_t n = 0; n < 81; ++n) {
    for (size_t i : Indices(n, 3)) expected.push_back(low[i]);
  }
  EXPECT_EQ(pass.GetCoordinates(), expected);
  ASSERT_EQ(pass.GetNewValues().size(), expected.size());
  // 255 lies between 0 and 300 too: 255 on that grid reads 255.
  EXPECT_EQ(pass.GetNewValues(), expected);
  ASSERT_EQ(pass.WriteBack(&reader), 0u);
  const uint32_t* v = reader.GetTableValues();
  EXPECT_EQ(std::vector<uint32_t>(v, v + expected.size()), expected);
}

}  // namespace
}  // namespace vorn::colour

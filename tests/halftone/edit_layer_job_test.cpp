// CMYK jobs of the real engine whose colour table the editing layer
// rebuilds: a 9^4 table moved through the host's device link (the identity,
// or a real link made by Little CMS 2) and limited to 200 % total ink. The
// cached table is checked node by node against the link and the duty
// limiter's closed form; the identity job's colour conversion against a job
// that stores the expected table and edits nothing; the state image 1627
// word by word.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "halftone/front/module_state.h"
#include "halftone/front/resource_edit.h"
#include "tests/halftone/cmyk_grid_table.h"
#include "htif.h"
#include "tests/colour/device_link_oracle.h"
#include "tests/colour/duty_closed_form.h"
#include "tests/colour/lut_table_docs.h"
#include "tests/halftone/edit_layer_job.h"
#include "tools/fixtures/icc_builder.h"
#include "tools/fixtures/temp_dir.h"

namespace vorn::ht {
namespace {

using fixtures::Bytes;
using editjob::EditParams;
using editjob::JobParams;
using editjob::kTableId;
using editjob::Open;
using editjob::SaveResources;

using testgrid::kGrid;
using testgrid::kNodes;
using testgrid::LimitedNode;
using testgrid::NodeInputs;
using testgrid::TableWith;

// Where the nodes begin in a document laid out as testgrid::ColourTableOf lays it:
// the header (24), four directory entries (32), then the clut's 11 bytes,
// 4 codes and 4 curves.
constexpr size_t kNodesAt = 24 + 32 + 11 + 4 + 4 * kGrid;

// Node n of such a document.
std::vector<uint32_t> NodeOf(const Bytes& doc, int32_t n) {
  const size_t at = kNodesAt + 4 * size_t(n);
  if (at + 4 > doc.size()) return {};
  return {doc[at], doc[at + 1], doc[at + 2], doc[at + 3]};
}

class EditLayerJob : public ::testing::Test {
 protected:
  static constexpr int32_t kWidth = kNodes;

  void SetUp() override {
    // The module's own engines (other tests of this program script them).
    Module().SetEngineAdapterFactory(nullptr);
    stored_ = TableWith(NodeInputs);
    ASSERT_EQ(NodeOf(stored_, 1), (std::vector<uint32_t>{0, 0, 0, 32})) << "table layout";
    ASSERT_EQ(NodeOf(stored_, kNodes - 1), (std::vector<uint32_t>{255, 255, 255, 255})) << "table layout";
    SaveResources(file_, stored_);
    editjob::SetJobPage(&page_, kWidth);
  }
  void TearDown() override {
    if (h_ != nullptr) HTIF_Terminate(h_, 0);
  }

  const CResourceEdit* Layer(HTIF_HANDLE h) const {
    const CHalftoneFront* front = Module().FindFront(h);
    if (front == nullptr || front->resource_manager() == nullptr) return nullptr;
    return front->resource_manager()->edit_layer();
  }
  // The rebuilt table of the layer's first cache entry, unpacked.
  Bytes Cached(HTIF_HANDLE h) const {
    const CResourceEdit* layer = Layer(h);
    if (layer == nullptr || layer->block() == nullptr || layer->block()->cache_count != 1) return {};
    const resfile::CalibCacheEntry& e = layer->block()->cache[0];
    if (e.resource_id != kTableId) return {};
    const auto* data = static_cast<const uint8_t*>(e.buffer);
    return colour::testdocs::Unpacked(Bytes(data, data + e.size));
  }

  // The ink amounts of two lines (every node colour, then random colours)
  // through HTIF_DoConvertColor: four planes of both lines.
  std::vector<Bytes> Convert(HTIF_HANDLE h) {
    Bytes cmyk(size_t{kWidth} * 4 * 2);
    for (int32_t n = 0; n < kNodes; ++n) {
      const std::vector<uint32_t> v = NodeInputs(n);
      for (size_t k = 0; k < 4; ++k) cmyk[4 * n + k] = static_cast<uint8_t>(v[k]);
    }
    std::mt19937 random(79);
    std::generate(cmyk.begin() + size_t{kWidth} * 4, cmyk.end(), [&] { return static_cast<uint8_t>(random()); });
    HT_DO_PARAM band{};
    for (int32_t k = 0; k < 4; ++k) band.inputData[k] = cmyk.data() + k;
    band.inputChNum = 4;
    band.bpl = kWidth * 4;
    band.width = kWidth;
    band.height = 2;
    band.yExpand = 100;
    band.clipRect[2] = kWidth;
    band.clipRect[3] = 2;
    Bytes out_buffer(size_t{kWidth} * 2 * 4, 0xEE);
    HT_DO_OUTPUT out{};
    out.outputData = out_buffer.data();
    out.bufferHeight = 2;
    EXPECT_EQ(HTIF_StartPage(h, nullptr), 0u);
    EXPECT_EQ(HTIF_DoConvertColor(h, &band, &out), 0u);
    EXPECT_EQ(out.outputLineNum, 2);
    EXPECT_EQ(out.inkNum, 4);
    EXPECT_EQ(HTIF_EndPage(h), 0u);
    std::vector<Bytes> planes;
    for (int32_t j = 0; j < 4; ++j) {
      const uint8_t* p = out.outputData + size_t(out.inkOffset) * j;
      planes.emplace_back(p, p + size_t{kWidth} * 2);
    }
    return planes;
  }

  // Word w of the stored 1627 image.
  uint32_t Word(size_t w) const {
    const Bytes b = params_.Bytes(kHostEditState);
    if (b.size() != 260) return 0xDEADBEEF;
    return b[4 * w] | b[4 * w + 1] << 8 | b[4 * w + 2] << 16 | uint32_t{b[4 * w + 3]} << 24;
  }

  fixtures::TempDir dir_;
  std::string file_ = dir_ / "halftone.plx";
  Bytes stored_;
  fixtures::ParamTable params_;
  fixtures::HtPage page_;
  HTIF_HANDLE h_ = nullptr;
};

TEST_F(EditLayerJob, IdentityLinkAndTheDutyLimit) {
  const Bytes link = fixtures::IccCmykLinkBytes(fixtures::IccIdentityCmykLut());
  JobParams(&params_, file_, dir_.path());
  EditParams(&params_, link, 200);
  // Whatever 1627 held before is neither read nor kept.
  params_.SetBytes(kHostEditState, Bytes(260, 0xA5));
  ASSERT_EQ(Open(&params_, &page_, &h_, 0x10000001), 0u);

  const CResourceEdit* layer = Layer(h_);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->editor_runs(), 1) << "the preparatory pass reads the stored table";
  const CHalftoneFront* front = Module().FindFront(h_);
  ASSERT_NE(front->double_gamma_tables(), nullptr);
  EXPECT_EQ(layer->gamma_tables(), front->double_gamma_tables());

  const Bytes expected = TableWith(LimitedNode);
  const Bytes cached = Cached(h_);
  ASSERT_FALSE(cached.empty());
  EXPECT_EQ(cached, colour::testdocs::Aligned(expected));
  const auto node = [&](int i0, int i1, int i2, int i3) {
    return NodeOf(cached, ((i0 * kGrid + i1) * kGrid + i2) * kGrid + i3);
  };
  EXPECT_EQ(node(8, 8, 8, 8), (std::vector<uint32_t>{128, 128, 128, 128}));
  EXPECT_EQ(node(8, 8, 1, 0), (std::vector<uint32_t>{240, 240, 30, 0}));
  EXPECT_EQ(node(8, 8, 0, 0), (std::vector<uint32_t>{255, 255, 0, 0}));

  // The state image: flag 0, index 200, no 1613, four inks with their duty
  // values, 1616's table id, one entry {id, size}, the payload's size;
  // every pointer word 0.
  const resfile::CalibCacheEntry& entry = layer->block()->cache[0];
  std::vector<uint32_t> words(65, 0);
  words[1] = 200;
  words[3] = 4;
  words[5] = 4;
  words[12] = kTableId;
  words[14] = 1;
  words[15] = kTableId;
  words[16] = entry.size;
  words[63] = static_cast<uint32_t>(link.size());
  for (size_t w = 0; w < 65; ++w) EXPECT_EQ(Word(w), words[w]) << "word " << w;

  // The job converts as a job that stores the expected table and edits
  // nothing.
  const std::vector<Bytes> edited = Convert(h_);
  fixtures::TempDir plain_dir;
  const std::string plain_file = plain_dir / "halftone.plx";
  SaveResources(plain_file, expected);
  fixtures::ParamTable plain_params;
  JobParams(&plain_params, plain_file, plain_dir.path());
  fixtures::HtPage plain_page = page_;
  HTIF_HANDLE plain = nullptr;
  ASSERT_EQ(Open(&plain_params, &plain_page, &plain, 0x10000001), 0u);
  EXPECT_EQ(Layer(plain), nullptr);
  EXPECT_EQ(Convert(plain), edited);
  HTIF_Terminate(plain, 0);

  // Not the planes of the stored table.
  fixtures::ParamTable stored_params;
  JobParams(&stored_params, file_, dir_.path());
  HTIF_HANDLE unedited = nullptr;
  ASSERT_EQ(Open(&stored_params, &plain_page, &unedited, 0x10000001), 0u);
  EXPECT_NE(Convert(unedited), edited);
  HTIF_Terminate(unedited, 0);

  EXPECT_EQ(HTIF_Terminate(h_, 0), 0u);
  h_ = nullptr;
  EXPECT_EQ(params_.Count(kHostEditState), 0u) << "termination clears 1627";
}

// A calibration block whose payload end lies beyond it is damage: the table
// is refused with the calibration's code and message, not edited as if the
// block carried no payload.
TEST_F(EditLayerJob, APayloadOutsideItsBlockIsRefused) {
  const Bytes link = fixtures::IccCmykLinkBytes(fixtures::IccIdentityCmykLut());
  JobParams(&params_, file_, dir_.path());
  EditParams(&params_, link, -1);
  fixtures::HeadedCalibLayout layout = fixtures::CalibLayoutWithPayload(link);
  layout.payload_end = layout.size + 1;
  params_.SetBytes(1612, fixtures::BuildHeadedCalibBlock(layout));
  CDebugLogger logger{};
  const std::string log = dir_ / "ErrStrInfo.log";
  std::snprintf(logger.error_log_path, sizeof logger.error_log_path, "%s", log.c_str());
  logger.enabled = 1;
  HT_INIT_PARAM init = page_.MakeInitParam(&params_);
  init.ht_mode = 0x10000001;
  init.debug_settings = &logger;
  EXPECT_NE(HTIF_Initialize(&h_, &init), 0u);
  EXPECT_EQ(std::string(logger.error_text), "CALIB:Calib Resource payload is out of range (H + 8 = 768, E = " +
                                                std::to_string(layout.size + 1) + ", block of " +
                                                std::to_string(layout.size) + " bytes).!\n");
}

TEST_F(EditLayerJob, ARepeatedInitializeRebuildsOnlyForAChangedCalibration) {
  const Bytes link = fixtures::IccCmykLinkBytes(fixtures::IccIdentityCmykLut());
  JobParams(&params_, file_, dir_.path());
  EditParams(&params_, link, 200);
  ASSERT_EQ(Open(&params_, &page_, &h_), 0u);
  const CResourceEdit* first = Layer(h_);
  ASSERT_NE(first, nullptr);
  const auto cleared = [&] {
    for (const auto& w : params_.writes()) {
      if (w.id == kHostEditState && w.count == 0) return true;
    }
    return false;
  };

  params_.ClearLog();
  ASSERT_EQ(Open(&params_, &page_, &h_), 0u);
  EXPECT_EQ(Layer(h_), first) << "the same parameters keep manager and layer";
  EXPECT_EQ(first->editor_runs(), 1);
  EXPECT_FALSE(cleared());

  Bytes block = fixtures::BuildHeadedCalibBlock(fixtures::CalibLayoutWithPayload(link));
  block[500] ^= 0x40;  // inside the remembered first 768 bytes
  params_.SetBytes(1612, block);
  params_.ClearLog();
  ASSERT_EQ(Open(&params_, &page_, &h_), 0u);
  EXPECT_TRUE(cleared()) << "the old layer went";
  const CResourceEdit* second = Layer(h_);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->editor_runs(), 1);
  EXPECT_EQ(Word(14), 1u);
  EXPECT_EQ(Cached(h_), colour::testdocs::Aligned(TableWith(LimitedNode)));

  // Another calibration index: the table set follows it, and the next
  // initialisation with it keeps the new layer.
  params_.SetInt(1628, 300);
  ASSERT_EQ(Open(&params_, &page_, &h_), 0u);
  const CResourceEdit* third = Layer(h_);
  ASSERT_NE(third, nullptr);
  ASSERT_NE(Module().FindFront(h_)->double_gamma_tables(), nullptr);
  EXPECT_EQ(Module().FindFront(h_)->double_gamma_tables()->duty_percent(), 300);
  EXPECT_EQ(third->gamma_tables(), Module().FindFront(h_)->double_gamma_tables());
  params_.ClearLog();
  ASSERT_EQ(Open(&params_, &page_, &h_), 0u);
  EXPECT_EQ(Layer(h_), third);
  EXPECT_FALSE(cleared());
}

TEST_F(EditLayerJob, AnotherLinkOfTheSameLengthIsMovedOverTheTable) {
  JobParams(&params_, file_, dir_.path());
  EditParams(&params_, fixtures::IccCmykLinkBytes(fixtures::IccIdentityCmykLut()), 200);
  ASSERT_EQ(Open(&params_, &page_, &h_), 0u);
  ASSERT_EQ(Cached(h_), colour::testdocs::Aligned(TableWith(LimitedNode)));

  // The same link with its first two outputs swapped: a block of the same
  // length whose first 768 bytes are the same, only the payload differs.
  const Bytes before = params_.Bytes(1612);
  EditParams(&params_, fixtures::IccCmykLinkBytes(testgrid::SwappedIdentityCmykLut()), 200);
  const Bytes after = params_.Bytes(1612);
  ASSERT_EQ(after.size(), before.size());
  ASSERT_TRUE(std::equal(before.begin(), before.begin() + 768, after.begin()));
  ASSERT_NE(after, before);

  ASSERT_EQ(Open(&params_, &page_, &h_), 0u);
  EXPECT_EQ(Cached(h_), colour::testdocs::Aligned(TableWith(testgrid::SwappedLimitedNode)))
      << "the new link's table, not the old one";
}

TEST_F(EditLayerJob, ChangedDutyValuesLimitTheTableAsAFreshFrontDoes) {
  const Bytes link = fixtures::IccCmykLinkBytes(fixtures::IccIdentityCmykLut());
  JobParams(&params_, file_, dir_.path());
  EditParams(&params_, link, 200);
  ASSERT_EQ(Open(&params_, &page_, &h_), 0u);
  const Bytes before = Cached(h_);
  ASSERT_EQ(before, colour::testdocs::Aligned(TableWith(LimitedNode)));

  // The second ink now counts half in the limit.
  params_.SetInts(1555, {1024, 512, 1024, 1024});
  ASSERT_EQ(Open(&params_, &page_, &h_), 0u);
  const Bytes again = Cached(h_);

  fixtures::ParamTable fresh_params;
  JobParams(&fresh_params, file_, dir_.path());
  EditParams(&fresh_params, link, 200);
  fresh_params.SetInts(1555, {1024, 512, 1024, 1024});
  fixtures::HtPage fresh_page = page_;
  HTIF_HANDLE fresh = nullptr;
  ASSERT_EQ(Open(&fresh_params, &fresh_page, &fresh), 0u);
  const Bytes expected = Cached(fresh);
  HTIF_Terminate(fresh, 0);
  ASSERT_FALSE(expected.empty());
  ASSERT_NE(expected, before) << "the duty values change the limited table";
  EXPECT_EQ(again, expected);
}

// Case 2's table: the real link alone; case 3: the same link and 200 %.
class RealLinkJob : public EditLayerJob {
 protected:
  void SetUp() override {
    EditLayerJob::SetUp();
    link_ = colour::testing::DefaultToPsCmykLink();
    if (link_.empty()) GTEST_SKIP() << "the CMYK test profiles are not installed";
  }
  Bytes RunJob(int32_t index, bool* pre_pass) {
    fixtures::ParamTable p;
    JobParams(&p, file_, dir_.path());
    EditParams(&p, link_, index);
    HTIF_HANDLE h = nullptr;
    EXPECT_EQ(Open(&p, &page_, &h), 0u);
    const CHalftoneFront* front = Module().FindFront(h);
    *pre_pass = front != nullptr && front->double_gamma_tables() != nullptr;
    const CResourceEdit* layer = Layer(h);
    EXPECT_TRUE(layer != nullptr && layer->editor_runs() == 1);
    Bytes cached = Cached(h);
    HTIF_Terminate(h, 0);
    return cached;
  }
  Bytes link_;
};

TEST_F(RealLinkJob, TheLinkAloneAndWithTheDutyLimit) {
  bool pre_pass = true;
  const Bytes linked = RunJob(-1, &pre_pass);
  ASSERT_FALSE(linked.empty());
  EXPECT_FALSE(pre_pass) << "no calibration index, no preparatory pass";
  Bytes pixels;
  for (int32_t n = 0; n < kNodes; ++n) {
    for (uint32_t v : NodeInputs(n)) pixels.push_back(static_cast<uint8_t>(v));
  }
  const Bytes oracle = colour::testing::LinkConvert8(link_, pixels);
  ASSERT_EQ(oracle.size(), pixels.size());
  int32_t worst = 0;
  for (int32_t n = 0; n < kNodes; ++n) {
    const std::vector<uint32_t> v = NodeOf(linked, n);
    for (size_t k = 0; k < 4; ++k) worst = std::max(worst, std::abs(int32_t(v[k]) - oracle[4 * n + k]));
  }
  EXPECT_LE(worst, 2);

  const Bytes limited = RunJob(200, &pre_pass);
  ASSERT_FALSE(limited.empty());
  EXPECT_TRUE(pre_pass);
  int32_t kept = 0;
  for (int32_t n = 0; n < kNodes; ++n) {
    const std::vector<uint32_t> a = NodeOf(linked, n);
    EXPECT_EQ(NodeOf(limited, n), colour::testing::DutyLimited200(a, -1)) << "node " << n;
    if (a[0] + a[1] + a[2] + a[3] <= 510) {
      EXPECT_EQ(NodeOf(limited, n), a) << "node " << n;
      ++kept;
    }
  }
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, kNodes);
  // Outside the nodes the two tables are the same document.
  Bytes a = linked, b = limited;
  ASSERT_EQ(a.size(), b.size());
  std::fill(a.begin() + kNodesAt, a.begin() + kNodesAt + 4 * kNodes, 0);
  std::fill(b.begin() + kNodesAt, b.begin() + kNodesAt + 4 * kNodes, 0);
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace vorn::ht

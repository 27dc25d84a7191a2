// A counting-only output-stage environment and hand-made bands for the dot
// counter's tests.
#ifndef VORN_TESTS_PIPELINE_DOT_ENV_H
#define VORN_TESTS_PIPELINE_DOT_ENV_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/pipeline/band_output_set.h"
#include "core/pipeline/output_stage.h"
#include "tests/pipeline/stage_env.h"
#include "tools/fixtures/temp_dir.h"

namespace vorn_test {

using vorn::core::COutputStage;

constexpr int32_t kCyan = 10, kMagenta = 20;

// One band of one output group: ink k's plane is `lines` lines of
// `lineBytes` bytes, all of value bytes[k]; with several heads, head h's
// planes take heads[h][k] and lie h * bufferHeight * outputLineSize bytes on
// (bufferHeight = lines), as the halftone stage lays them out.
struct DotBand {
  DotBand(const std::vector<uint8_t>& bytes, int32_t lineBytes, int32_t lines)
      : DotBand(std::vector<std::vector<uint8_t>>{bytes}, lineBytes, lines) {}
  DotBand(const std::vector<std::vector<uint8_t>>& heads, int32_t lineBytes, int32_t lines) {
    const int32_t inks = static_cast<int32_t>(heads[0].size());
    const size_t plane = static_cast<size_t>(lineBytes) * lines;
    data.resize(heads.size() * inks * plane);
    for (size_t h = 0; h < heads.size(); ++h) {
      for (int32_t k = 0; k < inks; ++k) std::memset(data.data() + (h * inks + k) * plane, heads[h][k], plane);
    }
    EXPECT_EQ(set.Resize(1, 1, 1), VORN_OK);
    set.firstLine = 0;
    set.lineCount = lines;
    HT_DO_OUTPUT& r = set.layers[0].groupRecords[0];
    r.outputData = data.data();
    r.bufferHeight = lines;
    r.outputLineNum = lines;
    r.outputHeadNum = static_cast<int32_t>(heads.size());
    r.outputLineSize = inks * lineBytes;
    r.inkNum = inks;
    r.inkOffset = lineBytes * lines;
    set.layers[0].groupBuffers[0] = {data.data(), static_cast<int64_t>(data.size())};
  }
  std::vector<uint8_t> data;
  vorn::core::CBandOutputSet set;
};

using vorn::fixtures::EnvOverride;

// Counting only (1295 = 2, no printer data) on a page of inks 10 and 20,
// one image of 720 x 3600 pixels at 360 dpi.
class DotEnv : public StageEnv {
 public:
  explicit DotEnv(int32_t bits, std::vector<FakeParam> extra = {}) : diagRoot_("VORN_DIAG_ROOT", dir.path()) {
    source.params.push_back(IntArrayParam(786, {kCyan, kMagenta}));
    source.params.push_back(IntArrayParam(1596, {kCyan, kMagenta}));
    source.params.push_back(IntArrayParam(1301, {}));
    for (FakeParam& p : extra) source.params.push_back(std::move(p));
    LoadParams();
    WriteCommands();
    SetInt(vorn_test::kPDotCount, 2);
    SetInt(vorn_test::kPBits, bits);
    OneImage(360, 720, 3600);
    vorn::core::CPRTInfoSet& p = *Page();
    for (vorn::core::InkCodeSet* s : {&p.inkset_all, &p.mode_inkset}) {
      s->count = 2;
      s->codes[0] = kCyan;
      s->codes[1] = kMagenta;
    }
  }

  // Page inks and their halftone ink codes (255 is a code like any other).
  uint32_t StartPage(COutputStage& stage, std::vector<uint32_t> inks = {kCyan, kMagenta},
                     std::vector<uint8_t> ht = {5, 255}) {
    return stage.StartPage(Page(), static_cast<int32_t>(inks.size()), inks.data(), ht.data(), 0, 0);
  }
  std::vector<uint64_t> Counts() const {
    int32_t n = 0;
    EXPECT_EQ(manager.GetValueCount(1296, &n, 0), VORN_OK);
    void* p = nullptr;
    std::vector<uint64_t> out(static_cast<size_t>(n) / 8);
    if (n > 0 && manager.GetValuePtr(1296, &p, 0) == VORN_OK) std::memcpy(out.data(), p, out.size() * 8);
    return out;
  }
  std::vector<int32_t> Amounts() const {
    int32_t n = 0;
    manager.GetValueCount(1301, &n, 0);
    std::vector<int32_t> out(static_cast<size_t>(std::max(n, 0)));
    void* p = nullptr;
    if (n > 0 && manager.GetValuePtr(1301, &p, 0) == VORN_OK) std::memcpy(out.data(), p, out.size() * 4);
    return out;
  }

 private:
  EnvOverride diagRoot_;
};

}  // namespace vorn_test

#endif

// What the weave output stage needs around it in a test: the stage
// environment with the weave stand-in as the weave module, a page
// description filled by hand, and band output sets made by hand whose
// bytes tell layer, group, ink, line and column apart.
#ifndef VORN_TESTS_PIPELINE_WEAVE_ENV_H
#define VORN_TESTS_PIPELINE_WEAVE_ENV_H

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/pipeline/band_output_set.h"
#include "core/pipeline/weave_output_stage.h"
#include "tests/pipeline/stage_env.h"
#include "tests/support/standin_control.h"

namespace vorn_test {

constexpr uint32_t kPWeavePath = 265;
constexpr uint32_t kPThreads = 289;
constexpr uint32_t kPPrtResX = 770;
constexpr uint32_t kPPrtResY = 771;
constexpr uint32_t kPLayers = 1610;
constexpr uint32_t kPLayeredOutput = 1645;

// The byte at column x of line y of ink k in group g of layer l.
inline uint8_t BandByte(int32_t l, int32_t g, int32_t k, int32_t y, int32_t x) {
  return static_cast<uint8_t>(l * 64 + g * 32 + k * 8 + (y * 3 + x) % 8);
}

// A band output set made by hand: `layers` layer entries of `groups` group
// records, each with `inks` planes of `lines` lines of `lineBytes` bytes.
// With a gap below 0 each group's planes have a buffer of their own;
// otherwise a layer's groups lie in one allocation, `gap` bytes apart, and
// each group's buffer is the whole allocation (as the halftone stage lays
// them out).
struct HandBand {
  HandBand(int32_t layers, int32_t groups, int32_t inks, int32_t lineBytes, int32_t firstLine, int32_t lines,
           int32_t gap = -1) {
    EXPECT_EQ(set.Resize(1, groups, layers), VORN_OK);
    set.firstLine = firstLine;
    set.lineCount = lines;
    const size_t span = static_cast<size_t>(inks) * lines * lineBytes;
    for (int32_t l = 0; l < layers; ++l) {
      if (gap >= 0) buffers.emplace_back(groups * (span + gap), 0xEE);
      for (int32_t g = 0; g < groups; ++g) {
        if (gap < 0) buffers.emplace_back(span);
        std::vector<uint8_t>& b = buffers.back();
        uint8_t* planes = b.data() + (gap < 0 ? 0 : g * (span + gap));
        for (int32_t k = 0; k < inks; ++k) {
          for (int32_t y = 0; y < lines; ++y) {
            for (int32_t x = 0; x < lineBytes; ++x) {
              planes[(static_cast<size_t>(k) * lines + y) * lineBytes + x] = BandByte(l, g, k, firstLine + y, x);
            }
          }
        }
        HT_DO_OUTPUT& r = set.layers[l].groupRecords[g];
        r.outputData = planes;
        r.bufferHeight = lines;
        r.outputLineNum = lines;
        r.outputHeadNum = 1;
        r.outputLineSize = inks * lineBytes;
        r.vPos = firstLine;
        r.inkNum = inks;
        for (int32_t k = 0; k < inks; ++k) r.inkCode[k] = k + 1;
        r.inkOffset = lines * lineBytes;
        set.layers[l].groupPlanes[g] = planes;
        set.layers[l].groupBuffers[g] = {b.data(), static_cast<int64_t>(b.size())};
      }
    }
  }
  HandBand(const HandBand&) = delete;
  std::vector<std::vector<uint8_t>> buffers;
  vorn::core::CBandOutputSet set;
};

inline void Put32(std::vector<uint8_t>* b, uint32_t v) {
  for (int k = 0; k < 4; ++k) b->push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// The stand-in's raster block for lines [y0, y0 + lines) of layer l (group
// 0), as instance `number` writes it: 'R', number, vPosition, lines, inks,
// bytes per ink line, then each line's inks one after the other.
inline std::vector<uint8_t> RasterBlock(uint8_t number, int32_t l, int32_t inks, int32_t lineBytes, int32_t y0,
                                        int32_t lines) {
  std::vector<uint8_t> b = {'R', number};
  Put32(&b, static_cast<uint32_t>(y0));
  Put32(&b, static_cast<uint32_t>(lines));
  Put32(&b, static_cast<uint32_t>(inks));
  Put32(&b, static_cast<uint32_t>(lineBytes));
  for (int32_t y = y0; y < y0 + lines; ++y) {
    for (int32_t k = 0; k < inks; ++k) {
      for (int32_t x = 0; x < lineBytes; ++x) b.push_back(BandByte(l, 0, k, y, x));
    }
  }
  return b;
}

// ESC ( v with the amount.
inline std::vector<uint8_t> FeedCommand(int32_t amount) {
  std::vector<uint8_t> b = {0x1B, 0x28, 0x76, 0x04, 0x00};
  Put32(&b, static_cast<uint32_t>(amount));
  return b;
}

inline std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The stage environment with the weave stand-in and the parameters the
// weave stage reads.
class WeaveEnv : public StageEnv {
 public:
  explicit WeaveEnv(std::vector<FakeParam> extra = {})
      : tx(vorn::standin::StandinPath(vorn::standin::kTx)) {
    source.params.push_back(IntParam(kPPrtResX, 720));
    source.params.push_back(IntParam(kPPrtResY, 720));
    source.params.push_back(IntParam(kPLayers, 0));
    source.params.push_back(IntParam(kPLayeredOutput, 0));
    for (FakeParam& p : extra) source.params.push_back(std::move(p));
    LoadParams();
    tx.Reset();
    WriteCommands();
    SetText(kPWeavePath, vorn::standin::StandinPath(vorn::standin::kTx));
    // One image of 64 x 400 pixels at 360 dpi, one output group of inks
    // 1 and 2.
    OneImage(360, 64, 400);
    vorn::core::CPRTInfoSet& p = *Page();
    p.conv_info_num = 1;
    SetGroups({{1, 2}});
    p.inkset_all.count = 2;
    p.inkset_all.codes[0] = 1;
    p.inkset_all.codes[1] = 2;
  }
  ~WeaveEnv() { tx.Reset(); }

  void SetGroups(const std::vector<std::vector<int32_t>>& groups) {
    vorn::core::CPRTInfoSet& p = *Page();
    p.out_group_num = static_cast<int32_t>(groups.size());
    for (size_t g = 0; g < groups.size(); ++g) {
      p.out_group_info[g].out_ink_num = static_cast<int32_t>(groups[g].size());
      for (size_t k = 0; k < groups[g].size(); ++k) p.out_group_ink_code[g][k] = groups[g][k];
    }
  }

  // Blocks the host received since the last Clear.
  std::vector<std::vector<uint8_t>> Data() const {
    std::vector<std::vector<uint8_t>> out;
    for (const Block& b : host.Blocks()) out.push_back(b.bytes);
    return out;
  }

  vorn::standin::StandinControl tx;
};

}  // namespace vorn_test

#endif

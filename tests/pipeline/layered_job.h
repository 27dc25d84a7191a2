// A layered job: the stacked page processor and halftone stage over the
// halftone stand-in's dual fronts, with an output stage that copies every
// band output set whole (each entry's records, pointers left out, and the
// bytes of each group plane), and the model of the layers' dots built from
// the stand-in's documented rules.
#ifndef VORN_TESTS_PIPELINE_LAYERED_JOB_H
#define VORN_TESTS_PIPELINE_LAYERED_JOB_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/pipeline/halftone_stage_stacked.h"
#include "core/pipeline/job_ctrl_stacked.h"
#include "halftone_stage_job.h"

namespace vorn_test {

// A record's fields without its pointers (buffer and line table), as
// bytes with the padding zeroed: what two runs can compare.
inline std::vector<uint8_t> RecordBytes(const HT_DO_OUTPUT& r) {
  HT_DO_OUTPUT z;
  std::memset(&z, 0, sizeof z);
  z.bufferHeight = r.bufferHeight;
  z.outputLineNum = r.outputLineNum;
  z.outputHeadNum = r.outputHeadNum;
  z.outputLineSize = r.outputLineSize;
  z.vPos = r.vPos;
  z.inkNum = r.inkNum;
  std::copy(std::begin(r.inkCode), std::end(r.inkCode), z.inkCode);
  z.inkOffset = r.inkOffset;
  std::vector<uint8_t> out(sizeof z);
  std::memcpy(out.data(), &z, sizeof z);
  return out;
}

struct SeenEntry {
  std::vector<std::vector<uint8_t>> conv, groups;
  // Per group record, per ink plane: lineCount lines of that plane.
  std::vector<std::vector<std::vector<uint8_t>>> planes;
  std::vector<int64_t> planeOffsets;  // group j's planes from layer 0's group 0
  bool operator==(const SeenEntry&) const = default;
};

struct SeenLayers {
  int32_t final = 0, firstLine = 0, lineCount = 0;
  std::vector<SeenEntry> entries;
  bool operator==(const SeenLayers&) const = default;
};

class LayerCapturingOutputStage : public RecordingOutputStage {
 public:
  LayerCapturingOutputStage(std::shared_ptr<StageScript> s, int32_t spoolType,
                            std::shared_ptr<std::vector<SeenLayers>> sets, std::shared_ptr<PieceLog> pieces)
      : RecordingOutputStage(std::move(s), spoolType), sets_(std::move(sets)), pieces_(std::move(pieces)) {}

  uint32_t BandOut(vorn::core::CBandOutputSet* band, int32_t htInkNum, const uint32_t* htInkList,
                   int32_t final) override {
    sets_->push_back(Capture(*band, final));
    return RecordingOutputStage::BandOut(band, htInkNum, htInkList, final);
  }
  // With the piece log on, bands come in pieces of whole units of its
  // lines; the pieces' planes are joined, and the band's set at the end
  // must hold the same lines.
  bool TakesBandPieces() override { return pieces_ != nullptr && pieces_->on; }
  int32_t BandPieceLines() override { return pieces_ != nullptr ? pieces_->unit : 1; }
  uint32_t BandPiece(const vorn::core::CBandOutputSet& piece, bool first) override {
    SeenLayers more = Capture(piece, 0);
    if (first) {
      pieces_->bands.emplace_back();
      joined_ = std::move(more);
    } else {
      EXPECT_EQ(piece.firstLine, joined_.firstLine + joined_.lineCount) << "the pieces follow one another";
      for (size_t e = 0; e < joined_.entries.size() && e < more.entries.size(); ++e) {
        AppendPlaneLines(&joined_.entries[e].planes, more.entries[e].planes);
      }
      joined_.lineCount += piece.lineCount;
    }
    pieces_->bands.back().push_back(piece.lineCount);
    return VORN_OK;
  }
  uint32_t EndBandPieces(vorn::core::CBandOutputSet* band, uint32_t pieceResult) override {
    SeenLayers whole = Capture(*band, 0);
    if (pieceResult == VORN_OK) {
      EXPECT_EQ(joined_.firstLine, whole.firstLine);
      EXPECT_EQ(joined_.lineCount, whole.lineCount);
      // The layers' planes (the converter's entry, last, holds no lines).
      for (size_t e = 0; e + 1 < whole.entries.size() && e < joined_.entries.size(); ++e) {
        EXPECT_TRUE(joined_.entries[e].planes == whole.entries[e].planes) << "the pieces hold entry " << e;
      }
    }
    sets_->push_back(std::move(whole));
    return pieceResult;
  }

 private:
  static SeenLayers Capture(const vorn::core::CBandOutputSet& band, int32_t final) {
    SeenLayers seen;
    seen.final = final;
    seen.firstLine = band.firstLine;
    seen.lineCount = band.lineCount;
    const uint8_t* origin =
        band.layers.empty() || band.layers[0].groupPlanes.empty() ? nullptr : band.layers[0].groupPlanes[0];
    for (const vorn::core::CLayerOutput& layer : band.layers) {
      SeenEntry e;
      for (const HT_DO_OUTPUT& r : layer.convRecords) e.conv.push_back(RecordBytes(r));
      for (size_t j = 0; j < layer.groupRecords.size(); ++j) {
        const HT_DO_OUTPUT& r = layer.groupRecords[j];
        e.groups.push_back(RecordBytes(r));
        e.planeOffsets.push_back(layer.groupPlanes[j] != nullptr && origin != nullptr ? layer.groupPlanes[j] - origin
                                                                                     : -1);
        std::vector<std::vector<uint8_t>> inks;
        const vorn::core::CBandView view = layer.GroupView(j, band.lineCount);
        for (int32_t p = 0; p < r.inkNum && layer.groupPlanes[j] != nullptr; ++p) {
          const int64_t bytes = view.lineBytes * band.lineCount;
          const uint8_t* at = view.At(p, 0, 0, bytes);
          // A plane outside its buffer shows as an empty plane.
          inks.push_back(at != nullptr ? std::vector<uint8_t>(at, at + bytes) : std::vector<uint8_t>{});
        }
        e.planes.push_back(std::move(inks));
      }
      seen.entries.push_back(std::move(e));
    }
    return seen;
  }

  std::shared_ptr<std::vector<SeenLayers>> sets_;
  std::shared_ptr<PieceLog> pieces_;
  SeenLayers joined_;
};

class LayeredJob : public HalftoneJob {
 protected:
  static constexpr int32_t kLineBytes = 16;  // 64 pixels of 2-bit dots

  // `layers` layers, `groups` output groups, the subtype base 0x100 (the
  // subtype of conversion c is read from the engines' records).
  static vorn::fixtures::PrintModeBuilder LayeredDocument(int32_t layers, int32_t groups = 2) {
    vorn::fixtures::PrintModeBuilder b = HtDocument();
    b.Param(vorn::fixtures::IntParam(1610, layers));
    b.Param(vorn::fixtures::IntParam(1560, 0x100));
    b.Param(vorn::fixtures::IntParam(1571, 4));
    b.Param(vorn::fixtures::IntParam(1583, 2));
    b.Param(vorn::fixtures::IntParam(278, 3));  // images
    b.Param(vorn::fixtures::IntParam(279, 3));  // conversions
    b.Param(vorn::fixtures::IntParam(280, groups));
    b.Param(vorn::fixtures::IntParam(791, groups));
    return b;
  }

  vorn::core::CoreInstanceParts LayeredParts() {
    vorn::core::CoreInstanceParts parts;
    auto s = script;
    auto sets = layered;
    auto log = pieces;
    parts.create_job_ctrl = [s, sets, log](int32_t, const int32_t*) -> std::unique_ptr<vorn::core::CJobCtrl> {
      vorn::core::StageMakers m;
      m.stacked = &vorn::core::CreateHalftoneStageStacked;
      m.output = [s, sets, log](int32_t spool, int32_t, const int32_t*) -> std::unique_ptr<vorn::core::COutputStage> {
        return std::make_unique<LayerCapturingOutputStage>(s, spool, sets, log);
      };
      return std::make_unique<vorn::core::CJobCtrlStacked>(m);
    };
    return parts;
  }

  // The stand-in's four inks 201 to 204, 2-bit dots on 64 pixels, two lines
  // a call; an instance on `threads` threads and its job.
  void Begin(const vorn::fixtures::PrintModeBuilder& doc, int32_t threads = 1, int32_t spoolType = 0,
             int32_t g = 2) {
    Front(4, g, kDither);
    const std::string ini = WriteJob(threads, "", "./ht.plx", doc);
    ASSERT_EQ(vorn::core::CreateInstanceWith(LayeredParts(), &handle, ini.c_str(), spoolType, &AcceptAll, nullptr),
              VORN_OK)
        << Text();
    ASSERT_EQ(VORN_StartJob(handle), VORN_OK) << Text();
  }
  vorn::core::CHalftoneStageStacked* Stage() {
    return dynamic_cast<vorn::core::CHalftoneStageStacked*>(JobCtrl()->halftoneStage());
  }

  // One ink-plane image (channels 201 to 204) of 64 x lines pixels at 720
  // dpi, `convs` conversions of it into the four inks, and the groups:
  // each a list of its inks and conversions.
  static Page LayeredPage(int32_t lines, int32_t convs,
                          const std::vector<std::pair<std::vector<int32_t>, std::vector<int32_t>>>& groups) {
    Page p;
    p.AddImage(3, {201, 202, 203, 204}, 720, 720, 64, lines, 1);
    for (int32_t c = 0; c < convs; ++c) p.AddConv(0, {201, 202, 203, 204});
    for (const auto& [inks, cs] : groups) p.AddGroup(inks, cs);
    return p;
  }

  // The subtype each layer engine (conversion c, slot s) was made with,
  // from the stand-in's log of this page start.
  std::map<std::pair<int32_t, int32_t>, int32_t> LayerSubtypes() const {
    std::map<std::pair<int32_t, int32_t>, int32_t> out;
    for (const auto& call : ht.Calls("HTIF_Initialize")) {
      const HT_INIT_PARAM p = call.Record<HT_INIT_PARAM>(0);
      if (p.ht_mode == 3) out[{p.ht_conv_index, p.slot_index}] = p.cmm_subtype_proper;
    }
    return out;
  }

  // The dots of ink plane k (input channel k) on output row u from input
  // row `row`, halftoned with subtype `subtype`; pixels outside [x0, x1)
  // stay 0.
  static std::vector<uint8_t> LayerDots(int32_t k, int32_t u, int32_t row, int32_t subtype, int32_t x0 = 0,
                                        int32_t x1 = 64) {
    std::vector<uint8_t> out(kLineBytes, 0);
    for (int32_t x = x0; x < x1; ++x) {
      const int32_t v = std::min(255, Sample(x, row, k) + ((x * 5 + u * 3 + subtype) & 3) * kDither);
      out[static_cast<size_t>(x / 4)] |= static_cast<uint8_t>((v >> 6) << (6 - 2 * (x % 4)));
    }
    return out;
  }

  // The expected plane p (output ink code codes[p]) of group record j of
  // layer s over rows [first, first + lines): the page's group n - 1 - j,
  // its first conversion copied where the group is flagged for the ink,
  // the others ORed into the flagged planes.
  std::vector<uint8_t> ModelGroupPlane(const Page& page, int32_t j, int32_t s, int32_t p, int32_t first,
                                       int32_t lines, const std::map<std::pair<int32_t, int32_t>, int32_t>& sub,
                                       int32_t x0 = 0, int32_t x1 = 64) {
    const int32_t n = static_cast<int32_t>(page.groups.size());
    const int32_t pg = n - 1 - j;
    std::vector<uint8_t> out(static_cast<size_t>(lines) * kLineBytes, 0);
    const int32_t code = Stage()->OutputInkCodes()[p];
    if (Stage()->groupFlag(pg, p) == 0) return out;
    const int32_t k = code - 201;  // the ink's input channel
    for (int32_t c : page.group_convs[static_cast<size_t>(pg)]) {
      for (int32_t l = 0; l < lines; ++l) {
        const std::vector<uint8_t> dots = LayerDots(k, first + l, first + l, sub.at({c, s}), x0, x1);
        for (int32_t b = 0; b < kLineBytes; ++b) out[static_cast<size_t>(l * kLineBytes + b)] |= dots[b];
      }
    }
    return out;
  }

  // Every group plane of every layer of a set equals the model.
  void ExpectModel(const SeenLayers& set, const Page& page, int32_t layers,
                   const std::map<std::pair<int32_t, int32_t>, int32_t>& sub, int32_t x0 = 0, int32_t x1 = 64) {
    ASSERT_EQ(set.entries.size(), static_cast<size_t>(layers + 1));
    for (int32_t s = 0; s < layers; ++s) {
      const SeenEntry& e = set.entries[static_cast<size_t>(s)];
      for (size_t j = 0; j < e.planes.size(); ++j) {
        ASSERT_EQ(e.planes[j].size(), static_cast<size_t>(Stage()->OutputInkNum()));
        for (size_t p = 0; p < e.planes[j].size(); ++p) {
          SCOPED_TRACE(testing::Message() << "lines " << set.firstLine << "+" << set.lineCount << " layer " << s
                                          << " group record " << j << " plane " << p);
          EXPECT_EQ(e.planes[j][p], ModelGroupPlane(page, static_cast<int32_t>(j), s, static_cast<int32_t>(p),
                                                    set.firstLine, set.lineCount, sub, x0, x1));
        }
      }
    }
  }

  static constexpr int32_t kDither = 16;
  std::shared_ptr<std::vector<SeenLayers>> layered = std::make_shared<std::vector<SeenLayers>>();
};

}  // namespace vorn_test

#endif

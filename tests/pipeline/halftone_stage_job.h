// A core instance whose page processor runs the plain halftone stage over
// the halftone stand-in, with a recording output stage that also keeps a
// copy of every band output set it is handed: records and plane bytes.
#ifndef VORN_TESTS_PIPELINE_HALFTONE_STAGE_JOB_H
#define VORN_TESTS_PIPELINE_HALFTONE_STAGE_JOB_H

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/pipeline/halftone_stage_normal.h"
#include "job_fixture.h"
#include "tests/support/standin_control.h"

namespace vorn_test {

// A group record without its pointers.
struct GroupShape {
  int32_t bufferHeight, outputLineNum, outputHeadNum, outputLineSize, vPos, inkNum, inkOffset;
  std::vector<int32_t> inkCodes;
  bool operator==(const GroupShape&) const = default;
};

// One band output set as the output stage saw it.
struct SeenSet {
  int32_t final = 0;
  int32_t firstLine = 0;
  int32_t lineCount = 0;
  std::vector<GroupShape> groups;
  // Per group record, per ink plane: lineCount lines of that plane.
  std::vector<std::vector<std::vector<uint8_t>>> planes;
  bool operator==(const SeenSet&) const = default;
};

// Per group record, per ink plane: a piece's lines of each plane after
// the lines of the pieces before it.
using PlaneLines = std::vector<std::vector<std::vector<uint8_t>>>;
inline void AppendPlaneLines(PlaneLines* to, const PlaneLines& more) {
  for (size_t j = 0; j < to->size() && j < more.size(); ++j) {
    for (size_t p = 0; p < (*to)[j].size() && p < more[j].size(); ++p) {
      (*to)[j][p].insert((*to)[j][p].end(), more[j][p].begin(), more[j][p].end());
    }
  }
}

// Whether the capturing output stage takes bands in pieces, of whole
// `unit`s of lines but for a band's last, and the line counts of the
// pieces of each band it took so.
struct PieceLog {
  bool on = false;
  int32_t unit = 1;
  std::vector<std::vector<int32_t>> bands;
};

class CapturingOutputStage : public RecordingOutputStage {
 public:
  CapturingOutputStage(std::shared_ptr<StageScript> s, int32_t spoolType, std::shared_ptr<std::vector<SeenSet>> sets,
                       std::shared_ptr<PieceLog> pieces)
      : RecordingOutputStage(s, spoolType), s_(std::move(s)), sets_(std::move(sets)), pieces_(std::move(pieces)) {}

  uint32_t BandOut(vorn::core::CBandOutputSet* band, int32_t htInkNum, const uint32_t* htInkList,
                   int32_t final) override {
    sets_->push_back(Capture(*band, final));
    return RecordingOutputStage::BandOut(band, htInkNum, htInkList, final);
  }
  bool TakesBandPieces() override { return pieces_ != nullptr && pieces_->on; }
  int32_t BandPieceLines() override { return pieces_ != nullptr ? pieces_->unit : 1; }
  // The pieces' planes are joined; the band's set at the end must hold the
  // same lines.
  uint32_t BandPiece(const vorn::core::CBandOutputSet& piece, bool first) override {
    if (first) {
      pieces_->bands.emplace_back();
      joined_ = Capture(piece, 0);
    } else {
      AppendPlaneLines(&joined_.planes, Capture(piece, 0).planes);
      joined_.lineCount += piece.lineCount;
    }
    pieces_->bands.back().push_back(piece.lineCount);
    return s_->Answer("OUT BandPiece");
  }
  uint32_t EndBandPieces(vorn::core::CBandOutputSet* band, uint32_t pieceResult) override {
    SeenSet whole = Capture(*band, 0);
    if (pieceResult == VORN_OK) {
      EXPECT_EQ(joined_.firstLine, whole.firstLine);
      EXPECT_EQ(joined_.lineCount, whole.lineCount);
      EXPECT_TRUE(joined_.planes == whole.planes) << "the pieces hold the band's lines";
      whole.planes = joined_.planes;
    }
    sets_->push_back(std::move(whole));
    const uint32_t r = s_->Answer("OUT EndBandPieces");
    return pieceResult != VORN_OK ? pieceResult : r;
  }

 private:
  static SeenSet Capture(const vorn::core::CBandOutputSet& band, int32_t final) {
    SeenSet seen;
    seen.final = final;
    seen.firstLine = band.firstLine;
    seen.lineCount = band.lineCount;
    const vorn::core::CLayerOutput& layer = band.layers.at(0);
    for (size_t j = 0; j < layer.groupRecords.size(); ++j) {
      const HT_DO_OUTPUT& r = layer.groupRecords[j];
      seen.groups.push_back({r.bufferHeight, r.outputLineNum, r.outputHeadNum, r.outputLineSize, r.vPos, r.inkNum,
                             r.inkOffset, std::vector<int32_t>(r.inkCode, r.inkCode + r.inkNum)});
      std::vector<std::vector<uint8_t>> inks;
      const int64_t line = r.inkNum > 0 ? r.outputLineSize / r.inkNum : 0;
      for (int32_t p = 0; p < r.inkNum; ++p) {
        const uint8_t* plane = r.outputData + int64_t{p} * r.inkOffset;
        inks.emplace_back(plane, plane + line * band.lineCount);
      }
      seen.planes.push_back(std::move(inks));
    }
    return seen;
  }

  std::shared_ptr<StageScript> s_;
  std::shared_ptr<std::vector<SeenSet>> sets_;
  std::shared_ptr<PieceLog> pieces_;
  SeenSet joined_;
};

class HalftoneJob : public JobFixture {
 public:
  // The input sample of the test pattern at page pixel (x, y), channel ch.
  static uint8_t Sample(int32_t x, int32_t y, int32_t ch) {
    return static_cast<uint8_t>((x * 37 + y * 11 + ch * 101 + (x * y) % 7 * 19) & 0xFF);
  }
  // The stand-in's 2-bit dots of channel ch on output line u of a 64-pixel
  // page at 720 dpi (16 bytes) that samples input row `row`: level =
  // min(255, sample + ((5x + 3u) & 3) x dither) >> 6, four dots a byte, the
  // first in the top bits.
  static std::vector<uint8_t> DotRow(int32_t ch, int32_t u, int32_t row, int32_t dither) {
    std::vector<uint8_t> out(16, 0);
    for (int32_t x = 0; x < 64; ++x) {
      const int32_t v = std::min(255, Sample(x, row, ch) + ((x * 5 + u * 3) & 3) * dither);
      out[static_cast<size_t>(x / 4)] |= static_cast<uint8_t>((v >> 6) << (6 - 2 * (x % 4)));
    }
    return out;
  }
  // The dots of output lines [first, first + lines), each from its own
  // input row.
  static std::vector<uint8_t> Dots(int32_t ch, int32_t first, int32_t lines, int32_t dither) {
    std::vector<uint8_t> out;
    for (int32_t u = first; u < first + lines; ++u) {
      const std::vector<uint8_t> row = DotRow(ch, u, u, dither);
      out.insert(out.end(), row.begin(), row.end());
    }
    return out;
  }

 protected:
  // The page document with the subtype counter the stage writes.
  static vorn::fixtures::PrintModeBuilder HtDocument() {
    vorn::fixtures::PrintModeBuilder b = Document();
    b.Param(vorn::fixtures::IntParam(1584, 0));
    return b;
  }

  HalftoneJob() : ht(vorn::standin::StandinPath(vorn::standin::kHt)) { ht.Reset(); }

  // The stand-in's front: `inks` output inks 201, 202, ..., 2-bit dots, 64
  // pixels, G lines per call.
  void Front(int32_t inks = 2, int32_t g = 2, int32_t dither = 16) {
    ht.SetOption("inks", inks);
    ht.SetOption("bits", 2);
    ht.SetOption("width", 64);
    ht.SetOption("process_lines", g);
    ht.SetOption("dither", dither);
    std::vector<int32_t> codes;
    for (int32_t k = 0; k < inks; ++k) codes.push_back(201 + k);
    ht.SetData("ink_codes", codes);
  }

  // Writes the documents and an INI file that names the module, its
  // resource and the thread count (none when threads is negative); "-"
  // leaves a path key out. Returns the INI file's path.
  std::string WriteJob(int32_t threads, std::string module = "", std::string resource = "./ht.plx",
                       const vorn::fixtures::PrintModeBuilder& doc = HtDocument()) {
    if (module.empty()) module = vorn::standin::StandinPath(vorn::standin::kHt);
    doc.Save(root / "pm.plx");
    vorn::fixtures::PrintModeBuilder("QAR").Save(root / "ht.plx");
    vorn::fixtures::PrintModeBuilder("TXR").Save(root / "tx.plx");
    vorn::fixtures::IniBuilder ini;
    ini.Key("PM", "./pm.plx");
    if (module != "-") ini.Key("HT", module);
    if (resource != "-") ini.Key("HR", resource);
    if (threads >= 0) ini.Key("HT_ThreadNum", static_cast<long long>(threads));
    const std::string path = root / "job.ini";
    EXPECT_TRUE(ini.Write(path));
    return path;
  }
  // The plain page processor with the plain halftone stage and the
  // capturing output stage.
  vorn::core::CoreInstanceParts Parts() {
    vorn::core::CoreInstanceParts parts;
    auto s = script;
    auto sets = seen;
    auto log = pieces;
    parts.create_job_ctrl = [s, sets, log](int32_t, const int32_t*) -> std::unique_ptr<vorn::core::CJobCtrl> {
      vorn::core::StageMakers m;
      m.halftone = &vorn::core::CreateHalftoneStageNormal;
      m.output = [s, sets, log](int32_t spool, int32_t, const int32_t*) -> std::unique_ptr<vorn::core::COutputStage> {
        return std::make_unique<CapturingOutputStage>(s, spool, sets, log);
      };
      return std::make_unique<vorn::core::CJobCtrlNormal>(m);
    };
    return parts;
  }
  uint32_t CreateHt(int32_t threads, int32_t spoolType = 0, std::string module = "",
                    std::string resource = "./ht.plx", const vorn::fixtures::PrintModeBuilder& doc = HtDocument()) {
    const std::string ini = WriteJob(threads, std::move(module), std::move(resource), doc);
    return vorn::core::CreateInstanceWith(Parts(), &handle, ini.c_str(), spoolType, &AcceptAll, nullptr);
  }

  vorn::core::CHalftoneStageNormal* Stage() {
    return dynamic_cast<vorn::core::CHalftoneStageNormal*>(JobCtrl()->halftoneStage());
  }

  // A page of one ink-plane image (channels 201, 202) of 64 x lines pixels
  // at 720 dpi, converted into inks 201 and 202.
  static Page TallPage(int32_t lines) {
    Page p;
    p.AddImage(3, {201, 202}, 720, 720, 64, lines, 1);
    p.AddConv(0, {201, 202});
    return p;
  }

  // A band of lines [top, bottom) filled with the test pattern.
  static std::unique_ptr<Band> PatternBand(int32_t top, int32_t bottom, int32_t channels = 2) {
    auto b = std::make_unique<Band>(top, bottom, 64, channels);
    for (int32_t ch = 0; ch < channels; ++ch) {
      for (int32_t y = top; y < bottom; ++y) {
        for (int32_t x = 0; x < 64; ++x) b->planes[ch][static_cast<size_t>((y - top) * 64 + x)] = Sample(x, y, ch);
      }
    }
    return b;
  }

  vorn::standin::StandinControl ht;
  std::shared_ptr<std::vector<SeenSet>> seen = std::make_shared<std::vector<SeenSet>>();
  std::shared_ptr<PieceLog> pieces = std::make_shared<PieceLog>();
};

}  // namespace vorn_test

#endif

// Stages that record what a page processor asks of them, in one log shared
// by both, and answer with scripted results: a halftone stage that produces
// a band output set of a chosen line count, and an output stage.
#ifndef VORN_TESTS_PIPELINE_RECORDING_STAGES_H
#define VORN_TESTS_PIPELINE_RECORDING_STAGES_H

#include <cstring>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "core/pipeline/halftone_stage.h"
#include "core/pipeline/job_ctrl_base.h"
#include "core/pipeline/output_stage.h"
#include "vorn_result.h"

namespace vorn_test {

// The words of a logged call (streams, which g++ 12 does not mistake for
// overlapping copies as it does literal + std::string).
template <class... A>
std::string Words(const A&... a) {
  std::ostringstream out;
  (out << ... << a);
  return out.str();
}

// What SetBand received.
struct SeenBand {
  std::vector<AREA_INFO> areas;
  std::vector<BANDBMP_INFO> bandbmps;
  std::vector<std::vector<const uint8_t*>> channels;  // per band bitmap, one per channel of its image
  std::vector<IMAGE_INFO> images;
  std::vector<std::vector<int32_t>> image_channels;
  // With StageScript::capture_lines, the bytes of channel 0 of band bitmap
  // 0, line by line (line bytes: the bitmap's bytes_for_next_line, lines:
  // its area's band height).
  std::vector<std::vector<uint8_t>> first_channel_lines;
};

struct StageScript {
  std::vector<std::string> calls;
  std::map<std::string, uint32_t> results;  // answer per operation (0 when absent)
  int32_t band_lines = 2;                   // lineCount of the set after ProcessBand
  int32_t flush_lines = 0;                  // lineCount of the set after Remaind
  bool engine = true;                       // GetEngineHandle(0, 0) answers an engine
  bool pending = false;                     // the output stage's HasPendingOutput
  bool capture_lines = false;               // SeenBand::first_channel_lines
  std::vector<SeenBand> bands;
  int32_t halftone_alive = 0;
  int32_t output_alive = 0;

  uint32_t Answer(const std::string& op) {
    calls.push_back(op);
    auto it = results.find(op);
    return it == results.end() ? VORN_OK : it->second;
  }
};

class RecordingHalftoneStage : public vorn::core::CHalftoneStage {
 public:
  explicit RecordingHalftoneStage(std::shared_ptr<StageScript> s) : s_(std::move(s)) { ++s_->halftone_alive; }
  ~RecordingHalftoneStage() override { --s_->halftone_alive; }
  const vorn::platform::WorkerPool* pool() const { return pool_.get(); }

  uint32_t LoadHalftoneEngine() override { return s_->Answer("HT LoadHalftoneEngine"); }
  uint32_t StartJob() override { return s_->Answer("HT StartJob"); }
  uint32_t StartPage(vorn::core::CPRTInfoSet*, int32_t endMode) override {
    outputInkNum_ = 2;
    outputInkCodes_[0] = 201;
    outputInkCodes_[1] = 202;
    printModeInkNum_ = 2;
    printModeInkCodes_[0] = 201;
    printModeInkCodes_[1] = 202;
    return s_->Answer(Words("HT StartPage ", endMode));
  }
  uint32_t EndPage(int32_t terminate) override { return s_->Answer(Words("HT EndPage ", terminate)); }
  uint32_t EndJob() override { return s_->Answer("HT EndJob"); }
  uint32_t StartRepeatMode() override { return s_->Answer("HT StartRepeatMode"); }
  uint32_t EndRepeatMode() override { return s_->Answer("HT EndRepeatMode"); }
  uint32_t SetBand(int32_t area_info_num, const AREA_INFO* areas, int32_t bandbmp_info_num,
                   const BANDBMP_INFO* bandbmps, int32_t image_info_num, const IMAGE_INFO* images,
                   int32_t) override {
    SeenBand seen;
    seen.areas.assign(areas, areas + area_info_num);
    seen.bandbmps.assign(bandbmps, bandbmps + bandbmp_info_num);
    seen.images.assign(images, images + image_info_num);
    for (int32_t i = 0; i < image_info_num; ++i) {
      seen.image_channels.emplace_back(images[i].p_data_ch_code, images[i].p_data_ch_code + images[i].data_ch_num);
    }
    for (int32_t j = 0; j < bandbmp_info_num; ++j) {
      const auto* list = static_cast<uint8_t* const*>(bandbmps[j].p_bits);
      const int32_t n = j < image_info_num ? images[j].data_ch_num : 0;
      seen.channels.emplace_back(list, list + n);
    }
    if (s_->capture_lines && bandbmp_info_num > 0 && image_info_num > 0 && seen.channels[0][0] != nullptr) {
      const VORN_AREA_RECT& r = areas[bandbmps[0].area_info_index].band_rect;
      for (int32_t y = 0; y < r.y1 - r.y0; ++y) {
        const uint8_t* line = seen.channels[0][0] + int64_t{y} * bandbmps[0].bytes_for_next_line;
        seen.first_channel_lines.emplace_back(line, line + bandbmps[0].bytes_for_next_line);
      }
    }
    s_->bands.push_back(std::move(seen));
    return s_->Answer("HT SetBand");
  }
  uint32_t ProcessBand() override {
    output_.lineCount = s_->band_lines;
    return s_->Answer("HT ProcessBand");
  }
  uint32_t CheckBand(int32_t a, const AREA_INFO* b, int32_t c, const BANDBMP_INFO* d, int32_t e,
                     const IMAGE_INFO* f, int32_t g) override {
    const uint32_t r = s_->Answer("HT CheckBand");
    return r != VORN_OK ? r : CHalftoneStage::CheckBand(a, b, c, d, e, f, g);
  }
  uint32_t Remaind() override {
    output_.lineCount = s_->flush_lines;
    return s_->Answer("HT Remaind");
  }
  HTIF_HANDLE GetEngineHandle(int32_t, int32_t) const override {
    return s_->engine ? static_cast<HTIF_HANDLE>(s_.get()) : nullptr;
  }
  uint32_t GetInkOrder(int32_t* inkNum, int32_t* inkCodes, uint8_t* htInkCodes, int32_t, const int32_t*) override {
    // Ink 203 is not in the print-mode ink set: like the real stage, its
    // order byte is left as the page processor made it.
    *inkNum = 3;
    inkCodes[0] = 201;
    inkCodes[1] = 202;
    inkCodes[2] = 203;
    htInkCodes[0] = 1;
    htInkCodes[1] = 0;
    return s_->Answer("HT GetInkOrder");
  }
  uint32_t TerminateHalftoneEngine() override { return s_->Answer("HT TerminateHalftoneEngine"); }

 private:
  std::shared_ptr<StageScript> s_;
};

class RecordingOutputStage : public vorn::core::COutputStage {
 public:
  explicit RecordingOutputStage(std::shared_ptr<StageScript> s, int32_t spoolType) : s_(std::move(s)) {
    ++s_->output_alive;
    s_->calls.push_back(Words("OUT created ", spoolType));
  }
  ~RecordingOutputStage() override { --s_->output_alive; }
  const vorn::platform::WorkerPool* pool() const { return workerPool().get(); }

  uint32_t Initialize(int32_t spoolType, SPOOL_FUNC, void*) override {
    return s_->Answer(Words("OUT Initialize ", spoolType));
  }
  uint32_t StartJob() override { return s_->Answer("OUT StartJob"); }
  uint32_t StartPage(vorn::core::CPRTInfoSet*, int32_t inkNum, const uint32_t* inkCodes, const uint8_t* htInkCodes,
                     int32_t, int32_t pageMode) override {
    std::string call = Words("OUT StartPage ", pageMode, " inks");
    for (int32_t i = 0; i < inkNum; ++i) call += Words(" ", inkCodes[i], "/", int{htInkCodes[i]});
    return s_->Answer(call);
  }
  uint32_t SendStartCommands() override { return s_->Answer("OUT SendStartCommands"); }
  uint32_t EndPage(int32_t terminate, int32_t pageMode) override {
    return s_->Answer(Words("OUT EndPage ", terminate, " ", pageMode));
  }
  uint32_t EndJob() override { return s_->Answer("OUT EndJob"); }
  uint32_t Terminate() override { return s_->Answer("OUT Terminate"); }
  uint32_t StartRepeatMode() override { return s_->Answer("OUT StartRepeatMode"); }
  uint32_t DoRepeat() override { return s_->Answer("OUT DoRepeat"); }
  uint32_t EndRepeatMode() override { return s_->Answer("OUT EndRepeatMode"); }
  uint32_t BandOut(vorn::core::CBandOutputSet* band, int32_t htInkNum, const uint32_t* htInkList,
                   int32_t final) override {
    std::string call = Words("OUT BandOut ", band->lineCount, " final ", final, " inks");
    for (int32_t i = 0; i < htInkNum; ++i) call += Words(" ", htInkList[i]);
    return s_->Answer(call);
  }
  uint32_t MoveDown(int32_t fromLine, int32_t toLine) override {
    return s_->Answer(Words("OUT MoveDown ", fromLine, " ", toLine));
  }
  void AddBandArea(const AREA_INFO* areas) override {
    const VORN_AREA_RECT& c = areas[0].clip_rect;
    s_->calls.push_back(Words("OUT AddBandArea ", c.y0, "..", c.y1));
  }
  bool HasPendingOutput() override {
    s_->calls.push_back("OUT HasPendingOutput");
    return s_->pending;
  }

 private:
  std::shared_ptr<StageScript> s_;
};

// Stage makers over one script; the output stage is made for every spool
// type but 7.
inline vorn::core::StageMakers RecordingMakers(const std::shared_ptr<StageScript>& s) {
  vorn::core::StageMakers m;
  m.halftone = [s]() -> std::unique_ptr<vorn::core::CHalftoneStage> { return std::make_unique<RecordingHalftoneStage>(s); };
  m.output = [s](int32_t spoolType, int32_t, const int32_t*) -> std::unique_ptr<vorn::core::COutputStage> {
    if (spoolType == 7) return nullptr;
    return std::make_unique<RecordingOutputStage>(s, spoolType);
  };
  return m;
}

}  // namespace vorn_test

#endif

// A core instance through the exports, made from the page print-mode
// document, whose page processor is the plain one; its stages are the
// recording stages of recording_stages.h unless a test picks others. Pages
// come from the Page records of the page tests; bands are written here.
#ifndef VORN_TESTS_PIPELINE_JOB_FIXTURE_H
#define VORN_TESTS_PIPELINE_JOB_FIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../core_diag/diag_env.h"
#include "../core_page/page_fixture.h"
#include "core/api/core_instance.h"
#include "core/api/instance_registry.h"
#include "core/pipeline/job_ctrl_base.h"
#include "recording_stages.h"
#include "tools/fixtures/ini_builder.h"
#include "tools/fixtures/print_mode_builder.h"
#include "vorn_result.h"
#include "vornkg.h"

namespace vorn_test {

inline uint32_t AcceptAll(void*, const uint8_t*, uint32_t) { return 1; }

// One band of one area over image planes held by the test.
struct Band {
  AREA_INFO area{};
  std::vector<std::vector<uint8_t>> planes;  // one per channel, bpl x band height bytes
  std::vector<void*> pointers;
  BANDBMP_INFO bmp{};

  // Lines [top, bottom) of a page width wide, clip all -1 unless given,
  // channels planes of `fill` bytes.
  Band(int32_t top, int32_t bottom, int32_t width, int32_t channels, uint8_t fill = 0x80,
       VORN_AREA_RECT clip = {-1, -1, -1, -1}) {
    area.band_rect = {0, top, width, bottom};
    area.clip_rect = clip;
    planes.assign(static_cast<size_t>(channels),
                  std::vector<uint8_t>(static_cast<size_t>(width) * static_cast<size_t>(bottom - top), fill));
    for (auto& p : planes) pointers.push_back(p.data());
    bmp.p_bits = pointers.data();
    bmp.bytes_for_next_line = width;
    bmp.area_info_index = 0;
  }
  Band(const Band&) = delete;
  Band& operator=(const Band&) = delete;
};

class JobFixture : public DiagTest {
 protected:
  // The page document with planar input types, the spool types 0 to 3 and
  // 7, repeat mode and page mode 0.
  static vorn::fixtures::PrintModeBuilder Document() {
    using namespace vorn::fixtures;
    PrintModeBuilder b = PagePrintModeResource();
    b.Param(IntListParam(285, {1, -1, 2, -2, 3, -3, 4, -4}));
    b.Param(IntListParam(303, {0, 1, 2, 3, 7}));
    b.mode(0)->Int(288, 1).Ints(833, {0, 1, 2, 3, 7});
    return b;
  }

  // Creates the instance; the stages come from `makers` (the recording
  // stages over `script` when not given).
  uint32_t Create(int32_t spool_type, const vorn::fixtures::PrintModeBuilder& doc = Document(),
                  std::function<vorn::core::StageMakers()> makers = {}) {
    doc.Save(root / "pm.plx");
    const std::string ini = root / "job.ini";
    EXPECT_TRUE(vorn::fixtures::IniBuilder().Key("PM", "./pm.plx").Write(ini));
    vorn::core::CoreInstanceParts parts;
    auto s = script;
    parts.create_job_ctrl = [s, makers](int32_t, const int32_t*) -> std::unique_ptr<vorn::core::CJobCtrl> {
      return std::make_unique<vorn::core::CJobCtrlNormal>(makers ? makers() : RecordingMakers(s));
    };
    return vorn::core::CreateInstanceWith(parts, &handle, ini.c_str(), spool_type, &AcceptAll, nullptr);
  }
  ~JobFixture() override {
    if (handle != 0) VORN_DeleteInstance(handle);
  }
  void DeleteInstance() {
    VORN_DeleteInstance(handle);
    handle = 0;
  }

  // A page of one ink-plane image (channels 201 and 202, 64 x 40 at 720 dpi)
  // converted into inks 201 and 202.
  static Page PlanePage(int32_t type = 3, int32_t step = 1) {
    Page p;
    p.AddImage(type, {201, 202}, 720, 720, 64, 40, step);
    p.AddConv(0, {201, 202});
    return p;
  }
  uint32_t StartPage(Page& p) {
    return VORN_StartPage(handle, &p.base, static_cast<int32_t>(p.images.size()), p.images.data(),
                          static_cast<int32_t>(p.convs.size()), p.convs.data());
  }
  uint32_t Send(Band& b) { return VORN_BandOut2(handle, 1, &b.area, 1, &b.bmp, 0); }

  std::string Text() {
    char* text = nullptr;
    EXPECT_EQ(VORN_GetErrDetails(handle, nullptr, nullptr, &text), VORN_OK);
    return text;
  }
  // The whole code of the last call: its kind and the stored details.
  uint32_t Full(uint32_t kind) {
    uint32_t layer = 0, code = 0;
    EXPECT_EQ(VORN_GetErrDetails(handle, &layer, &code, nullptr), VORN_OK);
    return kind | layer | code;
  }
  vorn::core::CCoreInstance* Instance() { return vorn::core::FindInstance(handle); }
  vorn::core::CJobCtrlBase* JobCtrl() {
    return dynamic_cast<vorn::core::CJobCtrlBase*>(Instance()->page_processor());
  }
  // The calls made since the last Take.
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(script->calls);
    return out;
  }

  std::shared_ptr<StageScript> script = std::make_shared<StageScript>();
  VORN_HANDLE handle = 0;
};

}  // namespace vorn_test

#endif

// What an output stage needs around it in a test: a parameter manager over
// descriptions written in code, a command resource made by the builder, a
// recording host, a trace log with a private log folder, and a driver that
// calls the stage in the page processor's order.
#ifndef VORN_TESTS_PIPELINE_STAGE_ENV_H
#define VORN_TESTS_PIPELINE_STAGE_ENV_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/diag/core_trace_log.h"
#include "core/params/param_manager.h"
#include "core/params/param_store.h"
#include "core/params/prt_info_set.h"
#include "core/pipeline/output_stage.h"
#include "tests/core_params/fake_print_mode.h"
#include "tests/support/recording_host.h"
#include "tools/fixtures/command_resource.h"
#include "tools/fixtures/temp_dir.h"
#include "vorn_result.h"

namespace vorn_test {

// Parameters the stage reads.
constexpr uint32_t kPCommandPath = 268;
constexpr uint32_t kPRingMB = 300;
constexpr uint32_t kPPageMode = 777;
constexpr uint32_t kPDotCount = 1295;
constexpr uint32_t kPRepeatCount = 1584;
constexpr uint32_t kPRasterSent = 2323;
constexpr uint32_t kPBits = 1568;  // bits per pixel of the halftoned data

// A record sent to the host: its id (the one byte each test record holds)
// and its tag.
struct Sent {
  uint32_t record;
  uint32_t tag;
  bool operator==(const Sent& o) const { return record == o.record && tag == o.tag; }
};
inline std::ostream& operator<<(std::ostream& os, const Sent& s) {
  return os << "{" << s.record << ", " << s.tag << "}";
}

class StageEnv {
 public:
  StageEnv() {
    manager.SetStore(&store);
    manager.SetResource(&source);
    source.AddCoreParams();
    source.params.push_back(IntParam(kPPageMode, 0));
    source.params.push_back(IntParam(kPDotCount, 0));
    source.params.push_back(IntParam(1299, 0));
    source.params.push_back(IntParam(kPRepeatCount, 5));
    source.params.push_back(IntParam(kPRasterSent, 0));
    source.params.push_back(IntParam(kPBits, 1));
    source.params.push_back(BytesParam(1296, {}));  // page dot counts
    source.params.push_back(BytesParam(1305, {}));  // raw band counts
    LoadParams();
    log_dir = dir / "vornlog";
    std::filesystem::create_directory(log_dir);
    chmod(log_dir.c_str(), 0700);
    EXPECT_TRUE(trace.SetLogFolder(log_dir.c_str()));
  }

  // Builds the manager's parameters from the source's descriptions; an
  // environment that adds descriptions calls it again.
  void LoadParams() {
    const std::vector<vorn::core::IniPathItem> paths;
    const std::vector<vorn::core::IniNumericItem> numbers;
    EXPECT_EQ(manager.InitParamManager(&paths, &numbers), VORN_OK);
  }

  void SetInt(uint32_t id, int32_t v) { ASSERT_EQ(manager.SetValueCore(id, &v, 1, 0), VORN_OK) << id; }
  int32_t Int(uint32_t id) const {
    int32_t v = -12345;
    manager.FirstValue(id, &v);
    return v;
  }
  void SetText(uint32_t id, const std::string& s) {
    ASSERT_EQ(manager.SetValueCore(id, s.c_str(), static_cast<int32_t>(s.size() + 1), 0), VORN_OK) << id;
  }

  // A command resource whose record r is one block holding the byte r, for
  // the given record ids (every id the stages send by default).
  void WriteCommands(std::vector<uint32_t> ids = {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13}) {
    vorn::fixtures::CommandResourceBuilder b;
    for (uint32_t id : ids) b.Record(id, {{vorn::fixtures::CommandItem::Bytes({static_cast<uint8_t>(id)})}});
    b.WriteTo(dir / "cmd.res");
    SetText(kPCommandPath, dir / "cmd.res");
  }

  // The stage set up as the page processor does it.
  uint32_t Init(vorn::core::COutputStage& stage, int32_t spoolType) {
    stage.SetParamManager(&manager);
    stage.SetLogger(&trace);
    stage.SetPrtInfoSet(Page());
    return stage.Initialize(spoolType, host.Func(spoolType), &host);
  }

  // An empty page description; tests that need a page fill its fields.
  vorn::core::CPRTInfoSet* Page() { return &page_; }
  // Makes the page one image of sizeX x sizeY pixels at res dpi.
  void OneImage(int32_t res, int32_t sizeX, int32_t sizeY) {
    page_.image_info_num = 1;
    page_.image_info[0].image_res_x = res;
    page_.image_info[0].image_res_y = res;
    page_.image_info[0].image_size_x = sizeX;
    page_.image_info[0].image_size_y = sizeY;
  }

  uint32_t StartPage(vorn::core::COutputStage& stage) {
    const uint32_t r = stage.StartPage(Page(), 2, inks_, htInks_, 0, Int(kPPageMode));
    stage.SetValueChanged(0);
    return r;
  }
  uint32_t EndPage(vorn::core::COutputStage& stage, int32_t terminate = 0) {
    return stage.EndPage(terminate, Int(kPPageMode));
  }
  uint32_t StartJob(vorn::core::COutputStage& stage) {
    const uint32_t r = stage.StartJob();
    stage.SetValueChanged(1);
    return r;
  }

  // The records the host received, in order.
  std::vector<Sent> Received() const {
    std::vector<Sent> out;
    for (const Block& b : host.Blocks()) {
      EXPECT_EQ(b.bytes.size(), 1u);
      if (!b.bytes.empty()) out.push_back({b.bytes[0], b.tag});
    }
    return out;
  }

  vorn::fixtures::TempDir dir;
  std::string log_dir;
  FakePrintModeSource source;
  vorn::core::CParamStore store;
  vorn::core::CParamManager manager;
  vorn::core::CCoreTraceLog trace;
  RecordingHost host;

 private:
  vorn::core::CPRTInfoSet page_;
  const uint32_t inks_[2] = {1, 2};
  const uint8_t htInks_[2] = {0, 1};
};

}  // namespace vorn_test

#endif

// A harness that plays the core's weave output stage for the weave module:
// the module loaded with dlopen as the core loads it, a parameter table as
// the core's store (served by GetValueCallback), the page records, a
// collecting rasterOut, and the calls in the core's order:
//
//   StartPage(n)  TXIF_Initialize for every instance: instanceNo 0 for a
//                 single instance, 1, 2, ... for several; feedUnit read back
//   Band(...)     one TXIF_DoTravex per band and instance
//   EndPage()     the page-end block {htLineNum 1, bPageEnd 1} to every one
//   Flush()       TXIF_Flush for every instance in turn
//   EndJob()      TXIF_Terminate(handle, 1), handles cleared
//   Release()     TXIF_Terminate(handle, 0) for what is left (the destructor)
#ifndef VORN_TESTS_TXIF_TXIF_HARNESS_H
#define VORN_TESTS_TXIF_TXIF_HARNESS_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/fixtures/module_exports.h"
#include "tools/fixtures/param_table.h"
#include "tools/fixtures/temp_dir.h"
#include "tools/fixtures/weave_resource.h"
#include "txif.h"

namespace vorn::testing {

// The weave module bound by name, each export through its PFN_ type.
class TxModule : public fixtures::ModuleExports {
 public:
  explicit TxModule(const std::string& path);

  PFN_TXIF_Initialize Initialize = nullptr;
  PFN_TXIF_DoTravex DoTravex = nullptr;
  PFN_TXIF_MoveDown MoveDown = nullptr;
  PFN_TXIF_Terminate Terminate = nullptr;
  PFN_TXIF_Flush Flush = nullptr;
};

// libpeldapi.so of the build, loaded once per test program.
TxModule& Peldapi();
// The test build of the same interface code whose jobs start in the weave
// mode (standin/libpeldapi_weave.so), loaded once per test program.
TxModule& PeldapiWeave();

// The page the harness describes, with what the module derives from it under
// the default parameters: 720 dpi printer units, a 360 dpi image of
// size_x x size_y pixels, 2-bit dots, one output group of four inks (codes 1
// to 4). Line width: ceil(720 / 360 x 100) x 2 bits = 50 bytes; page length
// 50 x 720 / 360 = 100 lines.
struct TxPage {
  int32_t paper_size_x = 7200;
  int32_t paper_size_y = 10000;
  int32_t out_groups = 1;
  int32_t res_x = 360;
  int32_t res_y = 360;
  int32_t size_x = 100;
  int32_t size_y = 50;
  std::vector<uint8_t> ht_ink_codes = {1, 2, 3, 4};
  int32_t left_margin = 0;
  int32_t repeat_mode = 0;
};

// Ids of the parameters the module writes (besides the base unit 0x90E),
// each declared as two 32-bit integers {0, 0}.
extern const uint32_t kWrittenParams[14];

// The parameters of the core's store that the module reads, for TxPage's
// defaults, with the weave resource at path.
void AddWeaveParams(fixtures::ParamTable* table, const std::string& path);

class TxCore {
 public:
  // Saves the resource file into a private folder; the module reads it
  // through parameter 0x10A.
  explicit TxCore(const fixtures::WeaveResourceFile& file = fixtures::DefaultWeaveResourceFile(),
                  TxModule& module = Peldapi());
  ~TxCore();
  TxCore(const TxCore&) = delete;
  TxCore& operator=(const TxCore&) = delete;

  // The record as the core fills it for instance number instanceNo (rasterOut
  // into outputs[index]); valid until the page changes.
  TXIF_INIT_PARAM MakeInitParam(int32_t instanceNo, size_t index);

  // Initialises `instances` weave instances (0 or 1, 2, ... as instanceNo);
  // handles that exist are reused. Returns the first failure (later
  // instances are not initialised); its handle is then NULL.
  uint32_t StartPage(int instances = 1);
  // One band of lines x inks, line bytes per ink line, planar (ink k at
  // k x inkOffset), to every instance. fill gives each byte.
  uint32_t Band(int32_t lines, uint32_t v_position, int32_t line_bytes = 50, uint8_t fill = 0x55);
  uint32_t DoTravex(size_t index, const TXIF_DO_PARAM& p);
  uint32_t EndPage();
  uint32_t Flush();
  uint32_t EndJob();
  void Release();

  void SaveResource(const fixtures::WeaveResourceFile& file);
  const std::string& resource_path() const { return resource_path_; }

  TxModule& tx;
  fixtures::ParamTable params;
  TxPage page;
  std::vector<void*> handles;
  std::vector<uint32_t> feed_units;  // field 15 after each instance's TXIF_Initialize
  CDebugLogger* log = nullptr;       // the core's logger record handed to every instance

  struct Output {
    std::vector<std::vector<uint8_t>> blocks;
    bool accept = true;
  };
  // One per instance; never reallocated, since the module keeps the address
  // of its instance's entry for the whole job.
  std::vector<Output> outputs = std::vector<Output>(16);
  static uint32_t RasterOut(void* param, const uint8_t* data, uint32_t size);

 private:
  fixtures::TempDir dir_;
  std::string resource_path_;
  BASE_INFO base_{};
  std::vector<IMAGE_INFO> images_;
  std::vector<int32_t> hr_ink_codes_;
  std::vector<uint8_t> ht_ink_codes_;
  std::vector<uint8_t> band_;
  uint8_t work_buffer_[2048] = {};
};

}  // namespace vorn::testing

#endif

// Shared set-up of the export tests: the module loaded once per test
// program, a parameter table playing the core's store, a page, and a
// halftone resource file in a private folder.
//
// The tests load the module's test build, in which scripted engines stand
// behind the adapters (tests/htif/scripted_engine.h), so that a front's
// engines are created; RealModule() is the module as shipped.
#ifndef VORN_TESTS_HTIF_HTIF_FIXTURE_H
#define VORN_TESTS_HTIF_HTIF_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/htif/scripted_engine.h"
#include "tools/fixtures/ht_module.h"
#include "tools/fixtures/ht_page.h"
#include "tools/fixtures/ht_resource.h"
#include "tools/fixtures/param_table.h"
#include "tools/fixtures/temp_dir.h"

namespace vorn::testing {

constexpr uint32_t kParam = 0x0A000000;
constexpr uint32_t kMemory = 0x09000000;
constexpr uint32_t kMemoryHalftone = 0x09100000;
constexpr uint32_t kResource = 0x0C000000;
constexpr uint32_t kOutOfRange = 0x03000000;
constexpr uint32_t kInkList = 0x05000000;
constexpr uint32_t kInternal = 0x7F000000;

inline fixtures::HtModule& Module() {
  static fixtures::HtModule module(std::string(VORN_LIB_DIR) + "/libvornht_scripted.so");
  return module;
}

inline fixtures::HtModule& RealModule() {
  static fixtures::HtModule module(std::string(VORN_LIB_DIR) + "/libvornht.so");
  return module;
}

// The script of the test build's engines.
inline ScriptedEngines& Script() {
  auto fn = reinterpret_cast<PFN_VornhtScripted_Engines>(Module().Symbol("VornhtScripted_Engines"));
  return *fn();
}

// A band of `count` lines from `first` of an RGB page of width `w`, three
// bytes a pixel, clipped to itself.
inline HT_DO_PARAM RgbBand(const std::vector<uint8_t>& rgb, int32_t w, int32_t first, int32_t count) {
  HT_DO_PARAM p{};
  for (int32_t k = 0; k < 3; ++k) p.inputData[k] = rgb.data() + first * w * 3 + k;
  p.inputChNum = 3;
  p.bpl = w * 3;
  p.width = w;
  p.height = count;
  p.yOffset = first;
  p.yExpand = 100;
  p.clipRect[0] = 0;
  p.clipRect[1] = first;
  p.clipRect[2] = w;
  p.clipRect[3] = first + count;
  return p;
}

class HtifTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ht.ok()) << ht.error();
    ASSERT_NE(Module().Symbol("VornhtScripted_Reset"), nullptr);
    reinterpret_cast<PFN_VornhtScripted_Reset>(Module().Symbol("VornhtScripted_Reset"))();
    fixtures::AddHalftoneParams(&params);
    fixtures::SetHalftoneResource(&params, resource_file(), dir.path());
    fixtures::HtResourceBuilder().Resource(7, {1, 2, 3}).Save(resource_file());
  }
  void TearDown() override {
    for (HTIF_HANDLE h : live_) ht.Terminate(h, 0);
  }

  std::string resource_file() const { return dir / "halftone.plx"; }

  // Initialises a new front from the page; the test fails when that fails.
  HTIF_HANDLE Open(HT_INIT_PARAM init) {
    HTIF_HANDLE h = nullptr;
    const uint32_t rc = ht.Initialize(&h, &init);
    EXPECT_EQ(rc, 0u) << std::hex << rc;
    if (h != nullptr) live_.push_back(h);
    return h;
  }
  HTIF_HANDLE Open() { return Open(page.MakeInitParam(&params)); }
  // Terminates a front opened by Open.
  void Close(HTIF_HANDLE h) {
    ht.Terminate(h, 0);
    std::erase(live_, h);
  }

  fixtures::HtModule& ht = Module();
  fixtures::TempDir dir;
  fixtures::ParamTable params;
  fixtures::HtPage page;

 private:
  std::vector<HTIF_HANDLE> live_;
};

}  // namespace vorn::testing

#endif

// Shared set-up of the single-engine front's band tests: scripted engines,
// a parameter table with a halftone resource in a private folder, and a
// page of 360 dpi on a 360 dpi head (no scaling, 100 pixels wide, 2-bit
// output of 25 bytes per line and ink).
#ifndef VORN_TESTS_HALFTONE_FRONT_FIXTURE_H
#define VORN_TESTS_HALFTONE_FRONT_FIXTURE_H

#include <gtest/gtest.h>

#include "halftone/front/front_variants.h"
#include "tests/htif/scripted_engine.h"
#include "tools/fixtures/ht_page.h"
#include "tools/fixtures/ht_resource.h"
#include "tools/fixtures/param_table.h"
#include "tools/fixtures/temp_dir.h"

namespace vorn::ht {

class ScriptedFrontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::InstallScriptedEngines();
    testing::ResetEngines();
    fixtures::AddHalftoneParams(&params);
    fixtures::SetHalftoneResource(&params, dir / "halftone.plx", dir.path());
    fixtures::HtResourceBuilder().Resource(7, {1, 2, 3}).Save(dir / "halftone.plx");
    params.SetInts(1566, {360});
  }

  uint32_t Init() {
    init = page.MakeInitParam(&params);
    return front.Initialize(&init);
  }

  fixtures::TempDir dir;
  fixtures::ParamTable params;
  fixtures::HtPage page;
  HT_INIT_PARAM init{};
  CHalftoneFrontSingle front;
};

}  // namespace vorn::ht

#endif

// Test tooling: the records of an RGB page of 4 x 3 pixels at 360 dpi on
// ink set 1 with the minimal resource file in a private folder, for a dual
// front whose only engine is the second generation's, as the stacked stage
// opens its image engines (conversion only). The logger record keeps the
// first failure's text.
#ifndef VORN_TESTS_HTIF_HTIF_DVN_FIXTURE_H
#define VORN_TESTS_HTIF_HTIF_DVN_FIXTURE_H

#include <cstdio>
#include <string>
#include <vector>

#include "tests/htif/htif_fixture.h"
#include "tools/fixtures/ruk_resources.h"
#include "vorn_debug_logger.h"

namespace vorn::testing {

struct DvnPage {
  DvnPage() {
    fixtures::AddHalftoneParams(&params);
    params.SetInts(786, {201, 202, 203, 204});
    params.SetInts(518, {201, 202, 203});
    params.SetInts(1566, {360});
    params.SetInts(1567, {360});
    fixtures::SetHalftoneResource(&params, resource_file(), res.path());
    fixtures::MinimalRgbResourceFile().Save(resource_file());
    page.images[0].size_x = 4;
    page.images[0].size_y = 3;
    page.conversions[0].ink_codes = {201, 202, 203, 204};
    const std::string errors = res / "ErrStrInfo.log";
    std::snprintf(logger.error_log_path, sizeof logger.error_log_path, "%s", errors.c_str());
  }

  std::string resource_file() const { return res / "halftone.plx"; }

  HT_INIT_PARAM Init() {
    HT_INIT_PARAM init = page.MakeInitParam(&params);
    init.debug_settings = &logger;
    init.front_kind = 1;
    init.dvn_enable = 1;
    init.ruk_enable = 0;
    init.ht_mode = 0x10000001;
    return init;
  }

  fixtures::TempDir res;
  fixtures::ParamTable params;
  fixtures::HtPage page;
  CDebugLogger logger{};
};

// A copy of the front's SLUT image; empty when it has none.
inline std::vector<uint8_t> SlutOf(fixtures::HtModule& ht, HTIF_HANDLE h) {
  uint32_t size = 0;
  void* data = nullptr;
  if (ht.GetSlut(h, &size, &data) != 0 || data == nullptr) return {};
  const auto* p = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(p, p + size);
}

}  // namespace vorn::testing

#endif

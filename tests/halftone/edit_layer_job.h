// A CMYK job of the real engine whose colour table the editing layer may
// rebuild: the minimal resource set with a 4-input table on g points per
// input (node value k = grid value of input k), the job's parameters, and
// the host's colour data that asks the layer to move the table through a
// device link and limit it.
#ifndef VORN_TESTS_HALFTONE_EDIT_LAYER_JOB_H
#define VORN_TESTS_HALFTONE_EDIT_LAYER_JOB_H

#include <cstdint>
#include <string>
#include <vector>

#include "htif.h"
#include "tests/colour/lut_table_docs.h"
#include "tests/halftone/cmyk_grid_table.h"
#include "tools/fixtures/calib_builder.h"
#include "tools/fixtures/ht_page.h"
#include "tools/fixtures/ht_resource.h"
#include "tools/fixtures/param_table.h"
#include "tools/fixtures/ruk_resources.h"

namespace vorn::ht::editjob {

using fixtures::Bytes;

inline constexpr uint32_t kTableId = fixtures::kMinimalColourId;
using testgrid::ColourTableOf;
using testgrid::kEngineCodes;

// The table on g points per input whose node values are its grid values.
inline Bytes GridTable(uint8_t g) { return ColourTableOf(colour::testdocs::GridClut(g, kEngineCodes)); }

// The minimal RGB resource set, with colour_table as its colour table, saved
// to file.
inline void SaveResources(const std::string& file, const Bytes& colour_table) {
  fixtures::HtResourceBuilder b;
  for (const auto& [id, bytes] : fixtures::MinimalRgbResources()) b.Resource(id, id == kTableId ? colour_table : bytes);
  b.Save(file);
}

// A page of one CMYK image of width pixels (two lines, four channels) and
// its conversion into the job's four inks.
inline void SetJobPage(fixtures::HtPage* page, int32_t width) {
  page->images[0] = fixtures::ImageSpec{360, 360, width, 2, 2, {4, 5, 6, 7}, 4};
  page->conversions[0].ink_codes = {201, 202, 203, 204};
}

// The job's parameters: four inks in 786, 518, 516 and 1596, neutral duty,
// the table editable; a case adds its colour data.
inline void JobParams(fixtures::ParamTable* p, const std::string& file, const std::string& folder) {
  fixtures::AddHalftoneParams(p);
  fixtures::SetHalftoneResource(p, file, folder);
  for (uint32_t id : {786u, 518u, 1596u}) p->SetInts(id, {201, 202, 203, 204});
  p->SetInts(516, {4, 5, 6, 7});
  p->SetInts(1555, {1024, 1024, 1024, 1024});
  p->SetInts(1566, {360});
  p->SetInts(1567, {360});
}

// The colour data that edits the table through link, with calibration index
// 1628 = index (none when index < 0).
inline void EditParams(fixtures::ParamTable* p, const Bytes& link, int32_t index) {
  p->SetInts(1616, {static_cast<int32_t>(kTableId)});
  p->SetBytes(1612, fixtures::BuildHeadedCalibBlock(fixtures::CalibLayoutWithPayload(link)));
  p->SetInt(1623, 1);
  if (index >= 0) p->SetInt(1628, index);
}

inline uint32_t Open(fixtures::ParamTable* p, fixtures::HtPage* page, HTIF_HANDLE* h, int32_t ht_mode = 3) {
  HT_INIT_PARAM init = page->MakeInitParam(p);
  init.ht_mode = ht_mode;
  return HTIF_Initialize(h, &init);
}

}  // namespace vorn::ht::editjob

#endif

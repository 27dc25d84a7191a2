// What the method objects read of an area: its colour object, its level
// tables of a variant and its dither tables, each NULL where the area
// tables hold none.
#ifndef VORN_HALFTONE_RUK_DVN_AREA_ACCESS_H
#define VORN_HALFTONE_RUK_DVN_AREA_ACCESS_H

#include <cstdint>

#include "halftone/ruk_dvn/colour_objects.h"
#include "halftone/ruk_dvn/dither_source.h"
#include "halftone/ruk_dvn/job_objects.h"
#include "halftone/ruk_dvn/sml_tables.h"

namespace vorn::ht::dvn {

inline bool AreaInRange(const RUK_DVN_AREA_TABLES* t, int32_t area) {
  return t != nullptr && area >= 0 && area < t->areaCount;
}

inline RUK_DVN_COLOUR_PAIR* AreaColourPair(const RUK_DVN_AREA_TABLES* t, int32_t area) {
  return AreaInRange(t, area) && t->colourObjects != nullptr ? t->colourObjects[area] : nullptr;
}

// Variant 0 (SMB) or 1 (bSMB); a source without tables counts as none.
inline const RUK_DVN_SML_SOURCE* AreaSmlSource(const RUK_DVN_AREA_TABLES* t, int32_t variant,
                                               int32_t area) {
  if (!AreaInRange(t, area) || variant < 0 || variant > 1 || t->smlSources[variant] == nullptr) {
    return nullptr;
  }
  const RUK_DVN_SML_SOURCE* s = &t->smlSources[variant][area];
  return s->tables != nullptr ? s : nullptr;
}

inline const RUK_DVN_DITHER_SOURCE* AreaDitherSource(const RUK_DVN_AREA_TABLES* t, int32_t area) {
  return AreaInRange(t, area) && t->ditherSources != nullptr ? &t->ditherSources[area] : nullptr;
}

}  // namespace vorn::ht::dvn

#endif

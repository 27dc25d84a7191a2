// The steps of a job start and the band processor's operations that come
// with later parts of the engine: the conversion-method objects and the
// job builders. Until a part is built, its operations answer here as for a
// missing object, so a job start fails when it builds its band processor
// and the band entries answer their refusal codes. Each part defines its
// operations in its own sources and removes them from this file.
#include "halftone/ruk/band_processor.h"
#include "halftone/ruk/extra_ink_params.h"
#include "halftone/ruk/job_builders.h"
#include "halftone/ruk/ruk_error.h"

namespace vorn::ht {

// ---- Derived-ink values: only the defaults can be held ----

uint32_t SetExtraInkOutput(EXTRA_INK_PARAMS*, const int32_t*) { return 1; }

uint32_t SetExtraInkAmounts(EXTRA_INK_PARAMS*, const EXTRA_INK_AMOUNTS*) { return 1; }

uint32_t SetExtraInkReduction(EXTRA_INK_PARAMS*, const EXTRA_INK_REDUCTION*, RUK_MEM_POOL*) {
  return 1;
}

uint32_t CheckExtraInkParams(EXTRA_INK_PARAMS* params) {
  return params != nullptr && params->output == -1 && params->flags == 0 ? 0 : 1;
}

// ---- Job builders ----

RUK_HALFTONE_SETUP* BuildHalftoneSetup(RUK_JOB_CONTEXT*) { return nullptr; }

RUK_TABLE_IMAGE* BuildTableImage(RUK_JOB_CONTEXT*) { return nullptr; }

RUK_SETUP_IMAGE* BuildSetupImage(RUK_JOB_CONTEXT*) { return nullptr; }

const void* GetHalftoneSetupDirectInk(const RUK_HALFTONE_SETUP*) { return nullptr; }

const SEP_LUT* GetHalftoneSetupSepLut(const RUK_HALFTONE_SETUP*, int32_t, int32_t) {
  return nullptr;
}

const RUK_GREY_TABLE* GetHalftoneSetupGreyTable(const RUK_HALFTONE_SETUP*, int32_t) {
  return nullptr;
}

// ---- Band processor: none exists yet ----

RUK_BAND_PROCESSOR* CreateBandProcessor(const RUK_IMAGE*, const RUK_HALFTONE*, const RUK_OPTION*,
                                        RUK_JOB_SETUP*, RUK_INK_SET*, RUK_MEM_POOL*, int32_t*) {
  return nullptr;
}

uint32_t AttachHalftoneSetupToBand(RUK_BAND_PROCESSOR*, RUK_HALFTONE_SETUP*, RUK_INK_SET*,
                                   RUK_MEM_POOL*) {
  return 8221;
}

uint32_t SetupDiffusion(RUK_BAND_PROCESSOR*, const RUK_IMAGE*, const RUK_HALFTONE*,
                        const RUK_OPTION*, RUK_INK_SET*, RUK_MEM_POOL*) {
  return 8201;
}

int32_t GetConversionChannels(const RUK_BAND_PROCESSOR*) { return 0; }

uint32_t SetLevelCacheModeBand(RUK_BAND_PROCESSOR*, const int32_t*) { return 8201; }

uint32_t ResetLineMapBand(RUK_BAND_PROCESSOR*, const int32_t*, RUK_INK_SET*) { return 8211; }

uint32_t ResetSwitchingBand(RUK_BAND_PROCESSOR*, const HT_SWITCH*, RUK_MEM_POOL*) { return 8231; }

uint32_t StartPageBand(RUK_BAND_PROCESSOR*, const HT_SWITCH*, RUK_MEM_POOL*) { return 8241; }

uint32_t HalftoneBand(RUK_BAND_PROCESSOR*, uint8_t* const*, int32_t*, const uint8_t* const*,
                      const uint8_t* const*, int32_t, int32_t, int32_t, int32_t) {
  return 8251;
}

uint32_t ConvertColorBand(RUK_BAND_PROCESSOR*, uint8_t* const*, int32_t*, int32_t*,
                          const uint8_t* const*, const uint8_t* const*, int32_t, int32_t, int32_t,
                          int32_t) {
  return 8261;
}

int32_t GetBandOutputLineSize(const RUK_BAND_PROCESSOR*) { return 0; }

int32_t GetBandInkBufferSize(const RUK_BAND_PROCESSOR*) { return 0; }

uint32_t GetBandColorConvertData(RUK_BAND_PROCESSOR*, void*, void*, int32_t, int32_t, int32_t,
                                 int32_t) {
  return 1;
}

}  // namespace vorn::ht

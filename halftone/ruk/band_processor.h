// The job's band processor: the line noise state, the band work buffer, the
// conversion-method object that turns host pixels into ink planes and the
// halftoner bridge. Job start creates it and attaches the halftone set-up to
// it; the band, page and size entries land in its operations.
//
// These operations come with the conversion-method objects; until then each
// answers as for a missing processor.
#ifndef VORN_HALFTONE_RUK_BAND_PROCESSOR_H
#define VORN_HALFTONE_RUK_BAND_PROCESSOR_H

#include <cstdint>

#include "halftone/ruk/ruk_instance.h"
#include "htif.h"

namespace vorn::ht {

// ---- Job start ----

// The processor of a job from its records, set-up, ink set and the
// instance's intent class; NULL on failure (the cause recorded).
RUK_BAND_PROCESSOR* CreateBandProcessor(const RUK_IMAGE* image, const RUK_HALFTONE* halftone,
                                        const RUK_OPTION* option, RUK_JOB_SETUP* setup,
                                        RUK_INK_SET* inkSet, RUK_MEM_POOL* pool,
                                        int32_t* intentClass);
// Hands the halftone set-up to the conversion and the halftoner: 0, 8221 for
// a NULL processor, 8222 or 8223 when refused.
uint32_t AttachHalftoneSetupToBand(RUK_BAND_PROCESSOR* processor, RUK_HALFTONE_SETUP* setup,
                                   RUK_INK_SET* inkSet, RUK_MEM_POOL* pool);
// The halftoner's diffusion states (halftone types 5 and 6): 0; 1 for a NULL
// record or ink set, 8201 for a NULL processor, 8200 when refused.
uint32_t SetupDiffusion(RUK_BAND_PROCESSOR* processor, const RUK_IMAGE* image,
                        const RUK_HALFTONE* halftone, const RUK_OPTION* option, RUK_INK_SET* inkSet,
                        RUK_MEM_POOL* pool);
// Channel code of the conversion: 3 RGB, 4 CMYK, 17 grey, 0 otherwise (and
// for NULL).
int32_t GetConversionChannels(const RUK_BAND_PROCESSOR* processor);

// ---- Band, page and size entries ----

// Each returns 0, or its code for a NULL processor (the first of its
// family: 8201, 8211, 8231, 8241, 8251, 8261) or a refusal.
uint32_t SetLevelCacheModeBand(RUK_BAND_PROCESSOR* processor, const int32_t* value);
uint32_t ResetLineMapBand(RUK_BAND_PROCESSOR* processor, const int32_t* description,
                          RUK_INK_SET* inkSet);
uint32_t ResetSwitchingBand(RUK_BAND_PROCESSOR* processor, const HT_SWITCH* switchPos,
                            RUK_MEM_POOL* pool);
uint32_t StartPageBand(RUK_BAND_PROCESSOR* processor, const HT_SWITCH* switchPos,
                       RUK_MEM_POOL* pool);
// Converts and dithers v_size lines (1 or 2) from page line v_position.
uint32_t HalftoneBand(RUK_BAND_PROCESSOR* processor, uint8_t* const* output_buffer,
                      int32_t* generate_flag, const uint8_t* const* input_buffer,
                      const uint8_t* const* intent_data, int32_t h_size, int32_t h_offset,
                      int32_t v_size, int32_t v_position);
// Converts v_size lines into ink planes and reports the samples written.
uint32_t ConvertColorBand(RUK_BAND_PROCESSOR* processor, uint8_t* const* ink_buffer,
                          int32_t* start_offset, int32_t* data_size,
                          const uint8_t* const* input_buffer, const uint8_t* const* intent_data,
                          int32_t h_size, int32_t h_offset, int32_t v_size, int32_t v_position);
// Output line bytes of every ink, and the ink buffer size in samples; 0 for
// NULL.
int32_t GetBandOutputLineSize(const RUK_BAND_PROCESSOR* processor);
int32_t GetBandInkBufferSize(const RUK_BAND_PROCESSOR* processor);
// The conversion's colour data for mode 3 (RGB) or 4 (CMYK): 0, non-zero when
// refused (also for NULL).
uint32_t GetBandColorConvertData(RUK_BAND_PROCESSOR* processor, void* a, void* b, int32_t mode,
                                 int32_t value, int32_t flag, int32_t inkCount);

}  // namespace vorn::ht

#endif

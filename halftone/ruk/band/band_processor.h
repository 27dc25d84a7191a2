// The job's band processor: the line noise state, the band work buffer, the
// conversion-method object that turns host pixels into ink planes and the
// halftoner bridge. Job start creates it and attaches the halftone set-up to
// it; the band, page and size entries land in its operations.
//
#ifndef VORN_HALFTONE_RUK_BAND_BAND_PROCESSOR_H
#define VORN_HALFTONE_RUK_BAND_BAND_PROCESSOR_H

#include <cstdint>

#include "halftone/engine/band_buffer.h"
#include "halftone/ruk/job/conv_method.h"
#include "halftone/ruk/band/halftoner_bridge.h"
#include "halftone/ruk/job/ruk_instance.h"
#include "htif.h"

namespace vorn::ht {

// Pool memory, one per job.
struct RUK_BAND_PROCESSOR {
  LINE_NOISE_STATE* noise;
  BAND_BUFFER* band;
  RUK_CONV_METHOD* conversion;
  HALFTONER_BRIDGE* halftoner;
  const int32_t* intentClass;  // the instance's word
};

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
// record or ink set, 8201 for a NULL processor, 8200 when no kind-2 ink has
// a kernel for the job (bits code, pixel aspect, level tables, conversion).
uint32_t SetupDiffusion(RUK_BAND_PROCESSOR* processor, const RUK_IMAGE* image,
                        const RUK_HALFTONE* halftone, const RUK_OPTION* option, RUK_INK_SET* inkSet,
                        RUK_MEM_POOL* pool);
// Channel code of the conversion: 3 RGB, 4 CMYK, 17 grey, 0 otherwise (and
// for NULL).
int32_t GetConversionChannels(const RUK_BAND_PROCESSOR* processor);

// The band width in samples for h_expansion and h_size_max: with a ratio q
// in the upper 16 bits ceil((h_expansion & 0xFFFF) x h_size_max / q), else
// h_size_max x h_expansion; -1 when it does not fit 32 bits.
int32_t BandWidthOf(int32_t hExpansion, int32_t hSizeMax);
// The plane flags of clear_flag over the ink set's planes (flags[16]); 1
// when clear_flag 1, 3 or 5 meets an input type other than 3 and 4, else 0.
int32_t SetPlaneFlags(int32_t* flags, int32_t clearFlag, int32_t inputType,
                      const RUK_INK_SET* inkSet);

// ---- Black and white edges ----

// After dithering a paired-pixel RGB band with 2-bit output: every input
// pair (x, x + 1), x = first, first + 2, ..., of which one pixel is black
// (0, 0, 0) and the other white (255, 255, 255) gives output pixel p =
// (x >> 1) code 0 in every ink and code binary 10 in ink `chosen`. input:
// per line the R, G, B line pointers (channel c of pixel x at x x step);
// output: per line the inks' output lines. 0, or 1 for NULL arrays.
int32_t FixBlackWhiteEdges(int32_t step, const uint8_t* const* input, uint8_t* const* output,
                           int32_t count, int32_t first, int32_t lines, int32_t inks,
                           int32_t chosen);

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

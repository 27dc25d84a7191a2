// The second generation's conversion object: how the job's input pixels
// would become ink planes. Its method kind follows from the input type and
// the intent; each kind has a kernel record: the separation kernels for RGB
// and CMYK input, a grey kernel pair for direct RGB input, a plane-copy
// kernel for ink planes handed over directly (screen input). It owns the
// job's band buffer, line noise and screen object. The kernels are stored
// for the record's readers; a job whose tables hold no kernel for its ink
// count and scale word does not start.
#ifndef VORN_HALFTONE_RUK_DVN_CONVERSION_H
#define VORN_HALFTONE_RUK_DVN_CONVERSION_H

#include <cstdint>

#include "halftone/engine/band_buffer.h"
#include "halftone/engine/plane_convert.h"
#include "halftone/engine/ruk_pool.h"
#include "halftone/ruk_dvn/colour_objects.h"
#include "halftone/ruk_dvn/dvn_ink_set.h"
#include "halftone/ruk_dvn/dvn_records.h"
#include "halftone/ruk_dvn/dvn_setup.h"
#include "halftone/ruk_dvn/kernels/simple_kernels.h"
#include "halftone/ruk_dvn/screen_object.h"
#include "halftone/ruk_dvn/sep_kernel.h"

namespace vorn::ht::dvn {


// Internal codes of the method, kept in the engine error slot.
inline constexpr uint32_t kDvnErrMethodImage = 2010001;  // records missing or refused
inline constexpr uint32_t kDvnErrMethodKind = 2010002;   // no kind for the input

// Method kinds.
inline constexpr int32_t kDvnKindRgb = 1;
inline constexpr int32_t kDvnKindCmyk = 2;
inline constexpr int32_t kDvnKindDirect = 4;
inline constexpr int32_t kDvnKindScreen = 5;
inline constexpr int32_t kDvnKindScreenDirect = 6;

// Codes of the conversion forwards.
inline constexpr uint32_t kConvPrepareNull = 1520000;
inline constexpr uint32_t kConvPrepareNoSize = 1520001;
inline constexpr uint32_t kConvPrepareScreen = 1520002;
inline constexpr uint32_t kConvDataShiftNull = 1520011;
inline constexpr uint32_t kConvDataShiftRefused = 1520012;
inline constexpr uint32_t kConvBrsNull = 1520031;
inline constexpr uint32_t kConvBrsRefused = 1520032;
inline constexpr uint32_t kConvPageNull = 1520041;
inline constexpr uint32_t kConvPageRefused = 1520043;

// Kind 4 (direct RGB input): the grey pair of the output sample size.
struct RUK_DVN_DIRECT_INPUT {
  GREY_KERNEL pair[2];  // slot 0 two-line, slot 1 one-line; NULL for the halving scale
  // Per attribute class the area's direct colour object, filled at job start.
  const DIRECT_COLOUR_OBJECT* classTables[kDvnAttributeClasses];
  int32_t pixelStride;
  int32_t sampleSize;
  int32_t attributeStride;
  int32_t width;
  int32_t scale;
};

// Kinds 5 and 6 (ink planes handed over directly).
struct RUK_DVN_SCREEN_INPUT {
  PLANE_COPY_KERNEL kernel;
  int32_t direct;    // 0 plain (kind 5), 1 direct (kind 6)
  int32_t inkCount;
  int32_t pixelStride;
  int32_t sampleSize;
  int32_t attributeStride;
  int32_t width;
  int32_t scale;
};

// Pool memory. Only the record of the kind is set.
struct RUK_DVN_METHOD {
  int32_t kind;
  int32_t elementSize;  // the job setting's InkElement
  SEP_KERNEL_SET* sepKernels;        // kinds 1 and 2
  RUK_DVN_DIRECT_INPUT* directInput; // kind 4
  RUK_DVN_SCREEN_INPUT* screenInput; // kinds 5 and 6
};

// Pool memory, never freed on its own.
struct RUK_DVN_CONVERSION {
  LINE_NOISE_STATE* noise;
  BAND_BUFFER* band;
  RUK_DVN_METHOD* method;
  SCREEN_OBJECT* screen;
};

// ---- Method ----

// For intent_type 7 or 24: a screen type code (101, 104..112, 116) gives 6,
// input type 3 gives 4. For other intents: 3 gives 1, 4 gives 2, a screen
// type code 5. 0: no kind.
int32_t MethodKindFromInput(int32_t intentType, int32_t inputType);

// The kernel record of RGB (channels 3) or CMYK (4) input, from
// KernelTables(). The threshold tables serve a set-up with a per-class
// per-ink threshold in 1..255; CMYK takes the blank-pixel tables with the
// set-up's blank flag; without either the tables of the output sample size
// (1: 8-bit tables, else 16-bit). RGB with an extra-ink output mode draws
// the extra-ink pair instead of the main pair, needs an ink of code 16 in
// the plane list, and stores its plane index as the set-up's extraInkIndex
// with that ink's weight and cap 0. The attribute pair is always drawn.
// NULL for NULL records, an ink set without inks, another channel count, a
// table without a row for the ink count or a drawn cell that is NULL, or an
// exhausted pool.
SEP_KERNEL_SET* SelectSepKernels(int32_t channels, const RUK_DVN_IMAGE* image,
                                 RUK_DVN_SETUP* setup, int32_t scale, int32_t outputSize,
                                 const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool);
// Bytes per output sample that the kernels SelectSepKernels draws for these
// arguments write: 1 for the threshold, blank-pixel and extra-ink families
// and for outputSize 1, else 2.
int32_t SepKernelSampleSize(int32_t channels, const RUK_DVN_SETUP& setup, int32_t outputSize);

// Kind 4: the grey pair of elementSize (1, else 16-bit) for the scale word;
// the halving scale leaves the pair NULL. NULL only for NULL records or an
// exhausted pool.
RUK_DVN_DIRECT_INPUT* CreateDirectInputRecord(const RUK_DVN_IMAGE* image, int32_t elementSize,
                                              int32_t scale, RUK_MEM_POOL* pool);
// Kinds 5 (direct 0) and 6 (direct 1): the plane copy of the ink count; NULL
// when the table has no row for it, for a scale word above 0x10000, NULL
// records or an exhausted pool.
RUK_DVN_SCREEN_INPUT* CreateScreenInputRecord(const RUK_DVN_IMAGE* image, int32_t direct,
                                              int32_t scale, const RUK_DVN_INK_SET* inkSet,
                                              RUK_MEM_POOL* pool);

// The method of a job, or NULL: 2010001 recorded for NULL records, a
// negative pixel_offset, intent_offset or h_size_max or an element_size
// other than 1 and 2; 2010002 without a kind; nothing recorded when the
// kind's record cannot be made, or when the separation kernels it draws do
// not write the setting's InkElement bytes per sample.
RUK_DVN_METHOD* CreateMethod(const RUK_DVN_IMAGE* image, const RUK_DVN_HALFTONE* halftone,
                             RUK_DVN_SETUP* setup, const RUK_DVN_JOB_SETTING* setting,
                             const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool);
// Table nodes per input axis: 64 for kind 1, 32 for 2, 256 for 4, else 0.
int32_t GetMethodGridSize(const RUK_DVN_METHOD* method);
// InkElement for kinds 1, 2 and 4, the screen input's sample size for 5 and
// 6; 0 otherwise and for NULL.
int32_t GetMethodElementSize(const RUK_DVN_METHOD* method);
int32_t GetMethodKind(const RUK_DVN_METHOD* method);  // 0 for NULL

// ---- Conversion object ----

// Samples per band line for the scale word h: with d = h >> 16 not 0,
// ((h & 0xFFFF) x width + d - 1) / d; else width x h. 0 when that is not in
// 1..2^31 - 1.
int32_t GetBandWidth(int32_t hExpansion, int32_t hSizeMax);
// The band's plane flags from area 0's 1024-word w, one per plane-list
// entry: w 2 flags only the plane of ink code 10, w 4 every other plane. 0,
// or 1 for w 1, 3 or 5 with an input type other than 3 and 4.
int32_t SetPlaneFlagsOf(int32_t* flags, int32_t w, int32_t inputType,
                        const RUK_DVN_INK_SET* inkSet);

// The conversion object of a job start; NULL for NULL records or a set-up
// without its 1024-words, refused plane flags, no method, no screen, no band
// buffer (no inks, no width), or an exhausted pool. option is not read.
RUK_DVN_CONVERSION* CreateConversionObject(const RUK_DVN_IMAGE* image,
                                           const RUK_DVN_HALFTONE* halftone,
                                           const RUK_DVN_OPTION* option, RUK_DVN_SETUP* setup,
                                           const RUK_DVN_JOB_SETTING* setting,
                                           const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool);

// ---- Forwards and queries ----

// For ht_type 5 and 6 the screen's dither states: 0, or 1520000 for NULL
// arguments, 1520001 without an element size, 1520002 when the screen
// refuses. Other halftone types: 0.
uint32_t ConversionPrepareScreen(RUK_DVN_CONVERSION* conversion,
                                 const RUK_DVN_HALFTONE* halftone, const RUK_DVN_INK_SET* inkSet,
                                 RUK_MEM_POOL* pool);
// Channel code of the method kind (3, 4, 17 or 0); 0 for NULL.
int32_t GetConversionChannels(const RUK_DVN_CONVERSION* conversion);
int32_t GetConversionGridSize(const RUK_DVN_CONVERSION* conversion);  // 0 for NULL
int32_t GetConversionMethodKind(const RUK_DVN_CONVERSION* conversion);  // -1 for NULL
// The screen's level count, screen unit and method-four answer; 0 for NULL.
int32_t GetScreenLevelCount(const RUK_DVN_CONVERSION* conversion);
int32_t GetHalftoneObjectValue(const RUK_DVN_CONVERSION* conversion);
int32_t GetHalftoneObjectValue2(const RUK_DVN_CONVERSION* conversion);
// 1 when the method has a channel code (kinds 1, 2, 4), else 0.
int32_t GetConvOutputCount(const RUK_DVN_CONVERSION* conversion);
// 1 for channel codes 3 and 4, else 0.
int32_t IsRgbOrCmykConversion(const RUK_DVN_CONVERSION* conversion);

}  // namespace vorn::ht::dvn

#endif

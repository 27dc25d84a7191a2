/*
 * Chooses how a job's host pixels become ink planes and routes later requests to the module
 * chosen. CreateConvMethod checks the image and the expansion, derives a type from input type and
 * intent class, and builds the one module that type needs. From then on the type is the
 * discriminant: the band conversion, the table hand-over and the getters test it before they touch
 * a module pointer, so type and pointer must stay in step. The channel code and grid size reported
 * here shape the tables of the halftone set-up, which AttachHalftoneSetup then passes to the
 * module.
 */
#include "halftone/ruk/job/conv_method.h"

#include "halftone/ruk/job/job_builders.h"
#include "halftone/ruk/job/ruk_entries.h"
#include "halftone/ruk/job/ruk_error.h"
#include "halftone/ruk/job/sep_lut.h"

namespace vorn::ht {

namespace {

constexpr int32_t kRgbInput = 3;
constexpr int32_t kCmykInput = 4;
constexpr int32_t kGreyGrid = 256;

// The paired-pixel code lies outside the series 1, 2, 4, 8, so a range test would not do; 3 and 16
// are refused.
bool ExpansionAccepted(int32_t e) {
  return e == 1 || e == 2 || e == 4 || e == 8 || e == kRukPairedPixels;
}

// Zero passes for the offsets and the width; only negative values are refused.
bool ImageAccepted(const RUK_IMAGE& image) {
  return (image.element_size == 1 || image.element_size == 2) && image.pixel_offset >= 0 &&
         image.intent_offset >= 0 && image.h_size_max >= 0;
}

}  // namespace

// The codes have gaps: 102, 103 and 113 to 115 return 0 here and so end as kConvNone in
// SelectConvMethodType.
int32_t IsPlaneInputCode(int32_t inputType) {
  return inputType == 101 || (inputType >= 104 && inputType <= 112) || inputType == 116 ? 1 : 0;
}

// The same input can change type with the class: input 3 gives kConvRgb in class 0 but kConvGrey
// in class -1, and 104 gives kConvPlanes or kConvPlanesClassMinus1. CMYK input converts in class 0
// only, and a class other than 0 and -1 has no conversion.
int32_t SelectConvMethodType(int32_t inputType, int32_t intentClass) {
  const bool planes = IsPlaneInputCode(inputType) != 0;
  if (intentClass == 0) {
    if (inputType == kRgbInput) return kConvRgb;
    if (inputType == kCmykInput) return kConvCmyk;
    return planes ? kConvPlanes : kConvNone;
  }
  if (intentClass == -1) {
    if (planes) return kConvPlanesClassMinus1;
    return inputType == kRgbInput ? kConvGrey : kConvNone;
  }
  return kConvNone;
}

// The checks run before the pool allocation, so a refused job takes no memory for the object.
// Their order also decides which code is recorded when several things are wrong: image first, then
// expansion, then type. A NULL image or halftone returns NULL without a code.
RUK_CONV_METHOD* CreateConvMethod(const RUK_IMAGE* image, const RUK_HALFTONE* halftone,
                                  int32_t intentClass, RUK_JOB_SETUP* setup,
                                  const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  if (image == nullptr || halftone == nullptr) return nullptr;
  if (!ImageAccepted(*image)) {
    SetErrorCode(kConvErrImage);
    return nullptr;
  }
  const int32_t scale = halftone->h_expansion;
  if (!ExpansionAccepted(scale)) {
    SetErrorCode(kConvErrExpansion);
    return nullptr;
  }
  const int32_t type = SelectConvMethodType(image->input_type, intentClass);
  if (type == kConvNone) {
    SetErrorCode(kConvErrType);
    return nullptr;
  }
  auto* m = static_cast<RUK_CONV_METHOD*>(PoolAlloc(pool, sizeof(RUK_CONV_METHOD)));
  if (m == nullptr) return nullptr;
  m->type = type;
  switch (type) {
    case kConvRgb:
      m->sepKernels = SelectRgbSepKernels(image, setup, scale, inkSet, pool);
      return m->sepKernels != nullptr ? m : nullptr;
    case kConvCmyk:
      m->sepKernels = SelectCmykSepKernels(image, setup, scale, inkSet, pool);
      return m->sepKernels != nullptr ? m : nullptr;
    case kConvGrey:
      m->grey = CreateGreyConverter(image, scale, inkSet, pool);
      return m->grey != nullptr ? m : nullptr;
    default:
      break;
  }
  // Only the two plane types get here: kConvNone was refused before the allocation and the other
  // cases have returned.
  m->planeCopy = CreatePlaneCopyConverter(
      type == kConvPlanes ? kPlaneCopyClass0 : kPlaneCopyClassMinus1, image, scale, inkSet, pool);
  if (m->planeCopy == nullptr) return nullptr;
  // The input code carries its own plane count, so 104 demands 4 planes and 116 demands 16; a
  // module that counts differently is refused.
  if (m->planeCopy->planeCount != image->input_type - 100) {
    SetErrorCode(kConvErrPlaneCount);
    return nullptr;
  }
  return m;
}

// The driver's result is returned unchanged. Both plane types share one driver because their class
// was given to the module when it was created.
int32_t ConvertBandLines(const RUK_CONV_METHOD* method, BAND_BUFFER* band, LINE_NOISE_STATE* noise,
                         const uint8_t* const* input_buffer, const uint8_t* const* intent_data,
                         int32_t h_size, int32_t h_offset, int32_t v_size, int32_t v_position) {
  if (method == nullptr) return 1;
  switch (method->type) {
    case kConvRgb:
      return SeparateRgbLinePair(method->sepKernels, band, noise, input_buffer, intent_data, h_size,
                                 h_offset, v_size, v_position);
    case kConvCmyk:
      return SeparateCmykLinePair(method->sepKernels, band, noise, input_buffer, intent_data,
                                  h_size, h_offset, v_size, v_position);
    case kConvGrey:
      return SeparateGreyLinePair(method->grey, band, noise, input_buffer, intent_data, h_size,
                                  h_offset, v_size, v_position);
    case kConvPlanes:
    case kConvPlanesClassMinus1:
      return CopyPlaneLinePair(method->planeCopy, band, noise, input_buffer, intent_data, h_size,
                               h_offset, v_size, v_position);
    default:
      return 1;
  }
}

// RGB and CMYK share the sepKernels field, so the input kind passed along tells the kernel code
// which LUT to expect. The plane types succeed without reading setup, which may therefore lack
// colour tables.
int32_t AttachHalftoneSetup(RUK_CONV_METHOD* method, const RUK_HALFTONE_SETUP* setup) {
  if (method == nullptr) return 1;
  switch (method->type) {
    case kConvRgb:
      return AttachSepKernelLuts(method->sepKernels, setup, kInputKindRgb);
    case kConvCmyk:
      return AttachSepKernelLuts(method->sepKernels, setup, kInputKindCmyk);
    case kConvGrey:
      return AttachGreyTables(method->grey, setup);
    case kConvPlanes:
    case kConvPlanesClassMinus1:
      return 0;
    default:
      return 1;
  }
}

// The 0 for plane types has a use: BuildWrappers takes it to mean that the job needs no colour
// tables.
int32_t ConvMethodTypeToChannels(int32_t type) {
  switch (type) {
    case kConvRgb:
      return kInputKindRgb;
    case kConvCmyk:
      return kInputKindCmyk;
    case kConvGrey:
      return kChannelsGrey;
    default:
      return 0;
  }
}

int32_t GetConvMethodChannels(const RUK_CONV_METHOD* method) {
  return method == nullptr ? 0 : ConvMethodTypeToChannels(method->type);
}

int32_t ConvMethodTypeToGridSize(int32_t type) {
  switch (type) {
    case kConvRgb:
      return GetRgbGridSize();
    case kConvCmyk:
      return GetCmykGridSize();
    case kConvGrey:
      return kGreyGrid;
    default:
      return 0;
  }
}

int32_t GetConvMethodGridSize(const RUK_CONV_METHOD* method) {
  return method == nullptr ? 0 : ConvMethodTypeToGridSize(method->type);
}

// For plane input the type alone does not fix the size, so the module is asked.
int32_t GetConvMethodSampleSize(const RUK_CONV_METHOD* method) {
  if (method == nullptr) return 0;
  switch (method->type) {
    case kConvRgb:
    case kConvCmyk:
    case kConvGrey:
      return 1;
    case kConvPlanes:
    case kConvPlanesClassMinus1:
      return GetPlaneCopySampleSize(method->planeCopy);
    default:
      return 0;
  }
}

// The type is tested before sepKernels is read, because that field is set for these two types
// only.
int32_t GetConvMethodPixelStep(const RUK_CONV_METHOD* method) {
  if (method == nullptr || (method->type != kConvRgb && method->type != kConvCmyk)) return 0;
  return GetKernelPixelStride(method->sepKernels);
}

int32_t GetConvMethodEdgeFixMode(const RUK_CONV_METHOD* method) {
  if (method == nullptr || (method->type != kConvRgb && method->type != kConvCmyk)) return 0;
  return GetEdgeFixMode(method->sepKernels);
}

const RUK_GREY_TABLE* GetGreyLevelTable(const RUK_CONV_METHOD* method, int32_t k) {
  if (method == nullptr || method->type != kConvGrey) return nullptr;
  return GetGreyTable(method->grey, k);
}

const uint32_t* GetGreyLevelTableData(const RUK_CONV_METHOD* method, int32_t k) {
  if (method == nullptr || method->type != kConvGrey) return nullptr;
  return GetGreyTableData(method->grey, k);
}

// The mode must match the job's own type: mode 3 on a CMYK job returns 1 and leaves b untouched,
// since the job holds LUTs for one input kind only.
int32_t GetColorConvertData(const RUK_CONV_METHOD* method, const void* a, void* b, int32_t mode,
                            int32_t value, int32_t flag, int32_t inkCount) {
  if (method == nullptr || a == nullptr || b == nullptr) return 1;
  const auto* colour = static_cast<const uint8_t*>(a);
  auto* inks = static_cast<uint8_t*>(b);
  if (mode == kInputKindRgb && method->type == kConvRgb) {
    return ConvertRgbColour(method->sepKernels, inks, colour, value, flag, inkCount);
  }
  if (mode == kInputKindCmyk && method->type == kConvCmyk) {
    return ConvertCmykColour(method->sepKernels, inks, colour, value, flag, inkCount);
  }
  return 1;
}

}  // namespace vorn::ht

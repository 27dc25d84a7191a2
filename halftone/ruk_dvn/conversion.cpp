/*
 * Builds the object that says how a job's input pixels become ink planes, and answers questions
 * about it. BuildJobConversion hands the instance's records to CreateConversionObject, which
 * settles the plane flags, has CreateMethod pick a kind with its kernel record, and then makes the
 * screen, band buffer and noise state to fit that method. Memory comes from the caller's pool, and
 * a failed step returns NULL without giving back what was already taken. The set-up is shared and
 * writable, since choosing extra-ink kernels changes it. The remaining functions forward to the
 * screen object or derive their answer from the method kind.
 */
#include "halftone/ruk_dvn/conversion.h"

#include <limits>

#include "halftone/ruk/job/conv_method.h"
#include "halftone/engine/kernel_lookup.h"
#include "halftone/ruk_dvn/dvn_band.h"
#include "halftone/ruk_dvn/dvn_error.h"
#include "halftone/ruk_dvn/dvn_instance.h"
#include "halftone/ruk_dvn/job_objects.h"
#include "halftone/ruk_dvn/kernel_tables.h"

namespace vorn::ht::dvn {

namespace {

constexpr int32_t kRgbChannels = 3;
constexpr int32_t kCmykChannels = 4;
// The ink of the extra-ink kernels, and the ink the 1024-word singles out.
constexpr int32_t kExtraInkCode = 16;
constexpr int32_t kInk10Code = 10;
constexpr int32_t kJobStartConversion = 60004;

// The pool memory is merely cast and no constructor runs, so T has to be a plain record. Callers
// test the result for NULL before writing to it.
template <typename T>
T* Alloc(RUK_MEM_POOL* pool) {
  return static_cast<T*>(PoolAlloc(pool, sizeof(T)));
}

bool IsCurveIntent(int32_t intentType) {
  return intentType == kDvnCurveIntentA || intentType == kDvnCurveIntentB;
}

bool IsScreenTypeCode(int32_t inputType) { return IsPlaneInputCode(inputType) != 0; }

// The tables a selection draws from, and the bytes per sample their kernels
// write. main is NULL with an extra ink, extraInk NULL without one.
struct SepTables {
  const KERNEL_ROW* main;
  const KERNEL_ROW* extraInk;
  const KERNEL_ROW* attribute;
  int32_t sampleSize;
};

// False for a channel count other than 3 and 4.
bool ChooseSepTables(int32_t channels, const RUK_DVN_SETUP& setup, int32_t outputSize,
                     const RUK_DVN_KERNEL_TABLES& t, SepTables* out) {
  const bool thresholds = HasActiveInkThreshold(setup);
  const bool wide = outputSize != 1;
  // CMYK goes by precedence: the blank flag first, then the thresholds, and the output size last.
  // With the blank flag set, an outputSize of 2 therefore still gives a sample size of 1. The
  // extra-ink mode is not looked at for CMYK.
  if (channels == kCmykChannels) {
    const bool blank = setup.blankFlag != 0;
    if (blank) {
      *out = thresholds ? SepTables{t.cmykBlankThreshold, nullptr, t.cmykBlankThresholdAttribute, 1}
                        : SepTables{t.cmykBlank, nullptr, t.cmykBlankAttribute, 1};
    } else if (thresholds) {
      *out = SepTables{t.cmykThreshold, nullptr, t.cmykThresholdAttribute, 1};
    } else {
      *out = wide ? SepTables{t.cmyk16, nullptr, t.cmyk16Attribute, 2}
                  : SepTables{t.cmyk, nullptr, t.cmykAttribute, 1};
    }
    return true;
  }
  if (channels != kRgbChannels) return false;
  const bool extraInk = setup.extraInk.outputMode != -1;
  if (thresholds) {
    *out = SepTables{t.rgbThreshold, nullptr, t.rgbThresholdAttribute, 1};
  } else {
    *out = wide ? SepTables{t.rgb16, nullptr, t.rgb16Attribute, 2}
                : SepTables{t.rgb, nullptr, t.rgbAttribute, 1};
  }
  // An extra ink replaces the main table and the sample size chosen above but keeps the attribute
  // table, so an active threshold still shows in the attribute pair.
  if (extraInk) {
    // The extra-ink kernels write 8-bit samples only.
    out->main = nullptr;
    out->extraInk = t.rgbExtraInk;
    out->sampleSize = 1;
  }
  return true;
}

// The extra-ink pair and the set-up's extra ink: its plane index, and its
// own weight and cap 0 so that its amount never counts in the total.
bool SelectExtraInk(SEP_KERNEL_SET* set, const KERNEL_ROW* table, RUK_DVN_SETUP* setup,
                    int32_t inkCount, int32_t scale, const RUK_DVN_INK_SET* inkSet) {
  // The lookup comes first, so a missing kernel leaves the set-up untouched.
  if (LookupKernelPair(table, inkCount, scale, set->extraInkPair) != 0) return false;
  const int32_t x = InkSetFindPlaneCode(inkSet, kExtraInkCode);
  // x indexes the weight and cap arrays below, so a missing ink and a plane at or past kDvnInkMax
  // are both refused before the set-up is written.
  if (x < 0 || x >= kDvnInkMax) return false;
  EXTRA_INK_PARAMS& extra = setup->extraInk;
  extra.extraInkIndex = x;
  extra.inkWeight[x] = 0;
  extra.inkCap[x] = 0;
  return true;
}

// Zero passes for the offsets and the width. An intent_offset of 0 is a valid image whose band is
// later made with the attribute argument 0.
bool ImageAccepted(const RUK_DVN_IMAGE& image) {
  return (image.element_size == 1 || image.element_size == 2) && image.pixel_offset >= 0 &&
         image.intent_offset >= 0 && image.h_size_max >= 0;
}

// The screen object of a conversion object, NULL for NULL.
SCREEN_OBJECT* ScreenOf(const RUK_DVN_CONVERSION* conversion) {
  return conversion != nullptr ? conversion->screen : nullptr;
}

}  // namespace

// The intent is tested before the input type because one type can lead to different kinds: 3 gives
// kind 4 with a curve intent and kind 1 otherwise. CMYK has no curve kind, so type 4 with a curve
// intent gives 0 and CreateMethod refuses the job.
int32_t MethodKindFromInput(int32_t intentType, int32_t inputType) {
  if (IsCurveIntent(intentType)) {
    if (IsScreenTypeCode(inputType)) return kDvnKindScreenDirect;
    return inputType == kRgbChannels ? kDvnKindDirect : 0;
  }
  if (inputType == kRgbChannels) return kDvnKindRgb;
  if (inputType == kCmykChannels) return kDvnKindCmyk;
  return IsScreenTypeCode(inputType) ? kDvnKindScreen : 0;
}

// Makes the same table choice as SelectSepKernels but looks up no kernel and leaves the set-up
// alone, so CreateMethod can ask for the size before the kernel set is allocated. An unsupported
// channel count gives 0.
int32_t SepKernelSampleSize(int32_t channels, const RUK_DVN_SETUP& setup, int32_t outputSize) {
  SepTables t{};
  return ChooseSepTables(channels, setup, outputSize, KernelTables(), &t) ? t.sampleSize : 0;
}

// Chooses the tables from the set-up, then looks up the main or extra-ink pair and last the
// attribute pair; one missing pair fails the whole set. setup is not const because the extra-ink
// path writes the plane index, weight and cap into it.
SEP_KERNEL_SET* SelectSepKernels(int32_t channels, const RUK_DVN_IMAGE* image,
                                 RUK_DVN_SETUP* setup, int32_t scale, int32_t outputSize,
                                 const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  if (image == nullptr || setup == nullptr || inkSet == nullptr) return nullptr;
  auto* set = Alloc<SEP_KERNEL_SET>(pool);
  if (set == nullptr) return nullptr;
  const int32_t inkCount = InkSetGetCount(inkSet);
  if (inkCount == 0) return nullptr;
  SepTables t{};
  if (!ChooseSepTables(channels, *setup, outputSize, KernelTables(), &t)) return nullptr;
  // A NULL main table means that an extra ink is in use, so the lookup is skipped and not treated
  // as an error. The next test does the same for a NULL extraInk table.
  if (t.main != nullptr && LookupKernelPair(t.main, inkCount, scale, set->mainPair) != 0) {
    return nullptr;
  }
  if (t.extraInk != nullptr && !SelectExtraInk(set, t.extraInk, setup, inkCount, scale, inkSet)) {
    return nullptr;
  }
  if (LookupKernelPair(t.attribute, inkCount, scale, set->attributePair) != 0) return nullptr;
  // The LUT block and the direct-ink table stay NULL until the job's colour
  // tables are attached.
  set->pixelStride = image->pixel_offset;
  // This is the input's bytes per sample. The output size shows only in which kernels were drawn,
  // so the two may differ, as with 1-byte input and 16-bit kernels.
  set->sampleSize = image->element_size;
  set->attributeStride = image->intent_offset;
  set->width = image->h_size_max;
  set->scale = scale;
  set->mode5120 = setup->mode5120;
  // Copied after SelectExtraInk has run, so that the set receives the plane index and the zeroed
  // weight and cap. An earlier copy would keep the old values.
  set->extraInk = setup->extraInk;
  return set;
}

// elementSize is the output sample size and picks the grey pair, while the image's own
// element_size is stored as the input sample size.
RUK_DVN_DIRECT_INPUT* CreateDirectInputRecord(const RUK_DVN_IMAGE* image, int32_t elementSize,
                                              int32_t scale, RUK_MEM_POOL* pool) {
  if (image == nullptr) return nullptr;
  auto* r = Alloc<RUK_DVN_DIRECT_INPUT>(pool);
  if (r == nullptr) return nullptr;
  // The halving scale finds no cell; the record is made all the same.
  SelectKernelPair(r->pair, elementSize == 1 ? RukDvnGreyPair : RukDvnGrey16Pair, scale);
  r->pixelStride = image->pixel_offset;
  r->sampleSize = image->element_size;
  r->attributeStride = image->intent_offset;
  r->width = image->h_size_max;
  r->scale = scale;
  return r;
}

// The kernel is found before the record is allocated, so an ink count or scale without a kernel
// takes no pool memory. direct picks the table and is stored as 0 or 1, whatever nonzero value
// came in.
RUK_DVN_SCREEN_INPUT* CreateScreenInputRecord(const RUK_DVN_IMAGE* image, int32_t direct,
                                              int32_t scale, const RUK_DVN_INK_SET* inkSet,
                                              RUK_MEM_POOL* pool) {
  if (image == nullptr || inkSet == nullptr) return nullptr;
  const int32_t inkCount = InkSetGetCount(inkSet);
  PLANE_COPY_KERNEL kernel = nullptr;
  if (SelectKernelByKey(&kernel, direct != 0 ? RukDvnPlaneCopyDirectTable : RukDvnPlaneCopyTable,
                        inkCount, scale) != 0) {
    return nullptr;
  }
  auto* r = Alloc<RUK_DVN_SCREEN_INPUT>(pool);
  if (r == nullptr) return nullptr;
  *r = RUK_DVN_SCREEN_INPUT{kernel,
                            direct != 0 ? 1 : 0,
                            inkCount,
                            image->pixel_offset,
                            image->element_size,
                            image->intent_offset,
                            image->h_size_max,
                            scale};
  return r;
}

RUK_DVN_METHOD* CreateMethod(const RUK_DVN_IMAGE* image, const RUK_DVN_HALFTONE* halftone,
                             RUK_DVN_SETUP* setup, const RUK_DVN_JOB_SETTING* setting,
                             const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  // ImageAccepted takes a reference, so it has to stand last, behind the NULL tests.
  if (image == nullptr || halftone == nullptr || setup == nullptr || setting == nullptr ||
      inkSet == nullptr || !ImageAccepted(*image)) {
    SetEngineError(kDvnErrMethodImage);
    return nullptr;
  }
  const int32_t kind = MethodKindFromInput(halftone->intent_type, image->input_type);
  if (kind == 0) {
    SetEngineError(kDvnErrMethodKind);
    return nullptr;
  }
  auto* m = Alloc<RUK_DVN_METHOD>(pool);
  if (m == nullptr) return nullptr;
  m->kind = kind;
  // This is the output sample size for kinds 1, 2 and 4. The screen kinds do not use it, see
  // GetMethodElementSize.
  m->elementSize = setting->InkElement;
  // The kernels are chosen by the same scale word from which GetBandWidth later computes the line
  // width, so the two have to stay in step.
  const int32_t scale = halftone->h_expansion;
  switch (kind) {
    case kDvnKindRgb:
    case kDvnKindCmyk: {
      const int32_t channels = kind == kDvnKindRgb ? kRgbChannels : kCmykChannels;
      // A kernel writes its family's sample size only: a band of another
      // would give it no lines.
      if (SepKernelSampleSize(channels, *setup, m->elementSize) != m->elementSize) return nullptr;
      m->sepKernels =
          SelectSepKernels(channels, image, setup, scale, m->elementSize, inkSet, pool);
      return m->sepKernels != nullptr ? m : nullptr;
    }
    case kDvnKindDirect:
      m->directInput = CreateDirectInputRecord(image, m->elementSize, scale, pool);
      return m->directInput != nullptr ? m : nullptr;
    // Kinds 5 and 6 are what is left here, since 0 was refused above.
    default:
      m->screenInput = CreateScreenInputRecord(image, kind == kDvnKindScreenDirect ? 1 : 0, scale,
                                               inkSet, pool);
      return m->screenInput != nullptr ? m : nullptr;
  }
}

int32_t GetMethodGridSize(const RUK_DVN_METHOD* method) {
  return method != nullptr ? ConvMethodTypeToGridSize(method->kind) : 0;
}

// CreateConversionObject gives this size to both the screen and the band. Screen input arrives as
// ink planes to be copied, so its own sample size counts and not InkElement. A 0 is taken there as
// a failure.
int32_t GetMethodElementSize(const RUK_DVN_METHOD* method) {
  if (method == nullptr) return 0;
  switch (method->kind) {
    case kDvnKindRgb:
    case kDvnKindCmyk:
    case kDvnKindDirect:
      return method->elementSize;
    case kDvnKindScreen:
    case kDvnKindScreenDirect:
      return method->screenInput != nullptr ? method->screenInput->sampleSize : 0;
    default:
      return 0;
  }
}

int32_t GetMethodKind(const RUK_DVN_METHOD* method) {
  return method != nullptr ? method->kind : 0;
}

// The high half of the scale word is a divisor and the low half a multiplier; with a high half of
// 0 the word is a plain factor. For 0x00020001 and 5 pixels, (1 x 5 + 2 - 1) / 2 gives 3, rounded
// up so that the odd last pixel still gets a sample. For 2 the same line gives 10.
int32_t GetBandWidth(int32_t hExpansion, int32_t hSizeMax) {
  const int64_t d = hExpansion >> 16;
  // The products are taken in 64 bits, so a line too wide for int32_t reaches the range test below
  // and becomes 0 instead of wrapping.
  const int64_t width = d != 0 ? ((hExpansion & 0xFFFF) * int64_t{hSizeMax} + d - 1) / d
                               : int64_t{hSizeMax} * hExpansion;
  return width >= 1 && width <= std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(width)
                                                                     : 0;
}

// Flags are written for w 2 and 4 alone, so the caller has to pass the array zeroed.
int32_t SetPlaneFlagsOf(int32_t* flags, int32_t w, int32_t inputType,
                        const RUK_DVN_INK_SET* inkSet) {
  if (w == 1 || w == 3 || w == 5) {
    return inputType == kRgbChannels || inputType == kCmykChannels ? 0 : 1;
  }
  if (w != 2 && w != 4) return 0;
  const int32_t ink10 = InkSetFindPlaneCode(inkSet, kInk10Code);
  const int32_t planes = InkSetGetPlaneCount(inkSet);
  for (int32_t p = 0; p < planes && p < kDvnInkMax; ++p) {
    // Comparing the two truths serves both words. With ink10 at plane 1 of 3, w 2 gives 0 1 0 and
    // w 4 gives 1 0 1. A negative ink10 matches no plane, so w 2 then flags none and w 4 flags
    // each plane visited.
    flags[p] = (p == ink10) == (w == 2) ? 1 : 0;
  }
  return 0;
}

RUK_DVN_CONVERSION* CreateConversionObject(const RUK_DVN_IMAGE* image,
                                           const RUK_DVN_HALFTONE* halftone,
                                           const RUK_DVN_OPTION* /*option*/, RUK_DVN_SETUP* setup,
                                           const RUK_DVN_JOB_SETTING* setting,
                                           const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  if (image == nullptr || halftone == nullptr || setup == nullptr || inkSet == nullptr ||
      setup->wPrintOutput == nullptr) {
    return nullptr;
  }
  int32_t planeFlags[kDvnInkMax] = {};
  // Stands ahead of the allocations, so a refused word takes no pool memory.
  if (SetPlaneFlagsOf(planeFlags, setup->wPrintOutput[0], image->input_type, inkSet) != 0) {
    return nullptr;
  }
  const int32_t ink10 = InkSetFindPlaneCode(inkSet, kInk10Code);
  // The method comes before the screen and the band because both need its sample size, and the
  // screen its kind as well. A NULL setting is caught inside CreateMethod.
  RUK_DVN_METHOD* method = CreateMethod(image, halftone, setup, setting, inkSet, pool);
  const int32_t kind = GetMethodKind(method);
  const int32_t elementSize = GetMethodElementSize(method);
  // Both getters accept a NULL method, so this single test can follow them.
  if (method == nullptr || elementSize == 0) return nullptr;
  const int32_t width = GetBandWidth(halftone->h_expansion, image->h_size_max);
  // The screen's dither mode is the band's sample size.
  SCREEN_OBJECT* screen = CreateScreenObject(halftone, kind, width, elementSize, inkSet, pool);
  if (screen == nullptr) return nullptr;
  BAND_BUFFER* band =
      dvn::CreateBandBuffer(InkSetGetCount(inkSet), width, elementSize,
                            image->intent_offset >= 1 ? 1 : 0, planeFlags, ink10,
                            image->image_normalize, pool);
  if (band == nullptr) return nullptr;
  SetPairCombineFlagDvn(band, setup->pairCombine);
  LINE_NOISE_STATE* noise = CreateNoiseState(pool);
  if (noise == nullptr) return nullptr;
  auto* conversion = Alloc<RUK_DVN_CONVERSION>(pool);
  if (conversion == nullptr) return nullptr;
  *conversion = RUK_DVN_CONVERSION{noise, band, method, screen};
  return conversion;
}

// ---- Forwards and queries ----

uint32_t ConversionPrepareScreen(RUK_DVN_CONVERSION* conversion,
                                 const RUK_DVN_HALFTONE* halftone, const RUK_DVN_INK_SET* inkSet,
                                 RUK_MEM_POOL* pool) {
  if (conversion == nullptr || halftone == nullptr || inkSet == nullptr) return kConvPrepareNull;
  // Other halftone types succeed without touching the screen.
  if (halftone->ht_type != 5 && halftone->ht_type != 6) return 0;
  const int32_t elementSize = GetMethodElementSize(conversion->method);
  if (elementSize == 0) return kConvPrepareNoSize;
  // Kind and sample size come from the same getters that CreateConversionObject used, so the
  // states agree with the screen and band made there.
  return SetScreenDitherStates(conversion->screen, halftone, GetMethodKind(conversion->method),
                               elementSize, inkSet, conversion->band, conversion->noise,
                               pool) == 0
             ? 0
             : kConvPrepareScreen;
}

// The screen's own nonzero result is not passed on: callers see one code for a refusal and another
// for a missing conversion. The next two functions work the same way.
uint32_t ConversionSetBRS(RUK_DVN_CONVERSION* conversion, const int32_t* record) {
  if (conversion == nullptr) return kConvBrsNull;
  return ResetScreenLevelSources(conversion->screen, record) == 0 ? 0 : kConvBrsRefused;
}

uint32_t ConversionSetDataShift(RUK_DVN_CONVERSION* conversion, const int32_t* record,
                                const RUK_DVN_INK_SET* inkSet) {
  if (conversion == nullptr) return kConvDataShiftNull;
  return ResetScreenEdge(conversion->screen, record, inkSet) == 0 ? 0 : kConvDataShiftRefused;
}

uint32_t ConversionStartPage(RUK_DVN_CONVERSION* conversion) {
  if (conversion == nullptr) return kConvPageNull;
  // The noise state is the one ConversionPrepareScreen hands to the dither states, so both work on
  // a single state.
  return StartScreenPage(conversion->screen, conversion->noise) == 0 ? 0 : kConvPageRefused;
}

int32_t GetConversionChannels(const RUK_DVN_CONVERSION* conversion) {
  return conversion != nullptr ? ConvMethodTypeToChannels(GetMethodKind(conversion->method)) : 0;
}

int32_t GetConversionGridSize(const RUK_DVN_CONVERSION* conversion) {
  return conversion != nullptr ? GetMethodGridSize(conversion->method) : 0;
}

// The -1 for a missing conversion stays distinct from the 0 that a conversion without a method
// gives.
int32_t GetConversionMethodKind(const RUK_DVN_CONVERSION* conversion) {
  return conversion != nullptr ? GetMethodKind(conversion->method) : -1;
}

int32_t GetScreenLevelCount(const RUK_DVN_CONVERSION* conversion) {
  return ScreenLevelCount(ScreenOf(conversion));
}

int32_t GetHalftoneObjectValue(const RUK_DVN_CONVERSION* conversion) {
  return GetScreenUnit(ScreenOf(conversion));
}

int32_t GetHalftoneObjectValue2(const RUK_DVN_CONVERSION* conversion) {
  return GetMethodFour(ScreenOf(conversion));
}

// The channel code serves as a yes or no here: kind 4, with code 17, counts as an output although
// IsRgbOrCmykConversion answers 0 for it.
int32_t GetConvOutputCount(const RUK_DVN_CONVERSION* conversion) {
  return GetConversionChannels(conversion) > 0 ? 1 : 0;
}

int32_t IsRgbOrCmykConversion(const RUK_DVN_CONVERSION* conversion) {
  const int32_t channels = GetConversionChannels(conversion);
  return channels == kRgbChannels || channels == kCmykChannels ? 1 : 0;
}

// ---- Job start ----

uint32_t BuildJobConversion(RUK_DVN_JOB* job) {
  if (job == nullptr || job->instance == nullptr) return kJobStartConversion;
  RUK_DVN_INSTANCE* in = job->instance;
  // The addresses of the instance's members cannot be NULL, but setting and inkSet can; the
  // functions called test those.
  job->conversion = CreateConversionObject(&in->image, &in->halftone, &in->option, &in->setup,
                                           job->setting, job->inkSet, in->pool);
  // The result is stored before it is tested, so a failed build leaves job->conversion NULL and
  // not pointing at an older object.
  return job->conversion != nullptr ? 0 : kJobStartConversion;
}

}  // namespace vorn::ht::dvn

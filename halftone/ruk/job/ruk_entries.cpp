// The entries after creation: band, page and size entries, which land in
// the job's band processor, and the queries of a started job.
#include "halftone/ruk/job/ruk_entries.h"

#include "halftone/ruk/band/band_processor.h"
#include "halftone/ruk/job/ruk_error.h"

namespace vorn::ht {

namespace {

// Reads the state without a NULL test, so callers must test the instance first.
bool Started(const RUK_INSTANCE* in) { return (in->state & kRukStateStarted) != 0; }

}  // namespace

int32_t RUK_GetOutputColorOrderRough(int32_t id, uint8_t* codes,
                                     const ENGINE_CALLBACKS* callbacks) {
  return GetOutputColorOrderRough(id, codes, callbacks);
}

uint32_t RUK_SetBRSFunc(RUK_INSTANCE* instance, const int32_t* value) {
  if (instance == nullptr) return 301;
  if (!Started(instance)) return 303;
  // The band function's own result is not passed on: any nonzero answer becomes the 302 of this
  // family. The entries below translate refusals in the same way.
  return SetLevelCacheModeBand(instance->bandProcessor, value) != 0 ? 302 : 0;
}

uint32_t RUK_SetDataShiftFunc(RUK_INSTANCE* instance, const int32_t* description) {
  if (instance == nullptr) return 401;
  if (!Started(instance)) return 403;
  return ResetLineMapBand(instance->bandProcessor, description, instance->inkSet) != 0 ? 402 : 0;
}

uint32_t RUK_SetABRFunc(RUK_INSTANCE* instance, int32_t value) {
  (void)value;
  if (instance == nullptr) return 1601;
  if (!Started(instance)) return 1603;
  return 0;
}

// Unlike RUK_StartPage this has no not-started code: the band processor is handed on as it is, and
// its refusal is the only answer besides the NULL check.
uint32_t RUK_ResetSwitchingPos(RUK_INSTANCE* instance, const HT_SWITCH* switchPos) {
  if (instance == nullptr) return 501;
  return ResetSwitchingBand(instance->bandProcessor, switchPos, instance->pool) != 0 ? 502 : 0;
}

uint32_t RUK_StartPage(RUK_INSTANCE* instance, const HT_SWITCH* switchPos) {
  if (instance == nullptr) return 601;
  if (!Started(instance)) return 603;
  return StartPageBand(instance->bandProcessor, switchPos, instance->pool) != 0 ? 602 : 0;
}

uint32_t RUK_Halftone(RUK_INSTANCE* instance, uint8_t* const* output_buffer, int32_t* generate_flag,
                      const uint8_t* const* input_buffer, const uint8_t* const* intent_data,
                      int32_t h_size, int32_t h_offset, int32_t v_size, int32_t v_position) {
  // The started state is not tested here either, so the family has no code for it and HalftoneBand
  // decides on everything but a NULL instance.
  if (instance == nullptr) return 701;
  return HalftoneBand(instance->bandProcessor, output_buffer, generate_flag, input_buffer,
                      intent_data, h_size, h_offset, v_size, v_position) != 0
             ? 702
             : 0;
}

uint32_t RUK_ConvertColor(RUK_INSTANCE* instance, uint8_t* const* ink_buffer, int32_t* start_offset,
                          int32_t* data_size, const uint8_t* const* input_buffer,
                          const uint8_t* const* intent_data, int32_t h_size, int32_t h_offset,
                          int32_t v_size, int32_t v_position) {
  if (instance == nullptr) return 801;
  return ConvertColorBand(instance->bandProcessor, ink_buffer, start_offset, data_size,
                          input_buffer, intent_data, h_size, h_offset, v_size, v_position) != 0
             ? 802
             : 0;
}

// Changes no state: nothing is flushed or reset at the end of a page.
uint32_t RUK_EndPage(RUK_INSTANCE* instance) { return instance == nullptr ? 901 : 0; }

int32_t RUK_GetOutputColorOrder(RUK_INSTANCE* instance, uint8_t* codes) {
  // The result is a count, so 0 means failure here, whereas it means success in the code-returning
  // entries.
  if (instance == nullptr || codes == nullptr || !Started(instance)) return 0;
  return InkSetWriteOutputCodes(instance->inkSet, codes);
}

uint32_t RUK_GetOutputBufferSize(RUK_INSTANCE* instance, uint32_t* sizes) {
  if (instance == nullptr || sizes == nullptr) return 1001;
  if (!Started(instance)) return 1004;
  const int32_t n = InkSetGetOutputCount(instance->inkSet);
  if (n < 1) return 1002;
  // Every ink has the same line size.
  const int32_t size = GetBandOutputLineSize(instance->bandProcessor);
  // Tested while still signed: cast first, a size of -1 would become 4294967295 and pass as valid.
  if (size <= 0) return 1003;
  // The caller's array needs room for n entries. With 6 inks and a line size of 1200 it receives
  // 1200 six times; on any failure above it is left untouched.
  for (int32_t k = 0; k < n; ++k) sizes[k] = static_cast<uint32_t>(size);
  return 0;
}

uint32_t RUK_GetInkBufferSize(RUK_INSTANCE* instance, uint32_t* size) {
  if (instance == nullptr || size == nullptr) return 1101;
  if (!Started(instance)) return 1103;
  const int32_t n = GetBandInkBufferSize(instance->bandProcessor);
  if (n <= 0) return 1102;
  *size = static_cast<uint32_t>(n);
  return 0;
}

uint32_t RUK_GetDotCount(RUK_INSTANCE* instance, void* buffer, int32_t count) {
  (void)instance;
  (void)buffer;
  (void)count;
  // Answered before anything is looked at, so a NULL instance gives the same code.
  return 1205;
}

uint32_t RUK_GetDotCount64(RUK_INSTANCE* instance, void* buffer) {
  (void)instance;
  (void)buffer;
  return 1303;
}

uint32_t RUK_GetSlut(RUK_INSTANCE* instance, void** data, uint32_t* size) {
  if (instance == nullptr) return 1401;
  if (!Started(instance)) return 1403;
  // Tested before either output is written, so a failure leaves both alone. On success the caller
  // gets the image's own data pointer, not a copy.
  if (instance->tableImage == nullptr || data == nullptr || size == nullptr) return 1402;
  *data = instance->tableImage->data;
  *size = instance->tableImage->size;
  return 0;
}

uint32_t RUK_GetDoubleGamma(RUK_INSTANCE* instance, int32_t* end0, int32_t* end255,
                            int32_t* inkEnd0, int32_t* inkEnd255) {
  if (instance == nullptr) return 1501;
  if (!Started(instance)) return 1508;
  if (end0 == nullptr || end255 == nullptr || inkEnd0 == nullptr || inkEnd255 == nullptr) {
    return 1502;
  }
  // The general pair is written before the ink count is known, so a 1503 still leaves it filled
  // in.
  const int32_t* general = instance->gammaEnds;
  *end0 = general[0];
  *end255 = general[1];
  const int32_t n = InkSetGetCount(instance->inkSet);
  // Bounds the index into the per-ink pairs; the caller's two arrays must hold as many entries as
  // there are inks.
  if (n < 1 || n > kRukInkMax) return 1503;
  const auto& ends = instance->inkGammaEnds;
  for (int32_t i = 0; i < n; ++i) {
    inkEnd0[i] = ends[i][0];
    inkEnd255[i] = ends[i][1];
  }
  // Success means one pair for every ink, equal to the general pair.
  if (general[0] == -1 || general[1] == -1) return 1504;
  // Ends of -1 are looked for before the comparisons, so they are reported as 1504 or 1505 and not
  // as a mismatch.
  for (int32_t i = 0; i < n; ++i) {
    if (ends[i][0] == -1 || ends[i][1] == -1) return 1505;
  }
  // Comparing with ink 0 alone is enough, as the general pair is compared with ink 0 afterwards. A
  // general pair of 10, 240 with inks 10, 240 and 10, 238 gives 1506; a general 12, 240 with all
  // inks at 10, 240 gives 1507.
  for (int32_t i = 1; i < n; ++i) {
    if (ends[i][0] != ends[0][0] || ends[i][1] != ends[0][1]) return 1506;
  }
  if (general[0] != ends[0][0] || general[1] != ends[0][1]) return 1507;
  return 0;
}

uint32_t RUK_GetErrorInfo(const char** detail) { return GetErrorCode(detail); }

uint32_t RUK_GetColorConvertData(RUK_INSTANCE* instance, void* a, void* b,
                                 const RUK_COLOR_REQUEST* record) {
  // One code covers both cases here, while most families above keep NULL and not started apart.
  if (instance == nullptr || !Started(instance)) return 2301;
  if (record == nullptr || a == nullptr || b == nullptr) return 2302;
  if (record->mode != 3 && record->mode != 4) return 2303;
  // The sign word is reduced to a flag: 5 becomes 1, while 0 and -5 become 0.
  return GetBandColorConvertData(instance->bandProcessor, a, b, record->mode, record->value,
                                 record->sign > 0 ? 1 : 0,
                                 InkSetGetOutputCount(instance->inkSet)) != 0
             ? 2304
             : 0;
}

}  // namespace vorn::ht

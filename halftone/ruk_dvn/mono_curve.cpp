/*
 * Turns the abwp rows of a colour table into the packed direct colour object of a direct-input
 * area. BuildCurveColourTable drives the work: ReadMonoCurveContext fills a context,
 * BuildMonoToneTable reshapes the context's rows when INK flag A is 1, and the rows are then
 * packed into pool memory of their own. The context's pool arrays are temporary and are handed
 * back after packing. Success is 1 from the reader but 0 from the toning step, so the two results
 * are tested differently.
 */
#include "halftone/ruk_dvn/mono_curve.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "halftone/engine/ruk_helpers.h"
#include "halftone/ruk/tables/colour_table.h"
#include "halftone/ruk/tables/grey_table.h"

namespace vorn::ht::dvn {

namespace {

// Words of the parsed ctcn chunk: its mode and its width.
constexpr int32_t kCtcnModeWord = 0;
constexpr int32_t kCtcnWidthWord = 1;

// Three pool arrays of six words behind a pool array of three pointers.
int32_t** AllocControlArrays(RUK_MEM_POOL* pool, const int32_t (*from)[kToningPoints]) {
  auto** arrays = static_cast<int32_t**>(PoolAlloc(pool, kToningChannels * sizeof(int32_t*)));
  if (arrays == nullptr) return nullptr;
  for (int c = 0; c < kToningChannels; ++c) {
    arrays[c] = static_cast<int32_t*>(PoolAlloc(pool, kToningPoints * sizeof(int32_t)));
    if (arrays[c] == nullptr) return nullptr;
    std::copy(from[c], from[c] + kToningPoints, arrays[c]);
  }
  return arrays;
}

// 0, or the first failing free's code.
uint32_t FreeControlArrays(int32_t** arrays, RUK_MEM_POOL* pool) {
  if (arrays == nullptr) return 0;
  uint32_t rc = 0;
  for (int c = 0; c < kToningChannels; ++c) {
    // A failing free does not end the loop: the remaining arrays and the pointer array are still
    // handed back, and rc keeps the earliest code.
    const uint32_t freed = PoolFree(pool, arrays[c]);
    if (rc == 0) rc = freed;
  }
  const uint32_t freed = PoolFree(pool, arrays);
  return rc != 0 ? rc : freed;
}

}  // namespace

int32_t ReadMonoCurveContext(const RUK_DVN_COLOUR_TABLE* table, const RUK_DVN_INK_SET* inkSet,
                             RUK_MEM_POOL* pool, MONO_CURVE_CONTEXT* context) {
  if (table == nullptr || table->table == nullptr || inkSet == nullptr || context == nullptr) {
    return 0;
  }
  const RUK_COLOUR_TABLE* t = table->table;
  RUK_GREY_TONE_TABLE tone{};
  const GREY_TONE_READ read{inkSet->planeList, kMonoCurveRange, kToningPairUnread};
  if (!ReadGreyToneTable(t, read, pool, &tone)) return 0;
  // Filled locally and copied out at the end, so a failed read leaves the caller's context as it
  // was.
  MONO_CURVE_CONTEXT c{};
  c.rows = tone.values;
  c.rowCount = tone.rows;
  for (int32_t i = 0; i < kToneLevels; ++i) {
    // With 3 rows, entries 0 to 2 come from the table and the rest are -1. A -1 inside the row
    // count is therefore taken as a failed read and ends the whole function.
    c.data[i] = i < tone.rows ? GetAbwpByte(t, i) : -1;
    if (i < tone.rows && c.data[i] == -1) return 0;
  }
  c.columnCount = tone.width;
  c.version = kMonoCurveVersion;
  c.referenceGamma = tone.referenceGamma;
  c.inkdValue = tone.inkLimit;
  c.range = tone.limitFactor;
  c.ctcnWidth = GetCtcnWord(t, kCtcnWidthWord);
  c.scaleMode = GetCtcnWord(t, kCtcnModeWord);
  // tone is local, so its control points move to pool arrays that outlive this call;
  // BuildCurveColourTable frees them.
  c.keys = AllocControlArrays(pool, tone.toningKeys);
  c.values = AllocControlArrays(pool, tone.toningValues);
  if (c.keys == nullptr || c.values == nullptr) return 0;
  std::copy(std::begin(tone.columns), std::end(tone.columns), c.columns);
  *context = c;
  return 1;
}

int32_t BuildMonoToneTable(MONO_CURVE_CONTEXT* context, const RUK_ABWP_ADJ* adjust,
                           RUK_MEM_POOL* pool) {
  if (context == nullptr || adjust == nullptr || context->keys == nullptr ||
      context->values == nullptr) {
    return 1;
  }
  const MONO_CURVE_CONTEXT& c = *context;
  RUK_GREY_TONE_TABLE tone{};
  // The row pointer is shared, not copied: tone disappears on return, so changes reach the context
  // only through the rows it points to.
  tone.values = c.rows;
  tone.rows = c.rowCount;
  tone.width = c.columnCount;
  tone.referenceGamma = c.referenceGamma;
  tone.inkLimit = c.inkdValue;
  tone.limitFactor = c.range;
  std::copy(std::begin(c.columns), std::end(c.columns), tone.columns);
  for (int ch = 0; ch < kToningChannels; ++ch) {
    if (c.keys[ch] == nullptr || c.values[ch] == nullptr) return 1;
    std::copy(c.keys[ch], c.keys[ch] + kToningPoints, tone.toningKeys[ch]);
    std::copy(c.values[ch], c.values[ch] + kToningPoints, tone.toningValues[ch]);
  }
  tone.toningMode = c.scaleMode;
  return ApplyAbwpAdjust(&tone, adjust, pool);
}

int32_t FillIdentityMap(uint32_t* map) {
  if (map == nullptr) return 1;
  for (uint32_t i = 0; i < kDirectGridMapEntries; ++i) map[i] = i << 16;
  return 0;
}

DIRECT_COLOUR_OBJECT* BuildCurveColourTable(const RUK_DVN_COLOUR_TABLE* table, int32_t version,
                                            const COLOUR_WORK_RECORD* work,
                                            const RUK_DVN_JOB_SETTING* setting,
                                            const RUK_ABWP_ADJ* adjust,
                                            const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  if (work == nullptr || setting == nullptr) return nullptr;
  MONO_CURVE_CONTEXT context{};
  if (ReadMonoCurveContext(table, inkSet, pool, &context) != 1 || context.version != version) {
    return nullptr;
  }
  // adjust is needed only when the flag is 1; otherwise it may be NULL and the rows are packed as
  // read.
  if (work->inkFlagA == 1 && BuildMonoToneTable(&context, adjust, pool) != 0) return nullptr;
  auto* object = static_cast<DIRECT_COLOUR_OBJECT*>(PoolAlloc(pool, sizeof(DIRECT_COLOUR_OBJECT)));
  if (object == nullptr) return nullptr;
  const int32_t n = context.columnCount;
  // Words in a packed row. Source rows advance by n words and packed rows by this count, so the
  // two strides must not be mixed.
  const int32_t words = HalfRoundUp(n);
  const size_t rows = static_cast<size_t>(context.rowCount);
  object->rows = static_cast<uint32_t*>(PoolAlloc(pool, rows * static_cast<size_t>(words) * 4));
  if (object->rows == nullptr) return nullptr;
  uint32_t row[kToneTableWidthMax];
  for (size_t r = 0; r < rows; ++r) {
    const uint32_t* in = context.rows + r * static_cast<size_t>(n);
    // Clamping comes before packing because each value gets 16 bits: 70000 becomes 65535, where
    // plain truncation would leave 4464.
    for (int32_t k = 0; k < n; ++k) row[k] = std::min<uint32_t>(in[k], 0xFFFF);
    PackHalvesToWords(object->rows + r * static_cast<size_t>(words), row, n);
  }
  object->rowCount = context.rowCount;
  object->elementSize = setting->InkElement;
  object->wordsPerRow = words;
  if (setting->JobParam10 == 1) FillIdentityMap(object->gridMap);
  // The rows are released only now, as the packing loop reads them. The first failing free skips
  // the later ones and turns the finished object into NULL.
  if (FreeControlArrays(context.keys, pool) != 0 || FreeControlArrays(context.values, pool) != 0 ||
      PoolFree(pool, context.rows) != 0) {
    return nullptr;
  }
  return object;
}

}  // namespace vorn::ht::dvn

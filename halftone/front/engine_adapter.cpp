/*
 * Holds the parts of an adapter that need no engine: the 9999 answers for optional operations, the
 * copy of ink amounts and the setters of its state. CopyInkAmount finds each source plane through
 * ink_table_, so SetInkTable has to run first; until then the entries are 0 and every ink takes
 * plane 0.
 */
#include "halftone/front/engine_adapter.h"

#include <cstring>

namespace vorn::ht {

namespace {
// What an adapter answers for an optional operation its engine lacks.
constexpr int32_t kNotProvided = 9999;
}  // namespace

CApiTraceLog* CEngineAdapter::SetLogger(CApiTraceLog* log) {
  trace_ = log;
  return log;
}

int32_t CEngineAdapter::GetOutputColorOrderRough(int32_t, uint8_t*, const ENGINE_CALLBACKS*) {
  return kNotProvided;
}
int32_t CEngineAdapter::SetBRSFunc(const int32_t*) { return kNotProvided; }
int32_t CEngineAdapter::SetDataShiftFunc(const int32_t*) { return kNotProvided; }
int32_t CEngineAdapter::SetABRFunc(int32_t) { return kNotProvided; }

int32_t CEngineAdapter::CopyInkAmount(uint8_t* const* dst, void** block, int32_t* size,
                                      const uint8_t* const* src, int32_t clear, int32_t width,
                                      void* base, int32_t lines, int32_t unused, int32_t inks,
                                      int32_t step) const {
  (void)unused;
  const int64_t n = int64_t{lines} * inks;
  for (int64_t i = 0; i < n && dst != nullptr; ++i) {
    uint8_t* d = dst[i];
    if (d == nullptr) continue;
    if (clear > 0) std::memset(d, 0, static_cast<size_t>(clear));
    const int32_t ink = static_cast<int32_t>(i % inks);
    // A source index outside the line's entries names no plane.
    const int32_t table = ink < kAdapterInkTableMax ? ink_table_[ink] : -1;
    // An index of inks or more would reach into the planes of the next line, so it counts as no
    // source and the line stays as cleared.
    const bool named = src != nullptr && table >= 0 && table < inks;
    const uint8_t* s = named ? src[(i / inks) * inks + table] : nullptr;
    if (s == nullptr || width < 1) continue;
    if (step == 1) {
      std::memcpy(d, s, static_cast<size_t>(width));
    } else {
      for (int32_t j = 0; j < width; ++j) d[j] = s[static_cast<int64_t>(j) * step];
    }
  }
  if (block != nullptr) *block = base;
  if (size != nullptr) *size = static_cast<int32_t>(int64_t{width} * lines * inks);
  return 0;
}

void CEngineAdapter::SetInkTable(const int32_t* table, int32_t count) {
  if (table == nullptr || count < 0 || count > kAdapterInkTableMax) return;
  for (int32_t i = 0; i < count; ++i) ink_table_[i] = table[i];
}

int32_t CEngineAdapter::SetInkElement(int32_t value) {
  ink_element_ = value;
  return value;
}

}  // namespace vorn::ht

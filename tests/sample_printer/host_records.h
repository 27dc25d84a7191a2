// Test tooling: callbacks that keep what the core hands over in memory, in
// the layout of the sample host's output file (tools/sample_host/host_job.h):
// data blocks back to back, spool type 1 as u32 tag, u32 size and the bytes,
// spool types 2 and 3 as one callback record per call.
#ifndef VORN_TESTS_SAMPLE_PRINTER_HOST_RECORDS_H
#define VORN_TESTS_SAMPLE_PRINTER_HOST_RECORDS_H

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "vornkg.h"

namespace vorn_test {

// v as a 32-bit little-endian word at the end of out.
inline void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// What the callbacks received (the user data they are given).
struct HostRecords {
  std::mutex m;
  std::vector<uint8_t> bytes;
};

inline uint32_t RecordData(void* user, const uint8_t* data, uint32_t size) {
  auto* r = static_cast<HostRecords*>(user);
  const std::lock_guard<std::mutex> lock(r->m);
  if (data != nullptr) r->bytes.insert(r->bytes.end(), data, data + size);
  return 1;
}

inline uint32_t RecordTagged(void* user, const uint8_t* data, uint32_t size, uint32_t tag) {
  auto* r = static_cast<HostRecords*>(user);
  const std::lock_guard<std::mutex> lock(r->m);
  Put32(&r->bytes, tag);
  Put32(&r->bytes, size);
  if (data != nullptr) r->bytes.insert(r->bytes.end(), data, data + size);
  return 1;
}

inline uint32_t RecordPlanes(void* user, uint8_t** planes, int32_t inks, const uint32_t* codes,
                             const VORN_RECT* rect, int32_t bits, int32_t line_bytes, int32_t layer) {
  auto* r = static_cast<HostRecords*>(user);
  const std::lock_guard<std::mutex> lock(r->m);
  for (int32_t v : {layer, inks, rect->left, rect->top, rect->right, rect->bottom, bits, line_bytes}) {
    Put32(&r->bytes, static_cast<uint32_t>(v));
  }
  for (int32_t i = 0; i < inks; ++i) Put32(&r->bytes, codes[i]);
  const size_t plane = static_cast<size_t>(rect->bottom - rect->top) * static_cast<size_t>(line_bytes);
  for (int32_t i = 0; i < inks; ++i) {
    r->bytes.push_back(planes[i] != nullptr ? 1 : 0);
    if (planes[i] != nullptr) r->bytes.insert(r->bytes.end(), planes[i], planes[i] + plane);
  }
  return 1;
}

// The recording callback of a spool type.
inline SPOOL_FUNC RecordingCallback(int32_t spool) {
  switch (spool) {
    case 1: return reinterpret_cast<SPOOL_FUNC>(reinterpret_cast<void (*)()>(&RecordTagged));
    case 2:
    case 3: return reinterpret_cast<SPOOL_FUNC>(reinterpret_cast<void (*)()>(&RecordPlanes));
    default: return &RecordData;
  }
}

}  // namespace vorn_test

#endif

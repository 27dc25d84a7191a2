// The engine's error state: the internal code of the first failure since
// the last clear, with a detail text. Every part of the engine records into
// it at the place of a failure; the adapter reads it with RUK_GetErrorInfo
// right after the failing entry returned. The state is kept per thread: the
// core drives one engine instance per worker thread, and each thread reads
// what its own calls recorded.
#ifndef VORN_HALFTONE_RUK_JOB_RUK_ERROR_H
#define VORN_HALFTONE_RUK_JOB_RUK_ERROR_H

#include <cstdint>

namespace vorn::ht {

// Internal codes recorded by the instance and its entries.
inline constexpr uint32_t kRukErrInkSet = 9012;           // ink set not built
inline constexpr uint32_t kRukErrCallbacks = 9021;        // callback entries missing
inline constexpr uint32_t kRukErrPool = 9022;             // pool not created
inline constexpr uint32_t kRukErrTableSet = 9023;         // table set not created
inline constexpr uint32_t kRukErrDutyDataMode = 20401;    // duty data without set-up image
inline constexpr uint32_t kRukErrDutyDataRecord = 20402;  // duty data without a duty record
inline constexpr uint32_t kRukErrDutyDataBytes = 20403;   // duty data of the wrong size

// A non-zero code is kept only while the state holds none; 0 clears it.
void SetErrorCode(uint32_t code);
// The code; *detail (when detail is not NULL) the detail text, always "".
uint32_t GetErrorCode(const char** detail);

}  // namespace vorn::ht

#endif

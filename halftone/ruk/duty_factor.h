// The duty factor: a job-level scale of the ink amounts in 1/1024, given
// with a duty record in place of the per-ink duty values of a duty slot.
#ifndef VORN_HALFTONE_RUK_DUTY_FACTOR_H
#define VORN_HALFTONE_RUK_DUTY_FACTOR_H

#include <cstdint>

namespace vorn::ht {

// Words of a duty slot: one per ink, or a duty record.
inline constexpr int kDutySlotWords = 16;
// The 16 characters that open a duty record (stored without terminator).
inline constexpr char kDutyFactorModeName[] = "DUTY_FACTOR_MODE";
inline constexpr int kDutyFactorNameBytes = 16;
inline constexpr int32_t kDutyFactorMin = 128;
inline constexpr int32_t kDutyFactorMax = 8192;

// A duty record: 64 bytes, laid over the 16 words of a duty slot.
struct DUTY_FACTOR_MODE {
  char name[kDutyFactorNameBytes];  // "DUTY_FACTOR_MODE", no terminator
  int32_t factor;                   // in 1/1024, 128..8192
  int32_t reserved[11];             // each -1
};
static_assert(sizeof(DUTY_FACTOR_MODE) == kDutySlotWords * sizeof(int32_t));

// record: the 16 words of a slot. 0 for a valid duty record; 1 when its
// first 16 bytes differ from referenceName or a reserved word is not -1 (also
// for a NULL record or reference name); 2 for a factor outside 128..8192.
int32_t CheckDutyRecord(const int32_t* record, const char* referenceName);

}  // namespace vorn::ht

#endif

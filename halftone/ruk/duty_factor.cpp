/*
 * Tells a duty record from plain duty values by its name and reserved words before judging its
 * factor, so result 2 implies a recognised record.
 */
#include "halftone/ruk/duty_factor.h"

#include <cstring>

namespace vorn::ht {

int32_t CheckDutyRecord(const int32_t* record, const char* referenceName) {
  if (record == nullptr || referenceName == nullptr) return 1;
  DUTY_FACTOR_MODE duty;
  std::memcpy(&duty, record, sizeof duty);
  // The length test keeps memcmp from reading past a short reference name.
  if (std::strlen(referenceName) < kDutyFactorNameBytes ||
      std::memcmp(duty.name, referenceName, kDutyFactorNameBytes) != 0) {
    return 1;
  }
  for (int32_t word : duty.reserved) {
    if (word != -1) return 1;
  }
  if (duty.factor < kDutyFactorMin || duty.factor > kDutyFactorMax) return 2;
  return 0;
}

}  // namespace vorn::ht

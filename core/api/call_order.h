// Call-order rules of one core instance: which exported operation may run in
// which state of the job, and the state it leads to.
#ifndef VORN_CORE_API_CALL_ORDER_H
#define VORN_CORE_API_CALL_ORDER_H

#include <cstdint>

namespace vorn::core {

// Operation ids that the exported functions pass.
enum CallOrderOp : int32_t {
  kOpCreate = 0,
  kOpStartJob = 2,
  kOpEndJob = 4,
  kOpStartPage = 5,
  kOpEndPage = 6,
  kOpStartRepeatMode = 8,
  kOpDoRepeat = 9,
  kOpEndRepeatMode = 10,
  kOpBand = 11,
  kOpGetValue = 12,
  kOpSetValue = 13,
  kOpEnumPmIndex = 14,
  kOpEnumPmInfoID = 15,
  kOpGetPmInfoValue = 16,
  kOpGetIDFData1 = 20,
};

class CCallOrder {
 public:
  enum State : int32_t {
    kIdle = 0,
    kCreated = 1,
    kInJob = 2,
    kInPage = 3,
    kInRepeat = 4,
    kInRepeatPage = 5,
    kRepeatPageDone = 6,
  };

  CCallOrder() = default;
  virtual ~CCallOrder() = default;

  // 0 when the operation is allowed now, 0x01000000 when it is refused.
  uint32_t CheckCallOrder(int32_t id) const;
  // Performs the operation's transition (after the operation succeeded);
  // 0x01000000 and no change for a refused id.
  uint32_t CommitCallOrder(int32_t id);

  int32_t state() const { return state_; }

 private:
  // Next state for id in the current state, or -1 when refused.
  int32_t Dispatch(int32_t id) const;

  int32_t state_ = kIdle;
};

}  // namespace vorn::core

#endif

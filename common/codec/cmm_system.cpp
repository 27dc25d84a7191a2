#include "common/codec/cmm_system.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "common/platform/platform.h"

namespace vorn::codec {

namespace {

namespace pf = vorn::platform;

// The leading word of a CmmAlloc block: the block's own locked address,
// padded so that the caller's part keeps the strictest alignment.
constexpr size_t kLeadingWord = alignof(std::max_align_t);
static_assert(kLeadingWord >= sizeof(void*));

// Both entries ask for a movable block that is not cleared; size 0 gives
// NULL without asking the platform.
// Allocations left before the one that the test seam fails; 0 when off.
uint32_t g_failCountdown = 0;

void* AllocateLocked(size_t size, int zero_fill) {
  if (g_failCountdown != 0 && --g_failCountdown == 0) return nullptr;
  if (size == 0) return nullptr;
  pf::GlobalHandle h = pf::GlobalMemAlloc(size, zero_fill == 1);
  if (h == nullptr) return nullptr;
  void* p = pf::GlobalMemLock(h);
  if (p == nullptr) pf::GlobalMemFree(h);
  return p;
}

void ReleaseLocked(void* locked) {
  pf::GlobalHandle h = pf::GlobalMemHandle(locked);
  pf::GlobalMemUnlock(h);
  pf::GlobalMemFree(h);
}

// The lock counts: blocks of this layer stay known until they are freed;
// addresses of other allocators only while they hold a lock.
struct LockEntry {
  int64_t locks;
  bool owned;
};

class LockTable {
 public:
  void Allocated(void* block) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_[block] = LockEntry{1, true};
  }
  void Freed(void* block) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.erase(block);
  }
  void Lock(void* block) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++entries_.try_emplace(block, LockEntry{0, false}).first->second.locks;
  }
  int32_t Unlock(void* block) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(block);
    if (it == entries_.end()) return kCmmUnknownBlock;
    if (it->second.locks == 0) return kCmmNotLocked;
    if (--it->second.locks == 0 && !it->second.owned) entries_.erase(it);
    return kCmmUnlocked;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<void*, LockEntry> entries_;
};

LockTable& Locks() {
  static LockTable table;
  return table;
}

// count x size, false when it does not fit the 32 bits the callers size in.
bool BlockSize(uint32_t count, uint32_t size, size_t* out) {
  const uint64_t n = uint64_t{count} * size;
  if (n > UINT32_MAX) return false;
  *out = static_cast<size_t>(n);
  return true;
}

}  // namespace

void CmmFailAllocation(uint32_t n) { g_failCountdown = n; }

void* CmmAlloc(uint32_t count, uint32_t size) {
  size_t n;
  if (!BlockSize(count, size, &n)) return nullptr;
  auto* base = static_cast<unsigned char*>(AllocateLocked(n + kLeadingWord, 0));
  if (base == nullptr) return nullptr;
  void* const self = base;
  std::memcpy(base, &self, sizeof self);
  Locks().Allocated(base + kLeadingWord);
  return base + kLeadingWord;
}

void CmmFree(void* block) {
  if (block == nullptr) return;
  CmmUnlock(block);
  Locks().Freed(block);
  void* base;
  std::memcpy(&base, static_cast<unsigned char*>(block) - kLeadingWord, sizeof base);
  ReleaseLocked(base);
}

void* CmmAllocRaw(uint32_t count, uint32_t size) {
  size_t n;
  if (!BlockSize(count, size, &n)) return nullptr;
  void* block = AllocateLocked(n, 0);
  if (block != nullptr) Locks().Allocated(block);
  return block;
}

int32_t CmmFreeRaw(void* block) {
  if (block == nullptr) return 0;
  Locks().Freed(block);
  ReleaseLocked(block);
  return 0;
}

void* CmmLock(void* block) {
  if (block != nullptr) Locks().Lock(block);
  return block;
}

int32_t CmmUnlock(void* block) { return block == nullptr ? kCmmUnknownBlock : Locks().Unlock(block); }

void* CmmCopy(void* destination, const void* source, size_t n) {
  if (n != 0) std::memcpy(destination, source, n);
  return destination;
}

void* CmmFill(void* destination, int value, size_t n) {
  if (n != 0) std::memset(destination, value, n);
  return destination;
}

void* CmmZero(void* destination, size_t n) { return CmmFill(destination, 0, n); }

double CmmPow(double x, double y) { return std::pow(x, y); }

int32_t CmmAbs(int32_t n) {
  if (n > 0) return n;
  return static_cast<int32_t>(0u - static_cast<uint32_t>(n));
}

double CmmFabs(double x) { return x > 0 ? x : -x; }

double CmmSqrt(double x) { return std::sqrt(x); }

double CmmFloor(double x) { return std::floor(x); }

double CmmMax(double a, double b) { return b < a ? a : b; }

double CmmMin(double a, double b) { return b <= a ? b : a; }

}  // namespace vorn::codec

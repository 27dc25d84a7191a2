// The colour-management system layer: memory blocks over the platform's
// global-memory handles, copying and filling, and the few math functions the
// colour code uses. Everything of the colour-management engine (and the
// packed-blob codec) allocates and computes through these entries, so the
// memory discipline and the numeric functions are defined in one place.
//
// Locking returns the block itself. The layer counts the locks of each block
// it handed out or locked, so that an unlock of a block that holds no lock,
// or of an address it does not know, is reported instead of passing.
#ifndef VORN_CODEC_CMM_SYSTEM_H
#define VORN_CODEC_CMM_SYSTEM_H

#include <cstddef>
#include <cstdint>

namespace vorn::codec {

// ---- Memory ------------------------------------------------------------------

// A block of count x size usable bytes, not cleared, with a hidden leading
// word that records the block's locked address (kept pointer-sized and
// max_align_t aligned). count x size = 0 still gives a block. NULL when the
// product does not fit 32 bits or memory runs out. Release with CmmFree.
void* CmmAlloc(uint32_t count, uint32_t size);
// Releases a block from CmmAlloc; NULL is ignored.
void CmmFree(void* block);
// A block of exactly count x size bytes without leading word, not cleared;
// NULL when the product is 0, does not fit 32 bits, or memory runs out.
void* CmmAllocRaw(uint32_t count, uint32_t size);
// Test seam: the n-th allocation of either kind from now fails as if
// memory ran out (n = 0 switches the seam off). Not thread-safe.
void CmmFailAllocation(uint32_t n);
// Releases a block from CmmAllocRaw through its handle; 0 (also for NULL).
int32_t CmmFreeRaw(void* block);
// Results of CmmUnlock.
inline constexpr int32_t kCmmUnlocked = 0;
inline constexpr int32_t kCmmNotLocked = 1;      // a block of CmmAlloc or CmmAllocRaw with no lock left
inline constexpr int32_t kCmmUnknownBlock = 2;   // NULL, or an address never handed out nor locked here

// The block's address: the pointer itself. Counts one lock of a non-NULL
// block (a block from CmmAlloc or CmmAllocRaw comes with one).
void* CmmLock(void* block);
// Drops one lock: kCmmUnlocked, or kCmmNotLocked / kCmmUnknownBlock with
// nothing changed. A locked address of another allocator is forgotten with
// its last lock.
int32_t CmmUnlock(void* block);

void* CmmCopy(void* destination, const void* source, size_t n);
// Fills n bytes with the value when n is not 0.
void* CmmFill(void* destination, int value, size_t n);
void* CmmZero(void* destination, size_t n);

// ---- Math --------------------------------------------------------------------

double CmmPow(double x, double y);
// n when n > 0, else -n (computed modulo 2^32: the most negative value stays as it is).
int32_t CmmAbs(int32_t n);
// x when x > 0, else -x.
double CmmFabs(double x);
double CmmSqrt(double x);
double CmmFloor(double x);
// b when b >= a, else a; b also when the two are unordered.
double CmmMax(double a, double b);
// b when b <= a, else a.
double CmmMin(double a, double b);

}  // namespace vorn::codec

#endif

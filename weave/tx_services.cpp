/*
 * Implements the functions that MakeServiceTable gathers into one TX_SERVICE: memory, zero-byte
 * counting, output, resources and debug text. They keep no state of their own; the ctx pointer
 * carries it, and its type is not checked: TxWriteOutput takes a TX_OUTPUT_CONTEXT, the resource
 * calls a CTxResourceCache.
 */
#include "weave/tx_services.h"

#include <emmintrin.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "weave/tx_resource_cache.h"

namespace vorn::tx {

namespace {

// Bit i set where q[i] is zero, for sixteen bytes (SSE2 is part of every
// x86-64 processor).
__m128i Load16(const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); }

// The compare turns zero bytes into 0xFF and movemask collects their top bits, so zeros at q[0]
// and q[2] alone give 0x0005.
uint32_t ZeroBits(const uint8_t* q) {
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(Load16(q), _mm_setzero_si128())));
}

// True when the 64 bytes from q on are all zero.
bool Zero64(const uint8_t* q) {
  // A byte of the OR is zero only if it is zero in all four blocks, so one compare settles 64
  // bytes.
  const __m128i any = _mm_or_si128(_mm_or_si128(Load16(q), Load16(q + 16)), _mm_or_si128(Load16(q + 32), Load16(q + 48)));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
}

}  // namespace

// Refusing sizes below 1 keeps a negative size from becoming a huge size_t.
void* TxAlloc(int32_t size) { return size < 1 ? nullptr : std::malloc(static_cast<size_t>(size)); }

void* TxRealloc(void* p, uint32_t size) { return std::realloc(p, size); }

uint32_t TxFree(void* p) {
  if (p == nullptr) return 0;
  std::free(p);
  return 1;
}

// The ranges must not overlap, as memcpy requires; TxMove handles overlap. A negative n copies
// nothing.
void* TxCopy(void* dst, const void* src, int32_t n) {
  if (dst != nullptr && src != nullptr && n >= 1) std::memcpy(dst, src, static_cast<size_t>(n));
  return dst;
}

void* TxMove(void* dst, const void* src, uint32_t n) {
  if (dst != nullptr && src != nullptr && n != 0) std::memmove(dst, src, n);
  return dst;
}

void TxSet(void* p, int8_t value, uint32_t n) {
  if (p != nullptr && n != 0) std::memset(p, static_cast<uint8_t>(value), n);
}

uint32_t TxCountLeadingZeroBytes(const uint8_t* p, uint32_t n) {
  if (p == nullptr) return 0;
  // A 16-byte load would read past a buffer this short.
  if (n < 16) {
    uint32_t i = 0;
    while (i < n && p[i] == 0) ++i;
    return i;
  }
  uint32_t i = 0;
  while (i + 64 <= n && Zero64(p + i)) i += 64;
  for (; i + 16 <= n; i += 16) {
    // The XOR marks data bytes instead of zeros, and the lowest set bit is the first: at i = 16,
    // data 0x0008 gives 19.
    const uint32_t data = ZeroBits(p + i) ^ 0xFFFFu;
    if (data != 0) return i + static_cast<uint32_t>(std::countr_zero(data));
  }
  if (i == n) return n;
  // The last sixteen bytes overlap bytes already found zero.
  const uint32_t data = ZeroBits(p + n - 16) ^ 0xFFFFu;
  // With n = 20 the load starts at byte 4, so a first data byte at 18 is bit 14, and 4 + 14 = 18.
  return data == 0 ? n : n - 16 + static_cast<uint32_t>(std::countr_zero(data));
}

uint32_t TxCountTrailingZeroBytes(const uint8_t* p, uint32_t n) {
  if (p == nullptr) return 0;
  if (n < 16) {
    uint32_t j = n;  // p[j..n-1] are zero
    while (j > 0 && p[j - 1] == 0) --j;
    return n - j;
  }
  // Bit 15 of a mask is its last byte: its data byte nearest the end is the
  // highest set bit.
  uint32_t j = n;
  while (j >= 64 && Zero64(p + j - 64)) j -= 64;
  for (; j >= 16; j -= 16) {
    const uint32_t data = ZeroBits(p + j - 16) ^ 0xFFFFu;
    // The mask fills only the low half of 32 bits, hence the 16 taken off: with n = j = 32 and the
    // last data byte at 29, bit 13 gives 18 - 16 = 2.
    if (data != 0) return n - j + static_cast<uint32_t>(std::countl_zero(data) - 16);
  }
  if (j == 0) return n;
  // The first sixteen bytes overlap bytes already found zero.
  const uint32_t data = ZeroBits(p) ^ 0xFFFFu;
  // With n = 20 and the last data byte at 1, this gives 4 + 30 - 16 = 18.
  return data == 0 ? n : n - 16 + static_cast<uint32_t>(std::countl_zero(data) - 16);
}

uint32_t TxWriteOutput(void* ctx, const uint8_t* data, uint32_t size, uint32_t /*flag*/) {
  auto* out = static_cast<TX_OUTPUT_CONTEXT*>(ctx);
  if (out == nullptr || out->rasterOut == nullptr) return 0;
  return out->rasterOut(out->rasterOutParam, data, size);
}

const uint8_t* TxGetResource(void* ctx, uint32_t id, uint32_t* size) {
  uint32_t local = 0;
  uint32_t* got = size != nullptr ? size : &local;
  *got = 0;
  if (ctx == nullptr) return nullptr;
  return static_cast<CTxResourceCache*>(ctx)->Fetch(id, got);
}

void TxReleaseResource(void* ctx, const uint8_t* block) {
  if (ctx != nullptr) static_cast<CTxResourceCache*>(ctx)->Release(block);
}

uint32_t TxFormatText(char* buffer, uint32_t size, const char* format, va_list args) {
  if (buffer == nullptr || format == nullptr || size == 0 || size > 0x7FFFFFFF) return kTxFormatInvalid;
  const int n = std::vsnprintf(buffer, size, format, args);
  if (n < 0) {
    buffer[0] = '\0';
    return kTxFormatInvalid;
  }
  // vsnprintf returns the full length without the terminator, so n equal to size is already
  // truncated: 8 characters in 8 bytes keep 7.
  if (static_cast<uint32_t>(n) >= size) {
    buffer[size - 1] = '\0';
    return kTxFormatTruncated;
  }
  return 0;
}

int32_t TxDebugPrint(const char* format, ...) {
  char text[1025];
  va_list args;
  va_start(args, format);
  const uint32_t rc = TxFormatText(text, sizeof text, format, args);
  va_end(args);
  // Text over 1024 characters is not printed; the caller gets the format code instead.
  if (rc != 0) return static_cast<int32_t>(rc);
  // Printing through "%s" keeps percent signs in the finished text from being read as conversions.
  return std::printf("%s", text);
}

TX_SERVICE MakeServiceTable() {
  TX_SERVICE s{};
  s.alloc = &TxAlloc;
  s.realloc = &TxRealloc;
  s.free = &TxFree;
  s.copy = &TxCopy;
  s.move = &TxMove;
  s.set = &TxSet;
  s.countLeadingZeroBytes = &TxCountLeadingZeroBytes;
  s.countTrailingZeroBytes = &TxCountTrailingZeroBytes;
  s.writeOutput = &TxWriteOutput;
  s.getResource = &TxGetResource;
  s.releaseResource = &TxReleaseResource;
  s.debugPrint = &TxDebugPrint;
  return s;
}

}  // namespace vorn::tx

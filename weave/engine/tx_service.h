// The weave engine's service table. The engine touches no heap, file or
// output of its own: every allocation, byte copy, zero scan, printer-data
// write, resource fetch and diagnostic print goes through this table, which
// the interface layer fills and hands to TX_StartJob. The engine keeps a copy
// for the whole job.
#ifndef VORN_WEAVE_ENGINE_TX_SERVICE_H
#define VORN_WEAVE_ENGINE_TX_SERVICE_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace vorn::tx {

using TX_ALLOC_FUNC = void* (*)(int32_t size);
using TX_REALLOC_FUNC = void* (*)(void* p, uint32_t size);
using TX_FREE_FUNC = uint32_t (*)(void* p);
using TX_COPY_FUNC = void* (*)(void* dst, const void* src, int32_t n);
using TX_MOVE_FUNC = void* (*)(void* dst, const void* src, uint32_t n);
using TX_SET_FUNC = void (*)(void* p, int8_t value, uint32_t n);
using TX_COUNT_ZERO_FUNC = uint32_t (*)(const uint8_t* p, uint32_t n);
using TX_WRITE_OUTPUT_FUNC = uint32_t (*)(void* ctx, const uint8_t* data, uint32_t size, uint32_t flag);
// The block of resource id and its byte count in *size (0 with a NULL
// block); NULL when it cannot be had. The size bounds every read of the block.
using TX_GET_RESOURCE_FUNC = const uint8_t* (*)(void* ctx, uint32_t id, uint32_t* size);
using TX_RELEASE_RESOURCE_FUNC = void (*)(void* ctx, const uint8_t* block);
using TX_DEBUG_PRINT_FUNC = int32_t (*)(const char* format, ...);
// What a failure that is about to be returned was about, in words, for the
// caller's error line (ctx is errorCtx).
using TX_ERROR_TEXT_FUNC = void (*)(void* ctx, const char* text);

// Twenty fields, in this order. A copy made by TX_StartJob keeps fields 0 to
// 15 and resource_context and clears the reserved ones.
struct TX_SERVICE {
  TX_ALLOC_FUNC alloc;                     // 0: NULL for size < 1 or when the heap is exhausted
  TX_REALLOC_FUNC realloc;                 // 1: plain heap reallocation
  TX_FREE_FUNC free;                       // 2: 1 after freeing, 0 for NULL
  TX_COPY_FUNC copy;                       // 3: copies n >= 1 bytes when both pointers are set
  TX_MOVE_FUNC move;                       // 4: overlapping copy when both pointers are set and n != 0
  TX_SET_FUNC set;                         // 5: fills n bytes when p is set and n != 0
  TX_COUNT_ZERO_FUNC countLeadingZeroBytes;   // 6: zero bytes from p[0] on, n when all are zero
  TX_COUNT_ZERO_FUNC countTrailingZeroBytes;  // 7: zero bytes from p[n-1] back, n when all are zero
  TX_WRITE_OUTPUT_FUNC writeOutput;        // 8: one block of printer data to outputCtx; low byte != 0 = taken
  void* outputCtx;                         // 9: the instance's output context
  TX_GET_RESOURCE_FUNC getResource;        // 10: called with resource_context
  void* resourceCtx;                       // 11: the instance's resource cache
  TX_RELEASE_RESOURCE_FUNC releaseResource;  // 12: gives a block from getResource back
  TX_DEBUG_PRINT_FUNC debugPrint;          // 13: printf-style diagnostic on standard output
  TX_ERROR_TEXT_FUNC errorText;            // 14: NULL: failures come without a text
  void* errorCtx;                          // 15: the instance the texts go to
  void* reserved16;
  void* reserved17;
  void* resource_context;                  // 18: the cache again; ctx of getResource and releaseResource
  void* reserved19;
};

// Formats a failure's text (at most 511 characters) and hands it to the
// service's errorText, when the table has one.
inline void TxErrorText(const TX_SERVICE& service, const char* format, ...) __attribute__((format(printf, 2, 3)));
inline void TxErrorText(const TX_SERVICE& service, const char* format, ...) {
  if (service.errorText == nullptr) return;
  char text[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n > 0) service.errorText(service.errorCtx, text);
}

// Frees p through the service table; NULL is left alone.
inline void TxFreeBlock(const TX_SERVICE& service, void* p) {
  if (p != nullptr) service.free(p);
}

}  // namespace vorn::tx

#endif

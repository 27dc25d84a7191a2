// The functions behind TX_SERVICE: the instance's heap, byte, zero-scan,
// output, resource and diagnostic services for its weave engine.
#ifndef VORN_WEAVE_TX_SERVICES_H
#define VORN_WEAVE_TX_SERVICES_H

#include <cstdarg>
#include <cstdint>

#include "txif.h"
#include "weave/engine/tx_service.h"

namespace vorn::tx {

// Where the engine's printer data go: the core's raster-out callback.
struct TX_OUTPUT_CONTEXT {
  uint32_t reserved;  // always 0
  void* rasterOutParam;
  TXIF_RASTER_OUT_FUNC rasterOut;
};

void* TxAlloc(int32_t size);
void* TxRealloc(void* p, uint32_t size);
uint32_t TxFree(void* p);
void* TxCopy(void* dst, const void* src, int32_t n);
void* TxMove(void* dst, const void* src, uint32_t n);
void TxSet(void* p, int8_t value, uint32_t n);
// Both scan single bytes up to a 4-byte boundary, then aligned 32-bit words,
// then single bytes, and never look outside p[0 .. n-1].
uint32_t TxCountLeadingZeroBytes(const uint8_t* p, uint32_t n);
uint32_t TxCountTrailingZeroBytes(const uint8_t* p, uint32_t n);
// ctx is a TX_OUTPUT_CONTEXT; the result of rasterOut unchanged (0 without
// a callback).
uint32_t TxWriteOutput(void* ctx, const uint8_t* data, uint32_t size, uint32_t flag);
// ctx is the instance's CTxResourceCache.
const uint8_t* TxGetResource(void* ctx, uint32_t id, uint32_t* size);
void TxReleaseResource(void* ctx, const uint8_t* block);
int32_t TxDebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

inline constexpr uint32_t kTxFormatInvalid = 0x80070057;    // no buffer, size 0 or above 0x7FFFFFFF
inline constexpr uint32_t kTxFormatTruncated = 0x8007007A;  // the text did not fit
// Formats at most size - 1 characters into buffer, always terminated.
uint32_t TxFormatText(char* buffer, uint32_t size, const char* format, va_list args);

// The table as the instance's constructor sets it: the function fields, and
// the context fields cleared.
TX_SERVICE MakeServiceTable();

}  // namespace vorn::tx

#endif

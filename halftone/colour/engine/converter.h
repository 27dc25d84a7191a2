// The pixel converter of one conversion step: made from a parameter record
// and the step's row layout, it converts rows through the pixel kernel of
// its kind, layout, widths and channels (chosen once, when the converter is
// made), with the byte order, the YCbCr
// expansion, the alpha sample and the ink limit around the kernel. Rows
// allocate nothing; a converter serves one caller at a time.
#ifndef VORN_HALFTONE_COLOUR_ENGINE_CONVERTER_H
#define VORN_HALFTONE_COLOUR_ENGINE_CONVERTER_H

#include <cstdint>

#include "halftone/colour/engine/converter_tables.h"
#include "halftone/colour/kernels/pixel_converter.h"

namespace vorn::colour {

// Byte orders of 16- and 32-bit samples: most significant byte first, or
// the machine's (least significant first).
inline constexpr int32_t kByteOrderSwapped = 1;
inline constexpr int32_t kByteOrderNative = 2;

// Checks the record and the layout, builds the tables and writes the new
// converter to *out (only on success). kConvErrArgument for a NULL record
// or another kind, kConvErrFormat for a NULL or bad layout, the record
// checks' codes (kConvErrTableRecord, kConvErrGrid, kConvErrMatrixRecord,
// kConvErrCurveRecord, kConvErrArgument for grid points of another width),
// kConvErrMemory. A failed creation keeps nothing.
int32_t CreatePixelConverter(const CONVERTER_PARAMS* params, const STEP_FORMAT* format, uint32_t flags,
                             PIXEL_CONVERTER** out);

// Converts rows rows: row k is read at source + k x the input line bytes
// and written at destination + k x the output line bytes; the destination
// may be the source rows themselves. kConvErrArgument
// for a NULL converter or buffer or fewer than 1 row, kConvErrRows for more
// rows than the layout's lines, else the first kernel refusal
// (the rows before it are converted).
int32_t ConvertRows(PIXEL_CONVERTER* conv, int32_t rows, const void* source, void* destination);

// Frees the converter and its tables (not its tone table sets). 0;
// kConvErrArgument for NULL.
int32_t DestroyPixelConverter(PIXEL_CONVERTER* conv);

// ---- Row steps around the kernel --------------------------------------------------

// Reverses the bytes of each of count samples of `bits` (nothing for 8 bits
// and fewer).
void SwapSampleBytes(uint8_t* samples, int64_t count, int32_t bits);

// Kinds 2 to 5 carry an alpha sample beside their three channels.
bool PixelKindHasAlpha(int32_t kind);

// An alpha sample of inBits at outBits: 8 to 16 bits as v x 257, 16 to 8
// bits as (v + 128) >> 8 capped at 255, else unchanged.
uint32_t AlphaAtWidth(uint32_t v, int32_t inBits, int32_t outBits);

// The alpha sample of an output row of kinds 2 to 5: copied from an input
// row of kinds 2 to 5 (8 to 16 bits as v x 257, 16 to 8 bits rounded),
// else 0.
void CopyAlphaSample(const PIXEL_CONVERTER* conv, const void* source, void* destination);

// Limits the inks of a row of four-channel output (8 or 16 bits; other
// widths are left as they are): a pixel whose sum passes the total limit is
// scaled down to it, then each channel is capped at its own limit.
void LimitInk(const PIXEL_CONVERTER* conv, void* row);

// width 8-bit YCbCr pixels (Y, Cb, Cr at samples 0, 1, 2, stride samples
// apart) as RGB at the same places of destination: bytes clamped to
// 0..255, or with wide signed 32-bit samples capped at 255 only above.
void ExpandYcbcrRow(const uint8_t* source, int32_t width, int32_t stride, bool wide, void* destination);

}  // namespace vorn::colour

#endif

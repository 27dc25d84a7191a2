// Prepared conversions: a transform together with the layout of the
// caller's pixel lines. Preparation checks the two pixel formats against
// the transform's colour spaces, builds the pixel converter of the
// transform's table block (none for intent 3, whose lines run through the
// stage list directly) and its tone table sets; a prepared conversion then
// converts any number of lines, one at a time.
//
// The colour engine's interface (CmmCreateTransform ... CmmReleaseConversion)
// is declared here too: it checks its arguments and hands over.
#ifndef VORN_HALFTONE_COLOUR_ENGINE_CONVERSION_H
#define VORN_HALFTONE_COLOUR_ENGINE_CONVERSION_H

#include <cstdint>

#include "halftone/colour/engine/transform.h"
#include "halftone/colour/kernels/pixel_converter.h"
#include "halftone/colour/tables/step_chain.h"

namespace vorn::colour {

// ---- Pixel formats --------------------------------------------------------------

// The layout of the caller's lines.
struct CONVERSION_FORMAT {
  int32_t pixels;        // per line
  int32_t lines;         // per call (not compared with the lines converted)
  int32_t inLineBytes;
  int32_t outLineBytes;
  int32_t inFormat;      // pixel format code 0..48
  int32_t inSamples;     // samples per pixel
  int32_t outFormat;
  int32_t outSamples;
};

inline constexpr int32_t kPixelFormatCount = 49;

// What a format code names.
struct PIXEL_FORMAT_INFO {
  int32_t kind;       // 0..16
  int32_t bits;       // 8 or 16
  int32_t byteOrder;  // 0 for 8 bits, 1 most significant byte first, 2 the machine's
};

// false for a code outside 0..48.
bool DecodePixelFormat(int32_t code, PIXEL_FORMAT_INFO* info);
// The pixel kind of a colour-space code, -1 for a space without one.
int32_t SpacePixelKind(uint32_t space);
// Whether a space accepts the format code.
bool SpaceAcceptsFormat(uint32_t space, int32_t code);

// Bits of the conversion flags.
inline constexpr uint32_t kConversionDither = 0x1;
inline constexpr uint32_t kConversionPassed = 0x2;
inline constexpr uint32_t kConversionInputTones = 0x200;
inline constexpr uint32_t kConversionOutputTones = 0x400;
inline constexpr uint32_t kConversionInverse = 0x1000;  // Lab in, CMYK out, through a CMYK-to-Lab transform

// Converter flag: the auxiliary transforms are present with kTransformCombine.
inline constexpr uint32_t kConvAuxiliary = 0x80;

// ---- The prepared conversion ----------------------------------------------------

struct CMM_DIRECT_CHAIN;

struct CONVERSION_STEP {
  STEP_FORMAT format;
  void* buffers[2];            // between steps; on the direct path one line's input and output channels
  PIXEL_CONVERTER* converter;  // NULL on the direct path
  void* tableMemory;           // the converter's parameter tables, or NULL
  CMM_DIRECT_CHAIN* chain;     // the direct path's prepared stage list, or NULL
  bool hostLines;              // the direct chain reads and writes the host's lines in place of buffers
};

struct CMM_CONVERSION {
  int32_t stepCount;                 // 1
  const CMM_TRANSFORM* direct;       // the transform when its intent is 3
  CONVERSION_FORMAT format;
  CONVERSION_STEP* steps;
  const CMM_TRANSFORM* auxiliary;    // the transform when it carries auxiliary transforms B and C
  CMM_CHAIN_CONTEXT auxiliaryContexts[2];
};

// Maps a pixel converter's code to the engine's.
int32_t MapConverterCode(int32_t code);

// The format check of a conversion: kEngineErrPixelFormat or
// kEngineErrConversionSize (-2900), else 0.
int32_t CheckPixelFormats(const CMM_TRANSFORM* transform, const CONVERSION_FORMAT& format, uint32_t flags);

// The steps behind the interface (their arguments checked).
int32_t PrepareConversion(const CMM_TRANSFORM* transform, const CONVERSION_FORMAT* format, uint32_t flags,
                          CMM_CONVERSION** conversion);
int32_t ConvertLines(CMM_CONVERSION* conversion, int32_t lines, const void* source, void* destination);
int32_t ReleaseConversion(CMM_CONVERSION* conversion);

// Samples too few or too many, an image or a line too large for its sizes.
inline constexpr int32_t kEngineErrConversionSize = -2900;

// ---- The engine's interface -------------------------------------------------------

int32_t CheckProfileChain(const CHAIN_ENTRY* chain, int32_t count, uint32_t flagWord);
int32_t CheckIntent(int32_t intent);
// Reduces a mark-mode flag word to kTransformMark in the caller's record.
int32_t CheckTransformFlags(TRANSFORM_FLAGS* flags);
int32_t CheckConversionFormat(const CONVERSION_FORMAT* format);
int32_t CheckConversionFlags(int32_t flags);

// After a failure of the auxiliary transforms the main transform stays in
// *transform with the code returned: the caller deletes it.
int32_t CmmCreateTransform(CHAIN_ENTRY* chain, int32_t count, int32_t intent, TRANSFORM_FLAGS* flags,
                           CMM_TRANSFORM** transform);
int32_t CmmDeleteTransform(CMM_TRANSFORM* transform);
int32_t CmmPrepareConversion(CMM_TRANSFORM* transform, const CONVERSION_FORMAT* format, int32_t flags,
                             CMM_CONVERSION** conversion);
int32_t CmmConvertLines(CMM_CONVERSION* conversion, int32_t lines, const void* source, void* destination);
// NULL returns 0.
int32_t CmmReleaseConversion(CMM_CONVERSION* conversion);

}  // namespace vorn::colour

#endif

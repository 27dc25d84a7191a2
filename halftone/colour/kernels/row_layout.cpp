/*
 * Translates the pixel kinds of a row's two sides into sample positions, so that kernels can
 * address channels without knowing the kinds. Positions come from a fixed mapping per kind, while
 * pixel strides come from the row format; the strides variant adds the node strides of the table
 * stage.
 */
#include "halftone/colour/kernels/pixel_converter.h"
#include "halftone/colour/tables/grid_lookup.h"

namespace vorn::colour {

namespace {

// The sample positions of a pixel kind's channels; the fourth entry of the
// kinds with alpha is the alpha sample. Entries past a kind's channels,
// and every entry of an unknown kind, are 0.
void PixelKindPositions(int32_t kind, int32_t* positions) {
  for (int32_t c = 0; c < kRowMaxChannels; ++c) positions[c] = 0;
  auto set = [positions](int32_t a, int32_t b, int32_t c, int32_t d) {
    positions[0] = a;
    positions[1] = b;
    positions[2] = c;
    positions[3] = d;
  };
  switch (kind) {
    case 0:
    case 6:
    case 8:
    case 9:
      set(0, 1, 2, 0);
      break;
    case 1:
      set(2, 1, 0, 0);
      break;
    // Kinds 2 and 3 have their alpha sample first, so the colours occupy samples 1 to 3.
    case 2:
      set(1, 2, 3, 0);
      break;
    case 3:
      set(3, 2, 1, 0);
      break;
    case 4:
    case 7:
      set(0, 1, 2, 3);
      break;
    case 5:
      set(2, 1, 0, 3);
      break;
    default:
      // Kinds 11 to 16 have 4 to 9 channels in plain order, and kind 16 fills all kRowMaxChannels
      // entries. Kind 10 keeps position 0 from the clearing loop.
      if (kind >= 11 && kind <= kPixelKindMax) {
        for (int32_t c = 0; c < kind - 7; ++c) positions[c] = c;
      }
      break;
  }
}

}  // namespace

int32_t PixelKindSamples(int32_t kind) {
  switch (kind) {
    case 2:
    case 3:
    case 4:
    case 5:
    case kPixelCmyk: return 4;
    case kPixelGrey: return 1;
    default: return kind >= 11 && kind <= kPixelKindMax ? kind - 7 : (kind >= 0 && kind <= kPixelKindMax ? 3 : 0);
  }
}

// The sample counts are the format's own strides, not PixelKindSamples of the kinds. Both position
// arrays need room for kRowMaxChannels entries.
int32_t GetRowLayout(const STEP_FORMAT* format, int32_t* inSamples, int32_t* outSamples, int32_t* inPositions,
                     int32_t* outPositions) {
  *inSamples = format->inPixelStride;
  *outSamples = format->outPixelStride;
  PixelKindPositions(format->inFormat, inPositions);
  PixelKindPositions(format->outFormat, outPositions);
  return kKernelOk;
}

int32_t GetRowLayoutStrides(const STEP_FORMAT* format, const CMM_CLUT_STAGE* stage, int32_t* inSamples,
                            int32_t* outSamples, int32_t* inPositions, int32_t* outPositions, int64_t* strides) {
  GetRowLayout(format, inSamples, outSamples, inPositions, outPositions);
  GridNodeStrides(stage->inputChannels, stage->gridSizes, stage->outputChannels, strides);
  return kKernelOk;
}

}  // namespace vorn::colour

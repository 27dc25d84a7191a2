// The pixel converter of one conversion step as the pixel kernels see it:
// the row layout of both sides, the colour-table, matrix or curve stage, the
// tone tables before and after the stage, the index tables and corner
// offsets, and the rounding-noise state with the row counter. The kernels
// read everything here and write only noiseState.
#ifndef VORN_HALFTONE_COLOUR_KERNELS_PIXEL_CONVERTER_H
#define VORN_HALFTONE_COLOUR_KERNELS_PIXEL_CONVERTER_H

#include <cstdint>

#include "halftone/colour/tables/table_records.h"

namespace vorn::colour {

// ---- Result codes of the kernel dispatch -----------------------------------------

inline constexpr int32_t kKernelOk = 0;
// A converter kind other than table, matrix or curves.
inline constexpr int32_t kKernelErrKind = -1400;
// No colour-table member for the layout, widths and channels.
inline constexpr int32_t kKernelErrNoTableKernel = -1600;
// No matrix member.
inline constexpr int32_t kKernelErrNoMatrixKernel = -1800;
// No curve member.
inline constexpr int32_t kKernelErrNoCurveKernel = -2000;
// No memory for the tables a member prepares at creation.
inline constexpr int32_t kKernelErrMemory = -1000;

// ---- Converter kinds, layouts and flags ------------------------------------------

inline constexpr uint32_t kConverterTable = 0;
inline constexpr uint32_t kConverterMatrix = 1;
inline constexpr uint32_t kConverterCurves = 2;

inline constexpr uint32_t kLayoutNearest = 0;
inline constexpr uint32_t kLayoutTetrahedral = 1;
inline constexpr uint32_t kLayoutMultilinear = 2;

// Widths of the node values of a colour-table stage.
inline constexpr uint32_t kStageData8 = 0;
inline constexpr uint32_t kStageData16 = 1;
inline constexpr uint32_t kStageData32 = 2;

inline constexpr uint32_t kConvDithered = 0x1;
inline constexpr uint32_t kConvInkLimit = 0x8;
inline constexpr uint32_t kConvGreyThreshold = 0x100;
inline constexpr uint32_t kConvInputTones = 0x200;
inline constexpr uint32_t kConvOutputTones = 0x400;
inline constexpr uint32_t kConvOutputPcs = 0x1000000;
inline constexpr uint32_t kConvInputPcs = 0x2000000;
inline constexpr uint32_t kConvPcsLab = 0x4000000;

// Pixel kinds of a row side (the channel positions are GetRowLayout's).
inline constexpr int32_t kPixelRgb = 0;
inline constexpr int32_t kPixelLab = 6;
inline constexpr int32_t kPixelCmyk = 7;
inline constexpr int32_t kPixelYcbcr = 8;  // 8-bit YCbCr rows
inline constexpr int32_t kPixelGrey = 10;
inline constexpr int32_t kPixelKindMax = 16;

// ---- Records -----------------------------------------------------------------------

// Per-channel tone tables: 256 bytes per channel when entryBits is 8, else
// 65536 unsigned 16-bit entries per channel.
struct TONE_TABLE_SET {
  uint32_t sampleKind;  // 0 built for 8-bit samples, else 1
  uint32_t channels;
  uint32_t entryBits;  // 8 or 16
  uint32_t inputBits;
  void** tables;  // channels table pointers
};

// The pixel layout of both sides of a row.
struct STEP_FORMAT {
  int32_t width;  // pixels per row
  int32_t maxLines;
  int32_t inBits;         // 8 or 16
  int32_t inLineStride;   // bytes
  int32_t inFormat;       // pixel kind 0..16
  int32_t inPixelStride;  // samples from pixel to pixel
  int32_t inByteOrder;    // 0 for 8-bit, 1 swapped, 2 native
  int32_t outBits;
  int32_t outLineStride;
  int32_t outFormat;
  int32_t outPixelStride;
  int32_t outByteOrder;
  int32_t reserved;
};

// A colour-table stage. Node (k0, ..., kn-1) starts at element
// k0 s0 + ... + kn-1 sn-1, sn-1 = outputChannels, si = si+1 x gridSizes[i+1].
struct CMM_CLUT_STAGE {
  uint32_t dataType;       // kStageData8, kStageData16 or kStageData32
  uint32_t layout;         // kLayoutNearest, kLayoutTetrahedral, kLayoutMultilinear
  int32_t inputChannels;   // 1..9
  int32_t* gridSizes;      // one count per input
  int32_t outputChannels;  // 1..9
  void* clutData;          // the node values; signed 32-bit for kStageData32
  int32_t positionBits;    // read by the builder only
  void** gridPositions;    // read by the builder only
};

// The matrix view of the stage (converter kind 1).
struct CMM_MATRIX_STAGE {
  uint32_t inCurveMode;  // 1 given, 2 built from gammas, 3 extended range
  uint16_t** inCurveTables;
  uint16_t** inCurveNegTables;
  int32_t inputChannels;   // 1 or 3
  int32_t outputChannels;  // 1 or 3
  uint16_t** outCurveTables;
};

// The prepared tables of a matrix converter.
struct CMM_MATRIX_PREP {
  uint16_t** inTables;
  int32_t** rows;
  uint32_t fractionBits;
  uint16_t** outTables;
};

// The curve view of the stage (converter kind 2).
struct CMM_CURVE_STAGE {
  int32_t inputChannels;  // 1 or 3
  uint32_t valueBits;
  void** tables;
  int32_t outputChannels;
};

// ---- Converter parameters -----------------------------------------------------

// Curve record kinds: no curves, or tables given per channel.
inline constexpr uint32_t kCurvesNone = 0;
inline constexpr uint32_t kCurvesGiven = 1;

// Per-channel curve tables of a converter's parameters.
struct CURVE_RECORD {
  uint32_t kind;          // kCurvesNone or kCurvesGiven
  uint32_t elementWidth;  // 0 8-bit, 1 16-bit, 2 32-bit entries
  int32_t channels;
  int32_t inputBits;
  int32_t outputBits;
  void** tables;  // channels table pointers
};

// The words a table converter carries for an auxiliary transform: the
// black ramps of its table record.
inline constexpr int kConverterAuxWords = 544;

// A table converter's record (converter kind 0).
struct TABLE_RECORD {
  uint32_t elementWidth;  // of the grid points and node values: kStageData8, 16 or 32
  uint32_t layout;        // kLayoutNearest, kLayoutTetrahedral, kLayoutMultilinear
  int32_t inputChannels;  // 1..9
  int32_t* gridSizes;     // one count per input
  CURVE_RECORD inputCurves;
  CURVE_RECORD outputCurves;
  int32_t gridBits;        // the grid spans 0 .. 2^gridBits - 1
  int32_t outputChannels;  // 1..9
  void** gridPoints;       // per input gridSizes[i] points of elementWidth, or NULL (uniform)
  int32_t* tableValues;    // outputChannels values per node, the last input fastest
  int32_t auxWords[kConverterAuxWords];
  int32_t* auxValues;  // the auxiliary transform's node values, or NULL
};

// A matrix-shaper converter's record (converter kind 1).
struct MATRIX_RECORD {
  uint32_t mode;  // 0: rational entries
  CURVE_RECORD inputCurves;
  int32_t rows;
  int32_t columns;
  CMM_RATIONAL** matrix;  // rows row pointers to columns entries (non-zero denominators)
  CURVE_RECORD outputCurves;
};

// What a converter is made from; copied whole into it.
struct CONVERTER_PARAMS {
  uint32_t kind;          // kConverterTable or kConverterMatrix
  int32_t inkLimits[5];   // percent: channels 0..3 and the total (with kConvInkLimit)
  int32_t markValue;      // with kConvGreyThreshold
  TONE_TABLE_SET* inputTones;
  TONE_TABLE_SET* outputTones;
  uint32_t labVersion;  // 2 or 4
  TABLE_RECORD table;   // kind 0
  MATRIX_RECORD matrix; // kind 1
};

// Converter flag: the input rows are 8-bit YCbCr pixels (kind 8), expanded
// to RGB before the kernel reads them.
inline constexpr uint32_t kConvYcbcrInput = 0x10;

struct PIXEL_CONVERTER {
  uint32_t kind;               // kConverterTable, kConverterMatrix, kConverterCurves
  int32_t greyThreshold;       // -1 none
  TONE_TABLE_SET* preCurves;   // used with kConvInputTones
  TONE_TABLE_SET* postCurves;  // used with kConvOutputTones
  uint32_t profileVersion;     // 2 or 4
  union {
    CMM_CLUT_STAGE stage;
    CMM_MATRIX_STAGE matrixStage;
    CMM_CURVE_STAGE curveStage;
  };
  uint32_t flags;
  // Per input channel its index table: layout 0 256 u32 entries of 256 x
  // cell + fraction 0..255; layouts 1 and 2 two-byte {cell, fraction} entries
  // (8-bit input) or four-byte {cell, -, fraction u16} entries (16-bit).
  void** inputCurves;
  int32_t* cornerOffsets;  // 2^inputChannels element offsets
  uint32_t noiseState;
  uint32_t lineCounter;
  STEP_FORMAT format;
  CMM_MATRIX_PREP matrixPrep;  // kind 1 only
  void* kernelBlock;           // tables the matrix members prepared at creation (MatrixPrepareRows), or NULL

  // What only the row driver and the builders read.
  CONVERTER_PARAMS params;
  // The pixel kernel chosen when the converter was made (ChooseKernel), or
  // NULL with kernelRefusal the code every row then gives.
  int32_t (*kernel)(PIXEL_CONVERTER* conv, const void* source, void* destination);
  int32_t kernelRefusal;
  void* indexBlock;   // the index tables and their pointer array
  void* cornerBlock;  // four arrays of 2^inputChannels words, cornerOffsets the last
  void* matrixBlock;  // the fixed-point matrix rows
  PIXEL_CONVERTER* self;
  void* swapBuffer;   // one input row, with input byte order 1
  void* ycbcrBuffer;  // one expanded row, with kConvYcbcrInput
  void* alphaBuffer;  // a row's alpha samples (u16) while the kernel runs, with alpha on both sides
};

// A pixel kernel converts format.width pixels of the source row into the
// destination row (which may be the same row). 0.
using CMM_PIXEL_KERNEL = int32_t (*)(PIXEL_CONVERTER* conv, const void* source, void* destination);

// ---- Row layout ------------------------------------------------------------------

inline constexpr int32_t kRowMaxChannels = 9;

// Samples per pixel of a pixel kind (its channels, with the alpha sample of
// kinds 2 to 5); 0 outside 0..16.
int32_t PixelKindSamples(int32_t kind);

// Samples per pixel and the sample positions of every channel of both
// sides' pixel kinds; positions a kind lacks are 0. 0.
int32_t GetRowLayout(const STEP_FORMAT* format, int32_t* inSamples, int32_t* outSamples, int32_t* inPositions,
                     int32_t* outPositions);
// The same with the node stride of each of the stage's inputs
// (stage->inputChannels entries). 0.
int32_t GetRowLayoutStrides(const STEP_FORMAT* format, const CMM_CLUT_STAGE* stage, int32_t* inSamples,
                            int32_t* outSamples, int32_t* inPositions, int32_t* outPositions, int64_t* strides);

}  // namespace vorn::colour

#endif

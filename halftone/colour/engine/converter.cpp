/*
 * Builds a pixel converter for either a table or a matrix and runs rows of samples through it.
 * CreatePixelConverter checks the caller's records, builds the kernel's tables and allocates a row
 * buffer only for the steps that the formats call for. ConvertRows then takes rows singly through
 * ConvertRow, which readies the input, calls the chosen kernel and finishes the output in place.
 * The row buffers and the line counter belong to the converter, so two threads must not convert
 * with the same one at once. DestroyPixelConverter frees what creation built, including after a
 * creation that failed halfway.
 */
#include "halftone/colour/engine/converter.h"

#include <cstring>
#include <new>

#include "halftone/colour/kernels/kernel_dispatch.h"
#include "halftone/colour/kernels/matrix_kernel.h"
#include "halftone/colour/tables/grid_lookup.h"
#include "halftone/colour/tables/table_memory.h"

namespace vorn::colour {

namespace {

constexpr int32_t kMaxChannels = 9;

bool Within(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

// A record marked as having no curves passes before its other fields are looked at, so those may
// hold anything.
int32_t CheckCurveRecord(const CURVE_RECORD& r) {
  if (r.kind == kCurvesNone) return kConvOk;
  if (r.kind != kCurvesGiven || r.elementWidth > kStageData32 || r.tables == nullptr ||
      !Within(r.channels, 1, kMaxChannels) || !Within(r.inputBits, 1, 32) || !Within(r.outputBits, 1, 32)) {
    return kConvErrCurveRecord;
  }
  for (int32_t c = 0; c < r.channels; ++c) {
    if (r.tables[c] == nullptr) return kConvErrCurveRecord;
  }
  return kConvOk;
}

// Widths other than 8 and 16 bits are read as 32, so the caller must have checked the element
// width first.
uint64_t StoredPoint(uint32_t width, const void* points, int32_t k) {
  switch (width) {
    case kStageData8: return static_cast<const uint8_t*>(points)[k];
    case kStageData16: return static_cast<const uint16_t*>(points)[k];
    default: return static_cast<const uint32_t*>(points)[k];
  }
}

int32_t CheckTableRecord(const TABLE_RECORD& t) {
  if (t.elementWidth > kStageData32 || t.layout > kLayoutMultilinear || !Within(t.inputChannels, 1, kMaxChannels) ||
      !Within(t.gridBits, 1, 32) || !Within(t.outputChannels, 1, kMaxChannels) || t.gridSizes == nullptr ||
      t.tableValues == nullptr) {
    return kConvErrTableRecord;
  }
  if (CheckCurveRecord(t.inputCurves) != kConvOk || CheckCurveRecord(t.outputCurves) != kConvOk) {
    return kConvErrCurveRecord;
  }
  // The shift is done in 64 bits because gridBits may be 32, giving 0xFFFFFFFF; 8 bits give 255.
  const uint64_t top = (uint64_t{1} << t.gridBits) - 1;
  for (int32_t c = 0; c < t.inputChannels; ++c) {
    const int32_t size = t.gridSizes[c];
    if (size < 2) return kConvErrGrid;
    // Without explicit grid points only the size of each axis is checked.
    if (t.gridPoints == nullptr) continue;
    const void* points = t.gridPoints[c];
    if (points == nullptr) return kConvErrGrid;
    // With the first point at 0 and the last at the top value, every input value falls between two
    // grid points.
    if (StoredPoint(t.elementWidth, points, 0) != 0 || StoredPoint(t.elementWidth, points, size - 1) != top) {
      return kConvErrGrid;
    }
    for (int32_t k = 1; k < size; ++k) {
      // Points must rise strictly, so that no interval has zero width: 0, 128, 255 passes, while
      // 0, 128, 128, 255 is refused.
      if (StoredPoint(t.elementWidth, points, k) <= StoredPoint(t.elementWidth, points, k - 1)) return kConvErrGrid;
    }
  }
  return kConvOk;
}

int32_t CheckMatrixRecord(const MATRIX_RECORD& m) {
  if (!Within(m.rows, 1, kMaxChannels) || !Within(m.columns, 1, kMaxChannels)) return kConvErrMatrixRecord;
  int32_t rc = CheckCurveRecord(m.inputCurves);
  if (rc == kConvOk) rc = CheckCurveRecord(m.outputCurves);
  if (rc != kConvOk) return rc;
  // Reached only with good curves, so a record with both a bad curve and a bad matrix reports the
  // curve.
  if (m.mode != 0 || m.matrix == nullptr) return kConvErrMatrixRecord;
  for (int32_t r = 0; r < m.rows; ++r) {
    if (m.matrix[r] == nullptr) return kConvErrMatrixRecord;
    for (int32_t c = 0; c < m.columns; ++c) {
      // Entries are fractions, and a zero denominator could not be divided by.
      if (m.matrix[r][c].denominator == 0) return kConvErrMatrixRecord;
    }
  }
  return kConvOk;
}

// Samples occupy whole 1, 2 or 4 byte units: 10 bits take 2 bytes and 24 bits take 4.
int64_t SampleBytes(int32_t bits) { return bits <= 8 ? 1 : (bits <= 16 ? 2 : 4); }

// One side of the layout: its pixels must fit its line, which the kernels
// and the swap buffer read whole.
bool SideFits(int32_t width, int32_t bits, int32_t lineBytes, int32_t kind, int32_t samples, int32_t order) {
  // The kind is checked before PixelKindSamples is asked about it. The size is worked out in 64
  // bits, where the largest width cannot overflow. A line may be longer than its pixels but not
  // shorter: 1000 pixels of 4 samples at 16 bits need at least 8000 bytes.
  return Within(bits, 1, 32) && lineBytes >= 1 && Within(kind, 0, kPixelKindMax) && Within(order, 0, 2) &&
         Within(samples, PixelKindSamples(kind), 16) && int64_t{width} * samples * SampleBytes(bits) <= lineBytes;
}

int32_t CheckFormat(const STEP_FORMAT& f) {
  if (f.width < 1 || f.maxLines < 1 ||
      !SideFits(f.width, f.inBits, f.inLineStride, f.inFormat, f.inPixelStride, f.inByteOrder) ||
      !SideFits(f.width, f.outBits, f.outLineStride, f.outFormat, f.outPixelStride, f.outByteOrder)) {
    return kConvErrFormat;
  }
  return kConvOk;
}

// Four arrays of 2^n words, the last the corner offsets of a cell.
int32_t BuildCornerOffsets(PIXEL_CONVERTER* conv) {
  const TABLE_RECORD& t = conv->params.table;
  const int64_t corners = int64_t{1} << t.inputChannels;
  void* block = AllocTableBlock(static_cast<uint64_t>(4 * corners) * sizeof(int32_t));
  if (block == nullptr) return kConvErrMemory;
  conv->cornerBlock = block;
  // With 3 input channels there are 8 corners, so the block has 32 words and the offsets start at
  // word 24. This pointer lies inside cornerBlock and must not be released by itself.
  conv->cornerOffsets = static_cast<int32_t*>(block) + 3 * corners;
  const CMM_GRID_TABLE grid{t.elementWidth, t.inputChannels, t.gridSizes, t.gridBits, t.outputChannels, nullptr,
                            nullptr};
  GridCornerOffsets(&grid, conv->cornerOffsets);
  return kConvOk;
}

// The kernels' view of the record.
void FillKernelView(PIXEL_CONVERTER* conv) {
  const CONVERTER_PARAMS& p = conv->params;
  conv->kind = p.kind;
  conv->greyThreshold = p.markValue;
  conv->preCurves = p.inputTones;
  conv->postCurves = p.outputTones;
  conv->profileVersion = p.labVersion;
  // The stage view refers to the arrays of the parameter record. Nothing here duplicates or frees
  // them, so they must outlive the converter.
  if (p.kind == kConverterTable) {
    const TABLE_RECORD& t = p.table;
    conv->stage = {t.elementWidth,   t.layout,        t.inputChannels, t.gridSizes,
                   t.outputChannels, t.tableValues,   t.gridBits,      t.gridPoints};
  }
}

// Brings count samples of bits into the other byte order in place.
void SwapSamples(uint8_t* p, int64_t count, int32_t bits) {
  if (bits <= 8) return;
  const int64_t size = SampleBytes(bits);
  for (int64_t i = 0; i < count; ++i, p += size) {
    // Bytes are exchanged from both ends inwards: one exchange for 16 bits, two for 32, turning 0
    // 1 2 3 into 3 2 1 0.
    for (int64_t a = 0, b = size - 1; a < b; ++a, --b) {
      const uint8_t v = p[a];
      p[a] = p[b];
      p[b] = v;
    }
  }
}

// Here n counts samples, not bytes. Any width but 8 is read as 16 bits, through memcpy because a
// row need not be aligned for 16-bit access.
uint32_t ReadSample(const void* row, int32_t bits, int64_t n) {
  if (bits == 8) return static_cast<const uint8_t*>(row)[n];
  uint16_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(row) + 2 * n, 2);
  return v;
}

// The value is cut to the sample's width without clamping, so callers must pass one already in
// range.
void WriteSample(void* row, int32_t bits, int64_t n, uint32_t v) {
  if (bits == 8) {
    static_cast<uint8_t*>(row)[n] = static_cast<uint8_t>(v);
    return;
  }
  const auto w = static_cast<uint16_t>(v);
  std::memcpy(static_cast<uint8_t*>(row) + 2 * n, &w, 2);
}

// The alpha sample of pixel p of an input row of kinds 2 to 5, at the
// output's width.
uint32_t InputAlpha(const STEP_FORMAT& f, const void* source, int32_t inSamples, int32_t inPosition, int64_t p) {
  return AlphaAtWidth(ReadSample(source, f.inBits, p * inSamples + inPosition), f.inBits, f.outBits);
}

// The input row's alpha samples into the alpha buffer before the kernel
// runs: converting in place, the kernel may write over them.
void KeepInputAlpha(PIXEL_CONVERTER* conv, const void* source) {
  const STEP_FORMAT& f = conv->format;
  int32_t inSamples, outSamples, inPos[kRowMaxChannels], outPos[kRowMaxChannels];
  GetRowLayout(&f, &inSamples, &outSamples, inPos, outPos);
  // Samples are stored already converted to the output's width; 16 bits hold either width.
  auto* kept = static_cast<uint16_t*>(conv->alphaBuffer);
  for (int64_t p = 0; p < f.width; ++p) kept[p] = static_cast<uint16_t>(InputAlpha(f, source, inSamples, inPos[3], p));
}

// The kept alpha samples into the output row.
void PutKeptAlpha(const PIXEL_CONVERTER* conv, void* destination) {
  const STEP_FORMAT& f = conv->format;
  int32_t inSamples, outSamples, inPos[kRowMaxChannels], outPos[kRowMaxChannels];
  GetRowLayout(&f, &inSamples, &outSamples, inPos, outPos);
  const auto* kept = static_cast<const uint16_t*>(conv->alphaBuffer);
  for (int64_t p = 0; p < f.width; ++p) WriteSample(destination, f.outBits, p * outSamples + outPos[3], kept[p]);
}

// One row through the steps around the kernel.
int32_t ConvertRow(PIXEL_CONVERTER* conv, const uint8_t* source, uint8_t* destination) {
  const STEP_FORMAT& f = conv->format;
  const void* in = source;
  if (f.inByteOrder == kByteOrderSwapped) {
    auto* swap = static_cast<uint8_t*>(conv->swapBuffer);
    // Swapping a copy leaves the caller's source line untouched. The whole stride is copied,
    // padding included, which is the size the buffer was given.
    std::memcpy(swap, source, static_cast<size_t>(f.inLineStride));
    SwapSamples(swap, f.inLineStride / SampleBytes(f.inBits), f.inBits);
    in = swap;
  }
  const void* kernelIn = in;
  if (conv->ycbcrBuffer != nullptr) {
    // A matrix converter with input curve mode 3 takes signed 32-bit samples, which can carry
    // values below zero; other kernels get clamped bytes.
    const bool wide = conv->kind == kConverterMatrix && conv->matrixStage.inCurveMode == 3;
    ExpandYcbcrRow(static_cast<const uint8_t*>(in), f.width, f.inPixelStride, wide, conv->ycbcrBuffer);
    kernelIn = conv->ycbcrBuffer;
  }
  // Alpha is read from the row before expansion, since ExpandYcbcrRow fills only the first three
  // samples of a pixel.
  if (conv->alphaBuffer != nullptr) KeepInputAlpha(conv, in);
  // Without a kernel, the code stored at creation is returned for each row.
  const int32_t rc = conv->kernel != nullptr ? conv->kernel(conv, kernelIn, destination) : conv->kernelRefusal;
  if (rc != kKernelOk) return rc;
  ++conv->lineCounter;
  // The alpha buffer exists exactly when both formats have alpha. The other branch therefore
  // serves inputs without alpha, for which CopyAlphaSample writes 0.
  if (conv->alphaBuffer != nullptr) {
    PutKeptAlpha(conv, destination);
  } else if (PixelKindHasAlpha(f.outFormat)) {
    CopyAlphaSample(conv, in, destination);
  }
  // The ink limit does arithmetic on the samples, so it must come before they are put into the
  // other byte order.
  if (f.outFormat == kPixelCmyk && (conv->flags & kConvInkLimit) != 0) LimitInk(conv, destination);
  // Only the pixels are swapped; padding at the end of the caller's line stays as it was.
  if (f.outByteOrder == kByteOrderSwapped) SwapSamples(destination, int64_t{f.width} * f.outPixelStride, f.outBits);
  return kConvOk;
}

}  // namespace

void SwapSampleBytes(uint8_t* samples, int64_t count, int32_t bits) { SwapSamples(samples, count, bits); }

bool PixelKindHasAlpha(int32_t kind) { return kind >= 2 && kind <= 5; }

uint32_t AlphaAtWidth(uint32_t v, int32_t inBits, int32_t outBits) {
  // Multiplying by 257 maps the full range exactly: 255 becomes 65535.
  if (inBits == 8 && outBits == 16) return v * 257;
  // Rounding can overshoot: 65535 + 128 shifted by 8 gives 256, hence the clamp to 255.
  if (inBits == 16 && outBits == 8) return (v + 128) >> 8 > 255 ? 255 : (v + 128) >> 8;
  return v;
}

int32_t CreatePixelConverter(const CONVERTER_PARAMS* params, const STEP_FORMAT* format, uint32_t flags,
                             PIXEL_CONVERTER** out) {
  if (params == nullptr) return kConvErrArgument;
  if (format == nullptr) return kConvErrFormat;
  // A kind that is neither table nor matrix keeps this error and is refused.
  int32_t rc = kConvErrArgument;
  if (params->kind == kConverterTable) rc = CheckTableRecord(params->table);
  if (params->kind == kConverterMatrix) rc = CheckMatrixRecord(params->matrix);
  if (rc != kConvOk) return rc;
  rc = CheckFormat(*format);
  if (rc != kConvOk) return rc;
  void* block = AllocTableBlock(sizeof(PIXEL_CONVERTER));
  if (block == nullptr) return kConvErrMemory;
  // Value initialisation starts the buffer pointers at null. ConvertRow tests them to decide which
  // steps to run, and a failed creation can be passed to DestroyPixelConverter.
  auto* conv = new (block) PIXEL_CONVERTER{};
  conv->self = conv;
  conv->params = *params;
  conv->format = *format;
  conv->flags = flags;
  // Must precede the builders below, which receive nothing but the converter.
  FillKernelView(conv);
  if (params->kind == kConverterTable) {
    rc = BuildIndexTables(conv);
    if (rc == kConvOk) rc = BuildCornerOffsets(conv);
  } else {
    rc = BuildMatrixShaper(conv);
    if (rc == kConvOk) rc = MatrixPrepareRows(conv);
  }
  // A refusal by ChooseKernel does not fail creation; it is kept and comes back from the first row
  // converted.
  if (rc == kConvOk) conv->kernelRefusal = ChooseKernel(conv, &conv->kernel);
  if (rc == kConvOk && format->inByteOrder == kByteOrderSwapped) {
    conv->swapBuffer = AllocTableBlock(static_cast<uint64_t>(format->inLineStride));
    if (conv->swapBuffer == nullptr) rc = kConvErrMemory;
  }
  if (rc == kConvOk && (flags & kConvYcbcrInput) != 0 && format->inFormat == kPixelYcbcr && format->inBits == 8) {
    // Room for the signed 32-bit samples of the extended-range members.
    const uint64_t samples = static_cast<uint64_t>(format->width) * static_cast<uint64_t>(format->inPixelStride);
    // Sized for the wide form even when bytes will be written: 100 pixels of 3 samples get 1200
    // bytes.
    conv->ycbcrBuffer = AllocTableBlock(samples * sizeof(int32_t));
    if (conv->ycbcrBuffer == nullptr) rc = kConvErrMemory;
  }
  if (rc == kConvOk && PixelKindHasAlpha(format->inFormat) && PixelKindHasAlpha(format->outFormat)) {
    conv->alphaBuffer = AllocTableBlock(static_cast<uint64_t>(format->width) * sizeof(uint16_t));
    if (conv->alphaBuffer == nullptr) rc = kConvErrMemory;
  }
  // On failure everything built so far is released and *out is left unwritten.
  if (rc != kConvOk) {
    DestroyPixelConverter(conv);
    return rc;
  }
  *out = conv;
  return kConvOk;
}

int32_t ConvertRows(PIXEL_CONVERTER* conv, int32_t rows, const void* source, void* destination) {
  if (conv == nullptr || rows < 1) return kConvErrArgument;
  if (rows > conv->format.maxLines) return kConvErrRows;
  if (source == nullptr || destination == nullptr) return kConvErrArgument;
  // Versions other than 2 and 4 count as 4. This is done on each call, so a value changed since
  // creation is covered too.
  if (conv->profileVersion != 2 && conv->profileVersion != 4) conv->profileVersion = 4;
  conv->params.labVersion = conv->profileVersion;
  const STEP_FORMAT& f = conv->format;
  // When rows are converted in place and pixels grow, the last row goes first. With input lines of
  // 300 bytes and output lines of 400, writing row 0 first would overwrite the start of input row
  // 1 at byte 300.
  const bool backwards = f.inPixelStride < f.outPixelStride;
  const auto* src = static_cast<const uint8_t*>(source);
  auto* dst = static_cast<uint8_t*>(destination);
  for (int32_t i = 0; i < rows; ++i) {
    const int64_t r = backwards ? rows - 1 - i : i;
    const int32_t rc = ConvertRow(conv, src + r * f.inLineStride, dst + r * f.outLineStride);
    // Rows converted before the failure remain in the destination.
    if (rc != kConvOk) return rc;
  }
  return kConvOk;
}

// The converter's own block goes last, because the other pointers are read from it. The caller's
// parameter arrays are not released.
int32_t DestroyPixelConverter(PIXEL_CONVERTER* conv) {
  if (conv == nullptr) return kConvErrArgument;
  ReleaseTableBlock(conv->swapBuffer);
  ReleaseTableBlock(conv->ycbcrBuffer);
  ReleaseTableBlock(conv->alphaBuffer);
  ReleaseTableBlock(conv->cornerBlock);
  ReleaseTableBlock(conv->matrixBlock);
  ReleaseTableBlock(conv->kernelBlock);
  ReleaseTableBlock(conv->indexBlock);
  ReleaseTableBlock(conv);
  return kConvOk;
}

void CopyAlphaSample(const PIXEL_CONVERTER* conv, const void* source, void* destination) {
  const STEP_FORMAT& f = conv->format;
  int32_t inSamples, outSamples, inPos[kRowMaxChannels], outPos[kRowMaxChannels];
  GetRowLayout(&f, &inSamples, &outSamples, inPos, outPos);
  const bool copy = PixelKindHasAlpha(f.inFormat);
  for (int64_t p = 0; p < f.width; ++p) {
    const uint32_t v = copy ? InputAlpha(f, source, inSamples, inPos[3], p) : 0;
    WriteSample(destination, f.outBits, p * outSamples + outPos[3], v);
  }
}

void LimitInk(const PIXEL_CONVERTER* conv, void* row) {
  const STEP_FORMAT& f = conv->format;
  if (f.outBits != 8 && f.outBits != 16) return;
  const int64_t max = f.outBits == 8 ? 255 : 65535;
  const int32_t* limits = conv->params.inkLimits;
  int64_t caps[4];
  for (int c = 0; c < 4; ++c) {
    const uint32_t l = static_cast<uint32_t>(limits[c]);
    // Limits are percentages, and the unsigned cast turns a negative one into a huge number, which
    // then counts as 100. A limit of 90 at 8 bits gives 90 * 255 / 100 = 229.
    caps[c] = (l > 100 ? 100 : l) * max / 100;
  }
  const uint32_t total = static_cast<uint32_t>(limits[4]);
  // Kept multiplied by 100, like the sum below, to avoid a division. A total of 400 or more can
  // never be exceeded by four full samples.
  const int64_t totalMax = (total > 400 ? 400 : total) * max;
  for (int64_t p = 0; p < f.width; ++p) {
    const int64_t at = p * f.outPixelStride;
    int64_t c[4];
    for (int k = 0; k < 4; ++k) c[k] = ReadSample(row, f.outBits, at + k);
    const int64_t sum = (c[0] + c[1] + c[2] + c[3]) * 100;
    for (int k = 0; k < 4; ++k) {
      // Inks shrink in proportion. Four samples of 255 under a total of 300 give a sum of 102000
      // against 76500, so each becomes 191. A sum of zero never gets here, so the division is
      // sound.
      if (sum > totalMax) c[k] = c[k] * totalMax / sum;
      // The single-ink cap comes after the scaling and can only lower a sample, so the total still
      // holds.
      WriteSample(row, f.outBits, at + k, static_cast<uint32_t>(c[k] < caps[k] ? c[k] : caps[k]));
    }
  }
}

void ExpandYcbcrRow(const uint8_t* source, int32_t width, int32_t stride, bool wide, void* destination) {
  for (int64_t p = 0; p < width; ++p) {
    const uint8_t* in = source + p * stride;
    const int32_t y = in[0] * 1024;
    const int32_t cb = in[1] - 128;
    const int32_t cr = in[2] - 128;
    // Fixed-point sums with 10 fraction bits; 1436 stands for about 1.402. With in = 100, 128, 228
    // the sums are 246000, 29300 and 102400, which round to 240, 29 and 100.
    const int32_t sums[3] = {y + 1436 * cr, y - 352 * cb - 731 * cr, y + 1815 * cb};
    for (int c = 0; c < 3; ++c) {
      if (wide) {
        // Only the upper end is clamped; negative results are kept for the kernel. A first sum of
        // -183808 gives -179 here and 0 in the byte form.
        const int32_t v = (sums[c] + 512) >> 10;
        static_cast<int32_t*>(destination)[p * stride + c] = v > 255 ? 255 : v;
      } else {
        // 0x3FC00 is 255 * 1024, so the rounded result cannot exceed 255.
        const int32_t s = sums[c] < 0 ? 0 : (sums[c] > 0x3FC00 ? 0x3FC00 : sums[c]);
        static_cast<uint8_t*>(destination)[p * stride + c] = static_cast<uint8_t>((s + 512) >> 10);
      }
    }
  }
}

}  // namespace vorn::colour

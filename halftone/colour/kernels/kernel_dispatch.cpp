#include "halftone/colour/kernels/kernel_dispatch.h"

namespace vorn::colour {

namespace {

// 0 for 8-bit, 1 for 16-bit samples, -1 otherwise.
int WidthIndex(int32_t bits) { return bits == 8 ? 0 : (bits == 16 ? 1 : -1); }

// 0, 1, 2 for one, three, four channels, -1 otherwise.
int ChannelIndex(int32_t channels) {
  switch (channels) {
    case 1:
      return 0;
    case 3:
      return 1;
    case 4:
      return 2;
    default:
      return -1;
  }
}

int32_t Run(CMM_PIXEL_KERNEL kernel, int32_t refusal, PIXEL_CONVERTER* conv, const void* source, void* destination) {
  return kernel != nullptr ? kernel(conv, source, destination) : refusal;
}

struct Widths {
  int in;
  int out;
  bool ok() const { return in >= 0 && out >= 0; }
};

Widths RowWidths(const PIXEL_CONVERTER* conv) {
  return {WidthIndex(conv->format.inBits), WidthIndex(conv->format.outBits)};
}

}  // namespace

int32_t SelectNearestKernel(PIXEL_CONVERTER* conv, const void* source, void* destination) {
  const Widths w = RowWidths(conv);
  const int in = conv->stage.inputChannels - 3;
  const int out = ChannelIndex(conv->stage.outputChannels);
  // These members read 32-bit node values only.
  if (!w.ok() || in < 0 || in > 1 || out < 0 || conv->stage.dataType != kStageData32) {
    return kKernelErrNoTableKernel;
  }
  return Run(NearestKernels[w.in][w.out][in][out], kKernelErrNoTableKernel, conv, source, destination);
}

int32_t SelectTetrahedralKernel(PIXEL_CONVERTER* conv, const void* source, void* destination) {
  const Widths w = RowWidths(conv);
  const int out = ChannelIndex(conv->stage.outputChannels);
  if (!w.ok() || conv->stage.inputChannels != 3 || out < 0 || conv->stage.dataType != kStageData32) {
    return kKernelErrNoTableKernel;
  }
  return Run(CellKernels[w.in][w.out][out], kKernelErrNoTableKernel, conv, source, destination);
}

int32_t SelectMultilinearKernel(PIXEL_CONVERTER* conv, const void* source, void* destination) {
  const Widths w = RowWidths(conv);
  if (!w.ok()) return kKernelErrNoTableKernel;
  const CMM_CLUT_STAGE& s = conv->stage;
  if (s.dataType == kStageData8) {
    if (w.in != w.out || s.inputChannels != 3 || s.outputChannels != 3) return kKernelErrNoTableKernel;
    return Run(ByteNodeKernels[w.in], kKernelErrNoTableKernel, conv, source, destination);
  }
  const int in = ChannelIndex(s.inputChannels);
  const int out = ChannelIndex(s.outputChannels);
  if (s.dataType != kStageData32 || in < 0 || out < 0) return kKernelErrNoTableKernel;
  // A one-input table is indexed by the sample: it needs a node for every
  // sample value.
  if (in == 0 && (s.gridSizes == nullptr || s.gridSizes[0] != (int32_t{1} << conv->format.inBits))) {
    return kKernelErrNoTableKernel;
  }
  return Run(InterpolationKernels[w.in][w.out][in][out], kKernelErrNoTableKernel, conv, source, destination);
}

int32_t SelectMatrixKernel(PIXEL_CONVERTER* conv, const void* source, void* destination) {
  const Widths w = RowWidths(conv);
  if (!w.ok()) return kKernelErrNoMatrixKernel;
  const CMM_MATRIX_STAGE& m = conv->matrixStage;
  const int32_t in = m.inputChannels;
  const int32_t out = m.outputChannels;
  CMM_PIXEL_KERNEL kernel = nullptr;
  if (m.inCurveMode == 3) {
    if (w.in == w.out && in == 3 && out == 3) kernel = MatrixExtendedKernels[w.in];
  } else if (in == 3 && out == 3) {
    kernel = MatrixShaperKernels[w.in][w.out];
  } else if (in == 3 && out == 1) {
    kernel = MatrixGreyKernels[w.in][w.out];
  } else if (in == 1 && out == 3) {
    kernel = MatrixExpandKernels[w.in][w.out];
  }
  return Run(kernel, kKernelErrNoMatrixKernel, conv, source, destination);
}

int32_t SelectCurveKernel(PIXEL_CONVERTER* conv, const void* source, void* destination) {
  const Widths w = RowWidths(conv);
  if (!w.ok()) return kKernelErrNoCurveKernel;
  const CMM_CURVE_STAGE& c = conv->curveStage;
  // The 8-bit reduction shifts by valueBits - 8, the noise by 40 - valueBits.
  if (conv->format.outBits == 8) {
    const bool noise = conv->format.inBits == 8 && (conv->flags & kConvDithered) != 0;
    if (c.valueBits < (noise ? 9u : 8u) || c.valueBits > 32) return kKernelErrNoCurveKernel;
  }
  CMM_PIXEL_KERNEL kernel = nullptr;
  if (c.inputChannels == 1) {
    kernel = GreyCurveKernels[w.in][w.out];
  } else if (c.inputChannels == 3 && c.outputChannels == 3) {
    kernel = CurveKernels[w.in][w.out];
  }
  return Run(kernel, kKernelErrNoCurveKernel, conv, source, destination);
}

int32_t DispatchKernel(PIXEL_CONVERTER* conv, const void* source, void* destination) {
  switch (conv->kind) {
    case kConverterTable:
      switch (conv->stage.layout) {
        case kLayoutNearest:
          return SelectNearestKernel(conv, source, destination);
        case kLayoutTetrahedral:
          return SelectTetrahedralKernel(conv, source, destination);
        case kLayoutMultilinear:
          return SelectMultilinearKernel(conv, source, destination);
        default:
          return kKernelErrNoTableKernel;
      }
    case kConverterMatrix:
      return SelectMatrixKernel(conv, source, destination);
    case kConverterCurves:
      return SelectCurveKernel(conv, source, destination);
    default:
      return kKernelErrKind;
  }
}

}  // namespace vorn::colour

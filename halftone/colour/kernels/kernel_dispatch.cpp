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

struct Widths {
  int in;
  int out;
  bool ok() const { return in >= 0 && out >= 0; }
};

Widths RowWidths(const PIXEL_CONVERTER* conv) {
  return {WidthIndex(conv->format.inBits), WidthIndex(conv->format.outBits)};
}

// ---- The member of each family for the widths and channels (NULL: none) ----

CMM_PIXEL_KERNEL NearestMember(const PIXEL_CONVERTER* conv) {
  const Widths w = RowWidths(conv);
  const int in = conv->stage.inputChannels - 3;
  const int out = ChannelIndex(conv->stage.outputChannels);
  // These members read 32-bit node values only.
  if (!w.ok() || in < 0 || in > 1 || out < 0 || conv->stage.dataType != kStageData32) return nullptr;
  return NearestKernels[w.in][w.out][in][out];
}

CMM_PIXEL_KERNEL TetrahedralMember(const PIXEL_CONVERTER* conv) {
  const Widths w = RowWidths(conv);
  const int out = ChannelIndex(conv->stage.outputChannels);
  if (!w.ok() || conv->stage.inputChannels != 3 || out < 0 || conv->stage.dataType != kStageData32) return nullptr;
  return CellKernels[w.in][w.out][out];
}

CMM_PIXEL_KERNEL MultilinearMember(const PIXEL_CONVERTER* conv) {
  const Widths w = RowWidths(conv);
  if (!w.ok()) return nullptr;
  const CMM_CLUT_STAGE& s = conv->stage;
  if (s.dataType == kStageData8) {
    if (w.in != w.out || s.inputChannels != 3 || s.outputChannels != 3) return nullptr;
    return ByteNodeKernels[w.in];
  }
  const int in = ChannelIndex(s.inputChannels);
  const int out = ChannelIndex(s.outputChannels);
  if (s.dataType != kStageData32 || in < 0 || out < 0) return nullptr;
  // A one-input table is indexed by the sample: it needs a node for every
  // sample value.
  if (in == 0 && (s.gridSizes == nullptr || s.gridSizes[0] != (int32_t{1} << conv->format.inBits))) return nullptr;
  return InterpolationKernels[w.in][w.out][in][out];
}

CMM_PIXEL_KERNEL MatrixMember(const PIXEL_CONVERTER* conv) {
  const Widths w = RowWidths(conv);
  if (!w.ok()) return nullptr;
  const CMM_MATRIX_STAGE& m = conv->matrixStage;
  const int32_t in = m.inputChannels;
  const int32_t out = m.outputChannels;
  if (m.inCurveMode == 3) return w.in == w.out && in == 3 && out == 3 ? MatrixExtendedKernels[w.in] : nullptr;
  if (in == 3 && out == 3) return MatrixShaperKernels[w.in][w.out];
  if (in == 3 && out == 1) return MatrixGreyKernels[w.in][w.out];
  if (in == 1 && out == 3) return MatrixExpandKernels[w.in][w.out];
  return nullptr;
}

CMM_PIXEL_KERNEL CurveMember(const PIXEL_CONVERTER* conv) {
  const Widths w = RowWidths(conv);
  if (!w.ok()) return nullptr;
  const CMM_CURVE_STAGE& c = conv->curveStage;
  // The 8-bit reduction shifts by valueBits - 8, the noise by 40 - valueBits.
  if (conv->format.outBits == 8) {
    const bool noise = conv->format.inBits == 8 && (conv->flags & kConvDithered) != 0;
    if (c.valueBits < (noise ? 9u : 8u) || c.valueBits > 32) return nullptr;
  }
  if (c.inputChannels == 1) return GreyCurveKernels[w.in][w.out];
  if (c.inputChannels == 3 && c.outputChannels == 3) return CurveKernels[w.in][w.out];
  return nullptr;
}

// ---- The families, keyed by converter kind and table layout ----------------

constexpr uint32_t kAnyLayout = ~0u;

struct KernelFamily {
  uint32_t kind;
  uint32_t layout;  // of a table converter; kAnyLayout for the other kinds
  int32_t refusal;  // when the family has no member for the combination
  CMM_PIXEL_KERNEL (*member)(const PIXEL_CONVERTER* conv);
};

constexpr KernelFamily kFamilies[] = {
    {kConverterTable, kLayoutNearest, kKernelErrNoTableKernel, NearestMember},
    {kConverterTable, kLayoutTetrahedral, kKernelErrNoTableKernel, TetrahedralMember},
    {kConverterTable, kLayoutMultilinear, kKernelErrNoTableKernel, MultilinearMember},
    {kConverterMatrix, kAnyLayout, kKernelErrNoMatrixKernel, MatrixMember},
    {kConverterCurves, kAnyLayout, kKernelErrNoCurveKernel, CurveMember},
};

}  // namespace

int32_t ChooseKernel(const PIXEL_CONVERTER* conv, CMM_PIXEL_KERNEL* kernel) {
  *kernel = nullptr;
  bool kindKnown = false;
  for (const KernelFamily& f : kFamilies) {
    if (f.kind != conv->kind) continue;
    kindKnown = true;
    if (f.layout != kAnyLayout && f.layout != conv->stage.layout) continue;
    *kernel = f.member(conv);
    return *kernel != nullptr ? kKernelOk : f.refusal;
  }
  // A table converter of another layout has no family.
  return kindKnown ? kKernelErrNoTableKernel : kKernelErrKind;
}

int32_t DispatchKernel(PIXEL_CONVERTER* conv, const void* source, void* destination) {
  CMM_PIXEL_KERNEL kernel = nullptr;
  const int32_t rc = ChooseKernel(conv, &kernel);
  return kernel != nullptr ? kernel(conv, source, destination) : rc;
}

}  // namespace vorn::colour

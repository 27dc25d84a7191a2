// Halftone stand-in: the HTIF_ exports over a tiny deterministic front.
// Behaviour and control: tests/support/standin_control.h.
// Build variants leave out HTIF_GetInkOrder (STANDIN_NO_INKORDER) or
// HTIF_GetSlut (STANDIN_NO_SLUT), or make the quiet band calls cheap and
// free of shared state (STANDIN_CHEAP: the stage's own cost shows in a
// benchmark).
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "htif.h"
#include "tests/support/standin_recorder.h"

namespace {

constexpr int32_t kMaxWidth = 1 << 20;

struct Front {
  int32_t bits = 1;
  int32_t width = 64;
  int32_t inks = 1;
  int32_t lines = 2;  // G
  int32_t pixelStep = 1;
  int32_t dither = 0;
  int32_t work = 0;  // rounds per input byte of the cheap dots
  bool hasExpansion = false;  // HTIF_GetInputBufferExpansion writes expansion
  int32_t expansion = 0;
  bool quiet = false;  // band calls are not logged and cannot be faulted
  std::vector<int32_t> inkCodes;
  std::vector<uint8_t> inkOrder;
  bool hasSlut = false;
  std::vector<uint8_t> slut;
  std::vector<int32_t> dblg255, dblg0;  // double-gamma end points per ink
  // Dual-engine front (front_kind 1): whole line factors, converter lines
  // gathered across calls, layers halftoning the converter's lines.
  bool dual = false;
  int32_t subtype = 0;  // cmm_subtype_proper: moves the dither phase
  std::vector<uint8_t> convRows;  // G rows of inks x width input bytes

  int32_t vPos = 0;
  int32_t held = 0;
  std::vector<uint8_t> heldLines;  // G rows of inks x DotLineBytes()

  int64_t DotLineBytes() const { return (int64_t{width} * bits + 7) / 8; }
};

void Configure(Front* f) {
  const int64_t bits = standin::Option("bits", 1);
  f->bits = bits == 2 ? 2 : 1;
  f->width = static_cast<int32_t>(std::clamp<int64_t>(standin::Option("width", 64), 0, kMaxWidth));
  f->inks = static_cast<int32_t>(std::clamp<int64_t>(standin::Option("inks", 1), 1, VORN_INK_NUM_MAX));
  f->lines = static_cast<int32_t>(std::clamp<int64_t>(standin::Option("process_lines", 2), 1, 16));
  f->pixelStep = static_cast<int32_t>(std::clamp<int64_t>(standin::Option("pixel_step", 1), 1, 64));
  f->dither = static_cast<int32_t>(std::clamp<int64_t>(standin::Option("dither", 0), 0, 64));
  f->quiet = standin::Option("quiet", 0) != 0;
  f->work = static_cast<int32_t>(std::clamp<int64_t>(standin::Option("work", 0), 0, 4096));
  constexpr int64_t kUnset = std::numeric_limits<int64_t>::min();
  const int64_t expansion = standin::Option("expansion", kUnset);
  f->hasExpansion = expansion != kUnset;
  f->expansion = static_cast<int32_t>(std::clamp<int64_t>(expansion, std::numeric_limits<int32_t>::min(),
                                                          std::numeric_limits<int32_t>::max()));

  f->inkCodes.assign(static_cast<size_t>(f->inks), 0);
  const std::vector<uint8_t> codes = standin::Data("ink_codes");
  for (int32_t j = 0; j < f->inks; ++j) {
    if (codes.size() >= (static_cast<size_t>(j) + 1) * 4) {
      std::memcpy(&f->inkCodes[j], codes.data() + 4 * j, 4);
    } else {
      f->inkCodes[j] = j + 1;
    }
  }
  if (standin::HasData("ink_order")) {
    f->inkOrder = standin::Data("ink_order");
  } else {
    f->inkOrder.clear();
    for (int32_t c : f->inkCodes) f->inkOrder.push_back(static_cast<uint8_t>(c));
  }
  f->hasSlut = standin::HasData("slut");
  f->slut = standin::Data("slut");
  f->heldLines.assign(static_cast<size_t>(f->lines * f->inks * f->DotLineBytes()), 0);
  f->convRows.assign(static_cast<size_t>(f->lines) * f->inks * f->width, 0);
  f->held = 0;
  auto ints = [](const char* name) {
    const std::vector<uint8_t> bytes = standin::Data(name);
    std::vector<int32_t> out(bytes.size() / 4);
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
  };
  f->dblg255 = ints("dblg255");
  f->dblg0 = ints("dblg0");
}

// Output rows of a clip line: trunc(E * y / 100 + 0.9).
int32_t OutputRow(int32_t y, int32_t expand) {
  return static_cast<int32_t>(static_cast<double>(expand) * y / 100.0 + 0.9);
}

int32_t Expand(const HT_DO_PARAM& p) { return p.yExpand > 0 ? p.yExpand : 100; }

#ifdef STANDIN_CHEAP
constexpr bool kCheap = true;
#else
constexpr bool kCheap = false;
#endif

// n output bytes of cheap dots: each the top `bits` bits of 8 / bits input
// bytes, the first in the high bits.
// An input byte of the cheap dots after `work` rounds of (v * 5 + 1) & 255.
uint32_t Worked(uint32_t v, int32_t work) {
  for (int32_t w = 0; w < work; ++w) v = (v * 5 + 1) & 255u;
  return v;
}

// The loop without work stays apart: it is the cheap build's memory-speed
// path.
template <int32_t bits, bool worked>
void PackCheap(const uint8_t* in, uint8_t* out, int64_t n, int32_t work) {
  for (int64_t k = 0; k < n; ++k, in += 8 / bits) {
    uint32_t b = 0;
    for (int32_t i = 0; i < 8 / bits; ++i) b = (b << bits) | ((worked ? Worked(in[i], work) : in[i]) >> (8 - bits));
    out[k] = static_cast<uint8_t>(b);
  }
}

// Samples page row u of every ink into dst (inks x lineBytes bytes): dots of
// `bits` bits when dots, else the input bytes. Cheap dots (quiet fronts of
// the cheap build) are the input byte's top bits, no threshold step.
void SampleRow(const Front& f, const HT_DO_PARAM& p, int32_t u, bool dots, uint8_t* dst,
               int64_t lineBytes) {
  std::memset(dst, 0, static_cast<size_t>(f.inks * lineBytes));
  // The dual front's yExpand is a whole line factor, the single front's a
  // percentage.
  const int64_t r = f.dual ? int64_t{u} / std::max(p.yExpand, 1) - p.yOffset : int64_t{u} * 100 / Expand(p) - p.yOffset;
  if (r < 0 || r >= p.height) return;
  // The output pixels that take an input byte; the others stay 0.
  const int64_t x0 = std::max<int64_t>({0, p.clipRect[0], p.xOffset});
  const int64_t x1 = std::min<int64_t>({f.width, p.clipRect[2], int64_t{p.xOffset} + p.width});
  const int32_t channels = std::min(p.inputChNum, VORN_INK_NUM_MAX);
  const bool cheap = kCheap && f.quiet;
  const int32_t shift = 8 - f.bits;
  for (int32_t j = 0; j < f.inks && channels > 0; ++j) {
    const uint8_t* src = p.inputData[j % channels];
    if (src == nullptr) continue;
    src += r * p.bpl;
    uint8_t* line = dst + j * lineBytes;
    auto pixel = [&](int64_t x) {
      const uint8_t v = static_cast<uint8_t>(cheap ? Worked(src[(x - p.xOffset) * f.pixelStep], f.work)
                                                   : src[(x - p.xOffset) * f.pixelStep]);
      if (!dots) {
        line[x] = v;
        return;
      }
      // The threshold step depends on the page position of the dot, so a
      // line delivered at the wrong row or column shows.
      const int32_t t = cheap ? 0 : static_cast<int32_t>((x * 5 + u * 3) & 3) * f.dither;
      const uint8_t level = static_cast<uint8_t>(std::min(255, v + t) >> shift);
      const int64_t bit = x * f.bits;
      line[bit / 8] |= static_cast<uint8_t>(level << (shift - bit % 8));
    };
    int64_t x = x0;
    if (cheap && !dots && f.pixelStep == 1 && f.work == 0) {
      // The input bytes themselves, copied at once.
      if (x1 > x0) std::memcpy(line + x0, src + (x0 - p.xOffset), static_cast<size_t>(x1 - x0));
      continue;
    }
    if (cheap && dots && f.pixelStep == 1) {
      // Whole output bytes at a time.
      const int64_t perByte = 8 / f.bits;
      for (; x < x1 && x % perByte != 0; ++x) pixel(x);
      const int64_t n = (x1 - x) / perByte;
      const uint8_t* in = src + (x - p.xOffset);
      uint8_t* out = line + x / perByte;
      if (f.bits == 2) {
        f.work > 0 ? PackCheap<2, true>(in, out, n, f.work) : PackCheap<2, false>(in, out, n, 0);
      } else {
        f.work > 0 ? PackCheap<1, true>(in, out, n, f.work) : PackCheap<1, false>(in, out, n, 0);
      }
      x += n * perByte;
    }
    for (; x < x1; ++x) pixel(x);
  }
}

// Writes n rows (each inks x lineBytes, consecutive in rows) into the record's
// buffer and describes them.
void Deliver(const Front& f, HT_DO_OUTPUT* out, const uint8_t* rows, int32_t n, int64_t lineBytes) {
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < f.inks; ++j) {
      std::memcpy(out->outputData + lineBytes * (i + int64_t{j} * out->bufferHeight),
                  rows + (int64_t{i} * f.inks + j) * lineBytes, static_cast<size_t>(lineBytes));
    }
  }
  out->outputLineNum = n;
  out->outputHeadNum = 1;
  out->outputLineSize = static_cast<int32_t>(lineBytes * f.inks);
  out->vPos = f.vPos;
  out->inkNum = f.inks;
  for (int32_t j = 0; j < f.inks; ++j) out->inkCode[j] = f.inkCodes[j];
  out->inkOffset = static_cast<int32_t>(lineBytes * out->bufferHeight);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < f.inks && i * f.inks + j < 2 * VORN_INK_NUM_MAX; ++j) {
      out->outputLine[i * f.inks + j] = out->outputData + lineBytes * (i + int64_t{j} * out->bufferHeight);
    }
  }
}

void ClearCounts(HT_DO_OUTPUT* out) {
  out->outputLineNum = 0;
  out->outputLineSize = 0;
}

// DoHalftone (param given) and RemaindNormal (param NULL, flush).
uint32_t Halftone(Front* f, const HT_DO_PARAM* param, HT_DO_OUTPUT* out, bool flush) {
  if (out == nullptr || (!flush && param == nullptr)) return VORN_ERR_PARAM;
  if (out->bufferHeight == 0) out->bufferHeight = 2;
  ClearCounts(out);
  if (!flush && param->bpl == 0) return VORN_OK;
  const int64_t lineBytes = f->DotLineBytes();
  const int64_t rowBytes = lineBytes * f->inks;
  if (!flush) {
    const int32_t top = OutputRow(param->clipRect[1], Expand(*param));
    const int32_t bottom = OutputRow(param->clipRect[3], Expand(*param));
    if (f->held > 0 && f->vPos + f->lines < top) {
      flush = true;  // the held line belongs before a gap
    } else {
      if (f->held == 0 && f->vPos < top) f->vPos = top;
      while (f->held < f->lines && f->vPos + f->held < bottom) {
        SampleRow(*f, *param, f->vPos + f->held, true, f->heldLines.data() + f->held * rowBytes,
                  lineBytes);
        ++f->held;
      }
      if (f->held < f->lines) return VORN_OK;  // kept for the next call
    }
  }
  if (f->held == 0) return VORN_OK;
  if (out->outputData == nullptr) return VORN_ERR_PARAM;
  Deliver(*f, out, f->heldLines.data(), f->held, lineBytes);
  f->vPos += f->held;
  f->held = 0;
  return VORN_OK;
}

// DoConvertColor and RemaindStacked: up to G lines of input bytes, none held.
uint32_t Convert(Front* f, const HT_DO_PARAM* param, HT_DO_OUTPUT* out) {
  if (param == nullptr || out == nullptr) return VORN_ERR_PARAM;
  if (out->bufferHeight == 0) out->bufferHeight = 2;
  ClearCounts(out);
  if (param->bpl == 0) return VORN_OK;
  const int64_t lineBytes = f->width;
  const int32_t top = OutputRow(param->clipRect[1], Expand(*param));
  const int32_t bottom = OutputRow(param->clipRect[3], Expand(*param));
  if (f->vPos < top) f->vPos = top;
  std::vector<uint8_t> rows(static_cast<size_t>(f->lines * f->inks * lineBytes));
  int32_t n = 0;
  while (n < f->lines && f->vPos + n < bottom) {
    SampleRow(*f, *param, f->vPos + n, false, rows.data() + n * f->inks * lineBytes, lineBytes);
    ++n;
  }
  if (n == 0) return VORN_OK;
  if (out->outputData == nullptr) return VORN_ERR_PARAM;
  Deliver(*f, out, rows.data(), n, lineBytes);
  f->vPos += n;
  return VORN_OK;
}

// The dual front's converter: input bytes of rows E*y0 .. E*y1 (E the
// whole factor yExpand), gathered across calls; the G rows go out together,
// or fewer when the call's remaindFlag is set. Plane k's line i at
// outputData + width * (i + 2k), with the line table.
uint32_t DualConvert(Front* f, HT_DO_PARAM* param, HT_DO_OUTPUT* out) {
  if (param == nullptr || out == nullptr) return VORN_ERR_PARAM;
  if (out->bufferHeight == 0) out->bufferHeight = 2;
  ClearCounts(out);
  if (param->bpl == 0) return VORN_OK;
  const int32_t e = std::max(param->yExpand, 1);
  const int64_t top = int64_t{e} * param->clipRect[1];
  const int64_t bottom = int64_t{e} * param->clipRect[3];
  if (f->held == 0 && f->vPos < top) f->vPos = static_cast<int32_t>(top);
  const int64_t b = f->width;
  while (f->held < f->lines && f->vPos + f->held < bottom) {
    SampleRow(*f, *param, f->vPos + f->held, false, f->convRows.data() + f->held * f->inks * b, b);
    ++f->held;
  }
  param->fetchedLineNum = f->held;
  if (f->held == 0 || (f->held < f->lines && param->remaindFlag == 0)) return VORN_OK;
  if (out->outputData == nullptr) return VORN_ERR_PARAM;
  // At most two lines a call (the caller's buffers hold two); the others
  // stay held.
  const int32_t n = std::min(f->held, 2);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t k = 0; k < f->inks; ++k) {
      uint8_t* line = out->outputData + b * (i + 2 * int64_t{k});
      std::memcpy(line, f->convRows.data() + (int64_t{i} * f->inks + k) * b, static_cast<size_t>(b));
      if (i * f->inks + k < 2 * VORN_INK_NUM_MAX) out->outputLine[i * f->inks + k] = line;
    }
  }
  out->outputLineNum = n;
  out->outputHeadNum = 1;
  out->outputLineSize = static_cast<int32_t>(b * f->inks);
  out->vPos = f->vPos;
  out->inkNum = f->inks;
  for (int32_t j = 0; j < f->inks; ++j) out->inkCode[j] = f->inkCodes[j];
  out->inkOffset = static_cast<int32_t>(2 * b);
  f->vPos += n;
  f->held -= n;
  std::memmove(f->convRows.data(), f->convRows.data() + int64_t{n} * f->inks * b,
               static_cast<size_t>(int64_t{f->held} * f->inks * b));
  return VORN_OK;
}

// The dual front's layer: the call's fetchedLineNum lines (at most 2) of
// the planes its line table names (line i of plane k at colorLine[i *
// inputChNum + k]; output ink j takes plane j % inputChNum, pixel x the
// byte at x), from row max(vPos, y0). The dots' threshold phase moves with
// the front's subtype: ((5x + 3u + subtype) & 3) * dither. Without fetched
// lines the call makes none.
uint32_t DualHalftone(Front* f, HT_DO_PARAM* param, HT_DO_OUTPUT* out) {
  if (param == nullptr || out == nullptr) return VORN_ERR_PARAM;
  if (out->bufferHeight == 0) out->bufferHeight = 2;
  ClearCounts(out);
  if (param->bpl == 0) return VORN_OK;
  const int32_t n = std::min(param->fetchedLineNum, 2);
  if (n <= 0) return VORN_OK;
  const int32_t e = std::max(param->yExpand, 1);
  f->vPos = std::max(f->vPos, e * param->clipRect[1]);
  const int32_t planes = std::clamp(param->inputChNum, 0, VORN_INK_NUM_MAX);
  const int64_t lineBytes = f->DotLineBytes();
  std::vector<uint8_t> rows(static_cast<size_t>(int64_t{n} * f->inks * lineBytes), 0);
  const int64_t x0 = std::max<int64_t>({0, param->clipRect[0], param->xOffset});
  const int64_t x1 = std::min<int64_t>({f->width, param->clipRect[2], int64_t{param->xOffset} + param->width});
  const int32_t shift = 8 - f->bits;
  for (int32_t i = 0; i < n && planes > 0; ++i) {
    const int32_t u = f->vPos + i;
    for (int32_t j = 0; j < f->inks; ++j) {
      const uint8_t* src = param->colorLine[i * planes + j % planes];
      if (src == nullptr) continue;
      uint8_t* line = rows.data() + (int64_t{i} * f->inks + j) * lineBytes;
      int64_t x = x0;
      if (kCheap && f->quiet) {
        // Whole output bytes of cheap dots at a time.
        const int64_t perByte = 8 / f->bits;
        const int64_t from = (x0 + perByte - 1) / perByte * perByte;
        const int64_t n = from < x1 ? (x1 - from) / perByte : 0;
        if (n > 0 && x0 == from) {
          if (f->bits == 2) {
            PackCheap<2, false>(src + from, line + from / perByte, n, 0);
          } else {
            PackCheap<1, false>(src + from, line + from / perByte, n, 0);
          }
          x = from + n * perByte;
        }
      }
      for (; x < x1; ++x) {
        const int32_t t = kCheap && f->quiet ? 0 : static_cast<int32_t>((x * 5 + u * 3 + f->subtype) & 3) * f->dither;
        const uint8_t level = static_cast<uint8_t>(std::min(255, src[x] + t) >> shift);
        const int64_t bit = x * f->bits;
        line[bit / 8] |= static_cast<uint8_t>(level << (shift - bit % 8));
      }
    }
  }
  if (out->outputData == nullptr) return VORN_ERR_PARAM;
  Deliver(*f, out, rows.data(), n, lineBytes);
  f->vPos += n;
  return VORN_OK;
}

// A size of at most 2^31 - 1, else 0 and the memory code.
uint32_t SizeResult(uint32_t* out, int64_t size) {
  if (size >= (int64_t{1} << 31)) {
    *out = 0;
    return VORN_ERR_MEMORY;
  }
  *out = static_cast<uint32_t>(size);
  return VORN_OK;
}

int64_t RoundUpTo(int64_t lines, int64_t g) {
  if (lines <= 0) return g;
  return (lines + g - 1) / g * g;
}

// Runs body(front, rec) for a live handle unless the call is faulted; a
// handle that is not live gives `deadCode`.
template <class Body>
uint32_t Run(const char* function, HTIF_HANDLE h, uint32_t deadCode, Body body) {
  return standin::RunLive<Front>(function, h, deadCode, body);
}

uint32_t Run(const char* function, HTIF_HANDLE h) {
  return Run(function, h, VORN_ERR_PARAM, [](Front*, standin::CallRecord&) { return VORN_OK; });
}

uint32_t FillDoubleGamma(const Front& f, int32_t n, int32_t* pDblg255, int32_t* pDblg0) {
  if (n != f.inks) return VORN_ERR_PARAM_OUTRANGE;
  if (pDblg255 == nullptr || pDblg0 == nullptr) return VORN_ERR_PARAM;
  for (int32_t i = 0; i < n; ++i) {
    pDblg255[i] = static_cast<size_t>(i) < f.dblg255.size() ? f.dblg255[i] : 255;
    pDblg0[i] = static_cast<size_t>(i) < f.dblg0.size() ? f.dblg0[i] : 1;
  }
  return VORN_OK;
}

// The front behind a handle when its band calls go unlogged, else nullptr.
// The cheap build takes the handle as it is: the live-object registry is
// shared by every thread.
Front* QuietFront(HTIF_HANDLE handle) {
  Front* f = kCheap ? static_cast<Front*>(handle) : standin::LiveAs<Front>(handle);
  return f != nullptr && f->quiet ? f : nullptr;
}

}  // namespace

extern "C" {

uint32_t HTIF_Initialize(HTIF_HANDLE* handle, const HT_INIT_PARAM* initParam) {
  int64_t faultResult = 0;
  bool faulted = false;
  HTIF_HANDLE given = handle != nullptr ? *handle : nullptr;
  standin::CallRecord rec = standin::Begin("HTIF_Initialize", given, &faultResult, &faulted);
  rec.arg[0] = static_cast<int64_t>(reinterpret_cast<uintptr_t>(given));
  rec.AddRecord(initParam);
  // The image table the record names, and the channel codes of its images
  // one after the other.
  std::vector<IMAGE_INFO> images;
  std::vector<int32_t> channelCodes;
  if (initParam != nullptr && initParam->p_image_info != nullptr) {
    const int32_t n = std::clamp(initParam->image_info_num, 0, 10);
    images.assign(initParam->p_image_info, initParam->p_image_info + n);
    for (const IMAGE_INFO& image : images) {
      const int32_t channels = std::clamp(image.data_ch_num, 0, VORN_INK_NUM_MAX);
      if (image.p_data_ch_code != nullptr) {
        channelCodes.insert(channelCodes.end(), image.p_data_ch_code, image.p_data_ch_code + channels);
      }
    }
  }
  rec.AddData(images.data(), images.size() * sizeof(IMAGE_INFO));
  rec.AddData(channelCodes.data(), channelCodes.size() * sizeof(int32_t));
  uint32_t r = VORN_OK;
  if (Front* f = standin::InitializeTarget<Front>(handle, initParam != nullptr, faulted, faultResult,
                                                  VORN_ERR_PARAM, &r)) {
    Configure(f);
    // A slot's own table image stands before the common one.
    const std::string slot = "slut_" + std::to_string(initParam->slot_index);
    if (standin::HasData(slot.c_str())) {
      f->hasSlut = true;
      f->slut = standin::Data(slot.c_str());
    }
    f->dual = initParam->front_kind == 1;
    f->subtype = initParam->cmm_subtype_proper;
    *handle = f;
  }
  rec.handle = handle != nullptr ? *handle : nullptr;
  return standin::Finish(rec, r);
}

uint32_t HTIF_ReInitCheck(HTIF_HANDLE handle, const HT_INIT_PARAM* initParam, int32_t* pNeed) {
  return Run("HTIF_ReInitCheck", handle, VORN_ERR_PARAM, [&](Front*, standin::CallRecord& rec) {
    rec.AddRecord(initParam);
    if (pNeed == nullptr) return VORN_ERR_PARAM;
    *pNeed = 0;
    return VORN_OK;
  });
}

uint32_t HTIF_Terminate(HTIF_HANDLE handle, int32_t flag) {
  int64_t faultResult = 0;
  bool faulted = false;
  standin::CallRecord rec = standin::Begin("HTIF_Terminate", handle, &faultResult, &faulted);
  rec.arg[0] = flag;
  standin::DeleteLive(standin::LiveAs<Front>(handle));
  return standin::Finish(rec, faulted ? static_cast<uint32_t>(faultResult) : VORN_OK);
}

uint32_t HTIF_StartPage(HTIF_HANDLE handle, const HT_SWITCH* switch_pos) {
  return Run("HTIF_StartPage", handle, VORN_ERR_PARAM, [&](Front*, standin::CallRecord& rec) {
    rec.arg[0] = switch_pos != nullptr ? 1 : 0;
    return VORN_OK;
  });
}

uint32_t HTIF_EndPage(HTIF_HANDLE handle) {
  return Run("HTIF_EndPage", handle, handle == nullptr ? VORN_ERR_MEMORY : VORN_ERR_PARAM,
             [](Front*, standin::CallRecord&) { return VORN_OK; });
}

uint32_t HTIF_DoConvertColor(HTIF_HANDLE handle, HT_DO_PARAM* pDoParam, HT_DO_OUTPUT* pDoOutput) {
  if (Front* f = QuietFront(handle)) {
    return f->dual ? DualConvert(f, pDoParam, pDoOutput) : Convert(f, pDoParam, pDoOutput);
  }
  return Run("HTIF_DoConvertColor", handle, VORN_ERR_PARAM, [&](Front* f, standin::CallRecord& rec) {
    rec.AddRecord(pDoParam);
    const uint32_t r = f->dual ? DualConvert(f, pDoParam, pDoOutput) : Convert(f, pDoParam, pDoOutput);
    rec.AddRecord(pDoOutput);
    return r;
  });
}

uint32_t HTIF_DoHalftone(HTIF_HANDLE handle, HT_DO_PARAM* pDoParam, HT_DO_OUTPUT* pDoOutput) {
  if (Front* f = QuietFront(handle)) {
    return f->dual ? DualHalftone(f, pDoParam, pDoOutput) : Halftone(f, pDoParam, pDoOutput, false);
  }
  return Run("HTIF_DoHalftone", handle, VORN_ERR_PARAM, [&](Front* f, standin::CallRecord& rec) {
    rec.AddRecord(pDoParam);
    // A dual front's input lines as it found them, before the call.
    std::vector<uint8_t> input;
    if (f->dual && pDoParam != nullptr) {
      const int32_t planes = std::clamp(pDoParam->inputChNum, 0, VORN_INK_NUM_MAX);
      for (int32_t i = 0; i < std::min(pDoParam->fetchedLineNum, 2); ++i) {
        for (int32_t k = 0; k < planes; ++k) {
          const uint8_t* line = pDoParam->colorLine[i * planes + k];
          if (line != nullptr) {
            input.insert(input.end(), line, line + f->width);
          } else {
            input.insert(input.end(), static_cast<size_t>(f->width), 0);
          }
        }
      }
    }
    const uint32_t r = f->dual ? DualHalftone(f, pDoParam, pDoOutput) : Halftone(f, pDoParam, pDoOutput, false);
    rec.AddRecord(pDoOutput);
    if (f->dual) rec.AddData(input.data(), input.size());
    return r;
  });
}

uint32_t HTIF_RemaindNormal(HTIF_HANDLE handle, HT_DO_OUTPUT* pDoOutput) {
  return Run("HTIF_RemaindNormal", handle, VORN_ERR_PARAM, [&](Front* f, standin::CallRecord& rec) {
    const uint32_t r = Halftone(f, nullptr, pDoOutput, true);
    rec.AddRecord(pDoOutput);
    return r;
  });
}

uint32_t HTIF_RemaindStacked(HTIF_HANDLE handle, HT_DO_PARAM* pDoParam, HT_DO_OUTPUT* pDoOutput) {
  return Run("HTIF_RemaindStacked", handle, VORN_ERR_PARAM, [&](Front* f, standin::CallRecord& rec) {
    rec.AddRecord(pDoParam);
    const uint32_t r = f->dual ? DualConvert(f, pDoParam, pDoOutput) : Convert(f, pDoParam, pDoOutput);
    rec.AddRecord(pDoOutput);
    return r;
  });
}

uint32_t HTIF_GetVPosition(HTIF_HANDLE handle, int32_t* pVPosition) {
  return Run("HTIF_GetVPosition", handle, VORN_ERR_PARAM, [&](Front* f, standin::CallRecord&) {
    if (pVPosition == nullptr) return VORN_ERR_PARAM;
    *pVPosition = f->vPos;
    return VORN_OK;
  });
}

uint32_t HTIF_SetVPosition(HTIF_HANDLE handle, int32_t vPosition) {
  return Run("HTIF_SetVPosition", handle, VORN_ERR_PARAM, [&](Front* f, standin::CallRecord& rec) {
    rec.arg[0] = vPosition;
    if (vPosition < 0) return VORN_ERR_PARAM;
    f->vPos = vPosition;
    return VORN_OK;
  });
}

uint32_t HTIF_GetUnprocessedLineNum(HTIF_HANDLE handle, int32_t* pNum) {
  return Run("HTIF_GetUnprocessedLineNum", handle, VORN_ERR_PARAM, [&](Front* f, standin::CallRecord&) {
    if (pNum == nullptr) return VORN_ERR_PARAM;
    *pNum = f->held;
    return VORN_OK;
  });
}

uint32_t HTIF_GetProcessLine(HTIF_HANDLE handle, int32_t* pLineNum) {
  return Run("HTIF_GetProcessLine", handle, VORN_ERR_PARAM, [&](Front* f, standin::CallRecord&) {
    if (pLineNum == nullptr) return VORN_ERR_PARAM;
    *pLineNum = f->lines;
    return VORN_OK;
  });
}

uint32_t HTIF_GetInkBufferSize(HTIF_HANDLE handle, uint32_t* pSize, int32_t Line, int32_t UseInkNum) {
  return Run("HTIF_GetInkBufferSize", handle, VORN_ERR_PARAM, [&](Front* f, standin::CallRecord& rec) {
    rec.arg[0] = Line;
    rec.arg[1] = UseInkNum;
    if (pSize == nullptr) return VORN_ERR_PARAM;
    const int64_t lines = Line > 0 ? (int64_t{Line} + 1) / 2 * 2 : 2;
    const uint32_t r = SizeResult(pSize, int64_t{f->width} * lines * (UseInkNum > 0 ? UseInkNum : f->inks));
    rec.arg[2] = *pSize;
    return r;
  });
}

uint32_t HTIF_GetOutputBufferSize(HTIF_HANDLE handle, uint32_t* pSize, int32_t Line, int32_t UseInkNum) {
  return Run("HTIF_GetOutputBufferSize", handle, VORN_ERR_PARAM, [&](Front* f, standin::CallRecord& rec) {
    rec.arg[0] = Line;
    rec.arg[1] = UseInkNum;
    if (pSize == nullptr) return VORN_ERR_PARAM;
    const int64_t lines = Line < 1 ? 2 : Line;
    const uint32_t r = SizeResult(pSize, f->DotLineBytes() * lines * (UseInkNum > 0 ? UseInkNum : f->inks));
    rec.arg[2] = *pSize;
    return r;
  });
}

uint32_t HTIF_GetOutBufSizeInHtBuf(HTIF_HANDLE handle, int32_t* pSize, int32_t* pLineNum) {
  return Run("HTIF_GetOutBufSizeInHtBuf", handle, VORN_ERR_PARAM, [&](Front* f, standin::CallRecord&) {
    if (pSize == nullptr || pLineNum == nullptr) return VORN_ERR_PARAM;
    *pSize = static_cast<int32_t>(2 * f->DotLineBytes() * f->inks);
    *pLineNum = 2;
    return VORN_OK;
  });
}

uint32_t HTIF_GetInputBufferSize(HTIF_HANDLE handle, uint32_t* pSize, int32_t line) {
  return Run("HTIF_GetInputBufferSize", handle, VORN_ERR_PARAM, [&](Front* f, standin::CallRecord& rec) {
    rec.arg[0] = line;
    if (pSize == nullptr) return VORN_ERR_PARAM;
    const uint32_t r = SizeResult(pSize, int64_t{f->width} * f->pixelStep * RoundUpTo(line, f->lines));
    rec.arg[2] = *pSize;
    return r;
  });
}

uint32_t HTIF_GetIntentBufferSize(HTIF_HANDLE handle, uint32_t* pSize, int32_t line) {
  return Run("HTIF_GetIntentBufferSize", handle, VORN_ERR_PARAM, [&](Front* f, standin::CallRecord& rec) {
    rec.arg[0] = line;
    if (pSize == nullptr) return VORN_ERR_PARAM;
    const uint32_t r = SizeResult(pSize, int64_t{f->width} * RoundUpTo(line, f->lines));
    rec.arg[2] = *pSize;
    return r;
  });
}

uint32_t HTIF_GetCCCBufferSize(HTIF_HANDLE handle, uint32_t* pSize, int32_t line) {
  return Run("HTIF_GetCCCBufferSize", handle, VORN_ERR_PARAM, [&](Front* f, standin::CallRecord& rec) {
    rec.arg[0] = line;
    if (pSize == nullptr) return VORN_ERR_PARAM;
    const uint32_t r = SizeResult(pSize, int64_t{f->width} * 4 * RoundUpTo(line, f->lines));
    rec.arg[2] = *pSize;
    return r;
  });
}

uint32_t HTIF_GetInputBufferExpansion(HTIF_HANDLE handle, int32_t* p) {
  return Run("HTIF_GetInputBufferExpansion", handle, VORN_ERR_PARAM, [&](Front* f, standin::CallRecord&) {
    if (p == nullptr) return VORN_ERR_PARAM;
    if (f->hasExpansion) *p = f->expansion;
    return VORN_OK;
  });
}

#ifndef STANDIN_NO_INKORDER
uint32_t HTIF_GetInkOrder(HTIF_HANDLE handle, int32_t* pInkNum, uint8_t** ppInkOrder) {
  return Run("HTIF_GetInkOrder", handle, VORN_ERR_PARAM, [&](Front* f, standin::CallRecord&) {
    if (pInkNum == nullptr || ppInkOrder == nullptr) return VORN_ERR_PARAM;
    *pInkNum = f->inks;
    *ppInkOrder = f->inkOrder.data();
    return VORN_OK;
  });
}
#endif

uint32_t HTIF_GetMsshtInfo(HTIF_HANDLE handle, int32_t* pHeadNum, int32_t* pMssht) {
  return Run("HTIF_GetMsshtInfo", handle, VORN_ERR_PARAM, [&](Front*, standin::CallRecord&) {
    if (pHeadNum == nullptr || pMssht == nullptr) return VORN_ERR_PARAM;
    *pHeadNum = 0;
    *pMssht = 1;
    return VORN_OK;
  });
}

uint32_t HTIF_GetDoubleGamma(HTIF_HANDLE handle, int32_t n, int32_t* pDblg255, int32_t* pDblg0) {
  return Run("HTIF_GetDoubleGamma", handle, VORN_ERR_PARAM, [&](Front* f, standin::CallRecord& rec) {
    rec.arg[0] = n;
    return FillDoubleGamma(*f, n, pDblg255, pDblg0);
  });
}

uint32_t HTIF_GetDoubleGammaOrg(HTIF_HANDLE handle, int32_t* a, int32_t* b, int32_t* pDblg255,
                                int32_t* pDblg0, int32_t n) {
  return Run("HTIF_GetDoubleGammaOrg", handle, VORN_ERR_PARAM, [&](Front* f, standin::CallRecord& rec) {
    rec.arg[0] = n;
    const uint32_t r = FillDoubleGamma(*f, n, pDblg255, pDblg0);
    if (r != VORN_OK) return r;
    if (a == nullptr || b == nullptr) return VORN_ERR_PARAM;
    *a = 0;
    *b = 0;
    return VORN_OK;
  });
}

uint32_t HTIF_GetColorConvertData(HTIF_HANDLE handle, void* a, void* b) {
  (void)a;
  (void)b;
  return Run("HTIF_GetColorConvertData", handle);
}

#ifndef STANDIN_NO_SLUT
uint32_t HTIF_GetSlut(HTIF_HANDLE handle, uint32_t* size, void** slut) {
  return Run("HTIF_GetSlut", handle, VORN_ERR_PARAM, [&](Front* f, standin::CallRecord&) {
    if (!f->hasSlut) return VORN_OK;  // no engine image: nothing written
    if (size == nullptr || slut == nullptr) return VORN_ERR_PARAM;
    *size = static_cast<uint32_t>(f->slut.size());
    *slut = f->slut.data();
    return VORN_OK;
  });
}
#endif

}  // extern "C"

#include "halftone/colour/engine/conversion.h"

#include <cstdint>
#include <cstring>

#include "halftone/colour/engine/converter.h"
#include "halftone/colour/engine/converter_params.h"
#include "halftone/colour/engine/engine_codes.h"
#include "halftone/colour/tables/direct_chain.h"
#include "halftone/colour/tables/table_memory.h"

namespace vorn::colour {

namespace {

// Per pixel kind: its 8-bit, 16-bit order 1 and 16-bit order 2 format
// codes (-1: none).
struct KindCodes {
  int32_t codes[3];
};
constexpr KindCodes kKinds[kPixelKindMax + 1] = {
    {{0, 3, 4}},    {{1, 5, 6}},    {{2, 7, 8}},    {{17, 22, 23}}, {{18, 24, 25}},
    {{19, 26, 27}}, {{12, 13, 14}}, {{9, 10, 11}},  {{16, -1, -1}}, {{28, 29, 30}},
    {{15, 20, 21}}, {{31, 32, 33}}, {{34, 35, 36}}, {{37, 38, 39}}, {{40, 41, 42}},
    {{43, 44, 45}}, {{46, 47, 48}},
};

inline constexpr double kMaxImagePixels = 90000000000.0;
inline constexpr int32_t kMaxSamples = 16;

bool InRange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// The largest byte a line of `pixels` pixels is read or written at, plus one.
int64_t LineBytesNeeded(int32_t pixels, int32_t samples, const PIXEL_FORMAT_INFO& info) {
  const int64_t last = (int64_t{pixels} - 1) * samples + PixelKindSamples(info.kind);
  return last * (info.bits / 8);
}

// The spaces of the table block's two ends.
void BlockSpaces(const TRANSFORM_TABLES* block, uint32_t* in, uint32_t* out) {
  *in = *out = kSpaceNone;
  if (block == nullptr) return;
  if (block->layout == kLayoutTable) {
    *in = block->table.inSpace;
    *out = block->table.outSpace;
  } else if (block->stageCount > 0 && block->stages != nullptr) {
    *in = block->stages[0].inSpace;
    *out = block->stages[block->stageCount - 1].outSpace;
  }
}

void FreeToneTableSet(TONE_TABLE_SET* set) { ReleaseTableBlock(set); }

// A tone table set from a curve set for samples of `bits`: 256 one-byte or
// 65536 two-byte entries per channel, in one block. labRule stretches
// channel 0 for the version 2 L* encoding.
TONE_TABLE_SET* BuildToneTableSet(const CMM_CURVE_SET* curves, int32_t bits, bool labRule) {
  const bool bytes = bits == 8;
  const int32_t entries = bytes ? 256 : 65536;
  const int32_t entryBytes = bytes ? 1 : 2;
  const int32_t channels = curves->channels;
  const uint64_t head = (sizeof(TONE_TABLE_SET) + sizeof(void*) - 1) / sizeof(void*) * sizeof(void*);
  const uint64_t pointers = sizeof(void*) * static_cast<uint64_t>(channels);
  auto* block = static_cast<unsigned char*>(
      AllocTableBlock(head + pointers + static_cast<uint64_t>(channels) * entries * entryBytes));
  if (block == nullptr) return nullptr;
  auto* set = reinterpret_cast<TONE_TABLE_SET*>(block);
  auto* tables = reinterpret_cast<void**>(block + head);
  unsigned char* values = block + head + pointers;
  for (int32_t c = 0; c < channels; ++c) {
    tables[c] = values;
    const auto* points = static_cast<const int32_t*>(curves->tables[c]);
    const int32_t count = curves->pointsPerChannel[c];
    const int32_t mode = labRule && c == 0 ? 1 : 0;
    for (int32_t k = 0; k < entries; ++k) {
      const int32_t v = CmmResampleCurve(count, points, entries, k, mode);
      if (bytes) values[k] = static_cast<uint8_t>(v >> 8);
      else reinterpret_cast<uint16_t*>(values)[k] = static_cast<uint16_t>(v);
    }
    values += static_cast<size_t>(entries) * entryBytes;
  }
  *set = TONE_TABLE_SET{bytes ? 0u : 1u, static_cast<uint32_t>(channels), bytes ? 8u : 16u,
                        static_cast<uint32_t>(bits), tables};
  return set;
}

// ---- The direct path of intent 3 ----------------------------------------------

// The channels the stages of a direct transform read and write.
struct DirectChannels {
  int32_t in;
  int32_t out;
};
DirectChannels StageChannels(const CMM_TRANSFORM* t) {
  CMM_STEP_LIST list{};
  DirectChannels d{0, 0};
  if (TransformStageList(t, &list) != kEngineOk || list.count < 1) return d;
  int32_t unused;
  CmmStepChannels(&list, 0, &d.in, &unused);
  CmmStepChannels(&list, list.count - 1, &unused, &d.out);
  return d;
}

// Colour channels of a pixel kind: its samples less the alpha sample.
int32_t KindChannels(int32_t kind) { return PixelKindSamples(kind) - (PixelKindHasAlpha(kind) ? 1 : 0); }

// Samples of one byte (Wide false, 8 bits) or one word.
template <bool Wide>
uint32_t ReadLineSample(const uint8_t* line, bool swapped, int64_t n) {
  if constexpr (!Wide) return line[n];
  uint16_t v;
  std::memcpy(&v, line + 2 * n, 2);
  return swapped ? static_cast<uint16_t>((v >> 8) | (v << 8)) : v;
}

template <bool Wide>
void WriteLineSample(uint8_t* line, bool swapped, int64_t n, uint32_t v) {
  if constexpr (!Wide) {
    line[n] = static_cast<uint8_t>(v);
    return;
  }
  auto w = static_cast<uint16_t>(v);
  if (swapped) w = static_cast<uint16_t>((w >> 8) | (w << 8));
  std::memcpy(line + 2 * n, &w, 2);
}

// The bytes of a host line the stages read or write: up to the last of its
// pixels' channels.
uint64_t HostLineBytes(int32_t pixels, int32_t stride, int32_t channels, int32_t bits) {
  return ((static_cast<uint64_t>(pixels) - 1) * static_cast<uint64_t>(stride) + static_cast<uint64_t>(channels)) *
         static_cast<uint64_t>(bits / 8);
}

// Whether the stages can read and write the host's lines as they are: the
// kinds hold exactly the stages' channels, in order from the first sample
// of a pixel, with no alpha sample, and 16-bit samples in the machine's
// byte order.
bool HostLayoutFits(const STEP_FORMAT& f, const DirectChannels& d) {
  int32_t inSamples, outSamples, inPos[kRowMaxChannels], outPos[kRowMaxChannels];
  GetRowLayout(&f, &inSamples, &outSamples, inPos, outPos);
  if (PixelKindHasAlpha(f.inFormat) || PixelKindHasAlpha(f.outFormat) || KindChannels(f.inFormat) != d.in ||
      KindChannels(f.outFormat) != d.out) {
    return false;
  }
  const bool inSwapped = f.inBits != 8 && f.inByteOrder == kByteOrderSwapped;
  const bool outSwapped = f.outBits != 8 && f.outByteOrder == kByteOrderSwapped;
  if (inSwapped || outSwapped) return false;
  for (int32_t c = 0; c < d.in; ++c) {
    if (inPos[c] != c) return false;
  }
  for (int32_t c = 0; c < d.out; ++c) {
    if (outPos[c] != c) return false;
  }
  return true;
}

// The direct path's preparation: the stage list prepared for the layout,
// and room for one line in its two buffers (the stages' input channels of
// every pixel with its alpha sample after them, and their output channels).
// Where the host's layout fits the stages, they run on the host's lines and
// the first buffer holds a copy of an input line that the output overlaps.
int32_t PrepareDirectStep(const CMM_TRANSFORM* t, CONVERSION_STEP& step) {
  const STEP_FORMAT& f = step.format;
  const DirectChannels d = StageChannels(t);
  const auto pixels = static_cast<uint64_t>(f.width);
  step.hostLines = d.in > 0 && d.out > 0 && HostLayoutFits(f, d);
  const uint64_t gathered = pixels * static_cast<uint64_t>(d.in + 1) * 2;
  const uint64_t hostLine = HostLineBytes(f.width, f.inPixelStride, d.in, f.inBits);
  step.buffers[0] = AllocTableBlock(step.hostLines && hostLine > gathered ? hostLine : gathered);
  step.buffers[1] = AllocTableBlock(pixels * static_cast<uint64_t>(d.out < 1 ? 1 : d.out) * 2);
  if (step.buffers[0] == nullptr || step.buffers[1] == nullptr) return kEngineErrMemory;
  CMM_STEP_LIST list{};
  const int32_t rc = TransformStageList(t, &list);
  if (rc != kEngineOk) return rc;
  const CMM_DIRECT_FORMAT direct = step.hostLines
                                       ? CMM_DIRECT_FORMAT{f.inBits, f.outBits, f.inPixelStride, f.outPixelStride}
                                       : CMM_DIRECT_FORMAT{f.inBits, f.outBits, d.in + 1, d.out};
  return TableCode(CmmOpenDirectChain(&list, &direct, &step.chain));
}

// One line through the stages. The whole line is read into the first
// buffer before anything is written, so the destination may be the source;
// the channels come from and go to their kinds' positions in either byte
// order, and an output alpha sample is the input's (at the output width) or
// 0, as the pixel converter writes it. Samples the kinds do not hold are
// left as they are.
template <bool InWide, bool OutWide>
int32_t ConvertDirectLineOf(const CMM_CONVERSION* conversion, const CONVERSION_STEP& step, const uint8_t* in,
                            uint8_t* out) {
  const STEP_FORMAT& f = step.format;
  const DirectChannels d = StageChannels(conversion->direct);
  int32_t inSamples, outSamples, inPos[kRowMaxChannels], outPos[kRowMaxChannels];
  GetRowLayout(&f, &inSamples, &outSamples, inPos, outPos);
  const bool inSwapped = f.inByteOrder == kByteOrderSwapped;
  const bool outSwapped = f.outByteOrder == kByteOrderSwapped;
  const int32_t inKindChannels = KindChannels(f.inFormat);
  const int32_t outKindChannels = KindChannels(f.outFormat);
  const bool alphaIn = PixelKindHasAlpha(f.inFormat);
  const bool alphaOut = PixelKindHasAlpha(f.outFormat);
  const int32_t packedIn = d.in + 1;
  auto* gathered = static_cast<uint8_t*>(step.buffers[0]);
  auto* evaluated = static_cast<uint8_t*>(step.buffers[1]);
  for (int64_t p = 0; p < f.width; ++p) {
    const int64_t at = p * inSamples;
    for (int32_t c = 0; c < d.in; ++c) {
      const uint32_t v = c < inKindChannels ? ReadLineSample<InWide>(in, inSwapped, at + inPos[c]) : 0;
      WriteLineSample<InWide>(gathered, false, p * packedIn + c, v);
    }
    const uint32_t alpha = alphaIn ? ReadLineSample<InWide>(in, inSwapped, at + inPos[3]) : 0;
    WriteLineSample<InWide>(gathered, false, p * packedIn + d.in, alpha);
  }
  const int32_t rc = TableCode(CmmRunDirectChain(step.chain, f.width, gathered, evaluated));
  if (rc != kEngineOk) return rc;
  const int32_t written = d.out < outKindChannels ? d.out : outKindChannels;
  for (int64_t p = 0; p < f.width; ++p) {
    const int64_t at = p * outSamples;
    for (int32_t c = 0; c < written; ++c) {
      WriteLineSample<OutWide>(out, outSwapped, at + outPos[c],
                      ReadLineSample<OutWide>(evaluated, false, p * d.out + c));
    }
    if (alphaOut) {
      const uint32_t alpha = ReadLineSample<InWide>(gathered, false, p * packedIn + d.in);
      WriteLineSample<OutWide>(out, outSwapped, at + outPos[3],
                      alphaIn ? AlphaAtWidth(alpha, f.inBits, f.outBits) : 0);
    }
  }
  return kEngineOk;
}

int32_t ConvertDirectLine(const CMM_CONVERSION* conversion, const CONVERSION_STEP& step, const uint8_t* in,
                          uint8_t* out) {
  if (step.hostLines) {
    // The stages take the host's line, or a copy of it where the output
    // line overlaps it.
    const STEP_FORMAT& f = step.format;
    const uint64_t inBytes = HostLineBytes(f.width, f.inPixelStride, KindChannels(f.inFormat), f.inBits);
    const uint64_t outBytes = HostLineBytes(f.width, f.outPixelStride, KindChannels(f.outFormat), f.outBits);
    const auto from = reinterpret_cast<uintptr_t>(in), to = reinterpret_cast<uintptr_t>(out);
    if (from < to + outBytes && to < from + inBytes) {
      in = static_cast<const uint8_t*>(std::memcpy(step.buffers[0], in, static_cast<size_t>(inBytes)));
    }
    return TableCode(CmmRunDirectChain(step.chain, f.width, in, out));
  }
  const bool inWide = step.format.inBits != 8;
  const bool outWide = step.format.outBits != 8;
  if (inWide) {
    return outWide ? ConvertDirectLineOf<true, true>(conversion, step, in, out)
                   : ConvertDirectLineOf<true, false>(conversion, step, in, out);
  }
  return outWide ? ConvertDirectLineOf<false, true>(conversion, step, in, out)
                 : ConvertDirectLineOf<false, false>(conversion, step, in, out);
}

STEP_FORMAT OneStepFormat(const CONVERSION_FORMAT& f) {
  PIXEL_FORMAT_INFO in{}, out{};
  DecodePixelFormat(f.inFormat, &in);
  DecodePixelFormat(f.outFormat, &out);
  return STEP_FORMAT{f.pixels,   f.lines,        in.bits,      f.inLineBytes, in.kind,
                     f.inSamples, in.byteOrder,  out.bits,     f.outLineBytes, out.kind,
                     f.outSamples, out.byteOrder, 0};
}

// The converter flags of the (last) step and what they bring into params;
// builds the tone table sets into params.
int32_t ComposeConverterFlags(const CMM_TRANSFORM* t, uint32_t callerFlags, int32_t inKind, int32_t inBits,
                              CMM_CONVERSION* conversion, CONVERTER_PARAMS* params, uint32_t* out) {
  const uint32_t word = static_cast<uint32_t>(t->flags.flags);
  uint32_t flags = callerFlags;
  if ((word & kTransformInkLimit) != 0) {
    flags |= kConvInkLimit;
    for (int k = 0; k < 4; ++k) params->inkLimits[k] = t->flags.inkLimit[k];
    params->inkLimits[4] = t->flags.totalInkLimit;
  }
  if (t->auxiliaryB != nullptr && t->auxiliaryC != nullptr) {
    if ((word & kTransformCombine) != 0) flags |= kConvAuxiliary;
    const int32_t rc = PrepareAuxiliaryTables(t, conversion->auxiliaryContexts);
    if (rc != kEngineOk) return rc;
    conversion->auxiliary = t;
  }
  if ((word & kTransformMark) != 0) {
    flags = kConvGreyThreshold;
    params->markValue = t->flags.markValue;
  }
  const bool lab = (word & kTransformLabPcs) != 0;
  if ((word & kTransformForward) != 0) flags = lab ? kConvOutputPcs | kConvPcsLab : kConvOutputPcs;
  if ((word & kTransformReverse) != 0) flags = lab ? kConvInputPcs | kConvPcsLab : kConvInputPcs;
  if (inKind == kPixelYcbcr) flags |= kConvYcbcrInput;
  if ((word & kTransformInputCurves) != 0 && (callerFlags & kConversionInputTones) != 0 && t->inputCurves != nullptr) {
    params->inputTones = BuildToneTableSet(t->inputCurves, inBits, inKind == kPixelLab && t->labVersion == 2);
    if (params->inputTones == nullptr) return kEngineErrMemory;
    flags |= kConvInputTones;
  }
  if ((word & kTransformOutputCurves) != 0 && (callerFlags & kConversionOutputTones) != 0 &&
      t->outputCurves != nullptr) {
    params->outputTones = BuildToneTableSet(t->outputCurves, 16, false);
    if (params->outputTones == nullptr) return kEngineErrMemory;
    flags |= kConvOutputTones;
  }
  *out = flags;
  return kEngineOk;
}

}  // namespace

bool DecodePixelFormat(int32_t code, PIXEL_FORMAT_INFO* info) {
  for (int32_t kind = 0; kind <= kPixelKindMax; ++kind) {
    for (int32_t w = 0; w < 3; ++w) {
      if (kKinds[kind].codes[w] == code && code >= 0) {
        *info = PIXEL_FORMAT_INFO{kind, w == 0 ? 8 : 16, w};
        return true;
      }
    }
  }
  return false;
}


int32_t SpacePixelKind(uint32_t space) {
  switch (space) {
    case kSpaceGrey: return kPixelGrey;
    case kSpaceRgb: case 6: case 7: return kPixelRgb;
    case kSpaceLab: return kPixelLab;
    case kSpaceXyz: return 9;
    case kSpaceCmyk: return kPixelCmyk;
    case 8: case 9: case 10: case 11: case 12: case 13: return static_cast<int32_t>(space) + 3;
    default: return -1;
  }
}

bool SpaceAcceptsFormat(uint32_t space, int32_t code) {
  switch (space) {
    case kSpaceGrey: return code == 15 || code == 20 || code == 21;
    case kSpaceRgb:
    case 7: return InRange(code, 0, 8) || InRange(code, 17, 19) || InRange(code, 22, 27);
    case kSpaceLab: return InRange(code, 12, 14);
    case kSpaceXyz: return InRange(code, 28, 30);
    case kSpaceCmyk: return InRange(code, 9, 11);
    case 8: return InRange(code, 9, 11) || InRange(code, 31, 33);
    case 9: return InRange(code, 34, 36);
    case 10: return InRange(code, 37, 39);
    default: return false;
  }
}

int32_t MapConverterCode(int32_t code) {
  switch (code) {
    case 0: return kEngineOk;
    case -1000: return kEngineErrMemory;
    case -1200: return kEngineErrMissingRecord;
    case -1400: case -1600: case -1601: case -1800: case -2000: case -2200: return kEngineErrArgument;
    case -2400: return kEngineErrConversion;
    case -2500: return kEngineErrConversionSize;
    default: return kEngineErrOther;
  }
}

int32_t CheckPixelFormats(const CMM_TRANSFORM* t, const CONVERSION_FORMAT& f, uint32_t flags) {
  PIXEL_FORMAT_INFO in{}, out{};
  if (!DecodePixelFormat(f.inFormat, &in) || !DecodePixelFormat(f.outFormat, &out)) return kEngineErrPixelFormat;
  if ((flags & kConversionInverse) != 0) {
    if (in.kind != kPixelLab || out.kind != kPixelCmyk || t->inputSpace != static_cast<int32_t>(kSpaceCmyk) ||
        t->outputSpace != static_cast<int32_t>(kSpaceLab)) {
      return kEngineErrPixelFormat;
    }
  } else {
    const auto inSpace = static_cast<uint32_t>(t->inputSpace);
    const auto outSpace = static_cast<uint32_t>(t->outputSpace);
    if (!SpaceAcceptsFormat(inSpace, f.inFormat)) return kEngineErrPixelFormat;
    const bool mark = (static_cast<uint32_t>(t->flags.flags) & kTransformMark) != 0;
    if (mark ? f.outFormat != 15 : !SpaceAcceptsFormat(outSpace, f.outFormat)) return kEngineErrPixelFormat;
    const int32_t inChannels = PixelKindSamples(SpacePixelKind(inSpace));
    const int32_t outChannels = mark ? 1 : PixelKindSamples(SpacePixelKind(outSpace));
    // Each pixel is read and written with all the samples of its kind.
    if (!InRange(f.inSamples, inChannels, kMaxSamples) || !InRange(f.outSamples, outChannels, kMaxSamples) ||
        f.inSamples < PixelKindSamples(in.kind) || f.outSamples < PixelKindSamples(out.kind)) {
      return kEngineErrConversionSize;
    }
    if (static_cast<double>(f.pixels) * static_cast<double>(f.lines) > kMaxImagePixels) {
      return kEngineErrConversionSize;
    }
  }
  // No kernel, nor the swap buffer, may pass the end of a line.
  if (LineBytesNeeded(f.pixels, f.inSamples, in) > f.inLineBytes ||
      LineBytesNeeded(f.pixels, f.outSamples, out) > f.outLineBytes) {
    return kEngineErrConversionSize;
  }
  return kEngineOk;
}

int32_t PrepareConversion(const CMM_TRANSFORM* transform, const CONVERSION_FORMAT* format, uint32_t flags,
                          CMM_CONVERSION** conversion) {
  if (transform == nullptr || format == nullptr || conversion == nullptr) return kEngineErrArgument;
  if (transform->tables == nullptr) return kEngineErrArgument;
  int32_t rc = CheckPixelFormats(transform, *format, flags);
  if (rc != kEngineOk) return rc;
  *conversion = nullptr;
  auto* c = static_cast<CMM_CONVERSION*>(AllocTableBlock(sizeof(CMM_CONVERSION)));
  if (c == nullptr) return kEngineErrMemory;
  c->stepCount = transform->blockCount < 1 ? 1 : transform->blockCount;
  if (c->stepCount != 1) {
    // One table block per transform: a chain of steps is not built.
    ReleaseTableBlock(c);
    return kEngineErrOther;
  }
  c->format = *format;
  c->steps = static_cast<CONVERSION_STEP*>(AllocTableBlock(sizeof(CONVERSION_STEP) * c->stepCount));
  if (c->steps == nullptr) {
    ReleaseTableBlock(c);
    return kEngineErrMemory;
  }
  CONVERTER_PARAMS params{};
  CONVERSION_STEP& step = c->steps[0];
  uint32_t inSpace, outSpace;
  BlockSpaces(transform->tables, &inSpace, &outSpace);
  int32_t inKind = SpacePixelKind(inSpace);
  if ((flags & kConversionInverse) != 0) inKind = kPixelLab;
  step.format = OneStepFormat(*format);
  if (transform->intent == kIntentAbsolute) {
    c->direct = transform;
    rc = PrepareDirectStep(transform, step);
    if (rc != kEngineOk) {
      ReleaseConversion(c);
      return rc;
    }
    *conversion = c;
    return kEngineOk;
  }
  rc = FillConverterParams(transform->tables, transform->auxiliaryA, transform->intent, &transform->flags, &params,
                           &step.format, &step.tableMemory);
  uint32_t converterFlags = 0;
  if (rc == kEngineOk) {
    if (step.format.inFormat == kPixelYcbcr) inKind = kPixelYcbcr;
    rc = ComposeConverterFlags(transform, flags, inKind, step.format.inBits, c, &params, &converterFlags);
  }
  if (rc == kEngineOk) {
    params.labVersion = static_cast<uint32_t>(transform->labVersion);
    rc = MapConverterCode(CreatePixelConverter(&params, &step.format, converterFlags, &step.converter));
  }
  if (rc != kEngineOk) {
    if (step.converter == nullptr) {
      FreeToneTableSet(params.inputTones);
      FreeToneTableSet(params.outputTones);
    }
    ReleaseConversion(c);
    return rc;
  }
  *conversion = c;
  return kEngineOk;
}

int32_t ConvertLines(CMM_CONVERSION* conversion, int32_t lines, const void* source, void* destination) {
  if (conversion == nullptr || conversion->steps == nullptr || lines < 1 || source == nullptr ||
      destination == nullptr) {
    return kEngineErrArgument;
  }
  const CONVERSION_FORMAT& f = conversion->format;
  CONVERSION_STEP& step = conversion->steps[0];
  // A destination over the source in place is written behind the reading.
  // The converter's rows run backwards when their pixels are wider. A
  // direct line is read whole before it is written, so only the lines
  // after it matter: backwards when the output lines are longer, whatever
  // the samples (8 to 16 bits widens a line of as many samples; 16 to 8
  // bits with an alpha sample added narrows it). A converter's row over its
  // own input at another sample width is read from a copy of the row, as a
  // direct line is, in the same order.
  const auto* src = static_cast<const uint8_t*>(source);
  auto* dst = static_cast<uint8_t*>(destination);
  const auto from = reinterpret_cast<uintptr_t>(src), to = reinterpret_cast<uintptr_t>(dst);
  const bool overlap = from < to + static_cast<uint64_t>(lines) * f.outLineBytes &&
                       to < from + static_cast<uint64_t>(lines) * f.inLineBytes;
  const bool rowCopy = conversion->direct == nullptr && step.converter != nullptr && overlap &&
                       step.format.inBits != step.format.outBits;
  const bool backwards = conversion->direct != nullptr || rowCopy ? f.inLineBytes < f.outLineBytes
                                                                  : f.inSamples < f.outSamples;
  uint8_t* copy = nullptr;
  if (rowCopy) {
    copy = static_cast<uint8_t*>(AllocTableBlock(static_cast<uint64_t>(f.inLineBytes)));
    if (copy == nullptr) return kEngineErrMemory;
  }
  int32_t rc = kEngineOk;
  for (int32_t i = 0; i < lines && rc == kEngineOk; ++i) {
    const int64_t k = backwards ? lines - 1 - i : i;
    const uint8_t* in = src + k * f.inLineBytes;
    uint8_t* out = dst + k * f.outLineBytes;
    if (conversion->direct != nullptr) {
      rc = ConvertDirectLine(conversion, step, in, out);
    } else if (step.converter != nullptr) {
      if (copy != nullptr) in = static_cast<const uint8_t*>(std::memcpy(copy, in, static_cast<size_t>(f.inLineBytes)));
      rc = MapConverterCode(ConvertRows(step.converter, 1, in, out));
    } else {
      rc = kEngineErrMissingRecord;
    }
  }
  ReleaseTableBlock(copy);
  return rc;
}

int32_t ReleaseConversion(CMM_CONVERSION* conversion) {
  if (conversion == nullptr) return kEngineOk;
  if (conversion->steps != nullptr) {
    for (int32_t s = 0; s < conversion->stepCount; ++s) {
      CONVERSION_STEP& step = conversion->steps[s];
      if (step.converter != nullptr) {
        FreeToneTableSet(step.converter->params.inputTones);
        FreeToneTableSet(step.converter->params.outputTones);
        DestroyPixelConverter(step.converter);
        step.converter = nullptr;
      }
      ReleaseTableBlock(step.tableMemory);
      step.tableMemory = nullptr;
      CmmCloseDirectChain(step.chain);
      step.chain = nullptr;
      for (void*& buffer : step.buffers) {
        ReleaseTableBlock(buffer);
        buffer = nullptr;
      }
    }
    ReleaseTableBlock(conversion->steps);
    conversion->steps = nullptr;
  }
  if (conversion->auxiliary != nullptr) {
    const int32_t rc = ReleaseAuxiliaryTables(conversion->auxiliary, conversion->auxiliaryContexts);
    if (rc != kEngineOk) return rc;
    conversion->auxiliary = nullptr;
  }
  ReleaseTableBlock(conversion);
  return kEngineOk;
}

}  // namespace vorn::colour

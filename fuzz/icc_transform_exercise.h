// One profile through the colour engine's transform creation and pixel
// conversion, shared by the fuzz target and the writer of its seeds.
//
// The profile stands in a chain with a partner made by the profile builder
// (an RGB display or a CMYK printer), or alone (a device link, or a single
// profile in one of its directions). Eight bytes of the header's reserved
// area, which no reader looks at, choose how, so that mutation moves
// between chains, intents, flags and sample widths as it moves the profile:
//
//   byte 100  the transform's intent, 0..4 (modulo 5)
//   byte 101  bits 0-1 the chain: 0 by class (a link through the profile
//             link, an abstract profile between two partners, any other
//             first with a partner after it), 1 partner then profile, 2
//             profile then partner, 3 the profile alone; bit 2 the CMYK
//             printer as partner instead of the RGB display; bit 3 the
//             33^4-node tables of a CMYK chain at intents 0 and 4 (several
//             seconds under the sanitizers; without the bit such a chain
//             is built at intent 1)
//   byte 102  bits 0-1 the intent of every chain entry; bits 4-5 the
//             combination intent
//   byte 103  flags: 0x01 black-point compensation, 0x02 ink limits,
//             0x04 input and output curves, 0x08 combination of a link's
//             tables, 0x10 mark mode, 0x20 profile to connection space,
//             0x40 connection space to profile, 0x80 16-bit samples
//   bytes 104-107  the ink limits of the four channels in percent (their
//             sum the total limit), the last also the mark value
//
// The profile link converts 8-bit CMYK pixels through a device link as the
// halftone module does.
#ifndef VORN_FUZZ_ICC_TRANSFORM_EXERCISE_H
#define VORN_FUZZ_ICC_TRANSFORM_EXERCISE_H

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "halftone/colour/engine/cmm_profiles.h"
#include "halftone/colour/engine/conversion.h"
#include "halftone/colour/engine/engine_codes.h"
#include "halftone/colour/engine/profile_object.h"
#include "halftone/colour/profile_link.h"
#include "tools/fixtures/icc_builder.h"

namespace vorn::fuzzing {

using namespace vorn::colour;

inline constexpr size_t kSelectorAt = 100;
inline constexpr size_t kSelectorBytes = 8;

enum SelectorFlag : uint8_t {
  kPickBlackPoint = 0x01,
  kPickInkLimit = 0x02,
  kPickCurves = 0x04,
  kPickCombine = 0x08,
  kPickMark = 0x10,
  kPickForward = 0x20,
  kPickReverse = 0x40,
  kPickWide = 0x80,
};

struct Selector {
  uint8_t intent = 0;
  uint8_t chain = 0;
  uint8_t entryIntent = 0;
  uint8_t flags = 0;
  std::array<uint8_t, 4> limits{};
};

inline Selector ReadSelector(const std::vector<uint8_t>& bytes) {
  uint8_t b[kSelectorBytes] = {};
  if (bytes.size() >= kSelectorAt + kSelectorBytes) std::memcpy(b, bytes.data() + kSelectorAt, kSelectorBytes);
  return Selector{b[0], b[1], b[2], b[3], {b[4], b[5], b[6], b[7]}};
}

inline void WriteSelector(std::vector<uint8_t>* bytes, const Selector& s) {
  if (bytes->size() < kSelectorAt + kSelectorBytes) return;
  const uint8_t b[kSelectorBytes] = {s.intent, s.chain, s.entryIntent, s.flags,
                                     s.limits[0], s.limits[1], s.limits[2], s.limits[3]};
  std::memcpy(bytes->data() + kSelectorAt, b, kSelectorBytes);
}

// The partners, made once.
struct Partners {
  std::vector<uint8_t> rgb = fixtures::IccRgbDisplayBytes();
  std::vector<uint8_t> cmyk = fixtures::IccCmykPrinterBytes();
};

struct Outcome {
  int transforms = 0;   // built
  int conversions = 0;  // lines converted through the engine or the profile link
};

// The format code of a space's pixels at 8 or 16 bits (machine order), -1
// when there is none.
inline int32_t FormatOf(int32_t space, bool wide) {
  const int32_t kind = SpacePixelKind(static_cast<uint32_t>(space));
  for (int32_t code = 0; code < kPixelFormatCount; ++code) {
    PIXEL_FORMAT_INFO info{};
    if (!DecodePixelFormat(code, &info) || info.kind != kind || info.bits != (wide ? 16 : 8)) continue;
    if (wide && info.byteOrder != 2) continue;
    if (SpaceAcceptsFormat(static_cast<uint32_t>(space), code)) return code;
  }
  return -1;
}

// Samples that start with black and white and go on with the profile's
// own bytes, so that mutation changes the pixels too.
inline void FillSamples(const std::vector<uint8_t>& bytes, bool wide, std::vector<uint8_t>* line, int32_t samples) {
  const size_t width = wide ? 2 : 1;
  const size_t count = line->size() / width;
  for (size_t k = 0; k < count; ++k) {
    uint32_t v = k < static_cast<size_t>(samples) ? 0 : k < static_cast<size_t>(2 * samples) ? 0xFFFF
                 : bytes.empty() ? 0x8000
                                 : uint32_t{bytes[(k * 7) % bytes.size()]} << 8 | bytes[(k * 13 + 1) % bytes.size()];
    if (wide) {
      const auto s = static_cast<uint16_t>(v);
      std::memcpy(line->data() + 2 * k, &s, 2);
    } else {
      (*line)[k] = static_cast<uint8_t>(v >> 8);
    }
  }
}

inline CMM_PROFILE* OpenFrom(const std::vector<uint8_t>& bytes) {
  PROFILE_LOCATION loc{kProfileInMemory, bytes.data(), static_cast<int32_t>(bytes.size())};
  CMM_PROFILE* p = nullptr;
  if (CmmOpenProfile(&loc, &p) != kEngineOk) {
    if (p != nullptr) std::abort();
    return nullptr;
  }
  return p;
}

// The converted lines of a transform; released again.
inline int ConvertThrough(CMM_TRANSFORM* t, const std::vector<uint8_t>& bytes, const Selector& s) {
  const bool wide = (s.flags & kPickWide) != 0;
  const int32_t inFormat = FormatOf(t->inputSpace, wide);
  const int32_t outFormat = FormatOf(t->outputSpace, wide);
  if (inFormat < 0 || outFormat < 0) return 0;
  PIXEL_FORMAT_INFO in{}, out{};
  DecodePixelFormat(inFormat, &in);
  DecodePixelFormat(outFormat, &out);
  const int32_t inSamples = PixelKindSamples(in.kind), outSamples = PixelKindSamples(out.kind);
  constexpr int32_t kPixels = 37, kLines = 2;
  const int32_t width = wide ? 2 : 1;
  const CONVERSION_FORMAT f{kPixels, kLines, kPixels * inSamples * width, kPixels * outSamples * width,
                            inFormat, inSamples, outFormat, outSamples};
  const uint32_t conversionFlags = (s.flags & kPickCurves) != 0 ? kConversionInputTones | kConversionOutputTones : 0;
  CMM_CONVERSION* c = nullptr;
  if (CmmPrepareConversion(t, &f, static_cast<int32_t>(conversionFlags), &c) != kEngineOk) {
    if (c != nullptr) std::abort();
    return 0;
  }
  std::vector<uint8_t> source(static_cast<size_t>(f.inLineBytes) * kLines);
  std::vector<uint8_t> result(static_cast<size_t>(f.outLineBytes) * kLines);
  FillSamples(bytes, wide, &source, inSamples);
  const int converted = CmmConvertLines(c, kLines, source.data(), result.data()) == kEngineOk ? 1 : 0;
  if (CmmReleaseConversion(c) != kEngineOk) std::abort();
  return converted;
}

inline Outcome Exercise(const std::vector<uint8_t>& bytes, const Partners& partners) {
  Outcome o;
  CMM_PROFILE* profile = OpenFrom(bytes);
  if (profile == nullptr) return o;
  const Selector s = ReadSelector(bytes);
  int32_t cls = -1;
  GetProfileClass(profile, &cls);
  constexpr int32_t kClassLink = 3, kClassAbstract = 5;

  int shape = s.chain & 0x3;
  if (cls == kClassLink && shape == 0) {
    CProfileLink link;
    if (link.SetProfileData(bytes.data(), static_cast<uint32_t>(bytes.size())) != 0) std::abort();
    std::vector<uint32_t> src(4 * 37), dst(4 * 37);
    for (size_t k = 0; k < src.size(); ++k) src[k] = k < 4 ? 0 : k < 8 ? 255 : bytes[(k * 11) % bytes.size()];
    if (link.Convert(src.data(), dst.data(), 37) == 0) {
      ++o.conversions;
      for (uint32_t v : dst) {
        if (v > 255) std::abort();
      }
    }
    CmmCloseProfile(profile);
    return o;
  }

  const std::vector<uint8_t>& partnerBytes = (s.chain & 0x4) != 0 ? partners.cmyk : partners.rgb;
  if (shape == 0) shape = cls == kClassAbstract ? 4 : 2;
  std::vector<CMM_PROFILE*> opened;
  std::vector<CHAIN_ENTRY> chain;
  const int32_t entryIntent = s.entryIntent & 0x3;
  const auto add = [&](CMM_PROFILE* p) { chain.push_back({p, entryIntent}); };
  const auto partner = [&]() {
    CMM_PROFILE* p = OpenFrom(partnerBytes);
    if (p == nullptr) std::abort();  // made by the builder: always opens
    opened.push_back(p);
    return p;
  };
  if (shape == 1 || shape == 4) add(partner());
  add(profile);
  if (shape == 2 || shape == 4) add(partner());

  TRANSFORM_FLAGS flags{};
  uint32_t word = 0;
  if ((s.flags & kPickBlackPoint) != 0) word |= kTransformBlackPoint;
  if ((s.flags & kPickInkLimit) != 0) {
    word |= kTransformInkLimit;
    for (int k = 0; k < 4; ++k) {
      flags.inkLimit[k] = s.limits[static_cast<size_t>(k)];
      flags.totalInkLimit += s.limits[static_cast<size_t>(k)];
    }
  }
  if ((s.flags & kPickCurves) != 0) word |= kTransformInputCurves | kTransformOutputCurves;
  if ((s.flags & kPickCombine) != 0) {
    word |= kTransformCombine | kTransformAdjustments;
    flags.combinationIntent = (s.entryIntent >> 4) & 0x3;
  }
  if ((s.flags & kPickMark) != 0) {
    word |= kTransformMark;
    flags.markValue = s.limits[3];
  }
  if ((s.flags & kPickForward) != 0) word |= kTransformForward | kTransformLabPcs;
  if ((s.flags & kPickReverse) != 0) word |= kTransformReverse;
  flags.flags = static_cast<int32_t>(word);

  int32_t intent = s.intent % 5;
  int32_t firstSpace = -1;
  if (!chain.empty()) GetHeaderCode(chain.front().profile, kHeaderDataSpace, &firstSpace);
  constexpr int32_t kSpaceCodeCmyk = 4;
  if (firstSpace == kSpaceCodeCmyk && (intent == kIntentPerceptual || intent == kIntentLargestGrid) &&
      (s.chain & 0x8) == 0) {
    intent = kIntentRelative;
  }
  CMM_TRANSFORM* t = nullptr;
  const int32_t rc = CmmCreateTransform(chain.data(), static_cast<int32_t>(chain.size()), intent, &flags, &t);
  if (rc == kEngineOk && t == nullptr) std::abort();
  // A failure of the auxiliary transforms hands the main transform back.
  if (t != nullptr) {
    ++o.transforms;
    o.conversions += ConvertThrough(t, bytes, s);
    if (CmmDeleteTransform(t) != kEngineOk) std::abort();
  }
  for (CMM_PROFILE* p : opened) CmmCloseProfile(p);
  CmmCloseProfile(profile);
  return o;
}

}  // namespace vorn::fuzzing

#endif

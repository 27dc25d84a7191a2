// The colour engine's interface: argument checks, then the work of the
// layers behind it.
#include "halftone/colour/engine/conversion.h"
#include "halftone/colour/engine/engine_codes.h"

namespace vorn::colour {

namespace {

// These bits make a chain of two profiles get auxiliary transforms; they are refused beside the
// forward or reverse bit, which takes a single profile.
constexpr uint32_t kLinkBits = kTransformCombine | kTransformAdjustments;
constexpr uint32_t kSingleProfileBits = kTransformForward | kTransformReverse;
// One of these must stand in a flag word that is not 0.
constexpr uint32_t kActiveBits = kTransformBlackPoint | kTransformCombine | kTransformInkLimit |
                                 kTransformNoGreyBalance | kTransformAdjustments | kTransformInputCurves |
                                 kTransformOutputCurves | kSingleProfileBits;
constexpr uint32_t kConversionFlagBits =
    kConversionDither | kConversionPassed | kConversionInputTones | kConversionOutputTones | kConversionInverse;

constexpr int32_t kMaxChain = 5;
constexpr int32_t kMaxMarkChain = 2;

}  // namespace

// The flag word sets the limits. Forward or reverse needs exactly one profile and ignores its
// intent; the mark bit allows two entries with relative or absolute intent; otherwise up to five
// entries may use any intent from perceptual to absolute.
int32_t CheckProfileChain(const CHAIN_ENTRY* chain, int32_t count, uint32_t flagWord) {
  if (chain == nullptr || count < 1) return kEngineErrArgument;
  if ((flagWord & kSingleProfileBits) != 0) {
    return count == 1 && chain[0].profile != nullptr ? kEngineOk : kEngineErrArgument;
  }
  const bool mark = (flagWord & kTransformMark) != 0;
  if (count > (mark ? kMaxMarkChain : kMaxChain)) return kEngineErrArgument;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t intent = chain[k].intent;
    const bool intentOk = mark ? (intent == kIntentRelative || intent == kIntentAbsolute)
                               : (intent >= kIntentPerceptual && intent <= kIntentAbsolute);
    if (chain[k].profile == nullptr || !intentOk) return kEngineErrArgument;
  }
  return kEngineOk;
}

// The transform's own intent has another upper bound than the intents of the chain entries, which
// end at kIntentAbsolute.
int32_t CheckIntent(int32_t intent) {
  return intent >= kIntentPerceptual && intent <= kIntentLargestGrid ? kEngineOk : kEngineErrArgument;
}

// May change its argument: an accepted mark word comes back with the mark bit alone, so callers
// must read the flags again afterwards.
int32_t CheckTransformFlags(TRANSFORM_FLAGS* flags) {
  if (flags == nullptr) return kEngineErrArgument;
  const auto word = static_cast<uint32_t>(flags->flags);
  if (word == 0) return kEngineOk;
  if ((word & kTransformMark) != 0) {
    if ((word & kSingleProfileBits) != 0) return kEngineErrArgument;
    flags->flags = static_cast<int32_t>(kTransformMark);
    // The range takes in -1 besides the byte values 0 to 255.
    return flags->markValue >= -1 && flags->markValue <= 255 ? kEngineOk : kEngineErrArgument;
  }
  if ((word & kTransformForward) != 0 && (word & kLinkBits) != 0) return kEngineErrArgument;
  // Forward and reverse exclude each other; testing it on the reverse side covers both orders.
  if ((word & kTransformReverse) != 0 && (word & (kLinkBits | kTransformForward)) != 0) return kEngineErrArgument;
  return (word & kActiveBits) != 0 ? kEngineOk : kEngineErrArgument;
}

// The NULL test stands first because the remaining tests read the record; a zero or negative field
// is refused.
int32_t CheckConversionFormat(const CONVERSION_FORMAT* f) {
  if (f == nullptr || f->pixels < 1 || f->lines < 1 || f->inLineBytes < 1 || f->outLineBytes < 1 ||
      f->inSamples < 1 || f->outSamples < 1) {
    return kEngineErrArgument;
  }
  return kEngineOk;
}

int32_t CheckConversionFlags(int32_t flags) {
  // A single unknown bit refuses the whole word, while 0 passes.
  return (static_cast<uint32_t>(flags) & ~kConversionFlagBits) == 0 ? kEngineOk : kEngineErrArgument;
}

int32_t CmmCreateTransform(CHAIN_ENTRY* chain, int32_t count, int32_t intent, TRANSFORM_FLAGS* flags,
                           CMM_TRANSFORM** transform) {
  // Read before the flags are checked, because the chain limits depend on them. NULL flags count
  // as 0 here and are refused by CheckTransformFlags below.
  const uint32_t given = flags != nullptr ? static_cast<uint32_t>(flags->flags) : 0;
  int32_t rc = CheckProfileChain(chain, count, given);
  if (rc == kEngineOk) rc = CheckIntent(intent);
  // Runs only once the chain and intent have passed, so a refusal of either leaves the caller's
  // flags unchanged.
  if (rc == kEngineOk) rc = CheckTransformFlags(flags);
  if (rc == kEngineOk && transform == nullptr) rc = kEngineErrArgument;
  if (rc != kEngineOk) return rc;
  // Read again because the check may have cut the word down to the mark bit.
  const auto word = static_cast<uint32_t>(flags->flags);
  const bool link = count == 2 && (word & kLinkBits) != 0;
  // A linked pair is built with the relative intent in place of the caller's, which has still been
  // checked; the auxiliary transforms are then attached to the finished result.
  rc = BuildTransform(chain, count, link ? kIntentRelative : intent, flags, transform);
  if (rc != kEngineOk || !link) return rc;
  // A failure here leaves the main transform with the caller.
  return AttachAuxiliaryTransforms(chain, count, flags, *transform);
}

int32_t CmmDeleteTransform(CMM_TRANSFORM* transform) { return ReleaseTransform(transform); }

int32_t CmmPrepareConversion(CMM_TRANSFORM* transform, const CONVERSION_FORMAT* format, int32_t flags,
                             CMM_CONVERSION** conversion) {
  int32_t rc = CheckConversionFormat(format);
  if (rc == kEngineOk) rc = CheckConversionFlags(flags);
  // The pointers are tested last, but every refusal here gives the same code, so the order does
  // not show to the caller.
  if (rc == kEngineOk && (transform == nullptr || conversion == nullptr)) rc = kEngineErrArgument;
  if (rc != kEngineOk) return rc;
  return PrepareConversion(transform, format, static_cast<uint32_t>(flags), conversion);
}

int32_t CmmConvertLines(CMM_CONVERSION* conversion, int32_t lines, const void* source, void* destination) {
  if (conversion == nullptr || lines < 1 || source == nullptr || destination == nullptr) return kEngineErrArgument;
  return ConvertLines(conversion, lines, source, destination);
}

int32_t CmmReleaseConversion(CMM_CONVERSION* conversion) { return ReleaseConversion(conversion); }

}  // namespace vorn::colour

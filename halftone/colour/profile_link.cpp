/*
 * Converts CMYK samples held as 32-bit numbers by narrowing them to bytes, passing them to the
 * colour engine as a single line and widening the result. SetProfileData has to store a profile
 * first. Convert then opens it as a chain, ConvertSamples makes the byte buffers and records the
 * pixel formats, Transform drives the engine, and CloseChain ends the run. No engine object is
 * kept between calls; the profile copy and the last formats stay.
 */
#include "halftone/colour/profile_link.h"

#include <cstring>
#include <limits>
#include <new>

#include "halftone/colour/engine/cmm_profiles.h"
#include "halftone/colour/engine/conversion.h"
#include "halftone/colour/engine/engine_codes.h"

namespace vorn::colour {

namespace {

constexpr int32_t kLinkOk = 0;
constexpr int32_t kLinkFailed = 1;

// The flag word of the link's transform.
constexpr int32_t kLinkTransformFlags = static_cast<int32_t>(kTransformCombine);

}  // namespace

// The old copy is freed before the arguments are checked, so a refused call leaves no profile
// held, and data must not point into that copy.
int32_t CProfileLink::SetProfileData(const uint8_t* data, uint32_t size) {
  Close();
  if (data == nullptr || size == 0) return kLinkFailed;
  copy_.reset(new (std::nothrow) uint8_t[size]);
  if (copy_ == nullptr) return kLinkFailed;
  std::memcpy(copy_.get(), data, size);
  profileSize_ = size;
  profileCount_ = 1;
  return kLinkOk;
}

int32_t CProfileLink::Close() {
  copy_.reset();
  profileSize_ = 0;
  profileCount_ = 0;
  return kLinkOk;
}

std::unique_ptr<CHAIN_ENTRY[]> CProfileLink::OpenChain() {
  // A memory location carries a signed size.
  if (profileCount_ < 1 || copy_ == nullptr ||
      profileSize_ > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
    return nullptr;
  }
  std::unique_ptr<CHAIN_ENTRY[]> chain(new (std::nothrow) CHAIN_ENTRY[profileCount_]);
  if (chain == nullptr) return nullptr;
  for (int32_t k = 0; k < profileCount_; ++k) {
    const PROFILE_LOCATION location{kProfileInMemory, copy_.get(), static_cast<int32_t>(profileSize_)};
    chain[k] = CHAIN_ENTRY{nullptr, chainIntent_};
    if (CmmOpenProfile(&location, &chain[k].profile) != kEngineOk) {
      // Only the entries before k were opened, so a failure closes those, last to first.
      for (int32_t j = k - 1; j >= 0; --j) CmmCloseProfile(chain[j].profile);
      return nullptr;
    }
  }
  return chain;
}

void CProfileLink::CloseChain(CHAIN_ENTRY* chain) const {
  if (chain == nullptr) return;
  for (int32_t k = 0; k < profileCount_; ++k) {
    if (chain[k].profile != nullptr) CmmCloseProfile(chain[k].profile);
    // Clearing the pointer keeps a second call from closing the same profile twice; the array
    // itself stays with the caller.
    chain[k].profile = nullptr;
  }
}

int32_t CProfileLink::Convert(const uint32_t* src, uint32_t* dst, uint32_t n) {
  if (src == nullptr || dst == nullptr) return kLinkFailed;
  std::unique_ptr<CHAIN_ENTRY[]> chain = OpenChain();
  if (chain == nullptr) return kLinkFailed;
  // The result is held until the chain is closed, so a failed conversion releases its profiles
  // too.
  const int32_t rc = ConvertSamples(chain.get(), src, dst, n);
  CloseChain(chain.get());
  return rc;
}

int32_t CProfileLink::ConvertSamples(CHAIN_ENTRY* chain, const uint32_t* src, uint32_t* dst, uint32_t n) {
  // One line of n pixels: its byte count must fit the conversion format.
  const uint64_t bytes = uint64_t{n} * static_cast<uint64_t>(samplesPerPixel_);
  // At four samples a pixel this admits 536870911 pixels (2147483644 bytes); one more gives
  // 2147483648, which a signed 32-bit line size cannot hold.
  if (bytes > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return kLinkFailed;
  const size_t count = static_cast<size_t>(bytes);
  std::unique_ptr<uint8_t[]> input(new (std::nothrow) uint8_t[count > 0 ? count : 1]);
  std::unique_ptr<uint8_t[]> output(new (std::nothrow) uint8_t[count > 0 ? count : 1]);
  if (input == nullptr || output == nullptr) return kLinkFailed;
  // The cast keeps the low 8 bits, so 0x1FF goes in as 255.
  for (size_t i = 0; i < count; ++i) input[i] = static_cast<uint8_t>(src[i]);
  inputFormat_ = kLinkPixelFormat;
  outputFormat_ = kLinkPixelFormat;
  if (Transform(chain, input.get(), output.get(), n) != kLinkOk) return kLinkFailed;
  // The input was copied whole before this point, so src and dst may be the same array.
  for (size_t i = 0; i < count; ++i) dst[i] = output[i];
  return kLinkOk;
}

// Reads the formats that ConvertSamples sets; called directly on a new link it would still find
// kLinkIdleFormat in both.
int32_t CProfileLink::Transform(CHAIN_ENTRY* chain, const uint8_t* input, uint8_t* output, uint32_t n) {
  const uint64_t bytes = uint64_t{n} * static_cast<uint64_t>(samplesPerPixel_);
  if (bytes > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return kLinkFailed;
  const auto lineBytes = static_cast<int32_t>(bytes);

  TRANSFORM_FLAGS flags{};
  flags.flags = kLinkTransformFlags;
  CMM_TRANSFORM* transform = nullptr;
  int32_t rc = CmmCreateTransform(chain, profileCount_, intent_, &flags, &transform);
  CMM_CONVERSION* conversion = nullptr;
  if (rc == kEngineOk) {
    // A line of format 9 takes 4 bytes a pixel; the buffers hold one line.
    const CONVERSION_FORMAT format{
        static_cast<int32_t>(n), 1, lineBytes, lineBytes, inputFormat_, samplesPerPixel_, outputFormat_,
        samplesPerPixel_};
    rc = CmmPrepareConversion(transform, &format, conversionFlags_, &conversion);
  }
  if (rc == kEngineOk) rc = CmmConvertLines(conversion, 1, input, output);
  // A failed creation may still hand back the main transform.
  if (conversion != nullptr && CmmReleaseConversion(conversion) != kEngineOk) rc = kEngineErrOther;
  // The conversion is released before the transform it was prepared from. An error in either
  // release fails the call even when the pixels were converted.
  if (transform != nullptr && CmmDeleteTransform(transform) != kEngineOk) rc = kEngineErrOther;
  return rc == kEngineOk ? kLinkOk : kLinkFailed;
}

}  // namespace vorn::colour

// The profile link: CMYK pixels of 8 bits per sample converted through one
// ICC profile held in memory, by the colour engine's interface.
//
// The link keeps its own copy of the profile bytes. Every conversion opens
// that copy as a one-profile chain, builds a transform and a conversion of
// one line, converts the pixels and releases conversion, transform and
// profile again, on every path. Only a profile from which the engine builds
// a transform with 8-bit CMYK on both sides (a CMYK device link) converts;
// any other makes every conversion fail.
#ifndef VORN_HALFTONE_COLOUR_PROFILE_LINK_H
#define VORN_HALFTONE_COLOUR_PROFILE_LINK_H

#include <cstdint>
#include <memory>

#include "halftone/colour/engine/transform.h"

namespace vorn::colour {

// Pixel formats of the conversion: 8-bit CMYK, and the 16-bit CMYK format
// the link starts with and never converts in.
inline constexpr int32_t kLinkPixelFormat = 9;
inline constexpr int32_t kLinkIdleFormat = 11;

class CProfileLink {
 public:
  CProfileLink() = default;
  ~CProfileLink() { Close(); }
  CProfileLink(const CProfileLink&) = delete;
  CProfileLink& operator=(const CProfileLink&) = delete;

  // Releases the profile held, then keeps a copy of size bytes. 0; 1 for
  // NULL data, a size of 0 or a copy that cannot be allocated (no profile is
  // held afterwards).
  int32_t SetProfileData(const uint8_t* data, uint32_t size);
  // Frees the copy; 0.
  int32_t Close();
  // Converts n pixels of four samples each, src[4n] to dst[4n]; each source
  // sample counts by its low 8 bits, each result is 0..255. 0, or 1 when no
  // profile is held, the engine refuses the profile or any step, n is 0 or
  // a line of n pixels is too large; dst is written only on success.
  int32_t Convert(const uint32_t* src, uint32_t* dst, uint32_t n);

  // The steps of Convert. OpenChain: one entry per profile held, each
  // profile opened; none when there is no profile or an open fails (what
  // was opened is closed again).
  std::unique_ptr<CHAIN_ENTRY[]> OpenChain();
  // Closes every entry's profile, first to last.
  void CloseChain(CHAIN_ENTRY* chain) const;
  int32_t ConvertSamples(CHAIN_ENTRY* chain, const uint32_t* src, uint32_t* dst, uint32_t n);
  // One line of n pixels in 4n input bytes to 4n output bytes.
  int32_t Transform(CHAIN_ENTRY* chain, const uint8_t* input, uint8_t* output, uint32_t n);

  int32_t GetProfileCount() const { return profileCount_; }
  uint32_t GetProfileSize() const { return profileSize_; }
  const uint8_t* GetProfileCopy() const { return copy_.get(); }
  int32_t GetInputFormat() const { return inputFormat_; }
  int32_t GetOutputFormat() const { return outputFormat_; }

 private:
  int32_t intent_ = kIntentSaturation;  // of the transform
  int32_t samplesPerPixel_ = 4;
  int32_t chainIntent_ = kIntentRelative;  // of every chain entry
  int32_t inputFormat_ = kLinkIdleFormat;
  int32_t outputFormat_ = kLinkIdleFormat;
  int32_t conversionFlags_ = 0;
  int32_t profileCount_ = 0;
  std::unique_ptr<uint8_t[]> copy_;
  uint32_t profileSize_ = 0;
};

}  // namespace vorn::colour

#endif

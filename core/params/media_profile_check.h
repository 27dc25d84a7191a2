// The check of the media profile (parameter 1622) the host gives for the
// paper in use, and whether the calibration resource (parameter 1612) was
// made for exactly that profile.
//
// CIccProfileView reads the few header fields and the 'desc' text of an
// ICC profile held by the caller; every multi-byte number is big-endian and
// every read stays inside the view's bytes.
#ifndef VORN_CORE_PARAMS_MEDIA_PROFILE_CHECK_H
#define VORN_CORE_PARAMS_MEDIA_PROFILE_CHECK_H

#include <cstddef>
#include <cstdint>

#include "common/resfile/calib_resource.h"

namespace vorn::core {

class CIccProfileView {
 public:
  static constexpr uint32_t kHeaderSize = 128;

  CIccProfileView() = default;
  // size counts only when data is set.
  CIccProfileView(const uint8_t* data, size_t size) : data_(data), size_(data == nullptr ? 0 : size) {}

  // order 1: big-endian, 0: little-endian; any other order or NULL bytes: 0.
  static uint16_t ReadU16(const uint8_t* bytes, int order);
  static uint32_t ReadU32(const uint8_t* bytes, int order);

  // Bytes 12 to 15. *size: capacity in, 4 out.
  uint32_t GetDeviceClass(char* out, uint32_t* size) const;
  // Data set, a whole header, device class "prtr".
  bool IsPrinterProfile() const;
  // Bytes 16 to 19 of a printer profile.
  uint32_t GetColorSpace(char* out, uint32_t* size) const;
  uint32_t GetProfileSize(uint32_t* out) const;
  // The six 16-bit fields from byte 24, each read as signed; NULL outputs
  // are skipped.
  uint32_t GetDateTime(int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                       int32_t* second) const;
  // The ASCII text of every 'desc' tag in turn (the last one stays); *size:
  // capacity in, the text's count with its end mark out. A tag table or a
  // text that does not lie inside the profile makes it unreadable
  // (0x0A000000).
  uint32_t GetDescription(char* out, uint32_t* size) const;

 private:
  bool HasHeader() const { return data_ != nullptr && size_ >= kHeaderSize; }
  uint32_t CopySignature(uint32_t offset, bool printer_only, char* out, uint32_t* size) const;

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// 1 when the profile is a printer profile whose colour space the page may
// use (CMYK only when cmyk_allowed, RGB only when rgb_allowed, any other
// space always); else 0 with the reason in the reader's message.
int CheckMediaProfile(resfile::CCalibResource* reader, const uint8_t* profile, size_t size, bool cmyk_allowed,
                      bool rgb_allowed);
// 1 when the calibration resource set in the reader was made for the
// profile (a packed resource matches any profile); else 0, with the first
// difference in the reader's message.
int CompareCalibProfile(resfile::CCalibResource* reader, const uint8_t* profile, size_t size);

}  // namespace vorn::core

#endif

/*
 * Reads header fields and the 'desc' text of an ICC profile held in memory, and decides from them
 * whether a page may use the profile and whether a calibration resource was made for it. Apart
 * from the device class, the getters first ask IsPrinterProfile, which also proves that the 128
 * header bytes are there, so the fixed offsets inside the header need no further check. The two
 * check functions can ignore most getter results, because their outputs start as zeros and stay so
 * on failure.
 */
#include "core/params/media_profile_check.h"

#include <algorithm>
#include <cstring>

#include "common/codec/byte_cursor.h"
#include "vorn_result.h"

namespace vorn::core {

namespace {

constexpr uint32_t kDeviceClassOffset = 12;
constexpr uint32_t kColorSpaceOffset = 16;
constexpr uint32_t kDateTimeOffset = 24;
constexpr uint32_t kTagCountOffset = 128;
constexpr uint32_t kTagTableOffset = 132;
constexpr uint32_t kTagEntrySize = 12;
constexpr uint32_t kDescHeaderSize = 12;  // type signature, reserved, ASCII count
constexpr uint32_t kNameBufferSize = 256;

constexpr char kIllegal[] = "CALIB:Media Profile is illegal data.!\n";
constexpr char kIllegalSpace[] = "CALIB:Media Profile is illegal data(color spase).!\n";
constexpr char kSpaceDiffers[] = "CALIB:Color Space of Profile is different in Calib Resouce and Profile!\n";
constexpr char kSizeDiffers[] = "CALIB:File size of Profile is different in Calib Resouce and Profile!\n";
constexpr char kDateDiffers[] = "CALIB:Create date of Profile is different in Calib Resouce and Profile!\n";
constexpr char kNameDiffers[] = "CALIB:File name of Profile is different in Calib Resouce and Profile!\n";

bool IsSignature(const char* s, const char* expect) { return std::memcmp(s, expect, 4) == 0; }

}  // namespace

uint16_t CIccProfileView::ReadU16(const uint8_t* bytes, int order) {
  if (bytes == nullptr || (order != 0 && order != 1)) return 0;
  return codec::ByteCursor::Decode<uint16_t>(bytes, order == 1 ? codec::ByteOrder::kBig : codec::ByteOrder::kLittle);
}

uint32_t CIccProfileView::ReadU32(const uint8_t* bytes, int order) {
  if (bytes == nullptr || (order != 0 && order != 1)) return 0;
  return codec::ByteCursor::Decode<uint32_t>(bytes, order == 1 ? codec::ByteOrder::kBig : codec::ByteOrder::kLittle);
}

// A NULL out with *size of at least 4 succeeds and only reports the size. The four bytes are
// copied without an end mark, so a caller must compare them by length, as IsSignature does.
uint32_t CIccProfileView::CopySignature(uint32_t offset, bool printer_only, char* out, uint32_t* size) const {
  if (!HasHeader() || size == nullptr || (printer_only && !IsPrinterProfile())) return VORN_ERR_PARAM;
  if (*size < 4) {
    *size = 4;
    return VORN_ERR_BUFFER_SMALL;
  }
  *size = 4;
  if (out != nullptr) std::memcpy(out, data_ + offset, 4);
  return VORN_OK;
}

uint32_t CIccProfileView::GetDeviceClass(char* out, uint32_t* size) const {
  return CopySignature(kDeviceClassOffset, false, out, size);
}

bool CIccProfileView::IsPrinterProfile() const {
  return HasHeader() && std::memcmp(data_ + kDeviceClassOffset, "prtr", 4) == 0;
}

uint32_t CIccProfileView::GetColorSpace(char* out, uint32_t* size) const {
  return CopySignature(kColorSpaceOffset, true, out, size);
}

uint32_t CIccProfileView::GetProfileSize(uint32_t* out) const {
  if (out == nullptr || !IsPrinterProfile()) return VORN_ERR_PARAM;
  *out = ReadU32(data_, 1);
  return VORN_OK;
}

uint32_t CIccProfileView::GetDateTime(int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                                      int32_t* second) const {
  if (!IsPrinterProfile()) return VORN_ERR_PARAM;
  int32_t* fields[6] = {year, month, day, hour, minute, second};
  for (uint32_t i = 0; i < 6; ++i) {
    // The cast to int16_t makes the field signed before it is widened: bytes FF FF become -1, not
    // 65535, while 07 E8 become 2024.
    if (fields[i] != nullptr) *fields[i] = static_cast<int16_t>(ReadU16(data_ + kDateTimeOffset + 2 * i, 1));
  }
  return VORN_OK;
}

uint32_t CIccProfileView::GetDescription(char* out, uint32_t* size) const {
  if (size == nullptr || !IsPrinterProfile() || size_ <= kHeaderSize) return VORN_ERR_PARAM;
  const codec::ByteCursor profile(data_, size_, codec::ByteOrder::kBig);
  uint32_t tags = 0;
  if (!profile.ReadAt(kTagCountOffset, &tags)) return VORN_ERR_PARAM;
  // The whole tag table must lie inside the profile.
  if (!codec::RangeInside(kTagTableOffset, uint64_t{tags} * kTagEntrySize, size_)) return VORN_ERR_PARAM;
  // The capacity is saved because *size is overwritten with each text's count, and a second 'desc'
  // tag must still be measured against the caller's buffer. Without a 'desc' tag *size keeps the
  // capacity and the result is VORN_OK.
  const uint32_t capacity = *size;
  for (uint32_t i = 0; i < tags; ++i) {
    // With 3 tags the table takes 36 bytes from 132, and the entry for i = 2 starts at 156.
    const size_t entry = kTagTableOffset + size_t{i} * kTagEntrySize;
    if (std::memcmp(data_ + entry, "desc", 4) != 0) continue;
    uint32_t offset = 0, count = 0;
    // The order matters: the 12-byte head must be proven inside the profile before count is read 8
    // bytes into it, and only then can the text be bounded. The 64-bit sum keeps an offset near
    // the 32-bit limit from wrapping round to a small one.
    if (!profile.ReadAt(entry + 4, &offset) || !codec::RangeInside(offset, kDescHeaderSize, size_) ||
        !profile.ReadAt(size_t{offset} + 8, &count) ||
        !codec::RangeInside(uint64_t{offset} + kDescHeaderSize, count, size_)) {
      return VORN_ERR_PARAM;  // the text does not lie inside the profile
    }
    *size = count;
    if (capacity < count) return VORN_ERR_BUFFER_SMALL;
    if (out != nullptr && count > 0) std::memcpy(out, data_ + offset + kDescHeaderSize, count);
  }
  return VORN_OK;
}

int CheckMediaProfile(resfile::CCalibResource* reader, const uint8_t* profile, size_t size, bool cmyk_allowed,
                      bool rgb_allowed) {
  const CIccProfileView view(profile, size);
  if (!view.IsPrinterProfile()) {
    if (reader != nullptr) reader->SetMessage(kIllegal);
    return 0;
  }
  char space[4] = {};
  uint32_t n = sizeof space;
  view.GetColorSpace(space, &n);
  // The trailing blank is part of the RGB signature, which fills all four bytes. A space such as
  // "GRAY" matches neither test and passes.
  if ((IsSignature(space, "CMYK") && !cmyk_allowed) || (IsSignature(space, "RGB ") && !rgb_allowed)) {
    if (reader != nullptr) reader->SetMessage(kIllegalSpace);
    return 0;
  }
  return 1;
}

int CompareCalibProfile(resfile::CCalibResource* reader, const uint8_t* profile, size_t size) {
  if (reader == nullptr || reader->CheckCalibResource() == 0 || profile == nullptr) return 0;
  if (!reader->IsHeadedForm()) return 1;  // a packed resource carries no profile record
  const uint8_t* block = reader->data();
  const CIccProfileView copy(block + resfile::kCalibProfileHeaderOffset, resfile::kCalibProfileHeaderSize);
  const CIccProfileView media(profile, size);

  // When a header is no printer profile its getters fail and leave these zeros, which then differ
  // from a real signature.
  char copy_space[4] = {}, media_space[4] = {};
  uint32_t n = 4;
  copy.GetColorSpace(copy_space, &n);
  n = 4;
  media.GetColorSpace(media_space, &n);
  if (std::memcmp(copy_space, media_space, 4) != 0) {
    reader->SetMessage(kSpaceDiffers);
    return 0;
  }
  uint32_t copy_size = 0, media_size = 0;
  copy.GetProfileSize(&copy_size);
  media.GetProfileSize(&media_size);
  if (copy_size != media_size) {
    reader->SetMessage(kSizeDiffers);
    return 0;
  }
  int32_t a[6] = {}, b[6] = {};
  copy.GetDateTime(&a[0], &a[1], &a[2], &a[3], &a[4], &a[5]);
  media.GetDateTime(&b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
  if (std::memcmp(a, b, sizeof a) != 0) {
    reader->SetMessage(kDateDiffers);
    return 0;
  }
  // The name: the profile's 'desc' text against the stored name with its
  // end mark, both at most 256 bytes.
  char desc[kNameBufferSize] = {};
  uint32_t desc_size = sizeof desc;
  const uint32_t r = media.GetDescription(desc, &desc_size);
  const char* name = reinterpret_cast<const char*>(block + resfile::kCalibProfileNameOffset);
  // The count of a 'desc' text includes its end mark, so the stored name is measured the same way:
  // "Gloss" gives 6. A name without an end mark in 256 bytes gives 256, not 257.
  const size_t name_size = std::min<size_t>(strnlen(name, kNameBufferSize) + 1, kNameBufferSize);
  if (r == VORN_OK && desc_size == name_size && std::memcmp(desc, name, name_size) == 0) return 1;
  reader->SetMessage(kNameDiffers);
  return 0;
}

}  // namespace vorn::core

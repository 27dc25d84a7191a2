/*
 * Answers questions about an opened profile by reading its header or walking its tag directory
 * anew; neither is kept between calls. Signatures become small integer codes through their
 * position in ordered tables. For tag data, FindTagData locates an entry by comparing four bytes,
 * then DecodeEntry reads the raw bytes, asks the decoder for the result's size and decodes into a
 * buffer that passes to the caller. The white point follows the same path, with D50 as its
 * fallback.
 */
#include "halftone/colour/engine/profile_object.h"

#include <cstring>
#include <initializer_list>

#include "common/codec/byte_cursor.h"
#include "common/codec/cmm_system.h"
#include "halftone/colour/engine/engine_codes.h"
#include "halftone/colour/lab_functions.h"

namespace vorn::colour {
namespace {

// Compares exactly four bytes, so neither side needs a terminator, but both must have four
// readable bytes. Padding counts: "Lab " needs its trailing space to match.
bool SigIs(const char* a, const char* b) { return std::memcmp(a, b, 4) == 0; }

bool SigIn(const char* signature, std::initializer_list<const char*> list) {
  for (const char* s : list) {
    if (SigIs(signature, s)) return true;
  }
  return false;
}

int32_t ReadHeader(CMM_PROFILE* profile, CMM_PROFILE_HEADER* header) {
  return MapCmmError(IccReadHeader(profile, header));
}

}  // namespace

int32_t DeviceClassCode(const char* signature) {
  // The index in this array is the returned code, so the order must stay that of kClassInput (0)
  // to kClassNamed (6).
  static constexpr const char* kClasses[] = {"scnr", "mntr", "prtr", "link", "spac", "abst", "nmcl"};
  for (int32_t k = 0; k < 7; ++k) {
    if (SigIs(signature, kClasses[k])) return k;
  }
  return -1;
}

int32_t ColourSpaceCode(const char* signature) {
  // The position plus one is the code, which keeps 0 free for "no code": "RGB " gives 1, "XYZ " 5
  // and "2CLR" 6.
  static constexpr const char* kNamed[] = {"RGB ", "GRAY", "Lab ", "CMYK", "XYZ ", "2CLR"};
  for (int32_t k = 0; k < 6; ++k) {
    if (SigIs(signature, kNamed[k])) return k + 1;
  }
  // Three-channel spaces without a code of their own share the code of "3CLR".
  if (SigIn(signature, {"3CLR", "Luv ", "YCbr", "Yxy ", "HSV ", "HLS ", "CMY "})) return 7;
  // "4CLR" .. "9CLR" are 8 .. 13, "ACLR" .. "FCLR" 14 .. 19.
  if (SigIs(signature + 1, "CLR")) {
    const char c = signature[0];
    if (c >= '4' && c <= '9') return 8 + (c - '4');
    if (c >= 'A' && c <= 'F') return 14 + (c - 'A');
  }
  return 0;
}

int32_t CheckProfileHeader(CMM_PROFILE* profile) {
  CMM_PROFILE_HEADER h{};
  const int32_t r = ReadHeader(profile, &h);
  if (r != kEngineOk) return r;
  // These lists are narrower than the code tables: "nmcl" has class code 6 and a "5CLR" data space
  // has code 9, yet both are refused here.
  if (!SigIn(h.deviceClass, {"scnr", "mntr", "prtr", "spac", "abst", "link"})) return kEngineErrUnsupported;
  if (!SigIn(h.colourSpace, {"Lab ", "RGB ", "CMYK", "3CLR", "4CLR", "GRAY"})) return kEngineErrUnsupported;
  if (!SigIn(h.connectionSpace, {"XYZ ", "Lab ", "RGB ", "CMYK", "GRAY", "3CLR", "4CLR", "5CLR", "6CLR", "7CLR",
                                 "8CLR", "9CLR"})) {
    return kEngineErrUnsupported;
  }
  return kEngineOk;
}

int32_t GetHeaderCode(CMM_PROFILE* profile, int32_t which, int32_t* code) {
  if (code == nullptr) return kEngineErrArgument;
  CMM_PROFILE_HEADER h{};
  const int32_t r = ReadHeader(profile, &h);
  if (r != kEngineOk) return r;
  switch (which) {
    case kHeaderClass: {
      const int32_t c = DeviceClassCode(h.deviceClass);
      if (c < 0) return kEngineErrData;
      *code = c;
      return kEngineOk;
    }
    // A space without a code is stored as 0 and still returns kEngineOk, unlike a class without
    // one, so the caller has to test for 0 itself.
    case kHeaderDataSpace: *code = ColourSpaceCode(h.colourSpace); return kEngineOk;
    case kHeaderConnectionSpace: *code = ColourSpaceCode(h.connectionSpace); return kEngineOk;
    default: return kEngineOk;
  }
}

int32_t GetProfileClass(CMM_PROFILE* profile, int32_t* code) { return GetHeaderCode(profile, kHeaderClass, code); }

int32_t ProfileVersionOf(const CMM_PROFILE_HEADER& header) {
  // The major version's digit lies in bits 4-7; read as a signed nibble.
  const int32_t nibble = static_cast<int32_t>((header.versionMajor >> 4) & 0xF);
  // Nibbles 8 to 15 wrap to -8 to -1; for example 15 gives 15 - 16 = -1.
  return nibble >= 8 ? nibble - 16 : nibble;
}

int32_t GetProfileVersion(CMM_PROFILE* profile, int32_t* version) {
  if (version == nullptr) return kEngineErrArgument;
  CMM_PROFILE_HEADER h{};
  const int32_t r = ReadHeader(profile, &h);
  if (r != kEngineOk) return r;
  *version = ProfileVersionOf(h);
  return kEngineOk;
}

void IntentTagNames(int32_t intent, char a2b[5], char b2a[5]) {
  std::memset(a2b, 0, 5);
  std::memset(b2a, 0, 5);
  // Intent 3 shares '1' with intent 1, as absolute colorimetric work starts from the relative
  // colorimetric tables. Only index 3 is written later, so the zero at index 4 from the clearing
  // ends the name.
  const char digit = intent == 0 ? '0' : intent == 2 ? '2' : '1';
  std::memcpy(a2b, "A2B", 3);
  std::memcpy(b2a, "B2A", 3);
  a2b[3] = digit;
  b2a[3] = digit;
}

// Looks at the directory alone, so a result of 1 does not promise that the tag's data can be read
// or decoded. An unreadable entry ends the search with 0, even if the signature would come later.
int32_t HasTag(CMM_PROFILE* profile, const char* signature) {
  uint32_t count = 0;
  if (IccGetTagCount(profile, &count) != kIccOk) return 0;
  for (uint32_t k = 0; k < count; ++k) {
    CMM_TAG_INFO info{};
    if (IccGetTagInfo(profile, static_cast<int32_t>(k), &info) != kIccOk) return 0;
    if (SigIs(info.signature, signature)) return 1;
  }
  return 0;
}

namespace {

// The decoded data of the entry: kEngineOk with *decoded, kEngineErrMemory
// when a buffer cannot be allocated, kEngineErrData when the bytes cannot be
// read or decoded.
int32_t DecodeEntry(CMM_PROFILE* profile, const CMM_TAG_INFO& entry, CMM_DECODED_TAG** decoded) {
  *decoded = nullptr;
  // The upper limit matters because the size is handed to the decoder as an int32_t below.
  if (profile == nullptr || entry.dataSize == 0 || entry.dataSize > static_cast<uint32_t>(INT32_MAX)) {
    return kEngineErrData;
  }
  // The directory's size is the file's word: no buffer for bytes the
  // profile cannot hold.
  const int64_t length = profile->stream->Length(profile->stream);
  // The negative length has to be ruled out first: cast to uint64_t it would become huge and let
  // any range pass.
  if (length < 0 || !codec::RangeInside(entry.dataOffset, entry.dataSize, static_cast<uint64_t>(length))) {
    return kEngineErrData;
  }
  void* raw = codec::CmmAlloc(1, entry.dataSize);
  if (raw == nullptr) return kEngineErrMemory;
  // Data error is the default result; the paths below replace it only on success or when memory
  // runs out.
  int32_t r = kEngineErrData;
  uint32_t size = 0;
  const auto rawSize = static_cast<int32_t>(entry.dataSize);
  const int32_t read = IccReadTagData(profile, &entry, raw);
  if (read == kIccErrMemory) r = kEngineErrMemory;
  // The first decoding pass has no output buffer and yields just the size; the second, with the
  // same raw bytes, fills a buffer of that size.
  if (read == kIccOk && IccDecodeTag(profile, rawSize, raw, &size, nullptr) == kIccOk && size > 0) {
    auto* data = static_cast<CMM_DECODED_TAG*>(codec::CmmAlloc(1, size));
    if (data == nullptr) {
      r = kEngineErrMemory;
    } else {
      std::memset(data, 0, size);
      if (IccDecodeTag(profile, rawSize, raw, &size, data) != kIccOk) {
        // A record decoded halfway is dropped, so *decoded stays NULL whenever the result is not
        // kEngineOk.
        codec::CmmFree(data);
      } else {
        *decoded = data;
        r = kEngineOk;
      }
    }
  }
  // The raw bytes go on success and failure alike, so the decoded record must not refer to them.
  codec::CmmFree(raw);
  return r;
}

}  // namespace

CMM_DECODED_TAG* ReadTagData(CMM_PROFILE* profile, const CMM_TAG_INFO& entry) {
  CMM_DECODED_TAG* decoded = nullptr;
  // The code is dropped here, so NULL does not tell lack of memory from bad data; FindTagData
  // keeps that difference.
  DecodeEntry(profile, entry, &decoded);
  return decoded;
}

// The first match decides: if its data fails to decode, a later duplicate is not tried. When no
// entry matches or the listing fails, *data is left untouched, so callers set it to NULL
// beforehand.
int32_t FindTagData(CMM_PROFILE* profile, const char* signature, CMM_DECODED_TAG** data) {
  if (data == nullptr || signature == nullptr) return kEngineErrArgument;
  uint32_t count = 0;
  const int32_t r = IccGetTagCount(profile, &count);
  if (r != kIccOk) return MapCmmError(r);
  for (uint32_t k = 0; k < count; ++k) {
    CMM_TAG_INFO info{};
    const int32_t e = IccGetTagInfo(profile, static_cast<int32_t>(k), &info);
    if (e != kIccOk) return MapCmmError(e);
    if (!SigIs(info.signature, signature)) continue;
    // A tag that cannot be read is missing data; a buffer that cannot be
    // allocated is memory running out.
    return DecodeEntry(profile, info, data);
  }
  return kEngineErrData;
}

int32_t GetProfileKind(CMM_PROFILE* profile, int32_t direction) {
  if (direction != kStepInput && direction != kStepOutput) return kProfileKindNone;
  const char* table = direction == kStepInput ? "A2B0" : "B2A0";
  uint32_t count = 0;
  if (IccGetTagCount(profile, &count) != kIccOk) return kProfileKindNone;
  bool red = false, green = false, blue = false, grey = false;
  for (uint32_t k = 0; k < count; ++k) {
    CMM_TAG_INFO info{};
    // Stops the scan but keeps what was found so far, so three colorants seen before a bad entry
    // still make a matrix profile.
    if (IccGetTagInfo(profile, static_cast<int32_t>(k), &info) != kIccOk) break;
    // A table wins at once, wherever it stands in the directory. Only the intent 0 name counts: a
    // profile with "A2B1" but no "A2B0" is not table-based for input.
    if (SigIs(info.signature, table)) return kProfileKindTable;
    red = red || SigIs(info.signature, "rXYZ");
    green = green || SigIs(info.signature, "gXYZ");
    blue = blue || SigIs(info.signature, "bXYZ");
    grey = grey || SigIs(info.signature, "kTRC");
  }
  if (red && green && blue) return kProfileKindMatrix;
  return grey ? kProfileKindGrey : kProfileKindNone;
}

int32_t FixedNumerator(CMM_FIXED f) {
  // Going through uint16_t keeps a negative integer part from spreading its sign before the shift.
  // 1.5 is integer 1 and fraction 32768, giving 98304; -0.5 is integer -1 and fraction 32768,
  // giving -32768.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(f.integer)) << 16 | f.fraction);
}

namespace {

void XyzWords(const CMM_XYZ& v, int32_t words[6]) {
  words[0] = FixedNumerator(v.X);
  words[1] = 65536;
  words[2] = FixedNumerator(v.Y);
  words[3] = 65536;
  words[4] = FixedNumerator(v.Z);
  words[5] = 65536;
}

}  // namespace

int32_t GetMediaWhitePoint(CMM_PROFILE* profile, int32_t white[6]) {
  // D50 goes in first, so every return below leaves a complete white point.
  std::memcpy(white, kD50WhiteWords, sizeof kD50WhiteWords);
  CMM_DECODED_TAG* tag = nullptr;
  const int32_t r = FindTagData(profile, "wtpt", &tag);
  if (r != kEngineOk) return r == kEngineErrMemory ? r : kEngineOk;
  // Only an XYZ value is a white point; data of any other type counts as
  // no white point at all.
  const auto* xyz = static_cast<const CMM_TAG_XYZ*>(CmmTagRecord(tag));
  // The type is tested before the count, since the record can be read as XYZ only when the tag is
  // one.
  if (tag->tagType == kTagXyz && xyz->count >= 1) XyzWords(xyz->values[0], white);
  codec::CmmFree(tag);
  return kEngineOk;
}

void GetIlluminant(const CMM_PROFILE_HEADER& header, int32_t illuminant[6]) { XyzWords(header.illuminant, illuminant); }

// The D50 white itself gives 1 for all three ratios and so L 100, a 128, b 128. To pass the result
// to LabToXyz, divide L by 100 and a and b by 255, since that function takes normalised values.
void XyzToLab(double x, double y, double z, double lab[3]) {
  const double fx = LabForwardF(x / kD50X);
  const double fy = LabForwardF(y / kD50Y);
  const double fz = LabForwardF(z / kD50Z);
  lab[0] = 116.0 * fy - 16.0;
  lab[1] = 500.0 * (fx - fy) + 128.0;
  lab[2] = 200.0 * (fy - fz) + 128.0;
}

void LabToXyz(double l, double a, double b, double xyz[3]) {
  // Undoes the L, a and b formulas in turn, with fy first because fx and fz are offsets from it.
  // For l = 1 and a = b = 128/255, all three become 1, which is the D50 white.
  const double fy = (100.0 * l + 16.0) / 116.0;
  const double fx = (255.0 * a - 128.0) / 500.0 + fy;
  const double fz = fy - (255.0 * b - 128.0) / 200.0;
  xyz[0] = kD50X * LabInverseClampedF(fx);
  xyz[1] = kD50Y * LabInverseClampedF(fy);
  xyz[2] = kD50Z * LabInverseClampedF(fz);
}

}  // namespace vorn::colour

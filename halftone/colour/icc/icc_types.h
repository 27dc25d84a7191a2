// Basic records of the ICC profile reader: where a profile lies, the decoded
// fixed-point numbers, the decoded profile header and the reader's result
// codes. Profile data is big-endian; everything here is in host order.
#ifndef VORN_HALFTONE_COLOUR_ICC_ICC_TYPES_H
#define VORN_HALFTONE_COLOUR_ICC_ICC_TYPES_H

#include <cstdint>

namespace vorn::colour {

// ---- Result codes of the profile functions -----------------------------------

inline constexpr int32_t kIccOk = 0;
// No "acsp" at byte 36, the header cannot be read, or the directory record
// cannot be allocated.
inline constexpr int32_t kIccErrNotProfile = -1000;
// A named-colour profile (at opening); the header cannot be read again.
inline constexpr int32_t kIccErrRefused = -1200;
// The stream cannot be opened; the tag directory cannot be read or the tag
// table built; a tag's bytes cannot be read.
inline constexpr int32_t kIccErrStream = -1400;
// Memory of the reader.
inline constexpr int32_t kIccErrMemory = -2000;
// A NULL or out-of-range argument.
inline constexpr int32_t kIccErrArgument = -2400;

// ---- Where a profile lies ----------------------------------------------------

// Kinds of a location.
inline constexpr int32_t kProfileInMemory = 0;
inline constexpr int32_t kProfileInFile = 1;
// Read as memory by the reader; the engine's own check refuses it.
inline constexpr int32_t kProfileInMemoryAlt = 2;

struct PROFILE_LOCATION {
  int32_t kind;
  // The profile bytes (memory kinds) or a zero-terminated file name.
  const void* data;
  // Byte count of the memory block (memory kinds).
  int32_t size;
};

// ---- Fixed-point numbers -----------------------------------------------------

// An s15Fixed16Number or u16Fixed16Number of the profile: the integer part
// first (the profile's first two bytes), then the fraction. The value is
// integer + fraction / 65536; for the unsigned kind read the integer half as
// uint16_t.
struct CMM_FIXED {
  int16_t integer;
  uint16_t fraction;
};
static_assert(sizeof(CMM_FIXED) == 4);

struct CMM_XYZ {
  CMM_FIXED X;
  CMM_FIXED Y;
  CMM_FIXED Z;
};
static_assert(sizeof(CMM_XYZ) == 12);

// The value of a signed (s15Fixed16) and of an unsigned (u16Fixed16) number.
constexpr double CmmFixedValue(CMM_FIXED f) { return f.integer + f.fraction / 65536.0; }
constexpr double CmmUFixedValue(CMM_FIXED f) {
  return static_cast<uint16_t>(f.integer) + f.fraction / 65536.0;
}

// ---- The decoded header --------------------------------------------------------

// The 128-byte profile header, field by field. Signatures are kept as their
// four characters in file order.
struct CMM_PROFILE_HEADER {
  uint32_t size;                 // bytes 0-3
  char cmm[4];                   // bytes 4-7
  // Byte 8 with its nibbles exchanged in bits 0-7: bits 0-3 the high decimal
  // digit of the major version, bits 4-7 the low one (the major version 2 or
  // 4 lies in bits 4-7). Bits 8-31 keep what the caller's record held.
  uint32_t versionMajor;
  // Byte 9 likewise: bits 0-3 the minor version, bits 4-7 the bug-fix one.
  uint32_t versionMinor;
  uint8_t versionBytes[2];       // bytes 10-11 as stored
  char deviceClass[4];           // bytes 12-15
  char colourSpace[4];           // bytes 16-19
  char connectionSpace[4];       // bytes 20-23
  uint16_t date[6];              // bytes 24-35: year, month, day, hours, minutes, seconds
  char fileSignature[4];         // bytes 36-39, "acsp"
  char platform[4];              // bytes 40-43
  // Bits 0-7 of byte 44, then bits 0-7 of byte 45, one bit (0 or 1) a word.
  uint32_t flagBits[16];
  uint32_t flagValue;            // byte 46 x 256 + byte 47
  char manufacturer[4];          // bytes 48-51
  char model[4];                 // bytes 52-55
  uint8_t attributes[8];         // bytes 56-63 as stored
  uint16_t renderingIntent[2];   // bytes 64-67 as stored, not converted
  CMM_XYZ illuminant;            // bytes 68-79
  char creator[4];               // bytes 80-83
  uint8_t profileId[16];         // bytes 84-99 as stored
  uint8_t reserved[28];          // bytes 100-127 as stored
};

}  // namespace vorn::colour

#endif

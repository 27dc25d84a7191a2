// What the colour engine reads of one opened profile: the header checks and
// codes, the version, the tag names of an intent, tag lookup and reading,
// the kind of a profile per direction, its white point and illuminant, and
// the XYZ/Lab conversions of the black-point work.
//
// Signatures are four characters in file order, not strings. Decoded tag
// data handed out here comes from CmmAlloc; the caller releases it with
// CmmFree (codec::CmmFree).
#ifndef VORN_HALFTONE_COLOUR_ENGINE_PROFILE_OBJECT_H
#define VORN_HALFTONE_COLOUR_ENGINE_PROFILE_OBJECT_H

#include <cstdint>

#include "halftone/colour/icc/icc_profile.h"
#include "halftone/colour/icc/icc_tag_records.h"

namespace vorn::colour {

// Directions of a profile step.
inline constexpr int32_t kStepInput = 0;   // data colour space to connection space
inline constexpr int32_t kStepOutput = 1;  // connection space to data colour space

// Profile kinds.
inline constexpr int32_t kProfileKindNone = 0;
inline constexpr int32_t kProfileKindTable = 1;
inline constexpr int32_t kProfileKindMatrix = 2;
inline constexpr int32_t kProfileKindGrey = 3;

// Device-class codes.
inline constexpr int32_t kClassInput = 0;       // "scnr"
inline constexpr int32_t kClassDisplay = 1;     // "mntr"
inline constexpr int32_t kClassOutput = 2;      // "prtr"
inline constexpr int32_t kClassLink = 3;        // "link"
inline constexpr int32_t kClassColourSpace = 4; // "spac"
inline constexpr int32_t kClassAbstract = 5;    // "abst"
inline constexpr int32_t kClassNamed = 6;       // "nmcl"

// Which header field GetHeaderCode reads.
inline constexpr int32_t kHeaderClass = 0;
inline constexpr int32_t kHeaderDataSpace = 1;
inline constexpr int32_t kHeaderConnectionSpace = 2;

// The D50 white as six words {X, 65536, Y, 65536, Z, 65536}.
inline constexpr int32_t kD50WhiteWords[6] = {63190, 65536, 65536, 65536, 54061, 65536};

// The device-class code of a signature, or -1 when it has none.
int32_t DeviceClassCode(const char* signature);
// The colour-space code of a data or connection-space signature; 0 for a
// signature without a code.
int32_t ColourSpaceCode(const char* signature);

// Reads the header and accepts the device classes, data colour spaces and
// connection spaces the engine works with; the first field outside its list
// gives kEngineErrUnsupported. A header read failure gives its mapped code.
int32_t CheckProfileHeader(CMM_PROFILE* profile);
// which kHeaderClass: the device-class code (kEngineErrData for a class
// without one, *code untouched); kHeaderDataSpace / kHeaderConnectionSpace:
// the colour-space code; any other `which` returns 0 with *code untouched.
int32_t GetHeaderCode(CMM_PROFILE* profile, int32_t which, int32_t* code);
int32_t GetProfileClass(CMM_PROFILE* profile, int32_t* code);
// The major version from the header as a signed 4-bit value (2, 4, ...).
int32_t GetProfileVersion(CMM_PROFILE* profile, int32_t* version);
int32_t ProfileVersionOf(const CMM_PROFILE_HEADER& header);

// Intent 0: "A2B0"/"B2A0", 2: "A2B2"/"B2A2", any other "A2B1"/"B2A1"; both
// buffers are cleared and get four characters and a zero.
void IntentTagNames(int32_t intent, char a2b[5], char b2a[5]);

// 1 when an entry of the directory has the signature; a directory that
// cannot be listed counts as having none.
int32_t HasTag(CMM_PROFILE* profile, const char* signature);
// Reads and decodes the raw bytes of an entry; NULL when they cannot be
// read or decoded.
CMM_DECODED_TAG* ReadTagData(CMM_PROFILE* profile, const CMM_TAG_INFO& entry);
// The first entry with the signature, in index order, decoded into *data
// (the caller's). kEngineErrData when no entry has it or its data cannot be
// read; a reader failure listing the directory gives its mapped code.
int32_t FindTagData(CMM_PROFILE* profile, const char* signature, CMM_DECODED_TAG** data);

// The kind of the profile in a direction (kStepInput or kStepOutput; any
// other gives kProfileKindNone): table-based when it has "A2B0" (input) or
// "B2A0" (output), else a matrix profile with "rXYZ", "gXYZ" and "bXYZ",
// else a grey profile with "kTRC", else none.
int32_t GetProfileKind(CMM_PROFILE* profile, int32_t direction);

// The first XYZ value of "wtpt" as {X, 65536, Y, 65536, Z, 65536}; the D50
// white when the profile has no such tag or it is not an XYZ value. 0, or
// kEngineErrMemory (white D50) when the tag cannot be read for memory.
int32_t GetMediaWhitePoint(CMM_PROFILE* profile, int32_t white[6]);
// The header's illuminant in the same form.
void GetIlluminant(const CMM_PROFILE_HEADER& header, int32_t illuminant[6]);
// The numerator over 65536 of a stored fixed-point number.
int32_t FixedNumerator(CMM_FIXED f);

// D50 XYZ (Y of white 1) to Lab with L 0..100 and a, b centred on 128.
void XyzToLab(double x, double y, double z, double lab[3]);
// Normalised Lab (L/100, (a + 128)/255, (b + 128)/255) to D50 XYZ.
void LabToXyz(double l, double a, double b, double xyz[3]);

}  // namespace vorn::colour

#endif

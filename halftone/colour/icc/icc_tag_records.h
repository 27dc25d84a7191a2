// Decoded ICC tags: the CMM_DECODED_TAG frame and the typed record of each of
// the 34 tag types the decoders know.
//
// A record is self-contained: numbers in host order, fixed-point numbers as
// CMM_FIXED, variable parts behind the fixed fields in the same buffer, and
// pointer fields that point into that buffer. Records are laid out for the
// machine they are decoded on (pointers are pointer-sized, variable parts sit
// at offsets aligned for their element type); the size the first decoding
// pass reports is computed from this layout, so the second pass always fits.
// A decoded tag's buffer must be aligned as malloc aligns.
#ifndef VORN_HALFTONE_COLOUR_ICC_ICC_TAG_RECORDS_H
#define VORN_HALFTONE_COLOUR_ICC_ICC_TAG_RECORDS_H

#include <cstddef>
#include <cstdint>

#include "halftone/colour/icc/icc_types.h"

namespace vorn::colour {

// ---- The frame -----------------------------------------------------------------

// The index of the decoder that accepted a tag's data, in the order the
// decoders are tried.
enum CMM_TAG_TYPE : uint32_t {
  kTagChrm = 0,
  kTagClro = 1,
  kTagClrt = 2,
  kTagCrdi = 3,
  kTagCurv = 4,
  kTagData = 5,
  kTagDtim = 6,
  kTagDevs = 7,
  kTagMft2 = 8,
  kTagMft1 = 9,
  kTagMab = 10,
  kTagMba = 11,
  kTagMeas = 12,
  kTagMluc = 13,
  kTagNcol = 14,
  kTagNcl2 = 15,
  kTagPara = 16,
  kTagPseq = 17,
  kTagRcs2 = 18,
  kTagSf32 = 19,
  kTagScrn = 20,
  kTagSig = 21,
  kTagText = 22,
  kTagUf32 = 23,
  kTagBfd = 24,
  kTagUi08 = 25,
  kTagUi16 = 26,
  kTagUi32 = 27,
  kTagUi64 = 28,
  kTagView = 29,
  kTagXyz = 30,
  kTagDesc = 31,
  kTagGrdi = 32,
  kTagQxtn = 33,
};
inline constexpr uint32_t kTagTypeCount = 34;

// Codes of the notes a decoder leaves.
inline constexpr uint32_t kNoteTextNotTerminated = 2;
inline constexpr uint32_t kNoteZeroLanguageByte = 3;
inline constexpr uint32_t kNoteLargeGamma = 4;

// At most seven codes are kept; the eighth slot stays zero.
struct CMM_TAG_NOTES {
  uint32_t count;
  uint32_t codes[8];
};

struct CMM_DECODED_TAG {
  uint32_t tagType;  // a CMM_TAG_TYPE
  CMM_TAG_NOTES notes;
  // The record of the type follows at once (CmmTagRecord).
};
static_assert(sizeof(CMM_DECODED_TAG) == 40);

inline void* CmmTagRecord(CMM_DECODED_TAG* tag) {
  return reinterpret_cast<unsigned char*>(tag) + sizeof(CMM_DECODED_TAG);
}
inline const void* CmmTagRecord(const CMM_DECODED_TAG* tag) {
  return reinterpret_cast<const unsigned char*>(tag) + sizeof(CMM_DECODED_TAG);
}

// Every record begins with the type signature and the reserved word, both as
// stored.
struct CMM_TAG_HEAD {
  char signature[4];
  uint8_t reserved[4];
};

// ---- Records of the types ------------------------------------------------------

struct CMM_CHRM_POINT {
  CMM_FIXED x;  // u16Fixed16
  CMM_FIXED y;
};
struct CMM_TAG_CHRM {
  char signature[4];
  uint8_t reserved[4];
  uint16_t channels;
  uint16_t alignment;
  uint32_t colorantType;
  CMM_CHRM_POINT points[];
};

struct CMM_TAG_CLRO {
  char signature[4];
  uint8_t reserved[4];
  uint32_t count;
  uint8_t order[];
};

struct CMM_CLRT_ENTRY {
  char name[32];
  uint16_t pcs[3];
};
static_assert(sizeof(CMM_CLRT_ENTRY) == 38);
struct CMM_TAG_CLRT {
  char signature[4];
  uint8_t reserved[4];
  uint32_t count;
  CMM_CLRT_ENTRY entries[];
};

struct CMM_CRDI_NAME {
  uint32_t length;
  char name[];
};
struct CMM_TAG_CRDI {
  char signature[4];
  uint8_t reserved[4];
  uint32_t productNameLength;
  char* productName;
  CMM_CRDI_NAME* crdNames[4];  // rendering intents 0 to 3
};

struct CMM_TAG_CURV {
  char signature[4];
  uint8_t reserved[4];
  uint32_t count;
  uint16_t entries[];
};

struct CMM_TAG_DATA {
  char signature[4];
  uint8_t reserved[4];
  uint32_t flag;
  uint32_t count;
  uint8_t bytes[];
};

struct CMM_TAG_DTIM {
  char signature[4];
  uint8_t reserved[4];
  uint16_t year;
  uint16_t month;
  uint16_t day;
  uint16_t hours;
  uint16_t minutes;
  uint16_t seconds;
};

struct CMM_DEVS_SETTING {
  char signature[4];
  uint32_t valueSize;
  uint32_t valueCount;
  uint8_t values[];  // valueSize x valueCount bytes as stored
};
struct CMM_DEVS_COMBINATION {
  uint32_t size;
  uint32_t settingCount;
  CMM_DEVS_SETTING** settings;
};
struct CMM_DEVS_PLATFORM {
  char signature[4];
  uint32_t size;
  uint32_t combinationCount;
  CMM_DEVS_COMBINATION** combinations;
};
struct CMM_TAG_DEVS {
  char signature[4];
  uint8_t reserved[4];
  uint32_t platformCount;
  CMM_DEVS_PLATFORM** platforms;
};

// lut16Type. The input tables are interleaved by channel: entry k of input
// channel c is inputTables[k x inputs + c]; the output tables likewise. The
// colour table keeps the stored order.
struct CMM_TAG_MFT2 {
  char signature[4];
  uint8_t reserved[4];
  uint8_t inputs;
  uint8_t outputs;
  uint8_t gridPoints;
  uint8_t padding;  // byte 11 as stored
  CMM_FIXED matrix[9];
  uint16_t inputEntries;
  uint16_t outputEntries;
  uint16_t* inputTables;
  uint16_t* clut;
  uint16_t* outputTables;
};

// lut8Type: 256-entry tables, interleaved as for lut16Type.
struct CMM_TAG_MFT1 {
  char signature[4];
  uint8_t reserved[4];
  uint8_t inputs;
  uint8_t outputs;
  uint8_t gridPoints;
  uint8_t padding;
  CMM_FIXED matrix[9];
  uint8_t* inputTables;
  uint8_t* clut;
  uint8_t* outputTables;
};

struct CMM_LUT_MATRIX {
  CMM_FIXED matrix[9];  // row by row
  CMM_FIXED offsets[3];
};
static_assert(sizeof(CMM_LUT_MATRIX) == 48);

// The colour table of a lutAtoB or lutBtoA tag. Its entries follow the
// header: bytes with precision 1, 16-bit values in host order with a larger
// precision (CmmClutEntries8 / CmmClutEntries16).
struct CMM_LUT_CLUT {
  uint8_t gridPoints[16];
  uint8_t precision;
  uint8_t padding[3];  // bytes 17-19 as stored
};
static_assert(sizeof(CMM_LUT_CLUT) == 20);
inline const uint8_t* CmmClutEntries8(const CMM_LUT_CLUT* c) {
  return reinterpret_cast<const uint8_t*>(c) + sizeof(CMM_LUT_CLUT);
}
inline const uint16_t* CmmClutEntries16(const CMM_LUT_CLUT* c) {
  return reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(c) + sizeof(CMM_LUT_CLUT));
}

// lutAtoBType and lutBtoAType. `elements` holds the five parts in processing
// order, NULL for an absent part:
//   "mAB ": A curves, CLUT, M curves, matrix, B curves;
//   "mBA ": B curves, matrix, M curves, CLUT, A curves.
// A curve set is an array of curve pointers (void*[count]), each pointing at
// a CMM_TAG_CURV or CMM_TAG_PARA (tell them by the signature); a matrix is a
// CMM_LUT_MATRIX, a colour table a CMM_LUT_CLUT. Curve counts: "mAB " A
// curves `inputs`, M and B curves `outputs`; "mBA " B and M curves `inputs`,
// A curves `outputs`.
struct CMM_TAG_LUTAB {
  char signature[4];
  uint8_t reserved[4];
  uint8_t inputs;
  uint8_t outputs;
  uint16_t padding;  // bytes 10-11
  // Element offsets as stored (0 = absent).
  uint32_t offsetB;
  uint32_t offsetMatrix;
  uint32_t offsetM;
  uint32_t offsetClut;
  uint32_t offsetA;
  void* elements[5];
};

// Positions in CMM_TAG_LUTAB::elements.
inline constexpr int kAbACurves = 0, kAbClut = 1, kAbMCurves = 2, kAbMatrix = 3, kAbBCurves = 4;
inline constexpr int kBaBCurves = 0, kBaMatrix = 1, kBaMCurves = 2, kBaClut = 3, kBaACurves = 4;

struct CMM_TAG_MEAS {
  char signature[4];
  uint8_t reserved[4];
  uint32_t observer;
  CMM_XYZ backing;
  uint32_t geometry;
  CMM_FIXED flare;
  uint32_t illuminant;
};

struct CMM_MLUC_ENTRY {
  uint16_t language;
  uint16_t country;
  uint32_t length;   // stored length in bytes
  uint16_t text[];   // length / 2 units
};
struct CMM_TAG_MLUC {
  char signature[4];
  uint8_t reserved[4];
  uint32_t count;
  uint32_t recordSize;
  CMM_MLUC_ENTRY** entries;
};

struct CMM_NCOL_ENTRY {
  char* rootName;
  uint8_t* device;
};
// The version-1 named-colour type. All texts and coordinates point into a
// copy of the stored bytes from byte 16 to the end of the last colour.
struct CMM_TAG_NCOL {
  char signature[4];
  uint8_t reserved[4];
  uint32_t vendorFlags;
  uint32_t count;
  char* prefix;
  char* suffix;
  CMM_NCOL_ENTRY** entries;
};

struct CMM_NCL2_ENTRY {
  char rootName[32];
  uint16_t pcs[3];
  uint16_t device[];  // deviceCoords values
};
struct CMM_TAG_NCL2 {
  char signature[4];
  uint8_t reserved[4];
  uint32_t vendorFlags;
  uint32_t count;
  uint32_t deviceCoords;
  char prefix[32];
  char suffix[32];
  CMM_NCL2_ENTRY** entries;
};

struct CMM_TAG_PARA {
  char signature[4];
  uint8_t reserved[4];
  uint32_t functionType;
  uint16_t reserved2;
  CMM_FIXED params[];
};

// One description of a profile sequence. The texts are decoded records of
// their own type ("desc" or "mluc": tell them by the signature).
struct CMM_PSEQ_DESC {
  char manufacturer[4];
  char model[4];
  uint8_t attributes[8];
  char technology[4];
  void* manufacturerText;
  void* modelText;
};
struct CMM_TAG_PSEQ {
  char signature[4];
  uint8_t reserved[4];
  uint32_t count;
  CMM_PSEQ_DESC** descriptions;
};

struct CMM_RCS2_MEASUREMENT {
  uint16_t deviceValue;
  uint16_t reserved;
  CMM_FIXED measurement;
};
struct CMM_RCS2_RESPONSE {
  char unit[4];
  uint32_t* counts;                        // per channel
  CMM_XYZ* patches;                        // per channel
  CMM_RCS2_MEASUREMENT** measurements;     // per channel, counts[c] entries
};
struct CMM_TAG_RCS2 {
  char signature[4];
  uint8_t reserved[4];
  uint16_t channels;
  uint16_t measurementTypes;
  CMM_RCS2_RESPONSE** responses;
};

struct CMM_TAG_SF32 {
  char signature[4];
  uint8_t reserved[4];
  uint32_t count;
  CMM_FIXED values[];
};

struct CMM_SCRN_ENTRY {
  CMM_FIXED frequency;
  CMM_FIXED angle;
  uint32_t spotShape;
};
struct CMM_TAG_SCRN {
  char signature[4];
  uint8_t reserved[4];
  uint32_t flags;
  uint32_t channels;
  CMM_SCRN_ENTRY entries[];
};

struct CMM_TAG_SIG {
  char signature[4];
  uint8_t reserved[4];
  char value[4];  // as stored
};

struct CMM_TAG_TEXT {
  char signature[4];
  uint8_t reserved[4];
  uint32_t count;
  char text[];
};

// As CMM_TAG_SF32, the numbers unsigned (u16Fixed16).
struct CMM_TAG_UF32 {
  char signature[4];
  uint8_t reserved[4];
  uint32_t count;
  CMM_FIXED values[];
};

// ucrbgType. `text` is NULL when the tag holds no zero byte after the values.
struct CMM_TAG_BFD {
  char signature[4];
  uint8_t reserved[4];
  uint32_t ucrCount;
  uint32_t bgCount;
  uint16_t* ucr;
  uint16_t* bg;
  char* text;
};

struct CMM_TAG_UI08 {
  char signature[4];
  uint8_t reserved[4];
  uint32_t count;
  uint8_t values[];
};
struct CMM_TAG_UI16 {
  char signature[4];
  uint8_t reserved[4];
  uint32_t count;
  uint16_t values[];
};
struct CMM_TAG_UI32 {
  char signature[4];
  uint8_t reserved[4];
  uint32_t count;
  uint32_t values[];
};
struct CMM_TAG_UI64 {
  char signature[4];
  uint8_t reserved[4];
  uint32_t count;
  uint64_t values[];  // from byte 16 of the record
};

struct CMM_TAG_VIEW {
  char signature[4];
  uint8_t reserved[4];
  CMM_XYZ illuminant;
  CMM_XYZ surround;
  uint8_t illuminantType[4];  // as stored
};

struct CMM_TAG_XYZ {
  char signature[4];
  uint8_t reserved[4];
  uint32_t count;
  CMM_XYZ values[];
};

// textDescriptionType: the ASCII text (asciiCount bytes), the Unicode text
// (unicodeCount units), the ScriptCode bytes (scriptBytes of them, at most
// 67).
struct CMM_TAG_DESC {
  char signature[4];
  uint8_t reserved[4];
  uint32_t asciiCount;
  char* ascii;
  uint32_t unicodeLanguage;
  uint32_t unicodeCount;
  uint16_t* unicode;
  uint16_t scriptCode;
  uint8_t scriptCount;
  uint8_t scriptBytes;
  uint8_t* script;
};

// Private: two 16-bit values and a 16-bit array.
struct CMM_TAG_GRDI {
  char signature[4];
  uint8_t reserved[4];
  uint16_t first;
  uint16_t second;
  uint32_t count;
  uint16_t* entries;
};

// Private: eight XYZ triples.
struct CMM_TAG_QXTN {
  char signature[4];
  uint8_t reserved[4];
  CMM_XYZ values[8];
};

}  // namespace vorn::colour

#endif

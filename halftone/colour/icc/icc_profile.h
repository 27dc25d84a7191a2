// The ICC profile reader: opens a profile that lies in memory or in a file,
// checks it, reads its header and tag directory, hands out the tags' stored
// bytes and decodes them in two passes (size first, then the record).
//
// All memory comes from CmmAlloc and goes back through CmmFree. The stream
// stays open while the profile lives: a memory profile's block must outlive
// it. A profile serves one caller at a time.
#ifndef VORN_HALFTONE_COLOUR_ICC_ICC_PROFILE_H
#define VORN_HALFTONE_COLOUR_ICC_ICC_PROFILE_H

#include <cstdint>

#include "halftone/colour/icc/icc_stream.h"
#include "halftone/colour/icc/icc_tag_records.h"
#include "halftone/colour/icc/icc_types.h"

namespace vorn::colour {

// One entry of the profile's tag table, as the file lists it.
struct CMM_TAG_DIR_ENTRY {
  char signature[4];
  uint32_t offset;
  uint32_t size;
};

struct CMM_TAG_DIRECTORY {
  CMM_TAG_DIR_ENTRY* entries;
  uint32_t count;
};

struct CMM_TAG_TABLE;

struct CMM_TAG_ENTRY {
  char signature[4];
  uint32_t dataSize;      // the directory's size
  uint8_t* data;          // the loaded bytes, NULL until first use
  uint32_t dataOffset;    // the directory's offset
  CMM_TAG_TABLE* table;   // owning table
  int32_t useCount;
};

struct CMM_TAG_TABLE {
  CMM_STREAM* stream;
  uint32_t count;
  CMM_TAG_ENTRY* entries;
  uint32_t capacity;  // count + 5; the spare entries are never used
};

// What IccGetTagInfo reports: the signature as a text of four characters
// (its fifth byte is zero; the three after it are not written), the size and
// the offset of the stored bytes.
struct CMM_TAG_INFO {
  char signature[8];
  uint32_t dataSize;
  uint32_t dataOffset;
};

struct CMM_PROFILE {
  PROFILE_LOCATION location;
  CMM_STREAM* stream;
  // Operation slots, fixed at opening.
  uint32_t (*TagCount)(CMM_PROFILE* profile);
  // FirstTag sets the iterator to -1 and acts as NextTag. NextTag returns 1
  // when no tag follows; else it advances, stores the tag's signature (its
  // four characters in memory order) and size, and returns 0.
  int32_t (*FirstTag)(CMM_PROFILE* profile, uint32_t* signature, uint32_t* size);
  int32_t (*NextTag)(CMM_PROFILE* profile, uint32_t* signature, uint32_t* size);
  // The signature as the value its characters make read big-endian. 1 when
  // no entry has it or its offset exceeds the header's profile size; else
  // the stream is at the entry's offset and 0 is returned.
  int32_t (*SeekToTag)(CMM_PROFILE* profile, uint32_t signature);
  // 8-bit XYZ to Lab and back, through fixed tables; no profile data used.
  void (*XyzToLab8)(CMM_PROFILE* profile, const uint8_t* xyz, uint8_t* lab);
  void (*LabToXyz8)(CMM_PROFILE* profile, const uint8_t* lab, uint8_t* xyz);
  int32_t tagIterator;
  // The header at the offsets of the file header with its numbers in host
  // order (see BuildHeaderImage).
  uint8_t headerImage[128];
  CMM_TAG_DIRECTORY* directory;
  CMM_TAG_TABLE* tagTable;
};

// ---- Profile functions (0 or a kIccErr code) -----------------------------------

// Opens and checks a profile; *out is the profile on success, else NULL.
// Named-colour profiles are refused with kIccErrRefused.
int32_t IccOpenProfile(const PROFILE_LOCATION* location, CMM_PROFILE** out);
// Frees everything the profile owns, then the profile.
int32_t IccCloseProfile(CMM_PROFILE* profile);
// Reads the header again through the profile's stream.
int32_t IccReadHeader(CMM_PROFILE* profile, CMM_PROFILE_HEADER* header);
int32_t IccGetTagCount(CMM_PROFILE* profile, uint32_t* count);
// Describes tag `index` (0 .. count - 1).
int32_t IccGetTagInfo(CMM_PROFILE* profile, int32_t index, CMM_TAG_INFO* info);
// Copies info's data size of stored bytes of the first tag with info's
// signature into buffer. kIccErrArgument when no tag has the signature or
// info asks for more bytes than that tag holds; kIccErrStream when its bytes
// lie outside the profile or cannot be read; kIccErrMemory.
int32_t IccReadTagData(CMM_PROFILE* profile, const CMM_TAG_INFO* info, void* buffer);
// With out NULL stores in *size the bytes the decoded tag needs (0 when no
// decoder takes the data). With out set decodes into it; *size is the byte
// size of out, and kIccErrArgument is returned when it is smaller than the
// first pass reports or the data has no decoded form.
int32_t IccDecodeTag(CMM_PROFILE* profile, int32_t data_size, const void* data, uint32_t* size,
                     CMM_DECODED_TAG* out);

// ---- Inner routines, for the engine's profile functions and tests ----------------

// Reads the 128 header bytes at base into a record; 0 or -1.
int32_t ReadHeaderRecord(CMM_STREAM* stream, uint64_t base, CMM_PROFILE_HEADER* header);
// The 128-byte host-order image of a header.
void BuildHeaderImage(const CMM_PROFILE_HEADER& header, uint8_t image[128]);

}  // namespace vorn::colour

#endif

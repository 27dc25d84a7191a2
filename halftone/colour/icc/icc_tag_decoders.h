// The ICC tag-type decoders and the two-pass decoding frame.
//
// A decoder takes (header, the tag's stored bytes, their number, record or
// NULL, notes or NULL) and returns -1 when the bytes are not of its type or
// do not decode (a count, length or offset that reaches past the bytes, a
// record larger than the reader hands out), else the byte size of its
// decoded record; with a record pointer it also writes the record, never
// more bytes than the size it returns.
#ifndef VORN_HALFTONE_COLOUR_ICC_ICC_TAG_DECODERS_H
#define VORN_HALFTONE_COLOUR_ICC_ICC_TAG_DECODERS_H

#include <array>
#include <cstdint>

#include "halftone/colour/icc/icc_tag_records.h"
#include "halftone/colour/icc/icc_types.h"

namespace vorn::colour {

using TagDecoder = int32_t (*)(const CMM_PROFILE_HEADER* header, const uint8_t* data, int32_t size,
                               void* record, CMM_TAG_NOTES* notes);

struct TagDecoderEntry {
  CMM_TAG_TYPE type;
  const char* signature;
  TagDecoder decode;
};

// The 34 decoders in the order they are tried.
extern const std::array<TagDecoderEntry, kTagTypeCount> kTagDecoders;

// First pass: the size a CMM_DECODED_TAG of these bytes needs (the record of
// the first decoder that accepts them, plus the 40 bytes of type and notes
// and 4 bytes of slack); 0 when no decoder accepts them.
uint32_t DecodeTagSize(const CMM_PROFILE_HEADER* header, const uint8_t* data, int32_t size);

// Second pass: clears the notes, stores the accepting decoder's type and
// writes its record behind the notes. `capacity` is the byte size of `out`;
// false (nothing written) when no decoder accepts the bytes or the decoded
// tag would not fit.
bool DecodeTagRecord(const CMM_PROFILE_HEADER* header, const uint8_t* data, int32_t size,
                     CMM_DECODED_TAG* out, uint32_t capacity);

// Appends a code while fewer than seven are kept; NULL notes are ignored.
void AddTagNote(CMM_TAG_NOTES* notes, uint32_t code);

// The curves of lutAtoB and lutBtoA tags: "curv" and "para" data go to their
// decoders, anything else gives -1.
int32_t DecodeCurveElement(const CMM_PROFILE_HEADER* header, const uint8_t* data, int32_t size,
                           void* record, CMM_TAG_NOTES* notes);
// The stored length of such a curve among `size` bytes: "curv" 12 + 2 x
// count, "para" 16, 24, 28, 32 or 40 for function types 0 to 4; -1 for any
// other type or function type, or when the field it needs lies past `size`.
int64_t CurveElementLength(const uint8_t* data, uint64_t size);

// The texts of a profile sequence: "mluc" and "desc" data go to their
// decoders, anything else gives -1.
int32_t DecodeTextElement(const CMM_PROFILE_HEADER* header, const uint8_t* data, int32_t size,
                          void* record, CMM_TAG_NOTES* notes);
// The stored length of such a text among `size` remaining bytes: "desc" n +
// 2 m + 90; "mluc" the end of its record table or of its furthest text,
// whichever lies further, rounded up to a multiple of 4; anything else
// `size`. -1 when a field it needs lies past `size`. *unpadded (when given)
// gets the length before rounding.
int64_t TextElementLength(const uint8_t* data, uint64_t size, int64_t* unpadded = nullptr);

// The channel count of a colour-space signature (four characters in file
// order); 3 for a signature the table does not list.
uint32_t ColourSpaceChannels(const char* signature);

}  // namespace vorn::colour

#endif

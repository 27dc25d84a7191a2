// The calibration resource that the host hands over as a parameter value.
//
// Two forms, told apart by their first bytes:
//  - headed: "WZLB", then H (u32 little-endian at 4): the payload begins at
//    H + 8; E (u32 little-endian at 284): the payload ends at E; a copy of
//    the 128-byte header of the media profile at 292 and the profile's name
//    (a text with its end mark, up to 256 bytes) at 420;
//  - packed: the seven bytes that both signatures of the packed envelope
//    share (codec::HasBlobSignaturePrefix); the whole block is the payload.
// A block is acceptable when it holds at least 769 bytes and begins with
// one of the two signatures.
#ifndef VORN_RESFILE_CALIB_RESOURCE_H
#define VORN_RESFILE_CALIB_RESOURCE_H

#include <cstddef>
#include <cstdint>

#include "common/platform/error_text.h"

namespace vorn::resfile {

constexpr uint32_t kCalibMinSize = 769;
constexpr uint32_t kCalibHeaderSizeOffset = 4;    // H
constexpr uint32_t kCalibPayloadEndOffset = 284;  // E
constexpr uint32_t kCalibProfileHeaderOffset = 292;
constexpr uint32_t kCalibProfileHeaderSize = 128;
constexpr uint32_t kCalibProfileNameOffset = 420;
constexpr uint32_t kCalibProfileNameMax = 256;
constexpr uint32_t kCalibErrIllegal = 0x7F000000;

// Reads a calibration block that stays owned by the caller.
class CCalibResource {
 public:
  CCalibResource() = default;

  // size counts as 0 when data is NULL.
  void SetCalibData(const uint8_t* data, uint32_t size);
  // The block of `size` bytes begins with "WZLB" or the packed signature's
  // seven shared bytes.
  static bool IsCalibHeader(const uint8_t* data, uint32_t size);
  // 1 for an acceptable block. 0 without data or below 769 bytes (no
  // message), or with a wrong signature (message
  // "CALIB:Calib Resource is illegal data.!\n").
  int CheckCalibResource();
  // Where the payload lies: for the headed form data + H + 8 and E - (H + 8)
  // bytes, which must lie inside the block; for the packed form the whole
  // block. 0x7F000000 when the block is not acceptable or its payload lies
  // outside it (message "CALIB:Calib Resource payload is out of range (H + 8
  // = 264, E = 2000, block of 1024 bytes).!\n" with the block's numbers);
  // outputs are written only on success and only when set.
  uint32_t GetCalibPayload(const uint8_t** payload, uint32_t* size);
  // Copies the message out when it is not empty and fits (with its end mark)
  // in capacity bytes, and clears it; the result is its length (0 when empty).
  size_t TakeMessage(char* out, size_t capacity);
  // The same into an error text, which always holds it.
  size_t TakeMessage(platform::ErrorText* out);
  const char* message() const { return message_.c_str(); }
  // Replaces the message (checks of the block's profile record write theirs
  // here too).
  void SetMessage(const char* text);
  const uint8_t* data() const { return data_; }
  uint32_t size() const { return size_; }
  // The block begins with "WZLB" (the headed form, which carries the record
  // of its media profile).
  bool IsHeadedForm() const;

 private:
  const uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  platform::ErrorText message_;
};

constexpr uint32_t kCalibCacheEntries = 16;

// One rebuilt resource kept by the halftone module's resource editing layer.
struct CalibCacheEntry {
  uint32_t resource_id;
  uint32_t size;
  void* buffer;  // from SafeMalloc / SafeCalloc
};

// The editing layer's state block, in the order of its 32-bit words (the
// arrays are owned by the layer, the payload by the core's parameter store).
struct CalibStateBlock {
  uint32_t flag;                // word 0
  int32_t calibration_index;    // word 1
  uint32_t state_word_2;        // word 2: first word of host 1613
  uint32_t ink_count;           // word 3
  int32_t* ink_codes;           // word 4: ink_count values
  uint32_t duty_count;          // word 5
  int32_t* duty_values;         // word 6: duty_count values
  uint32_t reserved[2];         // words 7, 8
  int32_t* dg_sml0;             // word 9
  int32_t* dg_sml255;           // word 10
  uint32_t edit_word;           // word 11
  uint32_t first_editable_id;   // word 12: first word of host 1616
  uint32_t state_word_13;       // word 13: first word of host 1619
  uint32_t cache_count;         // word 14
  CalibCacheEntry cache[kCalibCacheEntries];    // words 15 to 62
  uint32_t payload_size;        // word 63
  const uint8_t* payload;       // word 64
};

// Bytes of the block's image: 65 little-endian 32-bit words.
constexpr uint32_t kCalibStateImageBytes = 260;

// The block as the 65 words of its image, little-endian. Pointers have no
// place in a 32-bit word and mean nothing to another reader of the image:
// the words of the four arrays, of each entry's buffer and of the payload
// are written as 0.
void WriteCalibStateImage(const CalibStateBlock& block, uint8_t (&image)[kCalibStateImageBytes]);

// Releases what the block owns: clears the cache count and the payload size
// (and its pointer), frees each cache entry's buffer and clears its size,
// then frees the ink-code and duty arrays (clearing their counts) and the two
// double-gamma arrays. NULL does nothing.
void FreeCalibData(CalibStateBlock* block);

}  // namespace vorn::resfile

#endif

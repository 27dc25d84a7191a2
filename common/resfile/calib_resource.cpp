/*
 * Checks a borrowed calibration block, finds the payload inside it, and writes out or releases the
 * editing layer's state block. SetCalibData stores just the pointer and the size, so the bytes
 * must outlive the reads made through the object; GetCalibPayload repeats the acceptance check
 * itself, so no earlier CheckCalibResource call is needed. A failure text waits in message_ until
 * TakeMessage clears it or another text replaces it.
 */
#include "common/resfile/calib_resource.h"

#include <cstring>
#include <iterator>

#include "common/codec/byte_cursor.h"
#include "common/codec/packed_blob.h"
#include "common/resfile/base.h"

namespace vorn::resfile {

namespace {

// Spelled as characters because a string literal would add an end mark, and sizeof would then
// compare a fifth byte.
constexpr uint8_t kHeadedSignature[4] = {'W', 'Z', 'L', 'B'};

bool IsHeaded(const uint8_t* data, uint32_t size) {
  return data != nullptr && size >= sizeof kHeadedSignature &&
         std::memcmp(data, kHeadedSignature, sizeof kHeadedSignature) == 0;
}

}  // namespace

void CCalibResource::SetCalibData(const uint8_t* data, uint32_t size) {
  data_ = data;
  size_ = data == nullptr ? 0 : size;
}

bool CCalibResource::IsCalibHeader(const uint8_t* data, uint32_t size) {
  return IsHeaded(data, size) || codec::HasBlobSignaturePrefix(data, size);
}

int CCalibResource::CheckCalibResource() {
  // The minimum size also covers both header reads in GetCalibPayload, the later of which ends at
  // byte 288.
  if (data_ == nullptr || size_ < kCalibMinSize) return 0;
  if (IsCalibHeader(data_, size_)) return 1;
  message_.Set("CALIB:Calib Resource is illegal data.!\n");
  return 0;
}

uint32_t CCalibResource::GetCalibPayload(const uint8_t** payload, uint32_t* size) {
  if (CheckCalibResource() == 0) return kCalibErrIllegal;
  const uint8_t* start = data_;
  uint32_t length = size_;
  if (IsHeaded(data_, size_)) {
    codec::ByteCursor block(data_, size_, codec::ByteOrder::kLittle);
    uint32_t h = 0, e = 0;
    if (!block.ReadAt(kCalibHeaderSizeOffset, &h) || !block.ReadAt(kCalibPayloadEndOffset, &e)) {
      return kCalibErrIllegal;  // cannot happen above the minimum size
    }
    // H + 8 <= E <= size, in 64 bits: H + 8 may not wrap.
    const uint64_t begin = uint64_t{h} + 8;
    // With H = 256 and E = 2000 the payload starts at 264 and has 1736 bytes. begin == e passes as
    // an empty payload.
    if (begin > e || e > size_) {
      message_.Format("CALIB:Calib Resource payload is out of range (H + 8 = %llu, E = %u, block of %u bytes).!\n",
                      static_cast<unsigned long long>(begin), e, size_);
      return kCalibErrIllegal;
    }
    start = data_ + begin;
    length = static_cast<uint32_t>(e - begin);
  }
  if (payload != nullptr) *payload = start;
  if (size != nullptr) *size = length;
  return 0;
}

void CCalibResource::SetMessage(const char* text) { message_.Set(text); }

bool CCalibResource::IsHeadedForm() const { return IsHeaded(data_, size_); }

size_t CCalibResource::TakeMessage(char* out, size_t capacity) {
  const size_t length = std::strlen(message_.c_str());
  if (length == 0) return 0;
  // A result at or above capacity tells the caller that nothing was copied; the text is cleared
  // all the same.
  if (out != nullptr && length < capacity) std::memcpy(out, message_.c_str(), length + 1);
  message_.Clear();
  return length;
}

size_t CCalibResource::TakeMessage(platform::ErrorText* out) {
  const size_t length = std::strlen(message_.c_str());
  // An empty message leaves out untouched, so an error text already held there survives.
  if (length != 0 && out != nullptr) out->Set(message_.c_str());
  message_.Clear();
  return length;
}

void WriteCalibStateImage(const CalibStateBlock& block, uint8_t (&image)[kCalibStateImageBytes]) {
  uint32_t words[kCalibStateImageBytes / 4] = {};
  words[0] = block.flag;
  words[1] = static_cast<uint32_t>(block.calibration_index);
  words[2] = block.state_word_2;
  words[3] = block.ink_count;
  words[5] = block.duty_count;
  words[7] = block.reserved[0];
  words[8] = block.reserved[1];
  words[11] = block.edit_word;
  words[12] = block.first_editable_id;
  words[13] = block.state_word_13;
  words[14] = block.cache_count;
  for (uint32_t k = 0; k < kCalibCacheEntries; ++k) {
    // Entry k takes words 15 + 3k to 17 + 3k; the last one ends at word 62, just before
    // payload_size.
    words[15 + 3 * k] = block.cache[k].resource_id;
    words[16 + 3 * k] = block.cache[k].size;
  }
  words[63] = block.payload_size;
  for (size_t w = 0; w < std::size(words); ++w) {
    codec::ByteCursor::Encode(words[w], image + 4 * w, codec::ByteOrder::kLittle);
  }
}

void FreeCalibData(CalibStateBlock* block) {
  if (block == nullptr) return;
  block->cache_count = 0;
  block->payload_size = 0;
  block->payload = nullptr;
  // Walks all slots, since cache_count is already 0 here and buffers may lie beyond it.
  for (CalibCacheEntry& entry : block->cache) {
    SafeFree(entry.buffer);
    // Clearing each pointer after its release keeps a second call from freeing the same memory
    // again.
    entry.buffer = nullptr;
    entry.size = 0;
  }
  SafeFree(block->ink_codes);
  block->ink_codes = nullptr;
  block->ink_count = 0;
  SafeFree(block->duty_values);
  block->duty_values = nullptr;
  block->duty_count = 0;
  SafeFree(block->dg_sml0);
  block->dg_sml0 = nullptr;
  SafeFree(block->dg_sml255);
  block->dg_sml255 = nullptr;
}

}  // namespace vorn::resfile

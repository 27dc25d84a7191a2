// Inside the tag decoders: bounded big-endian reads of a tag's bytes and the
// record layout that both decoding passes share.
//
// Every decoder describes its record once, as a sequence of Place() and
// Put() calls on a RecordOut. In the first pass the RecordOut only measures
// (Put does nothing); in the second it writes into the caller's buffer with
// the capacity the first pass reported, and every write is checked against
// it. Since both passes run the same code over the same bytes, the layout is
// the same; a write that would pass the capacity is dropped all the same.
#ifndef VORN_HALFTONE_COLOUR_ICC_ICC_DECODE_SUPPORT_H
#define VORN_HALFTONE_COLOUR_ICC_ICC_DECODE_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/codec/byte_cursor.h"
#include "halftone/colour/icc/icc_tag_records.h"

namespace vorn::colour::detail {

// The largest decoded record a decoder reports. Stored data bound almost
// every record; this bounds the few whose parts may share stored bytes
// (localised texts, response curves).
inline constexpr uint64_t kMaxDecodedTagSize = uint64_t{256} << 20;

// The bytes of one tag (or of an element inside it), read big-endian.
struct TagInput {
  const CMM_PROFILE_HEADER* header = nullptr;
  codec::ByteCursor bytes;
  CMM_TAG_NOTES* notes = nullptr;  // only while writing

  uint64_t size() const { return bytes.size(); }
  bool Inside(uint64_t offset, uint64_t length) const { return codec::RangeInside(offset, length, size()); }
  bool HasSignature(const char* sig) const {
    return size() >= 4 && std::memcmp(bytes.data(), sig, 4) == 0;
  }
  template <class T>
  bool Read(uint64_t offset, T* v) const {
    return offset <= SIZE_MAX && bytes.ReadAt(static_cast<size_t>(offset), v);
  }
  bool ReadFixed(uint64_t offset, CMM_FIXED* f) const {
    uint16_t integer, fraction;
    if (!Read(offset, &integer) || !Read(offset + 2, &fraction)) return false;
    f->integer = static_cast<int16_t>(integer);
    f->fraction = fraction;
    return true;
  }
  bool ReadXyz(uint64_t offset, CMM_XYZ* v) const {
    return ReadFixed(offset, &v->X) && ReadFixed(offset + 4, &v->Y) && ReadFixed(offset + 8, &v->Z);
  }
  // The element of `length` bytes at `offset` as an input of its own.
  bool Element(uint64_t offset, uint64_t length, TagInput* out) const {
    if (!Inside(offset, length)) return false;
    *out = *this;
    out->bytes = codec::ByteCursor(bytes.data() + offset, static_cast<size_t>(length), codec::ByteOrder::kBig);
    return true;
  }
  const uint8_t* At(uint64_t offset) const { return bytes.data() + offset; }
};

class RecordOut {
 public:
  // Measures.
  RecordOut() = default;
  // Writes into base, at most capacity bytes.
  RecordOut(void* base, uint64_t capacity) : base_(static_cast<uint8_t*>(base)), limit_(capacity) {}

  bool writing() const { return base_ != nullptr; }
  bool ok() const { return ok_; }
  uint64_t end() const { return end_; }
  // The size to report: what the layout takes, or more when a decoder asks.
  uint64_t reported() const { return end_ > floor_ ? end_ : floor_; }
  void ReportAtLeast(uint64_t n) {
    if (n > floor_) floor_ = n;
  }

  // Reserves n bytes at the next multiple of align (a power of two) after
  // everything placed so far; returns their offset.
  uint64_t Place(uint64_t n, uint64_t align) {
    uint64_t at;
    if (!codec::CheckedAdd(end_, align - 1, &at)) return Fail();
    at &= ~(align - 1);
    uint64_t next;
    if (!codec::CheckedAdd(at, n, &next) || next > limit_) return Fail();
    end_ = next;
    return at;
  }
  template <class S>
  uint64_t PlaceRecord() {
    return Place(sizeof(S), alignof(S) > 8 ? alignof(S) : 8);
  }

  template <class T>
  void Put(uint64_t offset, T value) {
    if (Writable(offset, sizeof(T))) std::memcpy(base_ + offset, &value, sizeof(T));
  }
  void PutBytes(uint64_t offset, const void* src, uint64_t n) {
    if (n != 0 && Writable(offset, n)) std::memcpy(base_ + offset, src, static_cast<size_t>(n));
  }
  void PutFixed(uint64_t offset, CMM_FIXED f) {
    Put(offset, f.integer);
    Put(offset + 2, f.fraction);
  }
  void PutXyz(uint64_t offset, const CMM_XYZ& v) {
    PutFixed(offset, v.X);
    PutFixed(offset + 4, v.Y);
    PutFixed(offset + 8, v.Z);
  }
  // A pointer field that points at `target` inside the record.
  void PutPointer(uint64_t offset, uint64_t target) {
    if (!writing()) return;
    void* p = target <= limit_ ? base_ + target : nullptr;
    Put(offset, p);
  }
  void PutNull(uint64_t offset) { Put(offset, static_cast<void*>(nullptr)); }

 private:
  bool Writable(uint64_t offset, uint64_t n) const {
    return writing() && codec::RangeInside(offset, n, limit_);
  }
  uint64_t Fail() {
    ok_ = false;
    return 0;
  }

  uint8_t* base_ = nullptr;
  uint64_t limit_ = kMaxDecodedTagSize;
  uint64_t end_ = 0;
  uint64_t floor_ = 0;
  bool ok_ = true;
};

// A record body: lays out (and while writing fills) the record of the input,
// returns the record's offset, or -1 when the bytes do not decode.
using RecordBody = int64_t (*)(const TagInput& in, RecordOut& out);

// Runs a body in the decoder contract: -1 for a foreign signature, data that
// do not decode or a record beyond the cap; else the record's size, and with
// a record pointer the record written.
int32_t RunDecoder(const char* signature, RecordBody body, const CMM_PROFILE_HEADER* header,
                   const uint8_t* data, int32_t size, void* record, CMM_TAG_NOTES* notes);

// Nested bodies (curves of a lutAtoB tag, texts of a profile sequence).
int64_t CurvBody(const TagInput& in, RecordOut& out);
int64_t ParaBody(const TagInput& in, RecordOut& out);
int64_t DescBody(const TagInput& in, RecordOut& out);
int64_t MlucBody(const TagInput& in, RecordOut& out);

// Copies the 8 bytes of signature and reserved word into the record at rec.
inline void PutHead(const TagInput& in, RecordOut& out, uint64_t rec) { out.PutBytes(rec, in.At(0), 8); }

// Copies `count` big-endian 16-bit values from `from` to the record at `to`.
inline void CopyU16(const TagInput& in, RecordOut& out, uint64_t from, uint64_t to, uint64_t count) {
  if (!out.writing()) return;
  for (uint64_t k = 0; k < count; ++k) {
    uint16_t v = 0;
    in.Read(from + 2 * k, &v);
    out.Put(to + 2 * k, v);
  }
}

// Copies `count` fixed-point numbers (4 bytes each) from `from` to `to`.
inline void CopyFixed(const TagInput& in, RecordOut& out, uint64_t from, uint64_t to, uint64_t count) {
  if (!out.writing()) return;
  for (uint64_t k = 0; k < count; ++k) {
    CMM_FIXED f{};
    in.ReadFixed(from + 4 * k, &f);
    out.PutFixed(to + 4 * k, f);
  }
}

// x rounded up to a multiple of 4 (x below 2^63).
constexpr uint64_t RoundUp4(uint64_t x) { return (x + 3) & ~uint64_t{3}; }

}  // namespace vorn::colour::detail

#endif

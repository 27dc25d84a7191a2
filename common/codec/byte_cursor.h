// Bounded reading of outside bytes.
//
// Every reader of a file, a resource block or a host value goes through a
// ByteCursor that knows how many bytes it may read. A read, skip, seek or
// sub-block that would pass the end fails, leaves the cursor where it was
// and marks it failed; nothing is ever read out of bounds. Offset and size
// arithmetic on outside values goes through the checked helpers below.
#ifndef VORN_CODEC_BYTE_CURSOR_H
#define VORN_CODEC_BYTE_CURSOR_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace vorn::codec {

enum class ByteOrder { kLittle, kBig };

// a + b and a * b, false when the result does not fit in T.
template <class T>
[[nodiscard]] constexpr bool CheckedAdd(T a, T b, T* out) {
  static_assert(std::is_integral_v<T>);
  return !__builtin_add_overflow(a, b, out);
}
template <class T>
[[nodiscard]] constexpr bool CheckedMul(T a, T b, T* out) {
  static_assert(std::is_integral_v<T>);
  return !__builtin_mul_overflow(a, b, out);
}

// True when [offset, offset + length) lies inside a block of `size` bytes.
[[nodiscard]] constexpr bool RangeInside(uint64_t offset, uint64_t length, uint64_t size) {
  return offset <= size && length <= size - offset;
}

class ByteCursor {
 public:
  ByteCursor() = default;
  ByteCursor(const void* data, size_t size, ByteOrder order = ByteOrder::kLittle)
      : data_(static_cast<const uint8_t*>(data)), size_(data == nullptr ? 0 : size), order_(order) {}

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  size_t position() const { return pos_; }
  size_t remaining() const { return size_ - pos_; }
  bool at_end() const { return pos_ == size_; }
  ByteOrder order() const { return order_; }
  void set_order(ByteOrder order) { order_ = order; }
  // False once any operation was refused.
  bool ok() const { return !failed_; }

  bool Seek(size_t pos) {
    if (pos > size_) return Fail();
    pos_ = pos;
    return true;
  }
  bool Skip(size_t n) {
    if (n > remaining()) return Fail();
    pos_ += n;
    return true;
  }

  bool ReadU8(uint8_t* v) { return ReadInt(v); }
  bool ReadU16(uint16_t* v) { return ReadInt(v); }
  bool ReadU32(uint32_t* v) { return ReadInt(v); }
  bool ReadU64(uint64_t* v) { return ReadInt(v); }
  bool ReadI8(int8_t* v) { return ReadInt(v); }
  bool ReadI16(int16_t* v) { return ReadInt(v); }
  bool ReadI32(int32_t* v) { return ReadInt(v); }
  bool ReadI64(int64_t* v) { return ReadInt(v); }

  // Copies n bytes into dst.
  bool ReadBytes(void* dst, size_t n);
  // Points *out at the next n bytes (inside the cursor's block) and moves on.
  bool View(size_t n, const uint8_t** out);

  // Reads at an absolute offset without moving the cursor.
  template <class T>
  bool ReadAt(size_t offset, T* v) const {
    static_assert(std::is_integral_v<T>);
    if (!RangeInside(offset, sizeof(T), size_)) return FailConst();
    *v = Decode<T>(data_ + offset, order_);
    return true;
  }

  // A cursor over [offset, offset + length) of this block, in the same byte
  // order and starting at its own position 0.
  bool Sub(size_t offset, size_t length, ByteCursor* out) const;
  // A cursor over the next n bytes; this cursor moves past them.
  bool Take(size_t n, ByteCursor* out);

  // Stores v at p in the given byte order (the inverse of Decode).
  template <class T>
  static void Encode(T v, uint8_t* p, ByteOrder order) {
    static_assert(std::is_integral_v<T>);
    auto u = static_cast<std::make_unsigned_t<T>>(v);
    for (size_t i = 0; i < sizeof(T); ++i) {
      const size_t at = order == ByteOrder::kLittle ? i : sizeof(T) - 1 - i;
      p[at] = static_cast<uint8_t>(u & 0xFF);
      u = static_cast<std::make_unsigned_t<T>>(u >> 8);
    }
  }

  template <class T>
  static T Decode(const uint8_t* p, ByteOrder order) {
    using U = std::make_unsigned_t<T>;
    U v = 0;
    if (order == ByteOrder::kLittle) {
      for (size_t i = sizeof(T); i > 0; --i) v = static_cast<U>((v << 8) | p[i - 1]);
    } else {
      for (size_t i = 0; i < sizeof(T); ++i) v = static_cast<U>((v << 8) | p[i]);
    }
    return static_cast<T>(v);
  }

 private:
  template <class T>
  bool ReadInt(T* v) {
    if (v == nullptr || sizeof(T) > remaining()) return Fail();
    *v = Decode<T>(data_ + pos_, order_);
    pos_ += sizeof(T);
    return true;
  }
  bool Fail() {
    failed_ = true;
    return false;
  }
  bool FailConst() const {
    failed_ = true;
    return false;
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  ByteOrder order_ = ByteOrder::kLittle;
  mutable bool failed_ = false;
};

}  // namespace vorn::codec

#endif

/*
 * Expands raster lines into s sub-rows of packed output bytes and keeps them in a ring, line L in
 * slot L % ring. Creation picks the expansion kernel for the (k, s) pair. Setting the origin
 * builds the tables behind it and has to come before the first stored line, because until then
 * lines expand to zeros. Storing runs the kernel on the planes with data, notes where their
 * non-zero bytes lie and sets their bits in the slot's mask. Readers go through that mask, since
 * planes without a bit keep stale bytes. Slots do not record their line: after line L + ring is
 * stored, asking for L yields the newer row.
 */
#include "weave/engine/tx_raster_buffer.h"

#include <algorithm>
#include <cstring>
#include <cstddef>
#include <iterator>
#include <limits>

#include "weave/engine/tx_res_read.h"

namespace vorn::tx {

namespace {

// One group of `count` input bytes at byte positions first .. first + count
// - 1 of a k-byte group: each sub-row ORs the high byte of its value into
// its current output byte and stores the low byte in the next one.
template <int K, int S>
inline void ExpandGroup(const uint16_t* tables, const uint8_t* g, int first, int count, uint8_t** out) {
  for (int j = 0; j < S; ++j) {
    const uint16_t* t = tables + static_cast<ptrdiff_t>(j) * K * 256;
    uint16_t v = 0;
    // Table j x K + i belongs to input byte i of a full group, so a partial group has to look up
    // from position `first`. Byte positions not supplied count as zero.
    for (int i = 0; i < count; ++i) v |= t[(first + i) * 256 + g[i]];
    *out[j] |= static_cast<uint8_t>(v >> 8);
    *++out[j] = static_cast<uint8_t>(v);
  }
}

// Wide groups look up only the byte positions that feed the sub-row.
template <int K, int S>
inline void ExpandFullGroup(const TX_RASTER_BUFFER* rb, const uint8_t* g, uint8_t** out) {
  for (int j = 0; j < S; ++j) {
    const uint16_t* t = rb->tables + static_cast<ptrdiff_t>(j) * K * 256;
    uint16_t v = 0;
    // BuildTables lists the contributing positions in active. With k = s = 16 and 1-bit pixels a
    // sub-row takes every 16th pixel, so only 8 of the 16 bytes matter.
    if constexpr (K >= 8) {
      for (int a = 0; a < rb->active_count[j]; ++a) {
        const int i = rb->active[j][a];
        v |= t[i * 256 + g[i]];
      }
    } else {
#pragma GCC unroll 4
      for (int i = 0; i < K; ++i) v |= t[i * 256 + g[i]];
    }
    *out[j] |= static_cast<uint8_t>(v >> 8);
    *++out[j] = static_cast<uint8_t>(v);
  }
}

// What the tables of k = s = 1 make, eight bytes at a time: the line shifted
// right by `shift` bits into width + 1 bytes (the last takes the bits shifted
// out of the last input byte); zero bytes for a shift below 0 (tables not
// built yet).
void ShiftLine(const uint8_t* src, int32_t width, int32_t shift, uint8_t* dest) {
  if (shift < 0) {
    std::memset(dest, 0, static_cast<size_t>(std::max(width, 0)) + 1);
    return;
  }
  // A shift of 0 must not reach the loop below, where v << (64 - shift) would shift by the full
  // width, which is undefined.
  if (shift == 0) {
    std::memcpy(dest, src, static_cast<size_t>(std::max(width, 0)));
    dest[std::max(width, 0)] = 0;
    return;
  }
  uint64_t carry = 0;  // the bits shifted out of the bytes before, at the top
  int32_t q = 0;
  for (; q + 8 <= width; q += 8) {
    uint64_t v = 0;
    std::memcpy(&v, src + q, 8);
    v = __builtin_bswap64(v);  // the first byte at the top
    const uint64_t out = __builtin_bswap64((v >> shift) | carry);
    std::memcpy(dest + q, &out, 8);
    carry = v << (64 - shift);
  }
  // The carry sits at the top of the 64-bit word; its top byte continues the byte loop. With shift
  // 3, a last byte 0x05 leaves 0x00 here and 0xA0 in the extra byte.
  uint32_t c = static_cast<uint32_t>(carry >> 56);
  for (; q < width; ++q) {
    dest[q] = static_cast<uint8_t>((src[q] >> shift) | c);
    c = static_cast<uint32_t>(src[q] << (8 - shift)) & 0xFFu;
  }
  dest[q] = static_cast<uint8_t>(c);
}

template <int K, int S>
void Expand(const TX_RASTER_BUFFER* rb, const uint8_t* src, int32_t width, uint8_t* dest) {
  // The single-byte, single-row case needs no lookup; only shift_bits from BuildTables matters to
  // it.
  if constexpr (K == 1 && S == 1) {
    ShiftLine(src, width, rb->shift_bits, dest);
    return;
  }
  uint8_t* out[S];
  for (int j = 0; j < S; ++j) {
    out[j] = dest + static_cast<ptrdiff_t>(j) * rb->sub_row_distance;
    // Only the first byte needs clearing. Each group ORs into the current byte but assigns the
    // next one, which overwrites whatever the slot held before.
    out[j][0] = 0;
  }
  int32_t q = 0;
  if constexpr (K > 1) {
    // The origin can place the line's first byte inside a k-byte group. With K = 4 and phase 3,
    // one byte is expanded alone at position 3 and full groups follow; the minimum covers a line
    // that ends within that first group.
    const int p = rb->group_phase;
    if (p != 0 && width > 0) {
      q = std::min<int32_t>(K - p, width);
      ExpandGroup<K, S>(rb->tables, src, p, q, out);
    }
  }
  for (; q + K <= width; q += K) ExpandFullGroup<K, S>(rb, src + q, out);
  if (q < width) ExpandGroup<K, S>(rb->tables, src + q, 0, width - q, out);
}

struct KernelEntry {
  int k;
  int s;
  TX_EXPAND_FUNC fn;
};

// The supported pairs. In each, s is a multiple of k, which BuildTables needs for a whole output
// pitch.
constexpr KernelEntry kKernels[] = {
    {1, 1, &Expand<1, 1>}, {1, 2, &Expand<1, 2>}, {1, 4, &Expand<1, 4>},  {2, 2, &Expand<2, 2>},
    {2, 4, &Expand<2, 4>}, {2, 8, &Expand<2, 8>}, {4, 4, &Expand<4, 4>}, {8, 8, &Expand<8, 8>},
    {16, 16, &Expand<16, 16>},
};

// A null result makes TX_CreateRasterBuffer fail, so later calls can use the kernel unchecked.
TX_EXPAND_FUNC FindKernel(int32_t k, int32_t s) {
  for (const KernelEntry& e : kKernels) {
    if (e.k == k && e.s == s) return e.fn;
  }
  return nullptr;
}

// Bit positions count from the most significant bit of a byte.
void BuildTables(TX_RASTER_BUFFER* rb, int32_t o) {
  const int32_t k = rb->k, s = rb->s, b = rb->b;
  const uint32_t pixel_mask = b == 1 ? 0x80u : 0xC0u;
  // Clearing first matters: positions that do not feed a sub-row are skipped below, and
  // ExpandGroup still reads their tables.
  rb->service->set(rb->tables, 0, static_cast<uint32_t>(k * s * 256 * 2));
  std::fill(std::begin(rb->active_count), std::end(rb->active_count), uint8_t{0});
  if (s == 1) {
    rb->active_count[0] = 1;
    rb->shift_bits = o * b;
    for (uint32_t v = 0; v < 256; ++v) rb->tables[v] = static_cast<uint16_t>(v << (8 - o * b));
    return;
  }
  // Bits between neighbouring pixels of a sub-row. With k = 2, s = 4 and 1-bit pixels the pitch is
  // 2: sub-row 1 puts input bits 1, 5, 9 and 13 at output bits 0, 2, 4 and 6.
  const int32_t out_pitch = s * b / k;
  for (int32_t r = 0; r < s; ++r) {
    int32_t shift = 0, phase = r;
    // An offset of o pixels changes which input pixels a sub-row takes and how far they move. With
    // k = s = 4, 1-bit pixels and o = 5, sub-row 0 starts at input pixel 3, which lands on
    // position 8, its third column: phase 3, shift 2.
    if (o != 0) {
      shift = ((r < o % k ? 1 : 0) + o / k) * b;
      phase = (r - (o % s) + s) % s;
    }
    int32_t src = phase * b, dst = 0;
    for (int32_t i = 0; i < k; ++i) {
      uint16_t* t = rb->tables + static_cast<ptrdiff_t>(r * k + i) * 256;
      // The sub-row's next pixel lies outside byte i, so its table stays zero and the byte is not
      // listed as active.
      if (src < 8 * i || src > 8 * i + 7) continue;
      rb->active[r][rb->active_count[r]++] = static_cast<uint8_t>(i);
      int32_t used = 0;
      for (uint32_t v = 0; v < 256; ++v) {
        uint32_t collected = 0;
        int32_t d = dst, n = 0;
        for (int32_t pos = src % 8; pos < 8; pos += s * b, d += out_pitch, ++n) {
          const uint32_t pixel = (v << pos) & pixel_mask;
          collected |= pixel >> d;
        }
        used = n;
        // Collected bits fill the high byte; the shift pushes some into the low byte, which the
        // kernels carry into the next output byte.
        t[v] = static_cast<uint16_t>(collected << (8 - shift));
      }
      src += used * s * b;
      dst += used * out_pitch;
    }
  }
}

// Each layer starts on a byte of its own. With 10 inks and 2 layers, ink 9 of layer 1 is bit 1 of
// byte 3.
uint8_t* MaskByte(const TX_RASTER_BUFFER* rb, int32_t slot, int32_t layer, int32_t ink) {
  return rb->masks + static_cast<ptrdiff_t>(slot) * rb->mask_bytes + layer * ((rb->inks + 7) / 8) + ink / 8;
}

// The plane of (ink, layer) when the line is not negative, the plane is in
// range and the slot's bit for it is set; -1 otherwise.
int32_t PlaneWithData(const TX_RASTER_BUFFER* rb, int32_t line, int16_t ink, int16_t layer, int16_t sub_row) {
  if (line < 0 || ink < 0 || ink >= rb->inks || layer < 0 || layer >= rb->layers || sub_row < 0 ||
      sub_row >= rb->s) {
    return -1;
  }
  const int32_t t = line % rb->ring;
  if ((*MaskByte(rb, t, layer, ink) & (1u << (ink % 8))) == 0) return -1;
  return layer * rb->inks + ink;
}

}  // namespace

// On failure *out stays null, *stride is untouched and everything allocated so far is released.
// This relies on members not yet reached reading as null or zero.
int32_t TX_CreateRasterBuffer(TX_RASTER_BUFFER** out, int32_t width, int16_t inks, uint8_t layers, int32_t ring,
                              const TX_RESOURCE* resource, int32_t* stride, const TX_SERVICE* service) {
  *out = nullptr;
  const TX_SERVICE& sv = *service;
  auto* rb = TxAllocArray<TX_RASTER_BUFFER>(sv, 1);
  if (rb == nullptr) return kRasterErrObject;
  rb->service = service;
  rb->width = width;
  rb->inks = inks;
  rb->layers = layers;
  rb->ring = ring;
  rb->mask_bytes = static_cast<uint8_t>(((inks + 7) / 8) * layers);
  rb->settings = *resource->raster;
  int32_t rc = kRasterOk;
  auto fail = [&](int32_t code) {
    TX_DeleteRasterBuffer(rb);
    return code;
  };
  const TX_RASTER_BLOCK& st = rb->settings;
  // Every divisor is checked before it is used.
  if ((st.dot_bits != 1 && st.dot_bits != 2) || st.bits_divisor <= 0) return fail(kRasterErrKernel);
  rb->k = st.unit_bits / st.bits_divisor;
  rb->s = st.expand_bits;
  rb->b = st.dot_bits;
  const int32_t mask_bytes = ((inks + 7) / 8) * layers;
  // Also guards mask_bytes above, which was already narrowed to one byte.
  if (width < 1 || inks < 1 || layers < 1 || ring < 1 || mask_bytes > 255) return fail(kRasterErrShape);
  rb->unit = rb->b * rb->b * rb->k;
  rb->unit_pixels = rb->unit * 8 / rb->b;
  rb->tables = static_cast<uint16_t*>(TxAllocZero(sv, int64_t{rb->k} * rb->s * 256, sizeof(uint16_t)));
  // A k or s below 1 is left for the kernel lookup to reject, so it is reported as a kernel error.
  if (rb->k >= 1 && rb->s >= 1 && rb->tables == nullptr) return fail(kRasterErrTables);
  rb->kernel = FindKernel(rb->k, rb->s);
  rb->shift_bits = -1;  // no tables yet: they make zero bytes
  if (rb->kernel == nullptr) return fail(kRasterErrKernel);
  // Room for the furthest start, unit - 1 bytes in, rounded up to whole groups, plus the carry
  // byte and one more. With width 10, k = 4 and unit 4 this gives 16 / 4 + 2 = 6.
  const int64_t stride64 = (int64_t{width} + rb->unit + rb->k - 2) / rb->k + 2;
  const int64_t distance = stride64 * ring;
  // Keeps every offset within a plane inside 32 bits.
  if (distance * rb->s > std::numeric_limits<int32_t>::max()) return fail(kRasterErrShape);
  rb->stride = static_cast<int32_t>(stride64);
  rb->sub_row_distance = static_cast<int32_t>(distance);
  // Set before the arrays exist because TX_DeleteRasterBuffer loops over it, for a half-built
  // buffer too.
  rb->plane_count = inks * layers;
  rb->planes = TxAllocArray<uint8_t*>(sv, rb->plane_count);
  if (rb->planes == nullptr) return fail(kRasterErrPlane);
  rb->first_data = TxAllocArray<int32_t*>(sv, rb->plane_count);
  rb->trailing_zeros = TxAllocArray<int32_t*>(sv, rb->plane_count);
  if (rb->first_data == nullptr || rb->trailing_zeros == nullptr) return fail(kRasterErrExtents);
  for (int32_t p = 0; p < rb->plane_count; ++p) {
    rb->planes[p] = TxAllocArray<uint8_t>(sv, distance * rb->s);
    if (rb->planes[p] == nullptr) return fail(kRasterErrPlane);
    rb->first_data[p] = TxAllocArray<int32_t>(sv, int64_t{rb->s} * ring);
    rb->trailing_zeros[p] = TxAllocArray<int32_t>(sv, int64_t{rb->s} * ring);
    if (rb->first_data[p] == nullptr || rb->trailing_zeros[p] == nullptr) return fail(kRasterErrExtents);
  }
  rb->masks = TxAllocArray<uint8_t>(sv, int64_t{ring} * mask_bytes);
  if (rb->masks == nullptr) return fail(kRasterErrMasks);
  if (stride != nullptr) *stride = rb->stride;
  *out = rb;
  return rc;
}

void TX_DeleteRasterBuffer(TX_RASTER_BUFFER* rb) {
  if (rb == nullptr) return;
  const TX_SERVICE& sv = *rb->service;
  for (int32_t p = 0; p < rb->plane_count; ++p) {
    if (rb->planes != nullptr) TxFreeBlock(sv, rb->planes[p]);
    if (rb->first_data != nullptr) TxFreeBlock(sv, rb->first_data[p]);
    if (rb->trailing_zeros != nullptr) TxFreeBlock(sv, rb->trailing_zeros[p]);
  }
  TxFreeBlock(sv, rb->planes);
  TxFreeBlock(sv, rb->first_data);
  TxFreeBlock(sv, rb->trailing_zeros);
  TxFreeBlock(sv, rb->masks);
  TxFreeBlock(sv, rb->tables);
  sv.free(rb);
}

// From now on TX_StoreRasterLine reads plane_count pointers per index, one for each ink of each
// layer. Without it, one base pointer per index supplies the inks of layer 0 only.
int32_t TX_SetRasterPointerInput(TX_RASTER_BUFFER* rb) {
  rb->pointer_input = 1;
  return kRasterOk;
}

// Splits the left offset into a whole-unit origin and a rest. With k = 4, 1-bit pixels and offset
// 45, the origin is 32 and the rest 13: 5 pixels within a byte, byte offset 1, output offset 0,
// group phase 1. Negative offsets count as 0.
int32_t TX_SetRasterBufferOrigin(TX_RASTER_BUFFER* rb, int32_t left_offset, int32_t* sub_byte_offset) {
  const int32_t left = std::max(left_offset, 0);
  rb->origin = (left / rb->unit_pixels) * rb->unit_pixels;
  const int32_t r = left - rb->origin;
  const int32_t o = r % (8 / rb->b);
  if (sub_byte_offset != nullptr) *sub_byte_offset = o;
  rb->sub_byte = o != 0 ? 1 : 0;
  rb->byte_offset = r * rb->b / 8;
  rb->out_offset = rb->byte_offset / rb->k;
  rb->group_phase = rb->byte_offset % rb->k;
  BuildTables(rb, o);
  const uint32_t plane_size = static_cast<uint32_t>(rb->sub_row_distance) * static_cast<uint32_t>(rb->s);
  // Drops the contents of lines stored earlier. Kernels do not write the bytes before out_offset,
  // so these have to be zero from here on.
  for (int32_t p = 0; p < rb->plane_count; ++p) rb->service->set(rb->planes[p], 0, plane_size);
  return kRasterOk;
}

int32_t TX_StoreRasterLine(TX_RASTER_BUFFER* rb, int32_t line, int32_t next_ink_offset,
                           const uint8_t* const* p_buffers, int32_t index, uint8_t* has_data) {
  *has_data = 0;
  if (line < 0) return kRasterOk;
  const TX_SERVICE& sv = *rb->service;
  const int32_t t = line % rb->ring;
  uint8_t* slot_mask = rb->masks + static_cast<ptrdiff_t>(t) * rb->mask_bytes;
  // Cleared before any plane is looked at, so the slot's previous line stops being readable even
  // when the new one is blank.
  sv.set(slot_mask, 0, rb->mask_bytes);
  const int32_t count = rb->pointer_input ? rb->plane_count : rb->inks;
  const uint32_t width = static_cast<uint32_t>(rb->width);
  for (int32_t n = 0; n < count; ++n) {
    const uint8_t* plane = nullptr;
    if (rb->pointer_input) {
      plane = p_buffers[static_cast<ptrdiff_t>(rb->plane_count) * index + n];
    } else if (p_buffers[index] != nullptr) {
      plane = p_buffers[index] + static_cast<ptrdiff_t>(next_ink_offset) * n;
    }
    if (plane == nullptr) continue;
    const int32_t lead = static_cast<int32_t>(sv.countLeadingZeroBytes(plane, width));
    // Null and blank planes get neither a mask bit nor an expansion.
    if (lead >= rb->width) continue;
    const int32_t layer = n / rb->inks, ink = n % rb->inks;
    *MaskByte(rb, t, layer, ink) |= static_cast<uint8_t>(1u << (ink % 8));
    uint8_t* row0 = rb->planes[n] + static_cast<ptrdiff_t>(t) * rb->stride;
    rb->kernel(rb, plane, rb->width, row0 + rb->out_offset);
    // No non-zero output byte can lie before this one, so the leading count may start here. With k
    // = 4 and 9 leading zero bytes, it skips two output bytes.
    const int32_t ofs = lead / rb->k + rb->out_offset;
    for (int32_t j = 0; j < rb->s; ++j) {
      const uint8_t* sub = row0 + static_cast<ptrdiff_t>(j) * rb->sub_row_distance;
      const int32_t e = t + j * rb->ring;
      rb->first_data[n][e] =
          static_cast<int32_t>(sv.countLeadingZeroBytes(sub + ofs, static_cast<uint32_t>(rb->stride - ofs))) + ofs;
      rb->trailing_zeros[n][e] =
          static_cast<int32_t>(sv.countTrailingZeroBytes(sub, static_cast<uint32_t>(rb->stride)));
    }
  }
  for (int32_t i = 0; i < rb->mask_bytes; ++i) {
    if (slot_mask[i] != 0) *has_data = 1;
  }
  return kRasterOk;
}

// Resetting the mask is enough; the plane bytes stay but can no longer be reached through the
// getters.
void TX_ClearRasterSlot(TX_RASTER_BUFFER* rb, int32_t line) {
  if (line < 0) return;
  rb->service->set(rb->masks + static_cast<ptrdiff_t>(line % rb->ring) * rb->mask_bytes, 0, rb->mask_bytes);
}

// The row points into the ring and holds that line only until its slot is stored again. A sub-row
// without dots still succeeds if its plane has data.
bool TX_GetRasterRow(const TX_RASTER_BUFFER* rb, int32_t line, int16_t ink, int16_t layer, int16_t sub_row,
                     uint8_t** row) {
  *row = nullptr;
  const int32_t p = PlaneWithData(rb, line, ink, layer, sub_row);
  if (p < 0) return false;
  *row = rb->planes[p] + static_cast<ptrdiff_t>(sub_row) * rb->sub_row_distance +
         static_cast<ptrdiff_t>(line % rb->ring) * rb->stride;
  return true;
}

bool TX_GetRasterRowExtent(const TX_RASTER_BUFFER* rb, int32_t line, int16_t ink, int16_t layer, int16_t sub_row,
                           int32_t* first, int32_t* trailing) {
  const int32_t p = PlaneWithData(rb, line, ink, layer, sub_row);
  if (p < 0) return false;
  const int32_t e = line % rb->ring + sub_row * rb->ring;
  *first = rb->first_data[p][e];
  *trailing = rb->trailing_zeros[p][e];
  // Another sub-row may hold all of the plane's dots; an empty one has its first data at the
  // stride and is refused here.
  return *first < rb->stride;
}

int32_t TX_GetRasterOrigin(const TX_RASTER_BUFFER* rb) { return rb->origin; }

int32_t TX_GetRasterCompaction(const TX_RASTER_BUFFER* rb) { return rb->k; }

// Turns x output bytes into input bytes, rounded to a whole unit toward zero. With k = 4 and unit
// 16, x = 5 gives 20, then 16.
int32_t TX_AlignRasterOffset(const TX_RASTER_BUFFER* rb, int32_t x) {
  return static_cast<int32_t>((int64_t{rb->k} * x) / rb->unit * rb->unit);
}

// Here `first` is divided by k while `trailing` is taken as output bytes. A sub-byte origin adds
// one byte: with k = 4, stride 6, first 9 and trailing 1, the start is 2 and the count 4.
int32_t TX_GetRasterByteRange(const TX_RASTER_BUFFER* rb, int32_t first, int32_t trailing, int32_t* start,
                              int32_t* count) {
  *start = first / rb->k;
  *count = rb->sub_byte + rb->stride - *start - trailing;
  return kRasterOk;
}

int32_t TX_RasterNoLine(const TX_RASTER_BUFFER*, int32_t, int32_t) { return -1; }

int32_t TX_RasterZero(const TX_RASTER_BUFFER*, int32_t, int32_t, int32_t) { return 0; }

}  // namespace vorn::tx

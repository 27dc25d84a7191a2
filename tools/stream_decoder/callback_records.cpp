/*
 * Turns a stream of callback records back into one plane of levels per layer number and ink code.
 * Scan walks the stream, checks each record's structure, notes where every given plane's lines lie
 * and grows that plane's size to cover them. DecodeCallbackRecords then holds the sizes against
 * the limits, makes zeroed planes and unpacks the noted lines into them, so a stream that fails a
 * check costs no plane memory. AreCallbackRecords runs the same scan and keeps only its verdict.
 */
#include "tools/stream_decoder/callback_records.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace vorn::tools {

namespace {

// One given plane of a record: where its lines are and where they land.
struct PlacedLines {
  std::pair<int32_t, int32_t> key;  // layer number, ink code
  int32_t left, top, bottom, bits, line;
  size_t data;  // offset of its first line
};

struct PlaneSize {
  int64_t width = 0, height = 0;
  int bits = 0;
};

// Walks the records, from the page's start with `page`: the given planes'
// lines and the planes' sizes; with `page` up to the record that starts the
// next page, whose offset goes to *end (else the stream's size). False with
// the failing record's offset and why.
bool Scan(const uint8_t* data, size_t size, const PageStart* page, std::vector<PlacedLines>* placed,
          std::map<std::pair<int32_t, int32_t>, PlaneSize>* sizes, size_t* records, size_t* end, size_t* fail_at,
          std::string* why) {
  size_t pos = page != nullptr ? std::min(page->from, size) : 0;
  *end = size;
  std::map<int32_t, int32_t> bottoms;  // the lowest line each layer number reached on the page
  const auto word = [&](int32_t* v) {
    // Since pos never passes size, the subtraction cannot wrap.
    if (size - pos < 4) return false;
    *v = static_cast<int32_t>(uint32_t{data[pos]} | uint32_t{data[pos + 1]} << 8 | uint32_t{data[pos + 2]} << 16 |
                              uint32_t{data[pos + 3]} << 24);
    pos += 4;
    return true;
  };
  while (pos < size) {
    const size_t at = pos;
    const auto fail = [&](const std::string& what) {
      *fail_at = at;
      *why = what;
      return false;
    };
    int32_t head[8];
    for (int32_t& v : head) {
      if (!word(&v)) return fail("a callback record cut short");
    }
    // head[4], the right edge, is not used: the width below comes from the bytes per line.
    const int32_t layer = head[0], inks = head[1], left = head[2], top = head[3], bottom = head[5], bits = head[6],
                  line = head[7];
    if (layer < 0 || inks < 1 || left < 0 || top < 0 || bottom < top || line < 0 ||
        (bits != 1 && bits != 2 && bits != 4 && bits != 8)) {
      return fail("a callback record header out of range");
    }
    if (page != nullptr && bottom > top) {
      const auto it = bottoms.find(layer);
      if (it != bottoms.end() && top < it->second) {
        *end = at;
        return true;
      }
      bottoms[layer] = std::max(it == bottoms.end() ? 0 : it->second, bottom);
    }
    // Dividing the bytes left avoids an overflow in inks * 4 and bounds the vector made next; it
    // also means the word calls below cannot fail.
    if (static_cast<size_t>(inks) > (size - pos) / 4) return fail("a callback record cut short");
    std::vector<int32_t> codes(static_cast<size_t>(inks));
    for (int32_t& c : codes) word(&c);
    const int64_t bytes = int64_t{line} * (bottom - top);
    // Padding counts as pixels: left 10 with 4 bytes per line at 2 bits gives 10 + 16 = 26.
    const int64_t width = int64_t{left} + int64_t{line} * 8 / bits;
    for (int32_t code : codes) {
      if (pos >= size || data[pos] > 1) return fail("a callback plane without its flag byte");
      if (data[pos++] == 0) continue;
      if (static_cast<uint64_t>(bytes) > size - pos) return fail("a callback plane cut short");
      PlaneSize& s = (*sizes)[{layer, code}];
      if (s.bits != 0 && s.bits != bits) return fail("the bit depth of ink " + std::to_string(code) + " changes");
      s.bits = bits;
      s.width = std::max(s.width, width);
      s.height = std::max<int64_t>(s.height, bottom);
      placed->push_back({{layer, code}, left, top, bottom, bits, line, pos});
      pos += static_cast<size_t>(bytes);
    }
    ++*records;
  }
  return true;
}

}  // namespace

bool AreCallbackRecords(const uint8_t* data, size_t size) {
  std::vector<PlacedLines> placed;
  std::map<std::pair<int32_t, int32_t>, PlaneSize> sizes;
  size_t records = 0, end = 0, fail_at = 0;
  std::string why;
  // Scan accepts an empty stream, so emptiness is ruled out here.
  return size > 0 && Scan(data, size, nullptr, &placed, &sizes, &records, &end, &fail_at, &why);
}

std::map<int32_t, DotPlane> DecodedCallbacks::Layer(int32_t layer) const {
  std::map<int32_t, DotPlane> r;
  for (const auto& [key, plane] : planes) {
    if (key.first == layer) r.emplace(key.second, plane);
  }
  return r;
}

DecodedCallbacks DecodeCallbackRecords(const uint8_t* data, size_t size, const DecodeOptions& options,
                                       const PageStart* page) {
  DecodedCallbacks out;
  auto fail = [&](size_t at, const std::string& what) {
    out.ok = false;
    out.error = what;
    out.error_offset = at;
    out.planes.clear();
    return out;
  };
  // First the records' structure and the planes' sizes, then the lines.
  std::vector<PlacedLines> placed;
  std::map<std::pair<int32_t, int32_t>, PlaneSize> sizes;
  size_t fail_at = 0;
  std::string why;
  if (!Scan(data, size, page, &placed, &sizes, &out.records, &out.end, &fail_at, &why)) {
    return fail(fail_at, why);
  }
  const int64_t budget = PixelBudget(size, options);
  int64_t total = page != nullptr ? std::max<int64_t>(page->pixels_before, 0) : 0;
  for (const auto& [key, s] : sizes) {
    // The width is tested first: with both factors within 32 bits, the product fits in 64.
    if (s.width > INT32_MAX || s.width * s.height > options.max_plane_pixels) {
      return fail(size, "a plane larger than the decoder's limit");
    }
    total += s.width * s.height;
    if (total > budget) return fail(size, "planes larger than the pixel budget");
  }
  for (const auto& [key, s] : sizes) {
    DotPlane& p = out.planes[key];
    p.layer = key.first;
    p.bits = s.bits;
    p.width = static_cast<int32_t>(s.width);
    p.height = static_cast<int32_t>(s.height);
    // Lines and margins that no record covers keep level 0.
    p.levels.assign(static_cast<size_t>(s.width * s.height), 0);
  }
  for (const PlacedLines& l : placed) {
    DotPlane& p = out.planes[l.key];
    const int32_t pixels = static_cast<int32_t>(int64_t{l.line} * 8 / l.bits);
    const int mask = (1 << l.bits) - 1;
    const uint8_t* src = data + l.data;
    for (int32_t y = l.top; y < l.bottom; ++y, src += l.line) {
      // The row has room for left + pixels, because Scan took the plane's width as the largest
      // such sum.
      uint8_t* row = p.levels.data() + static_cast<size_t>(y) * static_cast<size_t>(p.width) + l.left;
      for (int64_t x = 0; x < pixels; ++x) {
        const int64_t bit = x * l.bits;
        // The first pixel sits in the high bits. At 2 bits, pixel 5 starts at bit 10, so it is
        // byte 1 shifted right by 8 - 2 - 2 = 4 and masked with 3.
        row[x] = static_cast<uint8_t>((src[bit / 8] >> (8 - l.bits - bit % 8)) & mask);
      }
    }
  }
  return out;
}

}  // namespace vorn::tools

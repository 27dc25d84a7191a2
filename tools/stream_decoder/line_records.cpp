#include "tools/stream_decoder/line_records.h"

#include <algorithm>
#include <map>

namespace vorn::tools {

namespace {

constexpr uint32_t kHeader = 257;
constexpr uint32_t kOneBit = 513;
constexpr uint32_t kHigh = 1025;
constexpr uint32_t kLow = 1026;

uint32_t Word(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// One ink's lines as they arrive: line -> levels.
struct InkLines {
  int bits = 0;
  std::map<int32_t, std::vector<uint8_t>> lines;
};

}  // namespace

DecodedLineRecords DecodeLineRecords(const uint8_t* data, size_t size, int32_t inks, const DecodeOptions& options) {
  DecodedLineRecords out;
  auto fail = [&](size_t at, const std::string& what) {
    out.ok = false;
    out.error = what;
    out.error_offset = at;
    return out;
  };
  if (inks < 1 || (data == nullptr && size != 0)) return fail(0, "no inks per line");
  const int64_t budget = PixelBudget(size, options);
  std::vector<InkLines> ink(static_cast<size_t>(inks));
  int64_t headers = 0;
  int64_t width = 0;
  size_t pos = 0;
  while (pos < size) {
    const size_t at = pos;
    if (data[pos] == 0x1B) {
      if (size - pos < 5 || data[pos + 1] != 0x28) return fail(at, "a command other than ESC (");
      const size_t n = size_t{data[pos + 3]} | size_t{data[pos + 4]} << 8;
      if (size - pos - 5 < n) return fail(at, "a command past the end of the stream");
      pos += 5 + n;
      ++out.commands;
      continue;
    }
    if (size - pos < 8) return fail(at, "a record past the end of the stream");
    const uint32_t id = Word(data + pos);
    const uint32_t n = Word(data + pos + 4);
    if (id == kHeader) {
      if (n != 4 || size - pos < 12) return fail(at, "a bad line header");
      if (headers < inks) out.header_values.push_back(Word(data + pos + 8));
      ++headers;
      pos += 12;
      continue;
    }
    if (id != kOneBit && id != kHigh && id != kLow) return fail(at, "an unknown record id");
    if (headers == 0) return fail(at, "a plane record before any line header");
    if ((size - pos - 8) / 4 < n) return fail(at, "a plane record past the end of the stream");
    const int bits = id == kOneBit ? 1 : 2;
    InkLines& target = ink[static_cast<size_t>((headers - 1) % inks)];
    if (target.bits != 0 && target.bits != bits) return fail(at, "1-bit and 2-bit records for one ink");
    target.bits = bits;
    const auto line = static_cast<int32_t>((headers - 1) / inks);
    std::vector<uint8_t>& levels = target.lines[line];
    const size_t pixels = size_t{n} * 32;
    if (levels.size() < pixels) levels.resize(pixels, 0);
    width = std::max<int64_t>(width, static_cast<int64_t>(pixels));
    const uint8_t add = id == kLow ? 1 : id == kHigh ? 2 : 1;
    for (uint32_t w = 0; w < n; ++w) {
      const uint32_t word = Word(data + pos + 8 + 4 * size_t{w});
      for (int j = 0; j < 32; ++j) {
        if ((word >> j) & 1) levels[32 * size_t{w} + static_cast<size_t>(j)] |= add;
      }
    }
    pos += 8 + 4 * size_t{n};
  }
  const int64_t lines = (headers + inks - 1) / inks;
  if (width > 0 && lines * width > budget / inks) return fail(size, "planes larger than the pixel budget");
  out.lines = static_cast<int32_t>(lines);
  for (int32_t k = 0; k < inks; ++k) {
    DotPlane plane;
    plane.colour = static_cast<uint8_t>(k);
    plane.bits = ink[static_cast<size_t>(k)].bits != 0 ? ink[static_cast<size_t>(k)].bits : 2;
    plane.width = static_cast<int32_t>(width);
    plane.height = out.lines;
    plane.levels.assign(static_cast<size_t>(width * lines), 0);
    for (const auto& [y, levels] : ink[static_cast<size_t>(k)].lines) {
      std::copy(levels.begin(), levels.end(), plane.levels.begin() + static_cast<int64_t>(y) * width);
    }
    out.planes.push_back(std::move(plane));
  }
  return out;
}

}  // namespace vorn::tools

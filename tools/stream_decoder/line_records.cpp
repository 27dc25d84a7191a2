/*
 * Decodes a stream in which ESC ( commands stand between line headers and plane records. Walk is
 * the one parser: it checks bounds, counts commands, finds the page's end and hands headers and
 * plane records to its caller's callbacks. DecodeLineRecords places each plane record by the
 * number of headers seen so far, gathers the lines per ink and builds planes of equal size once
 * the widest line is known. It needs the number of inks per line, which LineRecordInks can work
 * out from the header values of the same stream.
 */
#include "tools/stream_decoder/line_records.h"

#include <algorithm>
#include <climits>
#include <map>
#include <set>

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
  // Lines without a plane record have no entry, and a line may be shorter than the widest; both
  // are filled up with zeros when the planes are built.
  std::map<int32_t, std::vector<uint8_t>> lines;
};

// Where a walk starts and whether it stops at the page's end; where it
// ended (the stream's size, or the start of the next page).
struct WalkRange {
  size_t from = 0;
  bool paged = false;
  size_t end = 0;
};

// Walks the records: on_header(at, value) for each line header,
// on_plane(at, id, n, words) for each plane record (its n words unread);
// command records are counted. False with the failing offset and why.
template <typename OnHeader, typename OnPlane>
bool Walk(const uint8_t* data, size_t size, WalkRange* range, OnHeader on_header, OnPlane on_plane,
          size_t* commands, size_t* fail_at, std::string* why) {
  auto fail = [&](size_t at, const char* what) {
    *fail_at = at;
    *why = what;
    return false;
  };
  size_t pos = std::min(range->from, size);
  range->end = size;
  // Past the page's eject, the next line header or eject starts the next
  // page.
  size_t eject_end = 0, commands_at_eject = 0;
  // The page ends right behind its last eject, not at the record that revealed the end. Commands
  // between the two belong to the next page, so their count is taken back and the next walk reads
  // them again. An eject_end of 0 means no eject yet, as a command takes at least 5 bytes.
  const auto next_page = [&] {
    if (!range->paged || eject_end == 0) return false;
    range->end = eject_end;
    *commands = commands_at_eject;
    return true;
  };
  while (pos < size) {
    const size_t at = pos;
    // The first byte tells commands from records: the four record ids begin with byte 1 or 2 in
    // the stream, never 0x1B.
    if (data[pos] == 0x1B) {
      if (size - pos < 5 || data[pos + 1] != 0x28) return fail(at, "a command other than ESC (");
      // The length is low byte first and leaves out the 5 bytes before the data: 0x2C 0x01 means
      // 300 bytes, so pos moves on by 305.
      const size_t n = size_t{data[pos + 3]} | size_t{data[pos + 4]} << 8;
      if (size - pos - 5 < n) return fail(at, "a command past the end of the stream");
      const bool eject = data[pos + 2] == kEjectLetter;
      if (eject && next_page()) return true;
      pos += 5 + n;
      ++*commands;
      if (eject) {
        eject_end = pos;
        commands_at_eject = *commands;
      }
      continue;
    }
    if (size - pos < 8) return fail(at, "a record past the end of the stream");
    const uint32_t id = Word(data + pos);
    const uint32_t n = Word(data + pos + 4);
    if (id == kHeader && next_page()) return true;
    if (id == kHeader) {
      if (n != 4 || size - pos < 12) return fail(at, "a bad line header");
      if (const char* e = on_header(at, Word(data + pos + 8))) return fail(at, e);
      pos += 12;
      continue;
    }
    if (id != kOneBit && id != kHigh && id != kLow) return fail(at, "an unknown record id");
    // Comparing in whole words keeps a huge n from overflowing a byte count.
    if ((size - pos - 8) / 4 < n) return fail(at, "a plane record past the end of the stream");
    if (const char* e = on_plane(at, id, n, data + pos + 8)) return fail(at, e);
    pos += 8 + 4 * size_t{n};
  }
  return true;
}

}  // namespace

DecodedLineRecords DecodeLineRecords(const uint8_t* data, size_t size, int32_t inks, const DecodeOptions& options,
                                     const PageStart* page) {
  DecodedLineRecords out;
  auto fail = [&](size_t at, const std::string& what) {
    out.ok = false;
    out.error = what;
    out.error_offset = at;
    return out;
  };
  if (inks < 1 || (data == nullptr && size != 0)) return fail(0, "no inks per line");
  // This may fall below zero when earlier pages used up the budget; the size check after the walk
  // handles that.
  const int64_t budget =
      PixelBudget(size, options) - (page != nullptr ? std::max<int64_t>(page->pixels_before, 0) : 0);
  std::vector<InkLines> ink(static_cast<size_t>(inks));
  int64_t headers = 0;
  int64_t width = 0;
  const auto on_header = [&](size_t, uint32_t value) -> const char* {
    if (headers < inks) out.header_values.push_back(value);
    ++headers;
    return nullptr;
  };
  const auto on_plane = [&](size_t, uint32_t id, uint32_t n, const uint8_t* words) -> const char* {
    if (headers == 0) return "a plane record before any line header";
    const int bits = id == kOneBit ? 1 : 2;
    // Headers go round the inks, one per ink and line. With 4 inks, the sixth header gives 5 % 4 =
    // 1 for the ink and 5 / 4 = 1 for the line, both counted from 0.
    InkLines& target = ink[static_cast<size_t>((headers - 1) % inks)];
    if (target.bits != 0 && target.bits != bits) return "1-bit and 2-bit records for one ink";
    target.bits = bits;
    const auto line = static_cast<int32_t>((headers - 1) / inks);
    std::vector<uint8_t>& levels = target.lines[line];
    const size_t pixels = size_t{n} * 32;
    if (levels.size() < pixels) levels.resize(pixels, 0);
    width = std::max<int64_t>(width, static_cast<int64_t>(pixels));
    // A 2-bit level comes from two records: kHigh adds 2 and kLow adds 1, so a pixel set in both
    // ends at 3. Since the bits are ORed, the records may come in either order.
    const uint8_t add = id == kLow ? 1 : id == kHigh ? 2 : 1;
    for (uint32_t w = 0; w < n; ++w) {
      const uint32_t word = Word(words + 4 * size_t{w});
      for (int j = 0; j < 32; ++j) {
        // The lowest bit is the leftmost pixel: 0x80000001 as word 1 sets pixels 32 and 63.
        if ((word >> j) & 1) levels[32 * size_t{w} + static_cast<size_t>(j)] |= add;
      }
    }
    return nullptr;
  };
  size_t fail_at = 0;
  std::string why;
  WalkRange range{page != nullptr ? page->from : 0, page != nullptr, 0};
  if (!Walk(data, size, &range, on_header, on_plane, &out.commands, &fail_at, &why)) return fail(fail_at, why);
  out.end = range.end;
  // A last line with headers for only some inks still counts: 5 headers for 4 inks make 2 lines.
  const int64_t lines = (headers + inks - 1) / inks;
  // Dividing the budget by the inks spares a third factor in the product.
  if (width > 0 && (budget < 0 || lines * width > budget / inks)) {
    return fail(range.end, "planes larger than the pixel budget");
  }
  out.lines = static_cast<int32_t>(lines);
  for (int32_t k = 0; k < inks; ++k) {
    DotPlane plane;
    plane.colour = static_cast<uint8_t>(k);
    // An ink without plane records still gets a plane, of 2 bits and all zeros, so that planes[k]
    // is ink k.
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

bool LineRecordInks(const uint8_t* data, size_t size, int32_t* inks, std::string* error) {
  std::vector<uint32_t> values;
  size_t commands = 0, fail_at = 0;
  const auto on_header = [&](size_t, uint32_t value) -> const char* {
    values.push_back(value);
    return nullptr;
  };
  const auto on_plane = [](size_t, uint32_t, uint32_t, const uint8_t*) -> const char* { return nullptr; };
  if (data == nullptr && size != 0) {
    *error = "no stream";
    return false;
  }
  // The default range is not paged, so the headers of all pages are collected.
  WalkRange whole;
  if (!Walk(data, size, &whole, on_header, on_plane, &commands, &fail_at, error)) {
    *error += " at offset " + std::to_string(fail_at);
    return false;
  }
  if (values.empty()) {
    *error = "no line headers";
    return false;
  }
  // The first line's values up to the first repeat, then every line the same.
  size_t k = 1;
  while (k < values.size() && values[k] != values[0]) ++k;
  const std::vector<uint32_t> line(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k));
  // Values 7 8 9 7 8 9 give k = 3. A last line cut short fails the remainder test, and a value
  // used twice within the line, as in 7 8 8, fails the set test. If the first value never returns,
  // the whole stream counts as one line.
  bool periodic = values.size() % k == 0 && std::set<uint32_t>(line.begin(), line.end()).size() == k &&
                  k <= static_cast<size_t>(INT32_MAX);
  for (size_t i = k; periodic && i < values.size(); ++i) periodic = values[i] == values[i % k];
  if (!periodic) {
    *error = "the line headers' values do not repeat line by line";
    return false;
  }
  *inks = static_cast<int32_t>(k);
  return true;
}

}  // namespace vorn::tools

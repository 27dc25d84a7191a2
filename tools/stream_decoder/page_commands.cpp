/*
 * Turns a page-command byte stream into page pixels in two stages. DecodePageCommands walks the
 * bytes once, collects images and records, and passes the block of each data command to
 * DecodeStripBlock, which splits it by its length table and has DecodeStripLine decode every
 * component line. AssemblePagePixels then lays the decoded strips out as one page of interleaved
 * samples. A LineDecoder lives for one coded line, so no state passes from line to line. Lengths
 * are checked against the bytes left before anything is read by them.
 */
#include "tools/stream_decoder/page_commands.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace vorn::tools {

namespace {

uint32_t BE32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t BE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t LE32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Reads bits lowest first from each byte; reading past the end fails.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), bits_(size * 8) {}
  bool Bit(int* out) {
    if (pos_ >= bits_) return false;
    *out = (data_[pos_ / 8] >> (pos_ % 8)) & 1;
    ++pos_;
    return true;
  }
  // Counts ones up to max; stops after the zero that ends them (not after
  // max ones).
  bool Ones(int max, int* count) {
    *count = 0;
    int b = 0;
    while (*count < max) {
      if (!Bit(&b)) return false;
      if (b == 0) return true;
      ++*count;
    }
    return true;
  }

 private:
  const uint8_t* data_;
  size_t bits_;
  size_t pos_ = 0;
};

constexpr int kEndMark = 1000;  // 1111111

// A difference code: a value -128 to 127, or kEndMark.
bool ReadDifference(BitReader& r, int* value) {
  // The leading bits choose a class k: 00 is 1, 01 is 2, 100 is 3, and 11 with n more ones and a
  // zero is 4 + n. 101 is the value 0, with nothing after it.
  int b0 = 0, b1 = 0;
  if (!r.Bit(&b0) || !r.Bit(&b1)) return false;
  int k = 0;
  if (b0 == 0) {
    k = b1 == 0 ? 1 : 2;
  } else if (b1 == 0) {
    int b2 = 0;
    if (!r.Bit(&b2)) return false;
    if (b2 == 1) {
      *value = 0;
      return true;
    }
    k = 3;
  } else {
    int ones = 0;  // ones after the leading 11
    if (!r.Ones(5, &ones)) return false;
    if (ones == 5) {
      *value = kEndMark;
      return true;
    }
    // Classes up to k = 7 reach only -127 to 127, so -128 has a code of its own: six ones and a
    // zero.
    if (ones == 4) {
      *value = -128;
      return true;
    }
    k = 4 + ones;
  }
  uint32_t low = 0;
  for (int i = 0; i < k - 1; ++i) {
    int b = 0;
    if (!r.Bit(&b)) return false;
    low |= static_cast<uint32_t>(b) << i;
  }
  int sign = 0;
  if (!r.Bit(&sign)) return false;
  // Class k holds the magnitudes 2^(k-1) to 2^k - 1. For k = 3 and low = 1, sign 1 gives 4 + 1 = 5
  // and sign 0 gives 1 - 8 + 1 = -6.
  const int base = 1 << (k - 1);
  *value = sign ? base + static_cast<int>(low) : static_cast<int>(low) - (1 << k) + 1;
  return true;
}

// The state of one line. p is the next pixel to write in px, the caller's buffer, which must
// already hold width bytes. After each token a is the value last written and b the other value, to
// which a B-run returns. s picks the row of the token table. r1 is the latest run length, and r2
// takes a length only when it repeats.
struct LineDecoder {
  BitReader r;
  int32_t width;
  std::vector<uint8_t>& px;
  std::string* error;
  int32_t p = 0;
  uint8_t a = 0xFF, b = 0x00;
  int s = 2;
  int32_t r1 = 1, r2 = 1;

  bool Fail(const char* what) {
    *error = what;
    return false;
  }

  // A run's length value: 0 means to the line's end.
  bool ReadRunValue(int32_t* m) {
    // Signed values fold onto lengths: 0, 1, 2 give 1, 3, 5, and -1, -2 give 2, 4, up to 255 for
    // 127.
    int v = 0;
    if (!ReadDifference(r, &v)) return false;
    if (v == kEndMark) return false;
    *m = v == -128 ? 0 : (v >= 0 ? 2 * v + 1 : -2 * v);
    return true;
  }
  bool ReadRun(int32_t* n) {
    int32_t m = 0;
    if (!ReadRunValue(&m)) return Fail("bad run length");
    if (m == 0) {
      *n = width - p;
    } else {
      int32_t total = m;
      // 255 says that another value follows and is added: 300 is 255 and 45, and a run of exactly
      // 255 is 255 and 0.
      while (m == 255) {
        if (!ReadRunValue(&m)) return Fail("bad run length");
        total += m;
      }
      *n = total;
    }
    // Fill has no bounds test of its own and relies on this one.
    if (*n < 1 || *n > width - p) return Fail("run passes the line end");
    // After runs of 5 and 5, r2 is 5; a run of 7 then changes r1 alone.
    if (*n == r1) {
      r2 = *n;
    } else {
      r1 = *n;
    }
    return true;
  }
  void Fill(uint8_t v, int32_t n) {
    for (int32_t i = 0; i < n; ++i) px[static_cast<size_t>(p++)] = v;
  }
  bool Literal(int d) {
    if (d == kEndMark) return Fail("run end outside a literal run");
    // The first pixel has no left neighbour and is coded as itself. Later ones add to the
    // neighbour and wrap at 256: 250 and a difference of 10 give 4.
    const uint8_t v = p == 0 ? static_cast<uint8_t>(d) : static_cast<uint8_t>(px[static_cast<size_t>(p - 1)] + d);
    px[static_cast<size_t>(p++)] = v;
    return true;
  }

  // Which token: 0 B-run, 1 A-run, 2 single, 3 literal run, 4 the one-bit
  // single of state 4.
  bool ReadToken(int* token) {
    int ones = 0;
    if (!r.Ones(5, &ones)) return false;
    // The row is the state, the column the number of ones read. The bits 10 are a B-run in state 2
    // but a single in states 3 and 4; -1 marks a code that the state does not have.
    static constexpr int kByOnes[3][6] = {
        {-1, 0, 1, 2, 3, -1},   // state 2
        {3, 2, -1, 1, 0, -1},   // state 3
        {4, 2, -1, 1, 0, 3},    // state 4 (five ones then a zero)
    };
    // Ones stops at five without reading the zero behind them, so it is read here. Only state 4
    // has this code.
    if (ones == 5) {
      int z = 0;
      if (s != 4 || !r.Bit(&z) || z != 0) return false;
    }
    *token = kByOnes[s - 2][ones];
    return *token >= 0;
  }

  // Each pass fails or writes at least one pixel, so the loop ends, and it succeeds only with p
  // exactly at width.
  bool Run() {
    while (p < width) {
      int token = 0;
      if (!ReadToken(&token)) return Fail("bad token code");
      int32_t n = 0;
      int d = 0;
      switch (token) {
        case 0:
          // The swap comes before the fill, so a line that alternates between two values needs no
          // difference codes.
          std::swap(a, b);
          if (!ReadRun(&n)) return false;
          Fill(a, n);
          s = 2;
          break;
        case 1:
          if (!ReadRun(&n)) return false;
          Fill(a, n);
          break;
        case 2:
        case 4: {
          if (!ReadDifference(r, &d)) return Fail("bad difference code");
          // The old value must move to b before a takes the new pixel, or a later B-run could not
          // return to it.
          b = a;
          if (!Literal(d)) return false;
          a = px[static_cast<size_t>(p - 1)];
          if (token == 4) {
            // This token carries no run length: it reuses r2, which is at least 1, so the literal
            // must leave room for a run behind it.
            n = r2;
            if (n > width - p) return Fail("run passes the line end");
            r1 = n;
          } else if (p < width) {
            // A single on the last pixel has no run code after it; n then stays 0 and Fill writes
            // nothing.
            if (!ReadRun(&n)) return false;
          }
          Fill(a, n);
          s = 4;
          break;
        }
        case 3:
          s = 3;
          // Differences go on until the end mark, which a run of the last pixel follows, or until
          // the line is full, when no mark is read.
          for (;;) {
            if (!ReadDifference(r, &d)) return Fail("bad difference code");
            if (d == kEndMark) {
              if (p == 0) return Fail("run end before a literal");
              if (!ReadRun(&n)) return false;
              Fill(px[static_cast<size_t>(p - 1)], n);
              break;
            }
            if (!Literal(d)) return false;
            const uint8_t v = px[static_cast<size_t>(p - 1)];
            // Equal neighbours leave the pair alone: literals 7, 7, 9 end with a = 9 and b = 7.
            if (v != a) {
              b = a;
              a = v;
            }
            if (p == width) break;
          }
          break;
      }
    }
    return true;
  }
};

}  // namespace

uint8_t StripBlock::At(int32_t x, uint32_t y, int32_t k) const {
  // Lines are stored group by group, four components to each line of a group. With 2 lines, k = 6
  // and y = 1 give (1 * 2 + 1) * 4 + 2 = 14. An index or x out of range makes at() throw.
  const size_t index = (static_cast<size_t>(k / 4) * lines + y) * 4 + static_cast<size_t>(k % 4);
  return componentLines.at(index).at(static_cast<size_t>(x));
}

bool DecodeStripLine(const uint8_t* data, size_t size, int32_t width, std::vector<uint8_t>* out, std::string* error) {
  if (width < 1) {
    *error = "line width below 1";
    return false;
  }
  out->assign(static_cast<size_t>(width), 0);
  // The size alone tells the two forms apart: at width 100, 101 bytes are raw, up to 100 are
  // coded, and more are refused.
  if (size == static_cast<size_t>(width) + 1) {
    if (data[0] != 0x7F) {
      *error = "raw line without 0x7F";
      return false;
    }
    std::memcpy(out->data(), data + 1, static_cast<size_t>(width));
    return true;
  }
  if (size > static_cast<size_t>(width)) {
    *error = "coded line longer than its width";
    return false;
  }
  // The decoder writes into *out by index and does not grow it, so it must have its full width
  // before this.
  LineDecoder d{BitReader(data, size), width, *out, error};
  if (!d.Run()) {
    if (error->empty()) *error = "coded line ends early";
    return false;
  }
  return true;
}

bool DecodeStripBlock(const uint8_t* data, size_t size, int32_t width, StripBlock* block, std::string* error) {
  *block = StripBlock{};
  if (size < 8 || data[0] != 0xFF) {
    *error = "strip block without its header";
    return false;
  }
  block->modeByte = data[1];
  block->componentBytes = data[2];
  block->flags = data[3];
  block->lines = BE32(data + 4);
  if (block->componentBytes == 0 || block->componentBytes % 4 != 0 || block->lines < 1 || block->lines > 8) {
    *error = "strip block header out of range";
    return false;
  }
  const size_t entries = size_t{block->componentBytes} * block->lines;
  // With the table known to fit, the start of the first line is not past size, and size - at below
  // cannot wrap.
  if ((size - 8) / 4 < entries) {
    *error = "strip block shorter than its length table";
    return false;
  }
  // 8 component bytes and 2 lines make 16 entries, so the first coded line starts at 8 + 64 = 72.
  size_t at = 8 + 4 * entries;
  for (size_t i = 0; i < entries; ++i) {
    const uint32_t n = BE32(data + 8 + 4 * i);
    if (n > size - at) {
      *error = "coded line passes the block end";
      return false;
    }
    std::vector<uint8_t> line;
    if (!DecodeStripLine(data + at, n, width, &line, error)) return false;
    block->lengths.push_back(n);
    block->componentLines.push_back(std::move(line));
    at += n;
  }
  if (at != size) {
    *error = "bytes left behind the coded lines";
    return false;
  }
  return true;
}

PageCommandStream DecodePageCommands(const uint8_t* data, size_t size, const DecodeOptions& options,
                                     const PageStart* page) {
  PageCommandStream s;
  // Pixel bytes the strips may still decode to.
  int64_t left = PixelBudget(size, options) - (page != nullptr ? std::max<int64_t>(page->pixels_before, 0) : 0);
  // What was decoded before the failure stays in the result. Offsets count from the start of data,
  // with a page start too.
  auto fail = [&](size_t offset, const std::string& what) {
    s.ok = false;
    s.error = what;
    s.errorOffset = offset;
    return s;
  };
  // Bytes join the last run unless an image has come since, so all that stands between two images
  // forms one run.
  auto other = [&](size_t from, size_t n) {
    if (s.others.empty() || s.others.back().imagesBefore != s.images.size()) s.others.push_back({s.images.size(), {}});
    s.others.back().bytes.insert(s.others.back().bytes.end(), data + from, data + from + n);
  };
  auto is = [&](size_t at, uint8_t letter, uint16_t length, const char* name) {
    return size - at >= 8 && data[at] == 0x1B && data[at + 1] == letter && BE16(data + at + 2) == length &&
           std::memcmp(data + at + 4, name, 4) == 0;
  };
  auto label = [&](size_t at, const char* l) { return data[at] == l[0] && data[at + 1] == l[1]; };
  // Past the page's eject, the next image command or eject starts the next
  // page: what the page had at its eject is what it keeps.
  struct AtEject {
    size_t end = 0;  // 0 before the eject
    size_t others = 0, other_bytes = 0, tables = 0;
  } eject;
  // Drops what was gathered after the eject and ends the page there. If the eject ends at 500 and
  // an image command stands at 520, s.end is 500, and bytes 500 to 519 are read again with the
  // next page.
  const auto next_page = [&] {
    if (page == nullptr || eject.end == 0) return false;
    s.others.resize(eject.others);
    if (!s.others.empty()) s.others.back().bytes.resize(eject.other_bytes);
    s.tables.resize(eject.tables);
    s.end = eject.end;
    return true;
  };
  // A start past the end of the data gives an empty page that ends at size.
  size_t at = page != nullptr ? std::min(page->from, size) : 0;
  s.end = size;
  while (at < size) {
    // This comes before the command's fields are checked, so a broken image on the next page does
    // not fail this one.
    if (is(at, 0x6F, 44, "mkim") && next_page()) return s;
    if (is(at, 0x6F, 44, "mkim")) {
      // The command is 8 bytes of head and 44 of fields, and the match above has seen only the
      // first 8.
      if (size - at < 52) return fail(at, "image command cut short");
      const uint8_t* c = data + at;
      if (!label(at + 8, "#:") || !label(at + 12, "D:") || !label(at + 16, "X:") || !label(at + 22, "Y:") ||
          !label(at + 28, "W:") || !label(at + 34, "H:") || !label(at + 40, "L:") || !label(at + 43, "I:") ||
          !label(at + 46, "J:")) {
        return fail(at, "image command with a wrong field label");
      }
      PageImage im;
      im.count = BE16(c + 10);
      im.resolution = BE16(c + 14);
      im.left = static_cast<int32_t>(BE32(c + 18));
      im.top = static_cast<int32_t>(BE32(c + 24));
      im.width = static_cast<int32_t>(BE32(c + 30));
      im.lines = static_cast<int32_t>(BE32(c + 36));
      im.lFlag = c[42];
      im.iFlag = c[45];
      im.position = static_cast<int32_t>(BE32(c + 48));
      s.images.push_back(std::move(im));
      at += 52;
    } else if (is(at, 0x70, 0, "proc")) {
      if (s.images.empty() || s.images.back().ended) return fail(at, "process command without an image");
      s.images.back().processed = true;
      at += 8;
    } else if (is(at, 0x64, 14, "dsnd")) {
      if (size - at < 22) return fail(at, "data command cut short");
      const uint8_t* c = data + at;
      if (!label(at + 8, "#:") || !label(at + 12, "S:") || !label(at + 16, "+:")) {
        return fail(at, "data command with a wrong field label");
      }
      // The order is held here: an image command, its process command, the blocks, then the head
      // with S = 1. After that only a new image command lets data follow.
      if (s.images.empty() || s.images.back().ended || !s.images.back().processed) {
        return fail(at, "data command outside an image");
      }
      PageImage& im = s.images.back();
      const uint16_t end = BE16(c + 14);
      const uint32_t n = BE32(c + 18);
      // at now stands on the block, so errors about the head take 22 off again to point at the
      // command.
      at += 22;
      if (end == 1) {
        if (n != 0) return fail(at - 22, "image end with data");
        im.ended = true;
        continue;
      }
      if (end != 0 || n == 0) return fail(at - 22, "data command with a bad head");
      if (n > size - at) return fail(at - 22, "strip block passes the stream end");
      // What the block decodes to, from its header, before it is decoded
      // (a block of more than 8 lines is refused by its decoder).
      if (n >= 8) {
        // The cost is component bytes by lines by width, such as 4 * 8 * 5000 = 160000, and is
        // charged before any line is allocated. Capping the lines at 8 keeps the product small
        // even for a wild header.
        const int64_t lines = std::min<uint32_t>(BE32(data + at + 4), 8);
        const int64_t bytes = int64_t{data[at + 2]} * lines * std::max(im.width, 0);
        if (bytes > left) return fail(at, "strip blocks larger than the decoder's limit");
        left -= bytes;
      }
      StripBlock block;
      std::string why;
      if (!DecodeStripBlock(data + at, n, im.width, &block, &why)) return fail(at, "strip block: " + why);
      im.strips.push_back(std::move(block));
      at += n;
    } else if (size - at >= 2 && data[at] == 0x1B && data[at + 1] == 0x28) {
      // A command record, or the table image of ESC ( L.
      const bool table = size - at >= 3 && data[at + 2] == 'L';
      // ESC ( L has a four-byte count after its three bytes, other records a two-byte one.
      const size_t head = table ? 7 : 5;
      if (size - at < head) return fail(at, "command record cut short");
      const size_t n = table ? LE32(data + at + 3) : size_t{data[at + 3]} | size_t{data[at + 4]} << 8;
      // The head is known to fit by now, so the subtraction cannot wrap.
      if (n > size - at - head) {
        return fail(at, table ? "table image passes the stream end" : "command record cut short");
      }
      const bool ejects = !table && data[at + 2] == kEjectLetter;
      // A second eject ends the page as well, so a page without images still counts as one.
      if (ejects && next_page()) return s;
      if (table) {
        s.tables.push_back({at + head, s.images.size(), std::vector<uint8_t>(data + at + head, data + at + head + n)});
      }
      other(at, head + n);
      at += head + n;
      // Noted after the record is stored, so the eject stays with the page it ends, and others has
      // a last run to measure.
      if (ejects) eject = {at, s.others.size(), s.others.back().bytes.size(), s.tables.size()};
    } else {
      // A byte that starts no known command is kept, and the search goes on at the next one.
      other(at, 1);
      ++at;
    }
  }
  return s;
}

// Works in two passes: the first checks and measures all images, so that the second can copy
// without bounds tests.
bool AssemblePagePixels(const PageCommandStream& stream, int64_t budget, PagePixels* page, std::string* error) {
  *page = PagePixels{};
  int64_t width = 0, height = 0;
  bool first = true;
  for (const PageImage& im : stream.images) {
    if (im.left < 0 || im.top < 0 || im.width < 0 || im.lines < 0) {
      *error = "an image at a negative place or of a negative size";
      return false;
    }
    // The sums are made in 64 bits, as a left edge plus a width may pass INT32_MAX. An image
    // without strips widens the page too.
    width = std::max<int64_t>(width, int64_t{im.left} + im.width);
    height = std::max<int64_t>(height, int64_t{im.top} + im.lines);
    uint32_t lines = 0;
    for (const StripBlock& b : im.strips) {
      if (!first && (b.modeByte != page->mode_byte || b.componentBytes != page->components)) {
        *error = "strips of different modes or component counts";
        return false;
      }
      first = false;
      page->mode_byte = b.modeByte;
      page->components = b.componentBytes;
      lines += b.lines;  // at most 8 a strip: no overflow before the check
      if (lines > static_cast<uint32_t>(im.lines)) {
        *error = "strips of more lines than their image at line " + std::to_string(im.top);
        return false;
      }
    }
  }
  if (first) return true;  // no strip: nothing to show
  // Both sides are held to INT32_MAX first, so their product fits 64 bits. 1000 x 1000 pixels of 4
  // components need a budget of 4000000.
  if (width > INT32_MAX || height > INT32_MAX || width * height > budget / page->components) {
    *error = "a page larger than the decoder's limit";
    return false;
  }
  page->width = static_cast<int32_t>(width);
  page->height = static_cast<int32_t>(height);
  const size_t n = static_cast<size_t>(page->components);
  page->samples.assign(static_cast<size_t>(width * height) * n, 0);
  if (page->rgb()) {
    // Only the first three bytes of a pixel become 255; the fourth stays 0.
    for (size_t i = 0; i < page->samples.size(); i += n) std::fill_n(page->samples.begin() + i, 3, 255);
  }
  for (const PageImage& im : stream.images) {
    int64_t y = im.top;
    for (const StripBlock& b : im.strips) {
      for (uint32_t line = 0; line < b.lines; ++line, ++y) {
        // Images are copied in stream order, so where two overlap the later one shows.
        uint8_t* row = page->samples.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + im.left) * n;
        for (size_t k = 0; k < n; ++k) {
          // The index is the one At uses, and the loop below spreads the line over every n-th byte
          // of the row: with n = 4, pixel 2 of component 1 lands at byte 9.
          const std::vector<uint8_t>& src = b.componentLines[(k / 4 * b.lines + line) * 4 + k % 4];
          for (size_t x = 0; x < src.size(); ++x) row[x * n + k] = src[x];
        }
      }
    }
  }
  return true;
}

}  // namespace vorn::tools

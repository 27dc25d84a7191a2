/*
 * Parses a printer byte stream into a command list and one dot plane per colour, or per layer and
 * colour. DecodeStream builds a Decoder for one use; its Run calls Next until the input ends, a
 * command fails or the page stops, and Next passes ESC ( records to Parenthesised and ESC i
 * records to Raster. Feeds and positions only move position_ and x_, which Raster reads before
 * Fits checks the size limits and Place ORs the pixels into the working planes. Finish then packs
 * those planes into the result, after a failure too, so whatever was drawn before an error is
 * still returned.
 */
#include "tools/stream_decoder/stream_decoder.h"

#include <algorithm>

#include "common/codec/byte_cursor.h"

namespace vorn::tools {

namespace {

using codec::ByteCursor;

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kCr = 0x0D;

class Decoder {
 public:
  // The budget follows the size of the whole stream, even for one page, and total_pixels_ starts
  // at what earlier pages took, so the pages of a job share one budget.
  Decoder(const uint8_t* data, size_t size, const DecodeOptions& options, const PageStart* page = nullptr)
      : in_(data, size),
        options_(options),
        budget_(PixelBudget(size, options)),
        total_pixels_(page != nullptr ? std::max<int64_t>(page->pixels_before, 0) : 0),
        position_(options.first_line),
        paged_(page != nullptr) {
    // A head byte names at most 255 layers.
    options_.layers = std::clamp(options_.layers, 0, 255);
    // Skipping, rather than viewing a part of the data, keeps in_.position() an offset in the
    // whole stream. A start past the end gives an empty page.
    if (page != nullptr) in_.Skip(std::min(page->from, size));
  }

  // Can be called once: it moves out_ away and Finish empties work_.
  DecodedStream Run() {
    while (!in_.at_end() && out_.ok && !stopped_) Next();
    Finish();
    // A page that stopped ends at its eject, before the next page's feeds.
    out_.position = stopped_ ? position_at_eject_ : position_;
    if (!stopped_) out_.end = in_.position();
    return std::move(out_);
  }

 private:
  // Clearing ok ends the loop in Run. The false result lets Fits return a failure in one
  // statement.
  bool Fail(size_t offset, std::string what) {
    out_.ok = false;
    out_.error = std::move(what);
    out_.error_offset = offset;
    return false;
  }

  // Past the page's eject, the first raster command or eject starts the
  // next page: the page ends after its eject, with the commands read up to
  // it.
  bool StopsPage() {
    // 0 can stand for "no eject yet" because an eject record is at least 5 bytes long, so its end
    // is never 0.
    if (eject_end_ == 0) return false;
    // Commands after the eject belong to the next page, which reads them again from out_.end. With
    // an eject ending at 500, a 9-byte feed at 500 and a raster at 509, the feed is dropped here
    // and the next page starts at 500.
    out_.commands.resize(commands_at_eject_);
    out_.end = eject_end_;
    stopped_ = true;
    return true;
  }

  void Next() {
    const size_t at = in_.position();
    uint8_t b = 0;
    // Peeks without moving the cursor, before the raster header is parsed, so an error in the next
    // page's first raster is not reported for this page. b is overwritten by the peek and read
    // afresh below.
    if (paged_ && in_.ReadAt(at, &b) && b == kEsc && in_.ReadAt(at + 1, &b) && b == 0x69 && StopsPage()) return;
    in_.ReadU8(&b);
    if (b == kCr) {
      Command c;
      c.kind = CommandKind::kCarriageReturn;
      c.offset = at;
      out_.commands.push_back(c);
      x_ = 0;
      return;
    }
    uint8_t second = 0;
    // An ESC before any other byte, or at the end of the data, falls through as an unknown byte.
    // Only the ESC is consumed then: with skip_unknown, 1B 40 gives two kUnknownByte commands.
    if (b == kEsc && in_.ReadAt(at + 1, &second) && (second == 0x28 || second == 0x69)) {
      in_.Skip(1);
      if (second == 0x28) {
        Parenthesised(at);
      } else {
        Raster(at);
      }
      return;
    }
    if (!options_.skip_unknown) {
      Fail(at, "a byte that starts no command");
      return;
    }
    Command c;
    c.kind = CommandKind::kUnknownByte;
    c.offset = at;
    c.letter = b;
    out_.commands.push_back(c);
  }

  // ESC ( <letter> nL nH and n parameter bytes.
  void Parenthesised(size_t at) {
    uint8_t letter = 0;
    uint16_t n = 0;
    const uint8_t* p = nullptr;
    // A record that is cut short fails even with skip_unknown, which covers only bytes that start
    // no command.
    if (!in_.ReadU8(&letter) || !in_.ReadU16(&n) || !in_.View(n, &p)) {
      Fail(at, "ESC ( command cut short");
      return;
    }
    // The cursor has already passed this second eject, but out_.end goes back to the end of the
    // first one, so the next page reads this record again.
    if (paged_ && letter == kEjectLetter && StopsPage()) return;
    Command c;
    c.offset = at;
    c.letter = letter;
    if (letter == 'v' || letter == '$') {
      if (n != 4) {
        Fail(at, std::string("ESC ( ") + static_cast<char>(letter) + " with " + std::to_string(n) +
                     " parameter bytes");
        return;
      }
      c.value = ByteCursor::Decode<int32_t>(p, codec::ByteOrder::kLittle);
      if (letter == 'v') {
        c.kind = CommandKind::kFeed;
        position_ += c.value;
      } else {
        c.kind = CommandKind::kPosition;
        // x_ is used as an index into a plane's line, so it must stay at 0 or above.
        if (c.value < 0) {
          Fail(at, "negative horizontal position");
          return;
        }
        x_ = c.value;
      }
    } else {
      c.kind = CommandKind::kOther;
      c.parameters.assign(p, p + n);
    }
    out_.commands.push_back(std::move(c));
    // Runs after the push so that the count includes the eject itself. It happens once per page,
    // since a second eject stops the page above.
    if (paged_ && letter == kEjectLetter) {
      eject_end_ = in_.position();
      commands_at_eject_ = out_.commands.size();
      position_at_eject_ = position_;
    }
  }

  // The header is checked in full and Fits consulted before any memory is taken for the rows. A
  // command enters the list only once its rows are placed.
  void Raster(size_t at) {
    Command c;
    c.kind = CommandKind::kRaster;
    c.offset = at;
    uint16_t n = 0, rows = 0;
    if (!in_.ReadU8(&c.colour) || !in_.ReadU8(&c.mode) || !in_.ReadU8(&c.bits) || !in_.ReadU16(&n) ||
        !in_.ReadU16(&rows)) {
      Fail(at, "raster header cut short");
      return;
    }
    c.row_bytes = n;
    c.rows = rows;
    // In the mode, bit 2 marks the long header and bit 0 packed data.
    const bool long_form = (c.mode & 4) != 0;
    if (c.mode != 0 && c.mode != 1 && c.mode != 4 && c.mode != 5) {
      Fail(at, "raster mode " + std::to_string(c.mode));
      return;
    }
    if (long_form && (!in_.ReadU8(&c.head) || !in_.ReadU32(&c.size))) {
      Fail(at, "long raster header cut short");
      return;
    }
    // With layers the head byte selects the plane, and Finish uses it as an index into
    // out_.layers, so it must be in range here.
    if (options_.layers > 0 && (!long_form || c.head < 1 || c.head > options_.layers)) {
      const std::string layers = std::to_string(options_.layers);
      Fail(at, !long_form ? std::string("a short raster header, which names no layer")
               : options_.layers == 1
                   ? "raster head byte " + std::to_string(c.head) + ", but the head byte of 1 layer is 1"
                   : "raster head byte " + std::to_string(c.head) + ", but the head bytes of " + layers +
                         " layers are 1 to " + layers);
      return;
    }
    if (c.bits != 1 && c.bits != 2 && c.bits != 4 && c.bits != 8) {
      Fail(at, "bit depth " + std::to_string(c.bits));
      return;
    }
    // Example for the check on remaining data below: 64 rows of 100 bytes unpack to 6400, so raw
    // data need 6400 bytes left in the stream and packed data at least 100.
    const size_t unpacked = size_t{n} * rows;
    // In mode 4 the size counts raw bytes and can be checked now; in mode 5 it counts packed bytes
    // and is compared after unpacking.
    if (c.mode == 4 && c.size != unpacked) {
      Fail(at, "raw long raster of " + std::to_string(c.size) + " bytes for " + std::to_string(unpacked));
      return;
    }
    c.x = x_;
    c.y = position_;
    // Nothing is made for rows that the stream cannot hold (two packed bytes
    // stand for at most 128) or that the plane could not take.
    if ((c.mode & 1) == 0 ? unpacked > in_.remaining() : unpacked / 64 > in_.remaining()) {
      Fail(at, "raster data cut short");
      return;
    }
    if (!Fits(c)) return;
    std::vector<uint8_t> data(unpacked);
    const size_t data_at = in_.position();
    if ((c.mode & 1) == 0) {
      if (!in_.ReadBytes(data.data(), unpacked)) {
        Fail(at, "raster data cut short");
        return;
      }
    } else {
      // Short form: as many packed bytes as the rows need; long form: exactly
      // the announced size.
      const size_t available = long_form ? std::min<size_t>(c.size, in_.remaining()) : in_.remaining();
      if (long_form && c.size > in_.remaining()) {
        Fail(at, "packed raster data cut short");
        return;
      }
      const int64_t used = UnpackBitsRows(in_.data() + data_at, available, data.data(), n, rows);
      if (used < 0) {
        Fail(at, "packed raster data that do not make whole rows");
        return;
      }
      // Unpacking stops as soon as the last row is full, so bytes left over within the announced
      // size are an error too.
      if (long_form && static_cast<uint64_t>(used) != c.size) {
        Fail(at, "packed raster of " + std::to_string(used) + " bytes announced as " + std::to_string(c.size));
        return;
      }
      in_.Skip(static_cast<size_t>(used));
    }
    // For packed data this is the packed length, not the unpacked one.
    c.data_bytes = in_.position() - data_at;
    for (int32_t r = 0; r < c.rows && c.y + int64_t{r} * Pitch() < 0; ++r) {
      const auto row = data.begin() + static_cast<ptrdiff_t>(size_t{n} * static_cast<size_t>(r));
      if (std::any_of(row, row + n, [](uint8_t b) { return b != 0; })) {
        Fail(at, "raster above line 0");
        return;
      }
    }
    Place(c, data);
    out_.commands.push_back(std::move(c));
  }

  // The plane of the command's colour can take its rows.
  int64_t Pitch() const { return std::max<int64_t>(options_.row_pitch, 1); }

  // The key of a command's plane: its layer and colour.
  int KeyOf(const Command& c) const { return (options_.layers > 0 ? c.head - 1 : 0) * 256 + c.colour; }

  // Works out the size the plane would have after the command and, if allowed, books it in
  // total_pixels_. The plane itself grows only in Place, so calling this twice for one command
  // would count the growth twice.
  bool Fits(const Command& c) {
    auto it = work_.find(KeyOf(c));
    if (it != work_.end() && it->second.bits != c.bits) {
      return Fail(c.offset, "bit depth of colour " + std::to_string(c.colour) + " changes");
    }
    const int64_t old_width = it == work_.end() ? 0 : it->second.width;
    const int64_t old_height = it == work_.end() ? 0 : it->second.height;
    // A command without rows or bytes leaves the plane as it is.
    const bool writes = c.rows != 0 && c.row_bytes != 0;
    // Example: x = 10 and 3 bytes of 2-bit pixels reach 10 + 3 * 4 = 22.
    const int64_t width = writes ? std::max<int64_t>(old_width, c.x + int64_t{c.row_bytes} * (8 / c.bits)) : old_width;
    const int64_t last = c.y + int64_t{c.rows - 1} * Pitch();
    const int64_t height = writes && last >= 0 ? std::max<int64_t>(old_height, last + 1) : old_height;
    // DotPlane keeps its sides as int32_t. Testing them first also keeps the product from
    // overflowing.
    if (width > INT32_MAX || height > INT32_MAX || width * height > options_.max_plane_pixels) {
      return Fail(c.offset, "plane larger than the decoder's limit");
    }
    // Each plane is below 2^62 pixels, so the sum cannot overflow.
    const int64_t total = total_pixels_ - old_width * old_height + width * height;
    if (total > budget_) {
      return Fail(c.offset, "planes of " + std::to_string(total) + " pixels, more than the " +
                                std::to_string(budget_) + " a stream of " + std::to_string(in_.size()) +
                                " bytes may describe");
    }
    total_pixels_ = total;
    return true;
  }

  // Puts the rows of a raster command into its colour's plane (Fits said it
  // can).
  void Place(const Command& c, const std::vector<uint8_t>& data) {
    // Creates the plane on first use; bits is 0 only then, as Raster accepts no depth of 0.
    DotPlane& plane = work_[KeyOf(c)];
    Store& store = stores_[KeyOf(c)];
    if (plane.bits == 0) {
      plane.colour = c.colour;
      // Undoes KeyOf: head 2 and colour 3 give key 259, and 259 / 256 is layer 1.
      plane.layer = KeyOf(c) / 256;
      plane.bits = c.bits;
    }
    // Returning only now means that an empty raster still creates its plane and fixes its depth.
    if (c.rows == 0 || c.row_bytes == 0) return;
    const int per_byte = 8 / c.bits;
    const int64_t right = c.x + int64_t{c.row_bytes} * per_byte;
    const int64_t bottom = c.y + int64_t{c.rows - 1} * Pitch() + 1;
    if (bottom <= 0) return;
    if (right > plane.width) plane.width = static_cast<int32_t>(right);
    if (bottom > plane.height) plane.height = static_cast<int32_t>(bottom);
    // Must come before Line is called, because growing can move the levels in memory.
    store.Grow(plane.width, plane.height);
    const int mask = (1 << c.bits) - 1;
    for (int32_t r = 0; r < c.rows; ++r) {
      const int64_t y = c.y + int64_t{r} * Pitch();
      if (y < 0) continue;
      uint8_t* line = store.Line(y);
      const uint8_t* src = data.data() + static_cast<size_t>(r) * static_cast<size_t>(c.row_bytes);
      for (int32_t k = 0; k < c.row_bytes; ++k) {
        const uint8_t byte = src[k];
        if (byte == 0) continue;
        for (int p = 0; p < per_byte; ++p) {
          // The first pixel sits in the high bits: at 2 bits, 0x1B is 00 01 10 11 and yields
          // levels 0, 1, 2, 3.
          const int level = byte >> (8 - c.bits * (p + 1)) & mask;
          line[c.x + int64_t{k} * per_byte + p] |= static_cast<uint8_t>(level);
        }
      }
    }
  }

  // The levels of a plane while the stream is read: rows of a stride that
  // grows by half again when a command reaches further right, and more rows
  // as commands reach further down, so that a page of many blocks is not
  // copied at every block.
  struct Store {
    // levels holds stride * rows bytes, one per pixel at any depth. stride may exceed the plane's
    // width; the spare columns are 0.
    int64_t stride = 0;
    int64_t rows = 0;
    std::vector<uint8_t> levels;

    void Grow(int64_t width, int64_t height) {
      // A wider stride moves the start of each row, so the rows are copied one by one. Going from
      // 1000 to 1001 pixels makes the stride 1500, which leaves room for later commands.
      if (width > stride) {
        const int64_t wider = std::max(width, stride + stride / 2);
        std::vector<uint8_t> moved(static_cast<size_t>(wider * rows), 0);
        for (int64_t y = 0; y < rows; ++y) {
          std::copy_n(levels.begin() + y * stride, stride, moved.begin() + y * wider);
        }
        levels = std::move(moved);
        stride = wider;
      }
      // Comes after the widening, so that the new rows are sized with the new stride. Rows already
      // there keep their place.
      if (height > rows) {
        levels.resize(static_cast<size_t>(stride * height), 0);
        rows = height;
      }
    }
    uint8_t* Line(int64_t y) { return levels.data() + y * stride; }
  };

  // The planes as the result holds them: width x height levels, by colour
  // (and layer).
  void Finish() {
    if (options_.layers > 0) out_.layers.resize(static_cast<size_t>(options_.layers));
    for (auto& [key, plane] : work_) {
      Store& store = stores_[key];
      plane.levels.assign(static_cast<size_t>(int64_t{plane.width} * plane.height), 0);
      for (int32_t y = 0; y < plane.height; ++y) {
        // Copies only the plane's width from each row and so leaves out the spare columns of the
        // stride.
        std::copy_n(store.Line(y), plane.width, plane.levels.begin() + int64_t{y} * plane.width);
      }
      // Frees the working copy before the next plane is packed, so that only one plane at a time
      // is held twice.
      store = Store{};
      auto& planes = options_.layers > 0 ? out_.layers[static_cast<size_t>(key / 256)] : out_.planes;
      // No entry can collide: keys in work_ are unique per layer and colour.
      planes.emplace(plane.colour, std::move(plane));
    }
    work_.clear();
  }

  ByteCursor in_;
  DecodeOptions options_;
  DecodedStream out_;
  std::map<int, DotPlane> work_;  // by layer x 256 + colour
  // Has the same keys as work_, since Place creates both entries together.
  std::map<int, Store> stores_;
  int64_t budget_ = 0;        // pixels all planes may take
  int64_t total_pixels_ = 0;  // pixels they take so far
  // position_ and x_ are the line and pixel at which the next raster command starts.
  int64_t position_ = 0;
  int64_t x_ = 0;
  // A page of the stream (a page start given): where its eject ended (0
  // before it), the commands up to it and the vertical position there; set
  // when the next page starts.
  bool paged_ = false;
  size_t eject_end_ = 0;
  size_t commands_at_eject_ = 0;
  int64_t position_at_eject_ = 0;
  bool stopped_ = false;
};

}  // namespace

int64_t PixelBudget(size_t size, const DecodeOptions& options) {
  const int64_t per_byte = std::max<int64_t>(options.pixels_per_byte, 0);
  // Compares by division, because the product itself could overflow.
  const int64_t by_size = per_byte != 0 && static_cast<uint64_t>(size) > static_cast<uint64_t>(INT64_MAX / per_byte)
                              ? INT64_MAX
                              : static_cast<int64_t>(size) * per_byte;
  // With the default options 100 bytes give 1,638,400 pixels, raised to the minimum of 16,777,216,
  // and 131,072 bytes reach the cap of 2^31. The cap wins if it is below the minimum.
  return std::min(options.max_total_pixels, std::max(options.min_pixels, by_size));
}

uint8_t DotPlane::At(int64_t x, int64_t y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  return levels[static_cast<size_t>(y * width + x)];
}

const DotPlane* DecodedStream::Plane(uint8_t colour) const {
  auto it = planes.find(colour);
  return it == planes.end() ? nullptr : &it->second;
}

// Layers count from 0, so head byte 1 is layer 0. A stream decoded without layers gives NULL for
// layer 0 as well.
const DotPlane* DecodedStream::Plane(uint8_t colour, int32_t layer) const {
  if (layer < 0 || static_cast<size_t>(layer) >= layers.size()) return nullptr;
  auto it = layers[static_cast<size_t>(layer)].find(colour);
  return it == layers[static_cast<size_t>(layer)].end() ? nullptr : &it->second;
}

// The pointers refer into this stream's maps and must not outlive it. Within a layer they come in
// ascending order of colour byte.
std::vector<const DotPlane*> DecodedStream::AllPlanes() const {
  std::vector<const DotPlane*> all;
  for (const auto& [colour, plane] : planes) all.push_back(&plane);
  for (const auto& layer : layers) {
    for (const auto& [colour, plane] : layer) all.push_back(&plane);
  }
  return all;
}

// The pointers refer into commands and become invalid when that vector reallocates or is
// destroyed.
std::vector<const Command*> DecodedStream::Of(CommandKind kind) const {
  std::vector<const Command*> r;
  for (const Command& c : commands) {
    if (c.kind == kind) r.push_back(&c);
  }
  return r;
}

// A control byte of 0 to 127 copies the next control + 1 bytes; -1 to -127 repeats the next byte 1
// - control times. With rows of 5 bytes, FE AA 01 01 02 gives AA AA AA 01 02 and returns 5.
int64_t UnpackBitsRows(const uint8_t* in, size_t in_size, uint8_t* out, size_t row_bytes, size_t rows) {
  size_t used = 0;
  for (size_t r = 0; r < rows; ++r) {
    uint8_t* row = out + r * row_bytes;
    size_t filled = 0;
    while (filled < row_bytes) {
      // Each pass consumes at least one input byte, so even a series of no-op bytes ends here.
      if (used >= in_size) return -1;
      const auto control = static_cast<int8_t>(in[used++]);
      if (control >= 0) {
        const size_t n = static_cast<size_t>(control) + 1;
        // Comparing with what is left, in the row and in the input, avoids sums that could wrap;
        // used never exceeds in_size.
        if (n > row_bytes - filled || n > in_size - used) return -1;
        std::copy_n(in + used, n, row + filled);
        used += n;
        filled += n;
      } else if (control != -128) {
        const size_t n = static_cast<size_t>(1 - control);
        if (n > row_bytes - filled || used >= in_size) return -1;
        std::fill_n(row + filled, n, in[used++]);
        filled += n;
      }
      // -128 is a no-op control byte.
    }
  }
  return static_cast<int64_t>(used);
}

// To walk through a job, pass each page's end as the from of the next. A page that stops at an
// eject ends past its own start, so the walk advances.
DecodedStream DecodeStream(const uint8_t* data, size_t size, const DecodeOptions& options, const PageStart* page) {
  return Decoder(data, size, options, page).Run();
}

DecodedStream DecodeStream(const std::vector<uint8_t>& data, const DecodeOptions& options) {
  return DecodeStream(data.data(), data.size(), options);
}

}  // namespace vorn::tools

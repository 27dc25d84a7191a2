// The printer-stream decoder: reads the raster part of a printer data stream
// (vertical feeds, horizontal positions, raster commands with their PackBits
// data, carriage returns, and the set-up commands of the ESC ( family) and
// rebuilds the dot planes, one per colour byte of the raster headers.
//
// Stream model:
//   ESC ( v 04 00 a(i32)   the vertical position moves by a raster lines
//   ESC ( $ 04 00 x(i32)   the next raster command starts at pixel x
//   ESC ( <c> nL nH ...    any other command of this family: n bytes, kept
//                          in the command list
//   ESC i c m b nL nH rL rH [h s(u32)]
//                          rows rows of n bytes at pixel x of the current
//                          line and every row_pitch-th line below it; m 0 raw, 1 PackBits row by row (rows x n
//                          bytes unpacked); the long form m 4 (s = rows x n
//                          raw bytes) and m 5 (s packed bytes) adds head h
//   0D                     carriage return: x back to 0
//
// A pixel is b bits (1, 2, 4 or 8), the first pixel in the high bits of a
// byte. Dots of several commands on one pixel are combined (OR), as passes
// printed over each other do. A plane is as wide and as high as the furthest
// byte any command wrote; pixels outside it are 0.
//
// A stacked page goes out through one weave instance per layer under the
// same colour bytes: per feed unit the instances' commands one after the
// other, then the feed. Each instance writes its number (1 up, layer 0
// first) into the head byte h of its long raster headers, so with a layer
// count (DecodeOptions::layers) every raster command lands in the plane of
// its colour and layer h - 1, and the layers stay apart. (In the weave mode
// the head byte names the head's chip instead; its chips print one plane.)
//
// Anything else is an error with its offset, unless the options skip unknown
// bytes. Every read is bounded by the stream; planes beyond the size limits
// below are refused before they are made.
//
// A job of several pages ejects each page with the command record ESC ( j
// (the command resource's page end in page mode 0); DecodeStream with a
// page start decodes one page of such a stream at a time.
#ifndef VORN_TOOLS_STREAM_DECODER_STREAM_DECODER_H
#define VORN_TOOLS_STREAM_DECODER_STREAM_DECODER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vorn::tools {

struct DotPlane {
  uint8_t colour = 0;
  int32_t layer = 0;   // of a stacked page's stream decoded by layer, else 0
  int bits = 0;        // bits per pixel of its raster commands
  int32_t width = 0;   // pixels
  int32_t height = 0;  // lines
  std::vector<uint8_t> levels;  // width x height dot levels (0 to 2^bits - 1), row by row

  // The level at (x, y); 0 outside the plane.
  uint8_t At(int64_t x, int64_t y) const;
  // The highest level a pixel of this depth can hold.
  int MaxLevel() const { return (1 << bits) - 1; }
};

enum class CommandKind {
  kFeed,            // value = lines
  kPosition,        // value = pixels
  kRaster,
  kCarriageReturn,
  kOther,           // an ESC ( command other than v and $: letter, parameter bytes
  kUnknownByte,     // skipped (only with DecodeOptions::skip_unknown)
};

struct Command {
  CommandKind kind = CommandKind::kUnknownByte;
  size_t offset = 0;   // of its first byte in the stream
  uint8_t letter = 0;  // kOther: the letter after ESC (; kUnknownByte: the byte
  int32_t value = 0;   // kFeed, kPosition
  std::vector<uint8_t> parameters;  // kOther
  // kRaster: the header's fields, where its rows landed, and its data bytes.
  uint8_t colour = 0;
  uint8_t mode = 0;
  uint8_t bits = 0;
  uint8_t head = 0;     // long form only
  int32_t row_bytes = 0;
  int32_t rows = 0;
  uint32_t size = 0;    // long form only
  int64_t x = 0;        // pixel of the first byte
  int64_t y = 0;        // line of the first row
  size_t data_bytes = 0;  // stream bytes after the header
};

// Size limits: a plane is refused before it grows past max_plane_pixels,
// and all planes together past a budget that follows the stream's size:
// pixels_per_byte for each byte of the stream, but at least min_pixels and
// at most max_total_pixels. A few bytes of feeds and positions thus cannot
// ask for gigabytes of planes, nor for the work of filling them.
struct DecodeOptions {
  bool skip_unknown = false;              // step over bytes that start no command
  // Interleaved streams: lines between the rows of one raster command (the
  // nozzle pitch; below 1 counts as 1), and the line the vertical position
  // stands at before the first feed (where the first pass prints). Rows
  // above line 0 must be blank and are dropped.
  int32_t row_pitch = 1;
  int64_t first_line = 0;
  // A stacked page's layers (1 to 16): raster commands go to layer h - 1 by
  // their head byte h; a short header or a head byte outside 1 to layers is
  // an error. 0: head bytes are not read, one plane per colour.
  int32_t layers = 0;
  int64_t max_plane_pixels = int64_t{1} << 31;
  int64_t max_total_pixels = int64_t{1} << 31;
  int64_t min_pixels = int64_t{1} << 24;
  int64_t pixels_per_byte = int64_t{1} << 14;
};

// The budget of pixels of all planes of a stream of `size` bytes.
int64_t PixelBudget(size_t size, const DecodeOptions& options);

// Where a page of a stream starts: its first byte (0, or the end of the
// page before) and the pixels the pages before it took, which count
// against the stream's budget.
struct PageStart {
  size_t from = 0;
  int64_t pixels_before = 0;
};

// The command record that ejects a page: ESC ( j nL nH and n bytes.
inline constexpr uint8_t kEjectLetter = 'j';

struct DecodedStream {
  bool ok = true;
  std::string error;        // what went wrong, when !ok
  size_t error_offset = 0;  // offset of the command that failed
  std::vector<Command> commands;  // every command read, up to the failure
  std::map<uint8_t, DotPlane> planes;  // by colour byte (without layers)
  // With DecodeOptions::layers: each layer's planes by colour byte (and
  // `planes` is empty).
  std::vector<std::map<uint8_t, DotPlane>> layers;
  int64_t position = 0;     // vertical position after the last feed
  size_t end = 0;           // with a page start: where the next page starts (the stream's size after the last)

  // The plane of a colour byte (of a layer, with layers), or NULL.
  const DotPlane* Plane(uint8_t colour) const;
  const DotPlane* Plane(uint8_t colour, int32_t layer) const;
  // Every plane: those of `planes`, or layer by layer.
  std::vector<const DotPlane*> AllPlanes() const;
  // Commands of one kind, in stream order.
  std::vector<const Command*> Of(CommandKind kind) const;
};

// With `page`, the page of the stream that starts at page->from, decoded
// as a stream of that page alone would be (the vertical position at
// first_line, x at 0): its commands up to and with its eject. Commands
// after the last eject that put no raster and eject no page (the job's end)
// go with the last page. A stream without an eject is one page. Offsets are
// those of the stream.
// Without it the whole stream is one page, its ejects commands like any
// other, so the pages of a job land on each other: tests decode so the
// stream of a one-page job, and the fuzz target any bytes.
DecodedStream DecodeStream(const uint8_t* data, size_t size, const DecodeOptions& options = {},
                           const PageStart* page = nullptr);
DecodedStream DecodeStream(const std::vector<uint8_t>& data, const DecodeOptions& options = {});

// Expands PackBits data of in[0 .. in_size) into out_size bytes at out, one
// row of row_bytes bytes after the other (a run or literal must not cross a
// row end). Returns the input bytes used, or -1 when the data end early or
// a row is overrun.
int64_t UnpackBitsRows(const uint8_t* in, size_t in_size, uint8_t* out, size_t row_bytes, size_t rows);

// Pictures of a plane: 8-bit grey, white paper and black at the highest
// level. False with a message when the file cannot be written.
bool WritePgm(const DotPlane& plane, const std::string& path, std::string* error);
bool WritePng(const DotPlane& plane, const std::string& path, std::string* error);
// The same into an open stream, which stays open; `name` names it in the
// messages.
bool WritePgm(const DotPlane& plane, std::FILE* file, const std::string& name, std::string* error);
bool WritePng(const DotPlane& plane, std::FILE* file, const std::string& name, std::string* error);

// An 8-bit RGB picture, row after row.
struct RgbPicture {
  int32_t width = 0;
  int32_t height = 0;
  int32_t scale = 1;  // dots per picture pixel in each direction
  int32_t dpi = 0;    // written as the PNG's pHYs when not 0
  std::vector<uint8_t> rgb;
};
bool WriteRgbPng(const RgbPicture& picture, const std::string& path, std::string* error);
bool WriteRgbPng(const RgbPicture& picture, std::FILE* file, const std::string& name, std::string* error);
// A binary PPM.
bool WritePpm(const RgbPicture& picture, std::FILE* file, const std::string& name, std::string* error);

// The composite preview of a stream: white paper, and each colour's ink in
// its paint colour (0xRRGGBB by colour byte; grey for a colour without one)
// in proportion to the area its dots cover, the inks filtering the light
// one after the other. A dot of level j covers dot_areas[j - 1] (0 to 1) of
// its pixel in a plane whose highest level is the count of dot_areas, else
// j over the plane's highest level. The layers of a stacked page put their
// dots of one colour on the same dot cells, each dot centred in its cell:
// a cell is covered by the union of its layers' dots, which is the largest
// of them (the smaller lies inside it), so a cell that both layers cover
// counts once. (Taking the layers' dots as placed independently, 1 - (1 -
// a0)(1 - a1), would count the overlap of two dots in one cell as if they
// could miss each other, and preview a stacked grey far darker than the
// grey it was printed from.) The page is reduced by a whole factor so that
// neither side exceeds max_side pixels; each picture pixel takes the mean
// of its square of dots. Empty when there are no planes.
RgbPicture CompositePreview(const DecodedStream& stream, const std::map<uint8_t, uint32_t>& paints,
                            int32_t max_side, const std::vector<double>& dot_areas = {});
// The size and scale of CompositePreview's picture, without its pixels
// (width 0 when there are no planes).
RgbPicture CompositePreviewSize(const DecodedStream& stream, int32_t max_side);

}  // namespace vorn::tools

#endif

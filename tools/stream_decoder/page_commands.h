// The decoder of the page-command format: image-definition ("mkim"),
// process ("proc") and data ("dsnd") commands, and the strip blocks the
// data commands carry, decoded with a line decoder of their own.
//
//   1B 6F 00 2C "mkim" "#:"n16 "D:"n16 "X:"n32 "Y:"n32 "W:"n32 "H:"n32
//                      "L:"n8 "I:"n8 "J:"n32           (big-endian)
//   1B 70 00 00 "proc"
//   1B 64 00 0E "dsnd" "#:"n16 "S:"n16 "+:"n32, then n32 bytes of block
//
// Bytes between the commands (the command resource's records) are kept as
// they come, so that a test can find the records around the images. A
// record "ESC ( c nL nH" and its n bytes is taken whole, so that nothing
// in it is read as a command; the stacked page set-up's "ESC ( L" carries
// the page's table image instead: its byte count (u32, least significant
// byte first) and the image, which is kept apart as well.
//
// Every read is bounded by the stream; the strips' pixels of all images
// together are refused beyond the decoder's pixel budget (stream_decoder.h,
// one component byte a pixel) before they are decoded.
//
// A job's pages are ejected by the command record ESC ( j: a page's images
// end at its eject, and the next image command starts the next page
// (DecodePageCommands with a page start).
#ifndef VORN_TOOLS_STREAM_DECODER_PAGE_COMMANDS_H
#define VORN_TOOLS_STREAM_DECODER_PAGE_COMMANDS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/stream_decoder/stream_decoder.h"

namespace vorn::tools {

// One strip block, decoded.
struct StripBlock {
  uint8_t modeByte = 0;
  uint8_t componentBytes = 0;  // 4 x groups
  uint8_t flags = 0;
  uint32_t lines = 0;
  std::vector<uint32_t> lengths;  // by group, line, component
  // The component lines, width bytes each, by group, line, component.
  std::vector<std::vector<uint8_t>> componentLines;

  // Component k (0 up) of pixel x of line y.
  uint8_t At(int32_t x, uint32_t y, int32_t k) const;
};

// Decodes one coded component line of `width` pixels (the bit stream, or
// 0x7F and the raw bytes when size is width + 1). False with a message when
// the data end early, overrun the line or hold a code the coder never writes.
bool DecodeStripLine(const uint8_t* data, size_t size, int32_t width, std::vector<uint8_t>* out, std::string* error);

// Decodes a strip block for lines of `width` pixels.
bool DecodeStripBlock(const uint8_t* data, size_t size, int32_t width, StripBlock* block, std::string* error);

struct PageImage {
  uint16_t count = 0;
  uint16_t resolution = 0;
  int32_t left = 0, top = 0, width = 0, lines = 0;
  uint8_t lFlag = 0, iFlag = 0;
  int32_t position = 0;
  bool processed = false;  // a "proc" followed it
  std::vector<StripBlock> strips;
  bool ended = false;  // the head with S = 1 came
};

struct PageCommandStream {
  bool ok = true;
  std::string error;
  size_t errorOffset = 0;
  std::vector<PageImage> images;
  // The bytes outside the commands, each run with the image count before it.
  struct Other {
    size_t imagesBefore = 0;
    std::vector<uint8_t> bytes;
  };
  std::vector<Other> others;
  // The table images of "ESC ( L" records (their bytes are in `others` too).
  struct TableImage {
    size_t offset = 0;  // of the image's first byte in the stream
    size_t imagesBefore = 0;
    std::vector<uint8_t> bytes;
  };
  std::vector<TableImage> tables;
  size_t end = 0;  // with a page start: where the next page starts (the stream's size after the last)
};

// With `page`, the page that starts at page->from: its commands up to and
// with its eject; what follows the last eject without an image command or
// an eject (the job's end) goes with the last page. Offsets are those of
// the stream; the pages before take page->pixels_before of the budget.
// Without it every command is of one page, so the pages of a job land on
// each other: tests decode so the stream of a one-page job.
PageCommandStream DecodePageCommands(const uint8_t* data, size_t size, const DecodeOptions& options = {},
                                     const PageStart* page = nullptr);

// The page's pixels as the printer receives them: every image's strips at
// its place ("X:", "Y:"), line after line from its top. Pixels no image
// covers are white paper: 255 in each component of RGB strips, else 0.
struct PagePixels {
  int32_t width = 0;
  int32_t height = 0;
  // Bytes a pixel: 4 per strip group (the strips' component bytes).
  int32_t components = 0;
  // The strips' mode byte: 1 RGB in four bytes (the fourth a pad byte), 0
  // four components (CMYK), 2 or 3 ink planes of one byte each.
  uint8_t mode_byte = 0;
  std::vector<uint8_t> samples;  // width x height x components, row after row

  bool rgb() const { return mode_byte == 1 && components >= 3; }
};

// Fails with a message for strips of different modes or component counts,
// an image at a negative place, strips that hold more lines than their
// image, or a page of more than `budget` pixel bytes. A stream without
// images gives an empty page.
bool AssemblePagePixels(const PageCommandStream& stream, int64_t budget, PagePixels* page, std::string* error);

}  // namespace vorn::tools

#endif

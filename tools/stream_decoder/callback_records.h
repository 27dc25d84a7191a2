// The callback records of spool types 2 (ink amounts) and 3 (halftoned
// planes) as the sample host writes them (tools/sample_host/host_job.h),
// back into planes.
//
// Record, every number a 32-bit little-endian word:
//   layer number, ink count, left, top, right, bottom, bits per pixel,
//   bytes per line, the ink codes; then per ink a byte 1 and its
//   (bottom - top) lines of bytes per line bytes, or a byte 0 when the core
//   gave no plane.
// A line's pixels start at `left`, the first pixel in the high bits of its
// first byte; its padding past `right` is kept. Ink amounts come as 8-bit
// pixels (white paper 0, the full amount 255).
//
// Every read is bounded by the stream; planes beyond the decoder's size
// limits (stream_decoder.h) are refused before they are made.
//
// The records carry no page boundary of their own: a page's records come
// band after band down the page, each layer number's below the one before,
// so a record that goes back up to lines its layer number already has on
// the page starts the next page (DecodeCallbackRecords with a page start).
#ifndef VORN_TOOLS_STREAM_DECODER_CALLBACK_RECORDS_H
#define VORN_TOOLS_STREAM_DECODER_CALLBACK_RECORDS_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "tools/stream_decoder/stream_decoder.h"

namespace vorn::tools {

struct DecodedCallbacks {
  bool ok = true;
  std::string error;
  size_t error_offset = 0;  // of the record that failed
  size_t records = 0;
  size_t end = 0;  // with a page start: where the next page starts (the stream's size after the last)
  // By {layer number, ink code}; each plane's layer is its layer number.
  std::map<std::pair<int32_t, int32_t>, DotPlane> planes;

  // The planes of one layer number by ink code.
  std::map<int32_t, DotPlane> Layer(int32_t layer) const;
};

// With `page`, the records of the page that starts at page->from, up to
// the record that starts the next page, the pages before taking
// page->pixels_before of the budget. Offsets are those of the stream.
// Without it every record is of one page, so the pages of a job land on
// each other: tests decode so the records of a one-page job, and the fuzz
// target any bytes.
DecodedCallbacks DecodeCallbackRecords(const uint8_t* data, size_t size, const DecodeOptions& options = {},
                                       const PageStart* page = nullptr);

// Whether the bytes are callback records from the first byte to the last
// (their structure only: no plane is made).
bool AreCallbackRecords(const uint8_t* data, size_t size);

}  // namespace vorn::tools

#endif

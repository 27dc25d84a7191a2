// Line records (the data stream of spool type 6) back into dot planes.
//
// Stream model, every number a 32-bit little-endian word:
//   257 4 value        header: the next ink of the current output line
//   513 n  n words     that ink's line at 1 bit a pixel
//   1025 n  n words    the high bits of its 2-bit pixels
//   1026 n  n words    the low bits
// Pixel 32w + j of a line is bit j of word w. Each output line carries one
// header per ink, in the same order on every line, so header h belongs to
// ink h % inks of line h / inks. Command-resource records between them
// (ESC ( c nL nH and n bytes) are counted and skipped.
//
// Every read is bounded by the stream; planes beyond the decoder's pixel
// budget (stream_decoder.h) are refused.
//
// A job's pages are ejected by the command record ESC ( j: the page's lines
// end at its eject, and the next line header starts the next page
// (DecodeLineRecords with a page start).
#ifndef VORN_TOOLS_STREAM_DECODER_LINE_RECORDS_H
#define VORN_TOOLS_STREAM_DECODER_LINE_RECORDS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/stream_decoder/stream_decoder.h"

namespace vorn::tools {

struct DecodedLineRecords {
  bool ok = true;
  std::string error;
  size_t error_offset = 0;
  int32_t lines = 0;    // output lines that have headers
  size_t commands = 0;  // ESC ( records skipped
  size_t end = 0;       // with a page start: where the next page starts (the stream's size after the last)
  // One plane per ink in sending order (colour = its position), as wide as
  // the widest plane record of any ink and `lines` high; bits 1 or 2 (2
  // for an ink without plane records).
  std::vector<DotPlane> planes;
  // The header value of each ink on the first line.
  std::vector<uint32_t> header_values;
};

// inks: the headers of one output line (at least 1). With `page`, the page
// that starts at page->from: its records up to and with its eject; records
// after the last eject without a line header or an eject (the job's end) go
// with the last page, the pages before taking page->pixels_before of the
// budget. Offsets are those of the stream. Without it every record is of
// one page, so the pages of a job land on each other: tests decode so the
// records of a one-page job.
DecodedLineRecords DecodeLineRecords(const uint8_t* data, size_t size, int32_t inks,
                                     const DecodeOptions& options = {}, const PageStart* page = nullptr);

// The headers of one output line, told from the headers' values: every
// line's inks carry their values in the same order, and each ink its own
// value (parameter 2348; the sample printer gives each its colour byte), so
// a line ends where its first value comes again. (Inks that share a value
// cannot be told apart this way: their count must be given.) False with a
// message when the records do not walk, hold no header, or their values do
// not repeat line by line.
bool LineRecordInks(const uint8_t* data, size_t size, int32_t* inks, std::string* error);

}  // namespace vorn::tools

#endif

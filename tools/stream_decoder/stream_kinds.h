// Every file the sample host writes (tools/sample_host/host_job.h), by the
// spool type it was printed with, decoded into what it carries:
//
//   printer stream   spool types 0 and 7: the data blocks back to back (7
//                    has none): dot planes by colour byte (stream_decoder.h)
//   tagged blocks    spool type 1: per block u32 tag, u32 size, the bytes,
//                    the tags those of the core's spool (100 job, 200 repeat
//                    mode, 210 page set-up, 220 page, 221 raster): the
//                    blocks' bytes are a printer stream
//   callback records spool types 2 and 3: ink amounts or halftoned planes
//                    by ink code (callback_records.h)
//   page commands    spool type 5: the page's pixels and its table images
//                    (page_commands.h)
//   line records     spool type 6: the halftoned lines, a plane per ink
//                    named by its line headers' value (line_records.h)
//
// Told from the stream (DetectStreamKind), in this order: an empty stream is
// a printer stream; blocks of the core's tags that end exactly at the
// stream's end are tagged blocks; records whose headers are in range and
// that end exactly at the stream's end are callback records (printer data
// start with ESC or CR, whose bytes neither a tag nor a callback record's
// first word, a small layer number, starts with); otherwise the kind is
// what follows the leading command records ("ESC ( c nL nH" and n bytes,
// and the table image of "ESC ( L" with a 32-bit count): an image command
// ("ESC o", "mkim") starts page commands, a line header (257, 4) line
// records, and anything else a printer stream.
#ifndef VORN_TOOLS_STREAM_DECODER_STREAM_KINDS_H
#define VORN_TOOLS_STREAM_DECODER_STREAM_KINDS_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/stream_decoder/callback_records.h"
#include "tools/stream_decoder/page_commands.h"
#include "tools/stream_decoder/stream_decoder.h"

namespace vorn::tools {

enum class StreamKind { kPrinter, kTagged, kCallbacks, kPageCommands, kLineRecords };

// The kind of a spool type's file; false for a type the host has none for.
bool StreamKindOfSpoolType(int32_t spool_type, StreamKind* kind);
// "printer stream (spool types 0 and 7)" and the like.
std::string StreamKindName(StreamKind kind);
StreamKind DetectStreamKind(const uint8_t* data, size_t size);

// The blocks of spool type 1.
struct TaggedBlocks {
  bool ok = true;
  std::string error;
  size_t error_offset = 0;
  struct Block {
    uint32_t tag = 0;
    size_t offset = 0;  // of its first byte in the file
    size_t joined = 0;  // of its first byte in `bytes`
    uint32_t size = 0;
  };
  std::vector<Block> blocks;
  std::vector<uint8_t> bytes;  // the blocks' bytes back to back
  std::map<uint32_t, uint64_t> per_tag;

  // The file offset of byte `joined` of `bytes` (the end maps to the file's end).
  size_t FileOffset(size_t joined) const;
};
// Fails at a block cut short or of a tag the core does not send.
TaggedBlocks UnwrapTaggedBlocks(const uint8_t* data, size_t size);

// What a file of the sample host decodes to.
struct HostOutput {
  StreamKind kind = StreamKind::kPrinter;
  bool detected = false;  // the kind was told from the stream
  bool ok = true;
  std::string error;
  size_t error_offset = 0;      // in the file
  bool error_at_offset = true;  // false: the error is of the whole stream, error_offset 0
  // Printer streams, tagged blocks and line records: the dot planes (line
  // records' by the value of their line headers, which carry the ink's
  // colour byte, or by the ink's place on the line when the values are not
  // distinct bytes).
  DecodedStream stream;
  std::map<uint32_t, uint64_t> tags;  // tagged blocks: blocks per tag
  DecodedCallbacks callbacks;
  PageCommandStream page_commands;
  PagePixels pixels;
  // Line records: the headers of an output line and their values.
  int32_t inks = 0;
  int32_t lines = 0;
  size_t command_records = 0;
  std::vector<uint32_t> header_values;
};

// Decodes a file of the kind given, or of the kind told from it, as one
// page (the pages of a job land on each other: HostPages keeps them apart;
// tests decode so the file of a one-page job, and the fuzz target any
// bytes).
// Line records take `inks` headers a line (0: told from the headers'
// values, LineRecordInks). The options' size limits hold for every kind;
// the rest of them for printer streams and tagged blocks.
HostOutput DecodeHostOutput(const uint8_t* data, size_t size, std::optional<StreamKind> kind,
                            const DecodeOptions& options = {}, int32_t inks = 0);
inline HostOutput DecodeHostOutput(const std::vector<uint8_t>& data, std::optional<StreamKind> kind,
                                   const DecodeOptions& options = {}, int32_t inks = 0) {
  return DecodeHostOutput(data.data(), data.size(), kind, options, inks);
}

// A file of the sample host page by page, each page decoded on its own as
// DecodeHostOutput decodes a file of that page alone, and only one page
// held at a time. A page ends at its eject (the command record ESC ( j) in
// a printer stream, the tagged blocks' bytes, page commands and line
// records, the records after the last eject that print nothing (the job's
// end) going with the last page; in callback records at the record that
// goes back up the page (callback_records.h). A file without such a
// boundary is one page. All pages together keep to the file's budget.
class HostPages {
 public:
  // The file's kind, given or told from it; the file must outlive the
  // object.
  HostPages(const uint8_t* data, size_t size, std::optional<StreamKind> kind, const DecodeOptions& options = {},
            int32_t inks = 0);

  StreamKind kind() const { return kind_; }
  bool detected() const { return detected_; }
  // Decodes the next page into *page (the first call always gives one,
  // the page of an empty file too); false when the file has no more. A
  // page that fails to decode comes with ok false, and is the last.
  bool Next(HostOutput* page);

 private:
  const uint8_t* data_;
  size_t size_;
  StreamKind kind_;
  bool detected_;
  DecodeOptions options_;
  int32_t inks_;
  HostOutput failure_;   // of the whole file, before any page
  TaggedBlocks tagged_;  // tagged blocks: their bytes, which the pages cut
  size_t at_ = 0;        // where the next page starts
  int64_t pixels_ = 0;   // of the pages so far
  bool started_ = false, done_ = false;
};

}  // namespace vorn::tools

#endif

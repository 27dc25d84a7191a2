// Band output sets: how a halftone stage hands one band's halftoned output to
// the output stage, and how the stages' worker threads assemble it.
//
// A set holds one layer entry per halftone layer (the plain stage uses one;
// the stacked stage one per layer plus, last, the converter's). Each entry
// holds one HT_DO_OUTPUT per conversion, one per output group, and the plane
// buffer of each output group with the allocation it lies in. Group record j
// carries the page's output group n - 1 - j (of n) and lies in output buffer
// j. Readers reach the planes through a CBandView, never by the record's
// pointer and sizes alone.
#ifndef VORN_CORE_PIPELINE_BAND_OUTPUT_SET_H
#define VORN_CORE_PIPELINE_BAND_OUTPUT_SET_H

#include <cstdint>
#include <vector>

#include "htif.h"

namespace vorn::core {

// An allocation that holds band planes: its first byte and its size.
struct CBandBuffer {
  uint8_t* data = nullptr;
  int64_t size = 0;
};

// A bounded view of a band record's planes inside the buffer that holds
// them. Line l of plane p of head h starts at origin + p * planeStride +
// h * headStride + l * lineBytes; At is the one way to that address, and it
// answers only for bytes that lie inside the buffer.
struct CBandView {
  CBandBuffer buffer;
  uint8_t* origin = nullptr;  // line 0 of plane 0 of head 0
  int32_t lines = 0;
  int64_t lineBytes = 0;
  int32_t planes = 0;
  int64_t planeStride = 0;
  int32_t heads = 1;
  int64_t headStride = 0;

  // The first of `bytes` bytes from line `line` of plane `plane` of head
  // `head`; NULL when an index is outside the view or a byte outside the
  // buffer.
  uint8_t* At(int32_t plane, int32_t head, int64_t line, int64_t bytes) const;
  // Every line of every plane and head lies in the buffer (true for a view
  // of no lines or planes).
  bool Fits() const;
};

// The view of `lines` lines of a halftone output record in `buffer`: planes
// inkNum at inkOffset, lines of outputLineSize / inkNum bytes, outputHeadNum
// heads (at least 1) at bufferHeight * outputLineSize.
CBandView RecordView(const HT_DO_OUTPUT& record, int32_t lines, const CBandBuffer& buffer);

// The output of one layer. Copying it copies the records and the plane
// pointers, not the planes.
struct CLayerOutput {
  std::vector<HT_DO_OUTPUT> convRecords;   // one per conversion, CONV_INFO order
  std::vector<HT_DO_OUTPUT> groupRecords;  // one per output group
  std::vector<uint8_t*> groupPlanes;       // plane buffer of each group; owned by the stage
  std::vector<CBandBuffer> groupBuffers;   // the allocation each group's planes lie in

  // Group j's record over `lines` lines in its buffer; an empty view for a
  // group the layer does not have.
  CBandView GroupView(size_t j, int32_t lines) const;
  // Every record of the layer starts at page line `first` and holds `count`
  // lines.
  void StampLines(int32_t first, int32_t count);
};

class CBandOutputSet {
 public:
  // Gives the set layerCount entries (0 counts as 1), each with
  // conversionCount conversion records, groupCount group records and
  // groupCount plane pointers and buffers. Records and pointers that exist keep their
  // values; new ones are zero. Entries beyond the new count are destroyed.
  // VORN_ERR_MEMORY when memory runs out (the set may then be partly
  // resized), VORN_ERR_PARAM for a negative count.
  uint32_t Resize(int32_t conversionCount, int32_t groupCount, int32_t layerCount);

  int32_t firstLine = 0;  // output line of the band's first produced line
  int32_t lineCount = 0;  // lines produced for the band; 0: nothing to output
  std::vector<CLayerOutput> layers;
};

}  // namespace vorn::core

#endif

// Band output sets: how a halftone stage hands one band's halftoned output to
// the output stage, and how the stages' worker threads assemble it.
//
// A set holds one layer entry per halftone layer (the plain stage uses one;
// the stacked stage one per layer plus, last, the converter's). Each entry
// holds one HT_DO_OUTPUT per conversion, one per output group, and the plane
// buffer of each output group. Group record j carries the page's output group
// n - 1 - j (of n) and lies in output buffer j.
#ifndef VORN_CORE_PIPELINE_BAND_OUTPUT_SET_H
#define VORN_CORE_PIPELINE_BAND_OUTPUT_SET_H

#include <cstdint>
#include <vector>

#include "htif.h"

namespace vorn::core {

// The output of one layer. Copying it copies the records and the plane
// pointers, not the planes.
struct CLayerOutput {
  std::vector<HT_DO_OUTPUT> convRecords;   // one per conversion, CONV_INFO order
  std::vector<HT_DO_OUTPUT> groupRecords;  // one per output group
  std::vector<uint8_t*> groupPlanes;       // plane buffer of each group; owned by the stage
};

class CBandOutputSet {
 public:
  // Gives the set layerCount entries (0 counts as 1), each with
  // conversionCount conversion records, groupCount group records and
  // groupCount plane pointers. Records and pointers that exist keep their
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

// Grid nodes of RGB-to-RGB transforms placed evenly along the transform's
// neutral tone response, so that the sampled table resolves the tone curve
// where it changes fastest.
#ifndef VORN_HALFTONE_COLOUR_TABLES_NODE_PLACEMENT_H
#define VORN_HALFTONE_COLOUR_TABLES_NODE_PLACEMENT_H

#include <cstdint>

#include "halftone/colour/tables/step_chain.h"
#include "halftone/colour/tables/table_records.h"

namespace vorn::colour {

struct CMM_NODE_REQUEST {
  uint32_t dataType;          // width of the stored positions: kCmmData8, 16 or 32
  uint32_t valueBits;         // 16
  uint32_t mode;              // 1: along the neutral response
  const int32_t* nodeCounts;  // nodes per input, 2..33
};

// Builds the node set (its storage block in clutData). 0;
// kCmmErrTableMemory, nothing kept; kCmmErrArgument for a mode above 1, a
// dataType above 2, a count outside 2..33, or a chain that does not start
// in RGB and end in three channels or more.
int32_t CmmPlaceGridNodes(const CMM_NODE_REQUEST* request, const CMM_STEP_LIST* list, CMM_GRID_TABLE* nodeSet);
// n positions on 0..255, strictly increasing from 0 to 255, evenly spaced
// in the tone of the 256-entry table (0..65535). 0.
int32_t CmmNodesFromTone(int32_t n, const int32_t* tone, int32_t* positions);
// The storage block of the node set for channels inputs. 0,
// kCmmErrTableMemory or kCmmErrArgument.
int32_t CmmAllocGridNodes(const CMM_NODE_REQUEST* request, int32_t channels, CMM_GRID_TABLE* nodeSet);
// Writes the positions (0..255) into the node set's arrays. 0 or
// kCmmErrArgument.
int32_t CmmStoreGridNodes(const CMM_NODE_REQUEST* request, int32_t channels, int32_t* const* positions,
                          CMM_GRID_TABLE* nodeSet);

}  // namespace vorn::colour

#endif

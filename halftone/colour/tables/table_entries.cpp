#include "halftone/colour/tables/table_entries.h"

#include "halftone/colour/tables/lut_sampling.h"
#include "halftone/colour/tables/node_placement.h"
#include "halftone/colour/tables/step_chain.h"
#include "halftone/colour/tables/table_memory.h"

namespace vorn::colour {

int32_t BuildStageGrid(const CMM_NODE_REQUEST* request, const CMM_STEP_LIST* steps, CMM_GRID_TABLE* nodeSet) {
  return CmmPlaceGridNodes(request, steps, nodeSet);
}

int32_t FreeStageGrid(CMM_GRID_TABLE* nodeSet) {
  if (nodeSet == nullptr || nodeSet->clutData == nullptr) return kCmmErrArgument;
  ReleaseTableBlock(nodeSet->clutData);
  nodeSet->clutData = nullptr;
  nodeSet->gridSizes = nullptr;
  nodeSet->gridPositions = nullptr;
  return kCmmOk;
}

int32_t SampleChainToLut(const CMM_TABLE_SPEC* spec, const CMM_STEP_LIST* steps, uint32_t* flags, CMM_LUT* table,
                         int32_t pcsStep) {
  if (spec == nullptr || steps == nullptr || flags == nullptr) return kCmmErrArgument;
  return CmmSampleTable(spec, steps, *flags, table, pcsStep);
}

int32_t FreeLut(CMM_LUT* table) {
  if (table == nullptr || table->dataHandle == nullptr) return kCmmErrArgument;
  ReleaseTableBlock(table->dataHandle);
  table->dataHandle = nullptr;
  table->gridSizes = nullptr;
  table->clutData = nullptr;
  return kCmmOk;
}

int32_t ConvertThroughChain(const CMM_STEP_LIST* steps, int32_t, const CMM_DIRECT_FORMAT* format, int32_t count,
                            const void* source, void* destination) {
  return CmmConvertThroughChain(steps, format, count, source, destination);
}

}  // namespace vorn::colour

/*
 * Releases the single storage block of a node set or sampled table and clears the record's
 * pointers into it, so a second release of the same record gets kCmmErrArgument instead of freeing
 * twice. The build, sampling and conversion entries return kCmmErrArgument and write nothing.
 */
#include "halftone/colour/tables/table_entries.h"

#include "common/codec/cmm_system.h"

namespace vorn::colour {

namespace {

void ReleaseBlock(void* block) {
  codec::CmmUnlock(block);
  codec::CmmFreeRaw(block);
}

}  // namespace

int32_t BuildStageGrid(const CMM_NODE_REQUEST*, const CMM_STEP_LIST*, CMM_GRID_TABLE*) { return kCmmErrArgument; }

int32_t FreeStageGrid(CMM_GRID_TABLE* nodeSet) {
  if (nodeSet == nullptr || nodeSet->clutData == nullptr) return kCmmErrArgument;
  ReleaseBlock(nodeSet->clutData);
  nodeSet->clutData = nullptr;
  nodeSet->gridSizes = nullptr;
  nodeSet->gridPositions = nullptr;
  return kCmmOk;
}

int32_t SampleChainToLut(const CMM_TABLE_SPEC* spec, const CMM_STEP_LIST* steps, uint32_t* flags, CMM_LUT*, int32_t) {
  if (spec == nullptr || steps == nullptr || flags == nullptr) return kCmmErrArgument;
  return kCmmErrArgument;
}

int32_t FreeLut(CMM_LUT* table) {
  if (table == nullptr || table->dataHandle == nullptr) return kCmmErrArgument;
  // The handle is released rather than clutData, which points past the grid sizes into the same
  // block.
  ReleaseBlock(table->dataHandle);
  table->dataHandle = nullptr;
  table->gridSizes = nullptr;
  table->clutData = nullptr;
  return kCmmOk;
}

int32_t ConvertThroughChain(const CMM_STEP_LIST*, int32_t, const CMM_DIRECT_FORMAT*, int32_t, const void*, void*) {
  return kCmmErrArgument;
}

}  // namespace vorn::colour

// The entries through which the transform builder creates, samples and
// releases the tables of a transform's stages. All return 0 or a negative
// code.
#ifndef VORN_HALFTONE_COLOUR_TABLES_TABLE_ENTRIES_H
#define VORN_HALFTONE_COLOUR_TABLES_TABLE_ENTRIES_H

#include <cstdint>

#include "halftone/colour/tables/table_records.h"

namespace vorn::colour {

// Places the nodes of a stage's grid along the chain's neutral response.
// The node placement is not part of this build: kCmmErrArgument.
int32_t BuildStageGrid(const CMM_NODE_REQUEST* request, const CMM_STEP_LIST* steps, CMM_GRID_TABLE* nodeSet);
// Releases the node set's storage block (clutData) and clears the pointers
// into it; kCmmErrArgument for NULL or a set without a block.
int32_t FreeStageGrid(CMM_GRID_TABLE* nodeSet);
// Samples a step chain into table. kCmmErrArgument for a NULL request, list
// or flags; the chain sampler is not part of this build, so every call
// returns kCmmErrArgument for now.
int32_t SampleChainToLut(const CMM_TABLE_SPEC* spec, const CMM_STEP_LIST* steps, uint32_t* flags, CMM_LUT* table,
                         int32_t pcsStep);
// Releases the table's data block and clears the pointers into it;
// kCmmErrArgument for NULL or a table without a block.
int32_t FreeLut(CMM_LUT* table);
// Converts count pixels through the step chain (the second word is not
// read). The chain evaluator is not part of this build: kCmmErrArgument.
int32_t ConvertThroughChain(const CMM_STEP_LIST* steps, int32_t unused, const CMM_DIRECT_FORMAT* format, int32_t count,
                            const void* source, void* destination);

}  // namespace vorn::colour

#endif

// A pixel converter's parameter record from the table block of a transform:
// a table record over the sampled table (layout 0), a matrix-shaper record
// over the curve and matrix stages (layout 1), or a table record over the
// grey stage list sampled at every input sample value (layout 2).
#ifndef VORN_HALFTONE_COLOUR_ENGINE_CONVERTER_PARAMS_H
#define VORN_HALFTONE_COLOUR_ENGINE_CONVERTER_PARAMS_H

#include <cstdint>

#include "halftone/colour/engine/converter_tables.h"
#include "halftone/colour/engine/transform.h"

namespace vorn::colour {

// Fills params from the block for the transform's intent and flags and the
// step's layout; aux is the first auxiliary transform or NULL. Layouts 1
// and 2 allocate the tables the record refers to in *tableMemory (layout 0
// only for a one-input table, see FillTableParams), which the caller
// releases with ReleaseTableBlock after the converter; another layout
// leaves params as it is. 0; kEngineErrMemory; kEngineErrTableForm for a
// stage list without stages or sample widths above 16 bits; the codes of
// the stage sampling services.
int32_t FillConverterParams(const TRANSFORM_TABLES* block, const CMM_TRANSFORM* aux, int32_t intent,
                            const TRANSFORM_FLAGS* flags, CONVERTER_PARAMS* params, const STEP_FORMAT* format,
                            void** tableMemory);

}  // namespace vorn::colour

#endif

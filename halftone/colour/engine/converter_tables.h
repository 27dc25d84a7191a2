// The tables of a pixel converter: the parameter record filled from a
// transform's sampled table, and, when the converter is created, the
// per-input index tables over the grid and the fixed-point matrix that the
// kernels read. Everything here runs once per conversion; the kernels only
// look the tables up.
#ifndef VORN_HALFTONE_COLOUR_ENGINE_CONVERTER_TABLES_H
#define VORN_HALFTONE_COLOUR_ENGINE_CONVERTER_TABLES_H

#include <cstdint>

#include "halftone/colour/kernels/pixel_converter.h"
#include "halftone/colour/tables/table_records.h"

namespace vorn::colour {

// ---- Result codes of the pixel converter ------------------------------------------

inline constexpr int32_t kConvOk = 0;
inline constexpr int32_t kConvErrMemory = -1000;
// NULL records or buffers, another converter kind or element width, no rows.
inline constexpr int32_t kConvErrArgument = -1400;
// A table record outside its limits.
inline constexpr int32_t kConvErrTableRecord = -1600;
// A grid size below 2, grid points not rising from 0 to the grid's top.
inline constexpr int32_t kConvErrGrid = -1601;
// A matrix record outside its limits.
inline constexpr int32_t kConvErrMatrixRecord = -1800;
// A curve record outside its limits.
inline constexpr int32_t kConvErrCurveRecord = -2000;
// A step format outside its limits.
inline constexpr int32_t kConvErrFormat = -2200;
// More rows than the step format's lines.
inline constexpr int32_t kConvErrRows = -2400;

// Transform flag word: intents 2 and 4 interpolate RGB tables in cells.
inline constexpr uint32_t kTransformCellRgb = 0x8;

// The kernel family of a sampled table of `inputs` inputs whose input space
// is inSpace, for the transform's intent and flag word.
uint32_t ChooseTableLayout(int32_t intent, uint32_t flagWord, int32_t inputs, uint32_t inSpace);

// A table converter's parameters from a sampled table and the node set it
// was sampled on (gridChoice: NULL or without positions for a uniform
// grid): the record refers to the table's sizes and values and the node
// positions (their owner keeps them). aux, the table of the first auxiliary
// transform, or NULL. A one-input table is resampled to one node per input
// sample value into a new block in *tableMemory (else NULL), which the
// caller releases with ReleaseTableBlock after the converter. 0;
// kEngineErrMemory; kEngineErrTableForm for node positions of another width
// than the values.
int32_t FillTableParams(const CMM_LUT* table, const CMM_GRID_TABLE* gridChoice, const CMM_LUT* aux, int32_t intent,
                        uint32_t flagWord, const STEP_FORMAT* format, CONVERTER_PARAMS* params, void** tableMemory);

// The index tables of a table converter, for its record and input width,
// into conv->indexBlock and conv->inputCurves. 0; -1000 memory; -1400 for
// an element width outside 8, 16, 32 bits.
int32_t BuildIndexTables(PIXEL_CONVERTER* conv);

// The fixed-point matrix of a matrix-shaper converter into
// conv->matrixBlock and conv->matrixPrep, with the record's curve tables as
// they are. 0; -1000 memory.
int32_t BuildMatrixShaper(PIXEL_CONVERTER* conv);

}  // namespace vorn::colour

#endif

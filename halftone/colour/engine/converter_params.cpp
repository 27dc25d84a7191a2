/*
 * Turns the table block of a transform into the parameter record a pixel converter is made from.
 * The block's layout picks the route: a sampled table goes to FillTableParams, a matrix transform
 * has its curve stages sampled into 16-bit tables and its matrices folded into one 3 x 3, and a
 * grey transform is sampled whole into a one-input table. The matrix and grey routes keep what
 * their record points to in a single block, handed out only on success and freed here on failure.
 */
#include "halftone/colour/engine/converter_params.h"

#include <cstring>

#include "halftone/colour/engine/engine_codes.h"
#include "halftone/colour/tables/step_chain.h"
#include "halftone/colour/tables/table_memory.h"

namespace vorn::colour {

namespace {

// One entry for each 16-bit code. It also sizes the scratch buffer, which serves the input side
// too, since 16-bit samples need 2^16 = 65536 entries at most.
constexpr int64_t kOutputEntries = 65536;

// At least 1, so that a space without a positive channel count still gets one table and the size
// arithmetic below stays positive.
int32_t SpaceChannels(uint32_t space) {
  const int32_t n = CmmSpaceChannels(space);
  return n < 1 ? 1 : n;
}

bool IsCurveStage(const CMM_STEP& s) { return s.type == kStepCurves || s.type == kStepParamCurves; }

int32_t StageChannels(const CMM_STEP& s) { return s.type == kStepCurves ? s.curves.channels : s.param.channels; }

// The block of a matrix-shaper record: the matrix, the table pointers and
// the tables, every table starting as the identity.
struct ShaperBlock {
  CMM_RATIONAL* rowPointers[3];
  CMM_RATIONAL rows[3][3];
  uint16_t** inTables;
  uint16_t** outTables;
};

// Channel c of a curve stage at count evenly spaced inputs into table,
// clamped to 0..65535.
int32_t SampleStage(const CMM_STEP& s, int32_t c, int64_t count, int32_t* scratch, uint16_t* table) {
  // A channel the stage does not have keeps its identity table: a one-channel stage with three
  // inputs fills table 0 and leaves tables 1 and 2.
  if (c >= StageChannels(s)) return kEngineOk;
  const auto n = static_cast<int32_t>(count);
  const int32_t rc =
      s.type == kStepCurves ? SampleCurve(&s, c, n, scratch) : SampleParametricCurve(&s, c, n, scratch);
  if (rc != kEngineOk) return rc;
  // The samples arrive as signed 32-bit values, so they are clamped before narrowing: 70000
  // becomes 65535, where the cast alone would wrap it to 4464.
  for (int64_t k = 0; k < count; ++k) {
    const int32_t v = scratch[k];
    table[k] = static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
  }
  return kEngineOk;
}

// Folds the stages into the block, whose tables and matrix must already hold the identity. For
// curves, matrix, curves, stage 0 fills the input tables, stage 1 the matrix and stage 2 the
// output tables. The first failing stage ends the walk, and the caller frees the block.
int32_t WalkStages(const TRANSFORM_TABLES& block, uint32_t flagWord, int64_t n, int32_t inputs, int32_t outputs,
                   ShaperBlock* b, int32_t* scratch) {
  const int32_t count = block.stageCount;
  CMM_RATIONAL runningRows[3][3];
  const CMM_RATIONAL* runningPointers[3] = {runningRows[0], runningRows[1], runningRows[2]};
  CMM_STEP running{};
  running.type = kStepMatrix;
  // The row pointers lead into runningRows, so copying a new product there updates this stage as
  // well.
  running.matrix = {3, 3, runningPointers, nullptr, 0};
  const CMM_STEP* first = nullptr;
  const bool forward = (flagWord & kTransformForward) != 0;
  for (int32_t i = 0; i < count; ++i) {
    const CMM_STEP& s = block.stages[i];
    int32_t rc = kEngineOk;
    if (s.type == kStepMatrix) {
      // Each further matrix applies after the product so far.
      rc = first == nullptr ? CopyMatrixStage(&s, b->rows) : MultiplyMatrixStages(first, &s, b->rows);
      // The product is kept apart from b->rows because the next multiplication reads it while
      // writing its result to b->rows.
      std::memcpy(runningRows, b->rows, sizeof runningRows);
      first = &running;
    } else if (IsCurveStage(s) && count == 2) {
      // With two stages the position does not settle the side, the forward flag does: set, the
      // curves are input tables of n entries; clear, they are output tables of 65536.
      for (int32_t c = 0; c < inputs && rc == kEngineOk; ++c) {
        rc = forward ? SampleStage(s, c, n, scratch, b->inTables[c])
                     : (c < outputs ? SampleStage(s, c, kOutputEntries, scratch, b->outTables[c]) : kEngineOk);
      }
    } else if (IsCurveStage(s) && i == 0) {
      for (int32_t c = 0; c < inputs && rc == kEngineOk; ++c) rc = SampleStage(s, c, n, scratch, b->inTables[c]);
    } else if (IsCurveStage(s)) {
      for (int32_t c = 0; c < outputs && rc == kEngineOk; ++c) {
        rc = SampleStage(s, c, kOutputEntries, scratch, b->outTables[c]);
      }
    }
    if (rc != kEngineOk) return rc;
  }
  return kEngineOk;
}

int32_t FillMatrixShaperParams(const TRANSFORM_TABLES& block, uint32_t flagWord, const STEP_FORMAT& format,
                               CONVERTER_PARAMS* params, void** tableMemory) {
  const int32_t bits = format.inBits;
  const int32_t count = block.stageCount;
  // More than 16 bits would overrun the scratch buffer, and 0 bits would make the divisor n - 1 of
  // the identity tables zero.
  if (count < 1 || block.stages == nullptr || bits < 1 || bits > 16) return kEngineErrTableForm;
  const int64_t n = int64_t{1} << bits;
  const int32_t inputs = SpaceChannels(block.stages[0].inSpace);
  const int32_t outputs = SpaceChannels(block.stages[count - 1].outSpace);
  // Block order is the ShaperBlock, the table pointers, then the 16-bit entries, so alignment
  // needs only fall. At 8 bits with three inputs and three outputs there are 3 x 256 + 3 x 65536 =
  // 197376 entries.
  const uint64_t head = sizeof(ShaperBlock) + sizeof(uint16_t*) * static_cast<uint64_t>(inputs + outputs);
  const uint64_t tables = sizeof(uint16_t) * static_cast<uint64_t>(inputs * n + outputs * kOutputEntries);
  void* memory = AllocTableBlock(head + tables);
  int32_t* scratch = static_cast<int32_t*>(AllocTableBlock(sizeof(int32_t) * kOutputEntries));
  if (memory == nullptr || scratch == nullptr) {
    ReleaseTableBlock(memory);
    ReleaseTableBlock(scratch);
    return kEngineErrMemory;
  }
  auto* b = static_cast<ShaperBlock*>(memory);
  auto** pointers = reinterpret_cast<uint16_t**>(b + 1);
  b->inTables = pointers;
  b->outTables = pointers + inputs;
  auto* entries = reinterpret_cast<uint16_t*>(pointers + inputs + outputs);
  // Tables that no stage fills pass their values: 16-bit codes of the
  // input samples, and the codes themselves on the output side.
  for (int32_t c = 0; c < inputs; ++c) {
    b->inTables[c] = entries + c * n;
    // Dividing by n - 1 takes the last sample to exactly 65535; at 8 bits, sample 128 gives 128 x
    // 65535 / 255 = 32896.
    for (int64_t k = 0; k < n; ++k) b->inTables[c][k] = static_cast<uint16_t>(k * 65535 / (n - 1));
  }
  entries += inputs * n;
  for (int32_t c = 0; c < outputs; ++c) {
    b->outTables[c] = entries + c * kOutputEntries;
    for (int64_t k = 0; k < kOutputEntries; ++k) b->outTables[c][k] = static_cast<uint16_t>(k);
  }
  for (int32_t r = 0; r < 3; ++r) {
    b->rowPointers[r] = b->rows[r];
    // One is written as 65536/65536; a stage list without a matrix leaves this identity in the
    // record.
    for (int32_t c = 0; c < 3; ++c) b->rows[r][c] = {r == c ? 65536 : 0, 65536};
  }
  const int32_t rc = WalkStages(block, flagWord, n, inputs, outputs, b, scratch);
  ReleaseTableBlock(scratch);
  if (rc != kEngineOk) {
    ReleaseTableBlock(memory);
    return rc;
  }

  const bool forward = (flagWord & kTransformForward) != 0;
  const bool reverse = (flagWord & kTransformReverse) != 0;
  // The reverse flag takes one bit off, so 8-bit samples are recorded as 7 and wider ones as 15.
  const int32_t inBits = (bits == 8 ? 8 : 16) - (reverse ? 1 : 0);
  const int32_t middleBits = forward || reverse ? 15 : 16;
  params->kind = kConverterMatrix;
  MATRIX_RECORD& m = params->matrix;
  m.mode = 0;
  m.inputCurves = {kCurvesGiven, kStageData16, inputs, inBits, middleBits, reinterpret_cast<void**>(b->inTables)};
  m.rows = 3;
  m.columns = 3;
  m.matrix = b->rowPointers;
  m.outputCurves = {kCurvesGiven,  kStageData16, outputs, middleBits, forward ? 15 : 16,
                    reinterpret_cast<void**>(b->outTables)};
  *tableMemory = memory;
  return kEngineOk;
}

int32_t FillGreyParams(const TRANSFORM_TABLES& block, const STEP_FORMAT& format, CONVERTER_PARAMS* params,
                       void** tableMemory) {
  const int32_t bits = format.inBits;
  const int32_t count = block.stageCount;
  if (count < 1 || block.stages == nullptr || bits < 1 || bits > 16) return kEngineErrTableForm;
  const int64_t n = int64_t{1} << bits;
  const int32_t outputs = SpaceChannels(block.stages[count - 1].outSpace);
  // The grid size shares the block with the values: 8-bit samples and three outputs take 1 + 256 x
  // 3 = 769 elements.
  void* memory = AllocTableBlock(sizeof(int32_t) * static_cast<uint64_t>(1 + outputs * n));
  if (memory == nullptr) return kEngineErrMemory;
  auto* sizes = static_cast<int32_t*>(memory);
  sizes[0] = static_cast<int32_t>(n);
  const CMM_STEP_LIST list{count, block.stages};
  const int32_t rc = SampleStageList(&list, sizes[0], sizes + 1);
  if (rc != kEngineOk) {
    ReleaseTableBlock(memory);
    return rc;
  }
  params->kind = kConverterTable;
  TABLE_RECORD& t = params->table;
  // Clearing the record leaves gridPoints NULL, which makes the index tables space the nodes
  // uniformly.
  t = TABLE_RECORD{};
  t.elementWidth = kStageData32;
  t.layout = kLayoutMultilinear;
  t.inputChannels = 1;
  t.gridSizes = sizes;
  t.gridBits = 16;
  t.outputChannels = outputs;
  t.tableValues = sizes + 1;
  *tableMemory = memory;
  return kEngineOk;
}

}  // namespace

int32_t FillConverterParams(const TRANSFORM_TABLES* block, const CMM_TRANSFORM* aux, int32_t intent,
                            const TRANSFORM_FLAGS* flags, CONVERTER_PARAMS* params, const STEP_FORMAT* format,
                            void** tableMemory) {
  *tableMemory = nullptr;
  const auto flagWord = static_cast<uint32_t>(flags->flags);
  switch (block->layout) {
    case kLayoutTable: {
      const CMM_LUT* auxTable = aux != nullptr && aux->tables != nullptr ? &aux->tables->table : nullptr;
      return FillTableParams(&block->table, &block->gridChoice, auxTable, intent, flagWord, format, params,
                             tableMemory);
    }
    case kLayoutMatrix: return FillMatrixShaperParams(*block, flagWord, *format, params, tableMemory);
    case kLayoutGrey: return FillGreyParams(*block, *format, params, tableMemory);
    default: return kEngineOk;
  }
}

}  // namespace vorn::colour

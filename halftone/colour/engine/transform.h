// Transforms: a chain of opened profiles turned into an object that holds
// everything a pixel conversion needs and keeps no reference to the
// profiles. Construction expands the chain into profile steps, turns every
// step into a node graph, flattens the graphs into one list of stage records
// (CMM_STEP) and then either samples the list into one table (layout 0) or
// keeps the list itself (layouts 1 to 3). Two-profile CMYK chains can carry
// three auxiliary transforms built from the same profiles.
//
// Everything a transform owns is released through ReleaseTransform (or,
// piece by piece, DeleteTransformObject and FreeCurveSet).
#ifndef VORN_HALFTONE_COLOUR_ENGINE_TRANSFORM_H
#define VORN_HALFTONE_COLOUR_ENGINE_TRANSFORM_H

#include <cstdint>

#include "halftone/colour/engine/node_graph.h"
#include "halftone/colour/engine/profile_step.h"
#include "halftone/colour/icc/icc_profile.h"
#include "halftone/colour/tables/step_chain.h"
#include "halftone/colour/tables/table_records.h"

namespace vorn::colour {

// ---- The chain and its flags ----------------------------------------------------

// Rendering intents of a chain entry.
inline constexpr int32_t kIntentPerceptual = 0;
inline constexpr int32_t kIntentRelative = 1;
inline constexpr int32_t kIntentSaturation = 2;
inline constexpr int32_t kIntentAbsolute = 3;
// A transform intent of its own: the largest grid of the chain's tables.
inline constexpr int32_t kIntentLargestGrid = 4;

// One profile of a chain, in processing order from source to destination.
struct CHAIN_ENTRY {
  CMM_PROFILE* profile;
  int32_t intent;  // 0..3
};

// Bits of TRANSFORM_FLAGS::flags.
inline constexpr uint32_t kTransformBlackPoint = kFlagBlackPoint;  // 0x1
inline constexpr uint32_t kTransformCombine = 0x2;        // combine the destination's table at its darkest point
inline constexpr uint32_t kTransformInkLimit = 0x4;       // ink limits of words 1..5 in the conversion
inline constexpr uint32_t kTransformNoGreyBalance = 0x8;  // intents 2 and 4: keep the grey axis as sampled
inline constexpr uint32_t kTransformAdjust0 = 0x10;       // channel adjustments 0, 1, 2 of CMYK links
inline constexpr uint32_t kTransformAdjust1 = 0x20;
inline constexpr uint32_t kTransformAdjust2 = 0x40;
inline constexpr uint32_t kTransformAdjustments = kTransformAdjust0 | kTransformAdjust1 | kTransformAdjust2;
inline constexpr uint32_t kTransformMark = 0x100;          // one output channel: the return through the last profile
inline constexpr uint32_t kTransformInputCurves = 0x200;   // make an input curve set
inline constexpr uint32_t kTransformOutputCurves = 0x400;  // make an output curve set
inline constexpr uint32_t kTransformLabPcs = 0x1000;       // single-profile modes: Lab on the PCS side
inline constexpr uint32_t kTransformForward = 0x1000000;   // one profile, data space to PCS
inline constexpr uint32_t kTransformReverse = 0x2000000;   // one profile, PCS to data space

// The nine words a transform is built with; it keeps a copy.
struct TRANSFORM_FLAGS {
  int32_t flags;             // the bits above
  int32_t inkLimit[4];       // per output sample, percent (kTransformInkLimit)
  int32_t totalInkLimit;     // percent (kTransformInkLimit)
  int32_t combinationIntent; // 0, 1 or 2 for kTransformCombine; any other value counts as 0
  int32_t markValue;         // -1 or 0..255 (kTransformMark)
  int32_t reserved;          // not read
};

// ---- The transform --------------------------------------------------------------

// Layouts of TRANSFORM_TABLES.
inline constexpr int32_t kLayoutTable = 0;    // one sampled table
inline constexpr int32_t kLayoutMatrix = 1;   // curves and matrices
inline constexpr int32_t kLayoutGrey = 2;     // grey curves
inline constexpr int32_t kLayoutStages = 3;   // the stage list evaluated directly

// The table block, cleared when it is made.
struct TRANSFORM_TABLES {
  int32_t layout;
  // Layout 0: the node set chosen for an RGB-to-RGB chain (all zero when
  // none was chosen; clutData not NULL when one was), the sampled table and
  // the darkest point {C, M, Y, K, sum} of a combined CMYK chain.
  CMM_GRID_TABLE gridChoice;
  CMM_LUT table;
  int32_t maxInk[5];
  // Layouts 1 to 3: the stage records, each owning its arrays.
  int32_t stageCount;
  CMM_STEP* stages;
};

// Input and output curve sets: the shape of a curve-set stage with 32-bit
// entries on 0..65535 (dataType 2, valueBits 16). One block made by the
// builder; released with FreeCurveSet.
using CMM_CURVE_SET = CMM_CURVE_TABLES;

// Entries per channel of the identity curve set: i x 257.
inline constexpr int32_t kIdentityCurveEntries = 256;

struct CMM_TRANSFORM {
  int32_t blockCount;       // 1
  int32_t inputSpace;       // space codes (kSpaceRgb ...)
  int32_t outputSpace;
  TRANSFORM_FLAGS flags;
  int32_t intent;           // the intent built with; 1 for a longer chain asked for 0
  TRANSFORM_TABLES* tables;
  CMM_TRANSFORM* auxiliaryA;  // the destination's device-to-PCS table (intent 2)
  CMM_TRANSFORM* auxiliaryB;  // the destination alone, intent 3, layout 3
  CMM_TRANSFORM* auxiliaryC;  // both profiles, intent 3, layout 3
  CMM_CURVE_SET* inputCurves;
  CMM_CURVE_SET* outputCurves;
  int32_t labVersion;       // major version of the chain's last profile
};

// ---- Construction and release ---------------------------------------------------

// Builds the transform of count entries at the transform intent (0..4) with
// the flags. *transform is cleared first and set only on success; on failure
// everything built is released. A single entry of intent 3 without the
// single-profile bits is set to intent 1 in the caller's chain.
int32_t BuildTransform(CHAIN_ENTRY* chain, int32_t count, int32_t intent, const TRANSFORM_FLAGS* flags,
                       CMM_TRANSFORM** transform);

// Builds the three auxiliary transforms of a two-entry chain and attaches
// those that the flags keep (kTransformCombine, kTransformAdjustments). On
// failure the transform keeps no auxiliary transform and every one built is
// released once.
int32_t AttachAuxiliaryTransforms(CHAIN_ENTRY* chain, int32_t count, const TRANSFORM_FLAGS* flags,
                                  CMM_TRANSFORM* transform);

// Frees the table block by its layout and then the object; neither the
// auxiliary transforms nor the curve sets. kEngineErrArgument for NULL and,
// after freeing the object, for a transform without table block; -1 (nothing
// freed) for a block of an unknown layout.
int32_t DeleteTransformObject(CMM_TRANSFORM* transform);
// NULL is accepted.
void FreeCurveSet(CMM_CURVE_SET* set);
// The auxiliary transforms, the curve sets, then DeleteTransformObject.
int32_t ReleaseTransform(CMM_TRANSFORM* transform);

// ---- Flattening -----------------------------------------------------------------

// The node graph of one profile step.
struct STEP_GRAPH {
  TRANSFORM_NODE* start;
  TRANSFORM_NODE* end;
  NODE_LIST nodes;  // owns every node and table of the graph
  int32_t version;
  int32_t eightBitTable;  // 1 when the step's table is a lut8
};

// Builds the node graph of every step with the chain's white points
// (graphs[0..count-1]; release with FreeStepGraphs, also after a failure).
int32_t BuildStepGraphs(const PROFILE_STEP* steps, int32_t count, STEP_GRAPH* graphs);
void FreeStepGraphs(STEP_GRAPH* graphs, int32_t count);
// Flattens the graphs into one list of stage records, each owning its
// arrays; *firstStepStages receives the stage count of graphs[0]. Release
// with FreeStageList, also after a failure.
int32_t FlattenStepGraphs(const STEP_GRAPH* graphs, int32_t count, CMM_STEP_LIST* list, int32_t* firstStepStages);

// The stage space code (kSpace...) of a profile's colour-space code; codes
// without a stage space pass unchanged.
uint32_t StageSpace(int32_t colourSpace);
void FreeStageList(CMM_STEP_LIST* list);

// ---- Services of the conversion -------------------------------------------------

// A one-input stage list (grey chains) sampled on gridPoints nodes; values
// receives outputs x gridPoints 32-bit values.
int32_t SampleStageList(const CMM_STEP_LIST* list, int32_t gridPoints, int32_t* values);
// Channel `channel` of a parametric (kStepParamCurves) or sampled
// (kStepCurves) curve stage at `count` evenly spaced inputs, 0..65535.
int32_t SampleParametricCurve(const CMM_STEP* stage, int32_t channel, int32_t count, int32_t* out);
int32_t SampleCurve(const CMM_STEP* stage, int32_t channel, int32_t count, int32_t* out);
// The 3 x 3 product that applies first, then second (matrix stages), over
// 2^28, and a copy of one matrix stage's entries.
int32_t MultiplyMatrixStages(const CMM_STEP* first, const CMM_STEP* second, CMM_RATIONAL rows[3][3]);
int32_t CopyMatrixStage(const CMM_STEP* stage, CMM_RATIONAL rows[3][3]);
// The stage list of a layout 1..3 transform as a list; kEngineErrArgument
// for a transform of layout 0 or without table block.
int32_t TransformStageList(const CMM_TRANSFORM* transform, CMM_STEP_LIST* list);
// Runs count pixels of the format through the stage list of a layout 1..3
// transform.
int32_t EvaluateStages(const CMM_TRANSFORM* transform, const CMM_DIRECT_FORMAT* format, int32_t count,
                       const void* source, void* destination);
// Evaluation contexts over the stage lists of auxiliary transforms B and C
// (contexts[0] and [1]); released with ReleaseAuxiliaryTables, also after a
// failure.
int32_t PrepareAuxiliaryTables(const CMM_TRANSFORM* transform, CMM_CHAIN_CONTEXT contexts[2]);
int32_t ReleaseAuxiliaryTables(const CMM_TRANSFORM* transform, CMM_CHAIN_CONTEXT contexts[2]);

}  // namespace vorn::colour

#endif

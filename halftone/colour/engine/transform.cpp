/*
 * Builds colour transforms from a chain of profiles, and samples, evaluates and frees them.
 * BuildTransform checks the chain, turns each use of a profile into a step, flattens the steps
 * into one stage list and picks a layout: either a sampled table or the stage list itself, handed
 * over to the transform. A Work object holds the intermediates so that early returns release them,
 * while an unfinished transform goes through ReleaseTransform. AttachAuxiliaryTransforms needs a
 * two-profile chain and a transform with a table, and PrepareAuxiliaryTables works on two
 * stage-list transforms attached there.
 */
#include "halftone/colour/engine/transform.h"

#include <cstring>

#include "halftone/colour/engine/engine_codes.h"
#include "halftone/colour/engine/profile_object.h"
#include "halftone/colour/tables/colorant_matrix.h"
#include "halftone/colour/tables/lut_sampling.h"
#include "halftone/colour/tables/node_placement.h"
#include "halftone/colour/tables/table_adjust.h"
#include "halftone/colour/tables/table_entries.h"
#include "halftone/colour/tables/table_memory.h"

namespace vorn::colour {

namespace {

// Sizes the per-channel arrays below. CurveSetChannels returns up to 15, so a smaller value would
// let IdentityCurveSet write past its counts.
constexpr int32_t kGridInputs = kChainMaxGridInputs;
constexpr int32_t kSecondPassPoints = 33;

// ---- Curve sets -------------------------------------------------------------------

// Channels of a curve set for a space code (grey counts three).
int32_t CurveSetChannels(uint32_t space) {
  switch (space) {
    case kSpaceGrey: case kSpaceRgb: case kSpaceLab: case kSpaceXyz: case 7: return 3;
    case kSpaceCmyk: case 8: return 4;
    case 6: return 2;
    // Code 9 gives 5 channels and 19 gives 15; a code without a rule of its own gives 1.
    default: return space >= 9 && space <= 19 ? static_cast<int32_t>(space) - 4 : 1;
  }
}

// A set of `channels` curves of counts[c] entries in one block; entries
// from `source` (per channel) or the identity i x 257.
CMM_CURVE_SET* MakeCurveSet(int32_t channels, const int32_t* counts, const void* const* source, int32_t mode) {
  uint64_t entries = 0;
  for (int32_t c = 0; c < channels; ++c) entries += static_cast<uint64_t>(counts[c]);
  // Rounds the header up to a multiple of the pointer size, so that the pointer array behind it is
  // aligned: with 8-byte pointers, 44 bytes would become 48.
  const uint64_t head = (sizeof(CMM_CURVE_SET) + sizeof(void*) - 1) / sizeof(void*) * sizeof(void*);
  const uint64_t pointers = sizeof(void*) * static_cast<uint64_t>(channels);
  // The block holds the header, one pointer per channel, one 32-bit size per channel and then the
  // entries of the channels in turn. The pointers come before the 32-bit parts to keep their
  // alignment.
  auto* block = static_cast<unsigned char*>(AllocTableBlock(head + pointers + 4 * (channels + entries)));
  if (block == nullptr) return nullptr;
  auto* set = reinterpret_cast<CMM_CURVE_SET*>(block);
  auto* tables = reinterpret_cast<void**>(block + head);
  auto* sizes = reinterpret_cast<int32_t*>(block + head + pointers);
  int32_t* values = sizes + channels;
  for (int32_t c = 0; c < channels; ++c) {
    sizes[c] = counts[c];
    tables[c] = values;
    for (int32_t k = 0; k < counts[c]; ++k) {
      // The factor 257 spreads 8-bit indices over 16 bits: 0 stays 0, 128 becomes 32896 and 255
      // becomes 65535.
      values[k] = source != nullptr ? static_cast<const int32_t*>(source[c])[k] : k * 257;
    }
    values += counts[c];
  }
  *set = CMM_CURVE_SET{kCmmData32, channels, sizes, 16, mode, tables};
  return set;
}

CMM_CURVE_SET* IdentityCurveSet(uint32_t space) {
  int32_t counts[kGridInputs];
  const int32_t channels = CurveSetChannels(space);
  for (int32_t c = 0; c < channels; ++c) counts[c] = kIdentityCurveEntries;
  return MakeCurveSet(channels, counts, nullptr, 2);
}

// A copy of a curve stage with 32-bit entries, or the identity of the space.
CMM_CURVE_SET* StageCurveSet(const CMM_STEP& stage, uint32_t space) {
  // A stage of another type or entry width is no error and gets identity curves. The entries are
  // copied because the set outlives the stage list, which is freed once the table is sampled.
  if (stage.type != kStepCurves || stage.curves.dataType != kCmmData32) return IdentityCurveSet(space);
  return MakeCurveSet(stage.curves.channels, stage.curves.pointsPerChannel, stage.curves.tables, stage.curves.mode);
}

// ---- The chain --------------------------------------------------------------------

int32_t ClassOf(CMM_PROFILE* profile, int32_t* cls) {
  const int32_t r = GetProfileClass(profile, cls);
  if (r != kEngineOk) return r;
  // A class code outside the known range is bad data; a named-colour profile is well formed but
  // cannot take part in a chain.
  if (*cls < 0 || *cls > kClassNamed) return kEngineErrData;
  return *cls == kClassNamed ? kEngineErrUnsupported : kEngineOk;
}

// Everything construction makes on the way; released whatever happens.
struct Work {
  // The step, graph and stage pointers start out null or empty, so the destructor can run after a
  // failure at any point of construction.
  PROFILE_STEP* steps = nullptr;
  int32_t stepCount = 0;
  STEP_GRAPH* graphs = nullptr;
  CMM_STEP_LIST stages{};
  // Kinds are copied out of the steps because ChooseLayout runs after the steps are released.
  int32_t kinds[64] = {};

  // Runs once early in BuildTransform and again from the destructor, so both pointers are cleared.
  // stepCount stays, since ChooseLayout still reads it. A step whose build failed part way still
  // has its elements and is freed here; steps never reached must have a null element pointer.
  void ReleaseSteps() {
    for (int32_t n = 0; steps != nullptr && n < stepCount; ++n) {
      if (steps[n].elements != nullptr) FreeStepElements(&steps[n]);
    }
    ReleaseTableBlock(steps);
    steps = nullptr;
    FreeStepGraphs(graphs, stepCount);
    ReleaseTableBlock(graphs);
    graphs = nullptr;
  }
  ~Work() {
    ReleaseSteps();
    FreeStageList(&stages);
  }
};

// The flag word with the bits that steer construction unpacked. BuildTransform fills in stepCount
// only after CheckClasses has passed.
struct ChainShape {
  uint32_t word;
  bool mark, forward, reverse;
  int32_t stepCount;
};

// A device link is accepted only as the first entry and never together with the mark flag. The
// mark flag also rules out colour-space and abstract profiles anywhere in the chain.
int32_t CheckClasses(const CHAIN_ENTRY* chain, int32_t count, const ChainShape& shape) {
  for (int32_t k = 0; k < count; ++k) {
    int32_t cls = 0;
    const int32_t r = ClassOf(chain[k].profile, &cls);
    if (r != kEngineOk) return r;
    if (cls == kClassLink && (k != 0 || shape.mark)) return kEngineErrUnsupported;
    if ((cls == kClassColourSpace || cls == kClassAbstract) && shape.mark) return kEngineErrUnsupported;
  }
  return kEngineOk;
}

// Finds the outer colour spaces of the transform. A chain runs from the data space of its first
// profile to that of its last; a single profile runs from data to connection space, or the other
// way round with the reverse flag. With the mark flag the output space is recorded as 0, and a
// header code of 0 is refused as bad data.
int32_t TransformSpaces(const CHAIN_ENTRY* chain, int32_t count, const ChainShape& shape, CMM_TRANSFORM* t) {
  int32_t first = 0, last = 0;
  const bool single = count == 1;
  int32_t r = GetHeaderCode(chain[0].profile,
                            single && (shape.mark || shape.reverse) ? kHeaderConnectionSpace : kHeaderDataSpace, &first);
  if (r != kEngineOk) return r;
  if (first == 0) return kEngineErrData;
  if (!shape.mark) {
    const int32_t which = single && !shape.reverse ? kHeaderConnectionSpace : kHeaderDataSpace;
    r = GetHeaderCode(chain[count - 1].profile, which, &last);
    if (r != kEngineOk) return r;
    if (last == 0) return kEngineErrData;
  }
  const bool lab = (shape.word & kTransformLabPcs) != 0;
  // The Lab flag replaces the connection-space side only: the input for a reverse transform, the
  // output for a forward one. A single marked profile takes Lab input even without that flag.
  t->inputSpace = static_cast<int32_t>((single && shape.mark) || (shape.reverse && lab) ? kSpaceLab : StageSpace(first));
  t->outputSpace = shape.mark ? 0 : static_cast<int32_t>(shape.forward && lab ? kSpaceLab : StageSpace(last));
  return kEngineOk;
}

// Walks the chain and builds one step per use of a profile, switching direction from step to step.
// Three ordinary profiles give four steps: 0 in, 1 out, 1 in, 2 out. A single marked profile gives
// two, out and then in again. Steps built before a failure stay in w for its destructor.
int32_t BuildSteps(const CHAIN_ENTRY* chain, int32_t count, const ChainShape& shape, Work& w) {
  w.steps = static_cast<PROFILE_STEP*>(AllocTableBlock(sizeof(PROFILE_STEP) * static_cast<uint64_t>(shape.stepCount)));
  if (w.steps == nullptr) return kEngineErrMemory;
  w.stepCount = shape.stepCount;
  int32_t k = 0, previous = 0, direction = kStepInput;
  bool abstractHeld = false;
  for (int32_t n = 0; n < shape.stepCount; ++n) {
    int32_t cls = 0;
    int32_t r = ClassOf(chain[k].profile, &cls);
    if (r != kEngineOk) return r;
    int32_t intent = chain[k].intent;
    bool advance;
    if (cls == kClassLink || cls == kClassAbstract) {
      intent = 0;
      direction = kStepInput;
      advance = true;
      // An abstract profile inside the chain stays current for two steps, as an ordinary one does
      // for its output and input use. This keeps the walk in line with the step count, which
      // allows two steps for each inner entry.
      if (cls == kClassAbstract && k > 0 && k < count - 1) {
        abstractHeld = !abstractHeld;
        advance = !abstractHeld;
      }
    } else {
      if (n == 0) {
        direction = count == 1 && shape.mark ? kStepOutput
                    : shape.forward          ? kStepInput
                    : shape.reverse          ? kStepOutput
                                             : kStepInput;
      } else {
        direction = direction == kStepInput ? kStepOutput : kStepInput;
      }
      // An entry used for output stays current for its input use next.
      advance = direction == kStepInput;
    }
    // The first step has no predecessor and names its own entry as the source. Later steps name
    // the entry of the step before, which is the same profile when an output use is followed by
    // its input use.
    const int32_t source = n == 0 ? k : previous;
    const PROFILE_PAIR pair{chain[source].profile, chain[source].intent, chain[k].profile, intent};
    r = BuildProfileStep(&pair, direction, shape.word, &w.steps[n]);
    if (r != kEngineOk) return r;
    // Kinds past the array are dropped without harm, because ChooseLayout looks at them only for
    // chains of at most two steps.
    if (n < 64) w.kinds[n] = w.steps[n].kind;
    previous = k;
    if (advance && k + 1 < count) ++k;
  }
  return kEngineOk;
}

// Picks the layout from the intent and, for one or two steps, the step kinds. Returns -1 if no
// kind is recognised, which BuildTransform reports as kEngineErrData.
int32_t ChooseLayout(const Work& w, int32_t intent, bool mark) {
  int32_t layout = -1;
  if (intent == kIntentAbsolute) {
    layout = kLayoutStages;
  } else if (w.stepCount > 2) {
    layout = kLayoutTable;
  } else {
    bool matrix = false, laterGrey = false;
    // The loop ends at the first kind that settles the layout, so a grey first step wins whatever
    // follows it. Grey in second place waits for the checks below: after a matrix step it gives a
    // table, otherwise the grey layout.
    for (int32_t n = 0; n < w.stepCount && layout < 0; ++n) {
      const int32_t kind = w.kinds[n];
      if (kind == kProfileKindTable) layout = kLayoutTable;
      else if (kind == kProfileKindGrey && n == 0) layout = kLayoutGrey;
      else if (kind == kProfileKindGrey) laterGrey = true;
      else if (kind == kProfileKindMatrix) matrix = true;
    }
    if (layout < 0 && laterGrey) layout = matrix ? kLayoutTable : kLayoutGrey;
    if (layout < 0 && matrix) layout = kLayoutMatrix;
  }
  // Overrides even the stage layout of the absolute intent, so a marked transform is always
  // sampled.
  if (mark) layout = kLayoutTable;
  // The matrix layout is kept only for lists without a scale stage; one such stage sends the chain
  // to a sampled table.
  if (layout == kLayoutMatrix) {
    for (int32_t k = 0; k < w.stages.count; ++k) {
      if (w.stages.steps[k].type == kStepScale) layout = kLayoutTable;
    }
  }
  return layout;
}

// Grid points per input of the sampled table; 0 for an intent without one.
int32_t GridPoints(const CMM_STEP_LIST& stages, int32_t intent, const ChainShape& shape) {
  // The finest grid among the stages, judged by its first input and held between 17 and 65. A
  // stage with 33 points gives 33, one with 9 leaves 17.
  int32_t largest = 17;
  for (int32_t k = 0; k < stages.count; ++k) {
    const CMM_STEP& s = stages.steps[k];
    if (s.type == kStepGrid && s.grid.gridSizes[0] > largest) largest = s.grid.gridSizes[0];
  }
  if (largest > 65) largest = 65;
  // CMYK gets coarser grids because the node count grows with the fourth power: 9 points make 6561
  // nodes, 17 already 83521.
  const bool cmyk = stages.steps[0].inSpace == kSpaceCmyk;
  const bool single = shape.forward || shape.reverse;
  switch (intent) {
    case kIntentPerceptual: return shape.mark ? 17 : cmyk ? 9 : 17;
    case kIntentRelative: return shape.mark ? 33 : single ? 17 : cmyk ? 9 : 17;
    case kIntentSaturation: return shape.mark ? 66 : single ? largest : cmyk ? 17 : (largest < 33 ? largest : 33);
    case kIntentLargestGrid: return shape.mark ? 66 : largest;
    default: return 0;
  }
}

// Samples the stage list into t's table and makes the requested curve sets. It uses up w.stages on
// the way. After a failure, whatever was already stored in t is left for the caller's
// ReleaseTransform.
int32_t BuildSampledTable(int32_t count, int32_t intent, const ChainShape& shape,
                          int32_t firstStepStages, int32_t labVersion, Work& w, CMM_TRANSFORM* t) {
  TRANSFORM_TABLES* block = t->tables;
  const CMM_STEP& first = w.stages.steps[0];
  const CMM_STEP& last = w.stages.steps[w.stages.count - 1];
  const int32_t points = GridPoints(w.stages, intent, shape);
  if (points == 0) return kEngineErrArgument;
  int32_t grid[kGridInputs];
  for (int32_t& g : grid) g = points;

  const uint32_t word = shape.word;
  uint32_t internal = 0x4;
  if ((intent == kIntentSaturation || intent == kIntentLargestGrid) && (word & kTransformNoGreyBalance) == 0) {
    internal |= kSampleBalanceGrey;
  }
  // These three bits are passed on unshifted, so they must have the same values in the transform
  // and the sampling flag words.
  internal |= word & (kTransformMark | kTransformForward | kTransformReverse);
  if ((word & kTransformLabPcs) != 0) internal |= kSampleXyzResultToLab;
  const bool cmykLink = count == 2 && first.inSpace == kSpaceCmyk && last.outSpace == kSpaceCmyk;
  if ((word & kTransformCombine) != 0 && cmykLink) internal |= kSampleBlackRamps;

  // Two-profile chains with these flags are the ones AttachAuxiliaryTransforms adjusts afterwards.
  // They get identity curve sets and leave the sampler's pass bits clear; other chains take the
  // curves from the outer stages and set the bits.
  const bool auxiliaryChain = count == 2 && (word & (kTransformCombine | kTransformAdjustments)) != 0;
  const struct {
    uint32_t flag, internal;
    const CMM_STEP& stage;
    CMM_CURVE_SET** set;
  } sets[2] = {{kTransformInputCurves, kSamplePassFirstCurves, first, &t->inputCurves},
               {kTransformOutputCurves, kSamplePassLastCurves, last, &t->outputCurves}};
  for (const auto& s : sets) {
    if ((word & s.flag) == 0) continue;
    const uint32_t space = &s.stage == &first ? first.inSpace : last.outSpace;
    if (auxiliaryChain) {
      *s.set = IdentityCurveSet(space);
    } else {
      internal |= s.internal;
      *s.set = StageCurveSet(s.stage, space);
    }
    if (*s.set == nullptr) return kEngineErrMemory;
  }

  CMM_TABLE_SPEC spec{kTableUniform, kCmmData32, 16, grid, nullptr};
  // RGB to RGB chains try a node set fitted to the stages first. If none can be made the uniform
  // grid set above stays in force; only running out of memory ends the build.
  if (first.inSpace == kSpaceRgb && last.outSpace == kSpaceRgb && intent != kIntentPerceptual) {
    const CMM_NODE_REQUEST request{kCmmData32, 16, 1, grid};
    const int32_t r = BuildStageGrid(&request, &w.stages, &block->gridChoice);
    if (r == kCmmErrTableMemory) return kEngineErrMemory;
    if (r == kCmmOk && block->gridChoice.clutData != nullptr) {
      // The spec points into the transform's own block, where the node set stays until
      // FreeTableBlock releases it.
      spec = CMM_TABLE_SPEC{kTableNodeSet, kCmmData32, 16, nullptr, &block->gridChoice};
    } else {
      if (block->gridChoice.clutData != nullptr) FreeStageGrid(&block->gridChoice);
      block->gridChoice = CMM_GRID_TABLE{};
    }
  }
  int32_t r = SampleChainToLut(&spec, &w.stages, &internal, &block->table, firstStepStages);
  if (r != kCmmOk) return TableCode(r);
  // The maximum-ink node is read from the stages, so this has to come before they are freed.
  // AttachAuxiliaryTransforms later passes it to AdjustCmykLinkLut.
  if ((internal & kSampleBlackRamps) != 0) {
    r = GetMaxInkNode(&w.stages, block->maxInk);
    if (r != kCmmOk) return TableCode(r);
  }
  // first and last refer into this list and must not be used from here on. The second pass needs
  // only the table.
  FreeStageList(&w.stages);
  block->layout = kLayoutTable;
  if (intent != kIntentPerceptual) return kEngineOk;

  // The second pass samples the first table on a finer grid. Its stage
  // carries the encoding of the table's outputs: the last profile's
  // version. A gamut difference and a Lab grid are already in the first
  // table and are not applied twice.
  const CMM_LUT& table = block->table;
  // The stage borrows the grid sizes, black table and node data of the first table and owns
  // nothing, so it must not go through FreeStageList.
  CMM_STEP wrap{};
  wrap.type = kStepGrid;
  wrap.inSpace = table.inSpace;
  wrap.outSpace = table.outSpace;
  wrap.version = static_cast<uint32_t>(labVersion);
  wrap.grid = {table.dataType, table.inputChannels, table.gridSizes, table.valueBits,
               table.outputChannels, table.blackTable, table.clutData};
  const CMM_STEP_LIST single{1, &wrap};
  for (int32_t& g : grid) g = kSecondPassPoints;
  const CMM_TABLE_SPEC second{kTableUniform, kCmmData32, 16, grid, nullptr};
  uint32_t secondFlags = internal & ~(kSampleGamutDifference | kSampleLabGrid);
  CMM_LUT finer{};
  r = SampleChainToLut(&second, &single, &secondFlags, &finer, firstStepStages);
  if (r != kCmmOk) return TableCode(r);
  // If the second pass made no black ramps, those of the first table are carried over before that
  // table goes.
  if ((secondFlags & kSampleBlackRamps) == 0) std::memcpy(finer.blackRamps, table.blackRamps, sizeof finer.blackRamps);
  // The first table can be freed only now, because the second pass read its nodes through wrap. If
  // that pass failed, the first table is still in the block and is released with the transform.
  FreeLut(&block->table);
  block->table = finer;
  return kEngineOk;
}

// The layout decides which members are live, so it must match the contents whenever a block is
// freed. The table branch tests each part because sampling may have stopped before making it.
void FreeTableBlock(TRANSFORM_TABLES* block) {
  if (block->layout == kLayoutTable) {
    if (block->table.dataHandle != nullptr) FreeLut(&block->table);
    if (block->gridChoice.clutData != nullptr) FreeStageGrid(&block->gridChoice);
  } else {
    CMM_STEP_LIST list{block->stageCount, block->stages};
    FreeStageList(&list);
  }
  ReleaseTableBlock(block);
}

}  // namespace

// Builds a transform and hands it to the caller, who frees it with ReleaseTransform. Once the
// transform pointer itself has been accepted, *transform is NULL on every failure.
int32_t BuildTransform(CHAIN_ENTRY* chain, int32_t count, int32_t intent, const TRANSFORM_FLAGS* flags,
                       CMM_TRANSFORM** transform) {
  if (transform == nullptr) return kEngineErrArgument;
  *transform = nullptr;
  if (chain == nullptr || count < 1 || flags == nullptr) return kEngineErrArgument;
  ChainShape shape{};
  shape.word = static_cast<uint32_t>(flags->flags);
  shape.mark = (shape.word & kTransformMark) != 0;
  shape.forward = (shape.word & kTransformForward) != 0;
  shape.reverse = (shape.word & kTransformReverse) != 0;
  if (count == 1 && chain[0].intent == kIntentAbsolute && !shape.forward && !shape.reverse) {
    // A single profile without a direction flag is not used with the absolute intent. This writes
    // to the caller's entry, so a later call with the same chain sees the relative intent.
    chain[0].intent = kIntentRelative;
  }
  for (int32_t k = 0; k < count; ++k) {
    if (chain[k].profile == nullptr) return kEngineErrArgument;
  }
  int32_t r = CheckClasses(chain, count, shape);
  if (r != kEngineOk) return r;
  // With the mark flag the last profile is also used for input after its output use, which adds a
  // step: three profiles take 5 steps instead of 4, and one takes 2 instead of 1.
  if (shape.mark) shape.stepCount = count == 1 ? 2 : 2 * count - 1;
  else shape.stepCount = count == 1 ? 1 : 2 * count - 2;

  auto* t = static_cast<CMM_TRANSFORM*>(AllocTableBlock(sizeof(CMM_TRANSFORM)));
  if (t == nullptr) return kEngineErrMemory;
  t->blockCount = 1;
  t->flags = *flags;
  // Chains of three or more profiles therefore never reach the second sampling pass, which is
  // reserved for the perceptual intent.
  t->intent = count >= 3 && intent == kIntentPerceptual ? kIntentRelative : intent;
  r = TransformSpaces(chain, count, shape, t);
  if (r == kEngineOk) r = GetProfileVersion(chain[count - 1].profile, &t->labVersion);
  if (r == kEngineOk) {
    t->tables = static_cast<TRANSFORM_TABLES*>(AllocTableBlock(sizeof(TRANSFORM_TABLES)));
    if (t->tables == nullptr) r = kEngineErrMemory;
  }
  // The tables may still be missing here. ReleaseTransform then frees the object but returns an
  // error of its own, so r keeps the real cause.
  if (r != kEngineOk) {
    ReleaseTransform(t);
    return r;
  }
  t->tables->layout = kLayoutStages;  // until a layout is chosen: a block that frees as a stage list

  Work w;
  int32_t firstStepStages = 0;
  r = BuildSteps(chain, count, shape, w);
  if (r == kEngineOk) {
    w.graphs = static_cast<STEP_GRAPH*>(AllocTableBlock(sizeof(STEP_GRAPH) * static_cast<uint64_t>(w.stepCount)));
    r = w.graphs == nullptr ? kEngineErrMemory : BuildStepGraphs(w.steps, w.stepCount, w.graphs);
  }
  if (r == kEngineOk) r = FlattenStepGraphs(w.graphs, w.stepCount, &w.stages, &firstStepStages);
  if (count == 1) firstStepStages = 0;
  int32_t layout = -1;
  if (r == kEngineOk) {
    // The flattened stages are used after this point and must not depend on the steps or graphs.
    // Releasing those now keeps the decoded tags from taking up memory during sampling.
    w.ReleaseSteps();
    layout = ChooseLayout(w, t->intent, shape.mark);
    if (layout < 0) r = kEngineErrData;
    else t->tables->layout = layout;
  }
  if (r == kEngineOk && layout == kLayoutTable) {
    r = BuildSampledTable(count, t->intent, shape, firstStepStages, t->labVersion, w, t);
  } else if (r == kEngineOk) {
    TRANSFORM_TABLES* block = t->tables;
    block->stageCount = w.stages.count;
    block->stages = const_cast<CMM_STEP*>(w.stages.steps);
    const uint32_t in = w.stages.steps[0].inSpace, out = w.stages.steps[w.stages.count - 1].outSpace;
    // The transform's block owns the stages now. Emptying the list keeps Work's destructor from
    // freeing them a second time, and is why both spaces are read beforehand.
    w.stages = CMM_STEP_LIST{};
    // Matrix and grey layouts get identity sets for the requested curves; the stage layout gets
    // none.
    if (layout != kLayoutStages && (shape.word & kTransformInputCurves) != 0) {
      t->inputCurves = IdentityCurveSet(in);
      if (t->inputCurves == nullptr) r = kEngineErrMemory;
    }
    if (r == kEngineOk && layout != kLayoutStages && (shape.word & kTransformOutputCurves) != 0) {
      t->outputCurves = IdentityCurveSet(out);
      if (t->outputCurves == nullptr) r = kEngineErrMemory;
    }
  }
  if (r != kEngineOk) {
    ReleaseTransform(t);
    return r;
  }
  *transform = t;
  return kEngineOk;
}

// Builds three helper transforms and adjusts the table of a finished two-profile transform with
// them. Helper a is the second profile alone and must come out as a table; b (the second profile)
// and c (the whole chain) use the absolute intent and so keep their stage lists. The transform
// stays the caller's, on failure too.
int32_t AttachAuxiliaryTransforms(CHAIN_ENTRY* chain, int32_t count, const TRANSFORM_FLAGS* flags,
                                  CMM_TRANSFORM* transform) {
  if (chain == nullptr || count != 2 || flags == nullptr || transform == nullptr || transform->tables == nullptr) {
    return kEngineErrArgument;
  }
  const uint32_t word = static_cast<uint32_t>(flags->flags);
  // Only black-point compensation is passed on, so the helpers are built without the combination,
  // adjustment, direction and curve requests of the main transform.
  TRANSFORM_FLAGS own{};
  own.flags = (word & kTransformBlackPoint) != 0 ? 1 : 0;
  CMM_TRANSFORM* a = nullptr;
  CMM_TRANSFORM* b = nullptr;
  CMM_TRANSFORM* c = nullptr;
  int32_t r = BuildTransform(&chain[1], 1, kIntentSaturation, &own, &a);
  if (r == kEngineOk) r = BuildTransform(&chain[1], 1, kIntentAbsolute, &own, &b);
  if (r == kEngineOk) r = BuildTransform(chain, 2, kIntentAbsolute, &own, &c);
  if (r == kEngineOk) {
    TRANSFORM_TABLES* block = transform->tables;
    const uint32_t form = block->table.dataType;
    if (block->layout != kLayoutTable || a->tables->layout != kLayoutTable || form > kCmmData32) {
      r = kEngineErrOther;
    } else {
      block->table.blackTable = block->gridChoice.gridPositions;
    }
  }
  // Each made transform is either attached once or released once.
  bool keepA = false, keepBC = false;
  if (r == kEngineOk && (word & kTransformCombine) != 0) {
    // A combination intent other than 1 or 2 is treated as 0.
    const int32_t mode = flags->combinationIntent == 1 || flags->combinationIntent == 2 ? flags->combinationIntent : 0;
    TRANSFORM_TABLES* block = transform->tables;
    if (AdjustCmykLinkLut(mode, &a->tables->table, &block->table, block->maxInk, a->labVersion) == kCmmOk) {
      keepA = keepBC = true;
    } else {
      r = kEngineErrArgument;
    }
  }
  // Runs after the combination, so with both flags set it works on the table already combined.
  if (r == kEngineOk && (word & kTransformAdjustments) != 0) {
    if (AdjustCmykLinkAxes(word & kTransformAdjustments, &a->tables->table, &transform->tables->table,
                           a->labVersion) == kCmmOk) {
      keepA = true;
    } else {
      r = kEngineErrArgument;
    }
  }
  // A failed adjustment also drops helpers the combination had already claimed, so a failed call
  // attaches nothing.
  if (r != kEngineOk) keepA = keepBC = false;
  if (keepA) {
    transform->auxiliaryA = a;
  } else {
    ReleaseTransform(a);
  }
  if (keepBC) {
    transform->auxiliaryB = b;
    transform->auxiliaryC = c;
  } else {
    ReleaseTransform(b);
    ReleaseTransform(c);
  }
  return r;
}

// Frees the table block and the object, but neither curve sets nor auxiliaries; ReleaseTransform
// does that first. A layout out of range gives -1 and nothing is freed, since the block's contents
// cannot be told. An object without tables is freed and still reports kEngineErrArgument.
int32_t DeleteTransformObject(CMM_TRANSFORM* transform) {
  if (transform == nullptr) return kEngineErrArgument;
  TRANSFORM_TABLES* block = transform->tables;
  if (block != nullptr && (block->layout < kLayoutTable || block->layout > kLayoutStages)) return -1;
  if (block != nullptr) FreeTableBlock(block);
  ReleaseTableBlock(transform);
  return block == nullptr ? kEngineErrArgument : kEngineOk;
}

void FreeCurveSet(CMM_CURVE_SET* set) { ReleaseTableBlock(set); }

// Releases the attached helpers by recursion, then the curve sets, then the object. The pointers
// are cleared as well, because DeleteTransformObject may refuse and leave the object in place.
int32_t ReleaseTransform(CMM_TRANSFORM* transform) {
  if (transform == nullptr) return kEngineErrArgument;
  CMM_TRANSFORM* auxiliaries[3] = {transform->auxiliaryA, transform->auxiliaryB, transform->auxiliaryC};
  transform->auxiliaryA = transform->auxiliaryB = transform->auxiliaryC = nullptr;
  for (CMM_TRANSFORM* a : auxiliaries) {
    if (a != nullptr) ReleaseTransform(a);
  }
  FreeCurveSet(transform->inputCurves);
  FreeCurveSet(transform->outputCurves);
  transform->inputCurves = transform->outputCurves = nullptr;
  return DeleteTransformObject(transform);
}

// ---- Services of the conversion ---------------------------------------------------

int32_t SampleStageList(const CMM_STEP_LIST* list, int32_t gridPoints, int32_t* values) {
  // For lists with a single input channel: the grid array has one entry, and the copy takes
  // gridPoints nodes. values must have room for outputChannels x gridPoints entries, for example
  // 768 for three outputs at 256 points.
  if (list == nullptr || values == nullptr || gridPoints < 2) return kEngineErrArgument;
  const int32_t grid[1] = {gridPoints};
  const CMM_TABLE_SPEC spec{kTableUniform, kCmmData32, 16, grid, nullptr};
  uint32_t flags = 0;
  CMM_LUT table{};
  const int32_t r = SampleChainToLut(&spec, list, &flags, &table, 0);
  if (r != kCmmOk) return r == kCmmErrTableMemory ? kEngineErrMemory : TableCode(r);
  std::memcpy(values, table.clutData, sizeof(int32_t) * static_cast<size_t>(table.outputChannels) * gridPoints);
  FreeLut(&table);
  return kEngineOk;
}

int32_t MultiplyMatrixStages(const CMM_STEP* first, const CMM_STEP* second, CMM_RATIONAL rows[3][3]) {
  if (first == nullptr || second == nullptr || rows == nullptr || first->type != kStepMatrix ||
      second->type != kStepMatrix || first->matrix.rows != 3 || second->matrix.rows != 3) {
    return kEngineErrArgument;
  }
  // CombineMatrices takes row pointers, so these make it write straight into the caller's array.
  CMM_RATIONAL* result[3] = {rows[0], rows[1], rows[2]};
  const int32_t r = CombineMatrices(28, const_cast<CMM_RATIONAL* const*>(first->matrix.entries),
                                    const_cast<CMM_RATIONAL* const*>(second->matrix.entries), result);
  return r == kCmmOk ? kEngineOk : TableCode(r);
}

int32_t CopyMatrixStage(const CMM_STEP* stage, CMM_RATIONAL rows[3][3]) {
  if (stage == nullptr || rows == nullptr || stage->type != kStepMatrix || stage->matrix.rows != 3 ||
      stage->matrix.columns != 3) {
    return kEngineErrArgument;
  }
  for (int32_t r = 0; r < 3; ++r) {
    for (int32_t c = 0; c < 3; ++c) rows[r][c] = stage->matrix.entries[r][c];
  }
  return kEngineOk;
}

// Lends out the transform's own stages. The list is valid only while the transform lives and must
// not be freed by the caller. A transform with the table layout has no stages and is refused.
int32_t TransformStageList(const CMM_TRANSFORM* transform, CMM_STEP_LIST* list) {
  if (transform == nullptr || list == nullptr || transform->tables == nullptr ||
      transform->tables->layout == kLayoutTable || transform->tables->stages == nullptr) {
    return kEngineErrArgument;
  }
  *list = CMM_STEP_LIST{transform->tables->stageCount, transform->tables->stages};
  return kEngineOk;
}

int32_t EvaluateStages(const CMM_TRANSFORM* transform, const CMM_DIRECT_FORMAT* format, int32_t count,
                       const void* source, void* destination) {
  CMM_STEP_LIST list{};
  const int32_t r = TransformStageList(transform, &list);
  if (r != kEngineOk) return r;
  return TableCode(ConvertThroughChain(&list, 0, format, count, source, destination));
}

// Opens one context per attached stage-list helper. Both helpers must be present, which is the
// case only after a successful combination in AttachAuxiliaryTransforms; otherwise the result is
// kEngineErrArgument.
int32_t PrepareAuxiliaryTables(const CMM_TRANSFORM* transform, CMM_CHAIN_CONTEXT contexts[2]) {
  if (transform == nullptr || contexts == nullptr) return kEngineErrArgument;
  // Both are cleared first because a failure on either one releases the pair, including a context
  // that was never opened.
  contexts[0] = contexts[1] = CMM_CHAIN_CONTEXT{};
  const CMM_TRANSFORM* auxiliaries[2] = {transform->auxiliaryB, transform->auxiliaryC};
  for (int32_t k = 0; k < 2; ++k) {
    CMM_STEP_LIST list{};
    int32_t r = TransformStageList(auxiliaries[k], &list);
    if (r == kEngineOk) r = TableCode(CmmOpenChainContext(&list, &contexts[k]));
    if (r != kEngineOk) {
      ReleaseAuxiliaryTables(transform, contexts);
      return r;
    }
  }
  return kEngineOk;
}

// Closing needs the stage lists again, so call this before the transform is released. The contexts
// are reset even when a helper is missing.
int32_t ReleaseAuxiliaryTables(const CMM_TRANSFORM* transform, CMM_CHAIN_CONTEXT contexts[2]) {
  if (transform == nullptr || contexts == nullptr) return kEngineErrArgument;
  const CMM_TRANSFORM* auxiliaries[2] = {transform->auxiliaryB, transform->auxiliaryC};
  for (int32_t k = 0; k < 2; ++k) {
    CMM_STEP_LIST list{};
    if (TransformStageList(auxiliaries[k], &list) == kEngineOk) CmmCloseChainContext(&list, &contexts[k]);
    contexts[k] = CMM_CHAIN_CONTEXT{};
  }
  return kEngineOk;
}

}  // namespace vorn::colour

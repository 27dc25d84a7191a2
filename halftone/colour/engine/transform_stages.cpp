// Node graphs of the profile steps and their flattening into stage records.
#include <cstring>

#include "halftone/colour/engine/engine_codes.h"
#include "halftone/colour/engine/profile_object.h"
#include "halftone/colour/engine/transform.h"
#include "halftone/colour/tables/grid_lookup.h"
#include "halftone/colour/tables/param_curves.h"
#include "halftone/colour/tables/table_memory.h"

namespace vorn::colour {

// Turns profile steps into node graphs and the graphs into one list of stage records.
// BuildStepGraphs gathers the white points of the whole chain and then appends nodes element by
// element. FlattenStepGraphs walks each graph twice with the same Flattener code, first to count
// stages and then to fill an array of exactly that size, so both walks must take the same
// decisions. Stages copy what they need from the nodes, which lets the graphs be freed once
// flattening is done. The sampling functions at the end read curve stages back as evenly spaced
// 16-bit values.
uint32_t StageSpace(int32_t colourSpace) {
  switch (colourSpace) {
    case 1: return kSpaceRgb;
    case 2: return kSpaceGrey;
    case 3: return kSpaceLab;
    case 4: return kSpaceCmyk;
    case 5: return kSpaceXyz;
    default: return static_cast<uint32_t>(colourSpace);
  }
}

namespace {

// ---- Node graphs ----------------------------------------------------------------

using WhitePoint = int32_t[6];

// The element's nodes after *node.
int32_t ElementNodes(const PROFILE_STEP& step, const STEP_ELEMENT& e, int32_t n, int32_t count, int32_t index,
                     const WhitePoint* whites, bool partnerScaled, NODE_LIST* list, TRANSFORM_NODE** node) {
  // Taken before the calls because node is also the output: the new nodes hang on previous, and
  // *node moves to the last of them. Kinds that add nothing leave *node as it was.
  TRANSFORM_NODE* previous = *node;
  const int32_t curveSpace = step.inputSpace;
  switch (e.kind) {
    case kElementMatrix:
      return MatrixNodeFromColorants(previous, list, e.matrix.red, e.matrix.green, e.matrix.blue, e.matrix.inverted,
                                     step.inputSpace, step.outputSpace, node);
    case kElementCurves:
      return TrcNodes(previous, list, e.curves.red, e.curves.green, e.curves.blue, e.curves.inverted,
                      e.curves.inverted == 1 ? step.outputSpace : curveSpace, node);
    case kElementGrey:
      return GreyTrcNodes(previous, list, e.grey.curve, e.grey.inverted,
                          e.grey.inverted == 1 ? step.outputSpace : curveSpace, node);
    case kElementTable:
      return NodesFromLut(previous, list, e.table.lut, step.inputSpace, step.outputSpace, node);
    case kElementWhite:
      // A lone step that begins with its white element has no partner profile, so it scales
      // against D50 alone.
      if (count == 1 && index == 0) return WhitePointNodeD50(previous, list, e.white.words, node);
      // Steps pair up as (0,1), (2,3) and so on. An even step converts from its own white to its
      // successor's; in a chain of three, step 2 reads whites[3], the spare D50 entry behind the
      // last step.
      if (n % 2 == 0) return WhitePointNode(previous, list, whites[n], whites[n + 1], node);
      // An odd step scales only when the even step before it had no white element. Otherwise that
      // step has already made the same conversion, and a second node would apply it twice.
      if (!partnerScaled) return WhitePointNode(previous, list, whites[n - 1], whites[n], node);
      return kEngineOk;
    case kElementBlackPoint:
      return CopyElementNode(previous, list, &e, step.inputSpace, node);
    case kElementGrid: {
      if (e.grid.info == nullptr || e.grid.info->tagType != kTagGrdi) return kEngineErrData;
      const auto* grid = static_cast<const CMM_TAG_GRDI*>(CmmTagRecord(e.grid.info));
      // The count is unsigned 32-bit and is narrowed to int32_t in the next call; a larger one
      // would turn negative.
      if (grid->count > static_cast<uint32_t>(INT32_MAX)) return kEngineErrTableForm;
      return SharedTableNodes(previous, list, grid->entries, static_cast<int32_t>(grid->count), step.inputSpace,
                              node);
    }
    default:
      return kEngineOk;  // a cleared slot
  }
}

bool HasWhite(const PROFILE_STEP& step) {
  for (int32_t k = 0; k < step.elementCount; ++k) {
    if (step.elements[k].kind == kElementWhite) return true;
  }
  return false;
}

// ---- Flattening -----------------------------------------------------------------


bool IsCurveNode(const TRANSFORM_NODE* n) {
  return n != nullptr && n->inputCount == 1 &&
         (n->kind == kNodeParametric || n->kind == kNodeSampled || n->kind == kNodeTable);
}

// Entries of a sampled member when a set mixes parametric and sampled curves.
constexpr int32_t kMixedCurveEntries = 4096;

// Curve mode of the chain evaluator for a one-input table node: lut curves
// read the lut's own placement (mode 0, with the legacy Lab input rule),
// output curves of a shared table mode 1, three-output grid curves mode 2.
// A TRC curve's entries stand at j / (n - 1) as the format places them, the
// placement of mode 1.
int32_t CurveMode(const TRANSFORM_NODE* n) {
  if (n->kind == kNodeSampled) return n->table.use == kTableInputCurve ? 0 : 1;
  switch (n->table.use) {
    case kTableInputCurve: return 0;
    case kTableOutputCurve: return 1;
    default: return 2;
  }
}

// The seven parameters are stored in the order g, a, b, c, d, e, f. Starting from a cleared record
// keeps whatever is not assigned here at zero.
CMM_PARAM_CURVE ParamCurveOf(const TRANSFORM_NODE* n) {
  CMM_PARAM_CURVE c{};
  c.functionType = n->curve.type;
  c.g = n->curve.params[0];
  c.a = n->curve.params[1];
  c.b = n->curve.params[2];
  c.c = n->curve.params[3];
  c.d = n->curve.params[4];
  c.e = n->curve.params[5];
  c.f = n->curve.params[6];
  c.inverse = n->curve.direction;
  return c;
}

// Entries of one sampled curve node (kNodeSampled or a one-input kNodeTable).
int32_t SampledEntries(const TRANSFORM_NODE* n) { return n->table.table->gridSizes[0]; }
// Values are interleaved by output: with three outputs, entry 4 of channel 1 is values[4 * 3 + 1]
// = values[13]. A channel beyond the table's outputs reads column 0, so a one-output table can
// serve several channels.
int32_t SampledEntry(const TRANSFORM_NODE* n, int32_t k) {
  const CLUT_TABLE* t = n->table.table;
  const int32_t column = n->kind == kNodeTable ? n->table.channel : 0;
  return t->values[static_cast<int64_t>(k) * t->outputs + (column < t->outputs ? column : 0)];
}

// Needs count of at least 2, since the spacing divides by count - 1. With 4096 samples, k = 1
// gives input 16 (65535 / 4095 rounded down) and k = 4095 gives exactly 65535; the 64-bit product
// keeps large k from overflowing.
void SampleParam(const CMM_PARAM_CURVE& curve, int32_t count, int32_t* out) {
  for (int32_t k = 0; k < count; ++k) {
    CMM_PARAM_CURVE c = curve;
    int32_t in = static_cast<int32_t>(int64_t{k} * 65535 / (count - 1));
    int32_t value = 0;
    CMM_VALUE_IO io{16, 16, &in, &value};
    EvaluateParamCurve(&c, 0, 0, &io);
    out[k] = value < 0 ? 0 : (value > 65535 ? 65535 : value);
  }
}

// count is both the tally and the index of the next free record. It carries over from graph to
// graph, which joins the steps into one list, and it grows only after a stage is complete, so a
// failed allocation never leaves a half-built record inside the count.
struct Flattener {
  CMM_STEP* out = nullptr;  // NULL while counting
  int32_t count = 0;
  int32_t mark = 0;
  int32_t version = 0;
  bool eightBitTable = false;
  const TRANSFORM_NODE* start = nullptr;

  CMM_STEP* Next(uint32_t type, uint32_t in, uint32_t outSpace) {
    // Clears the record at the current index without advancing count; the caller does that once
    // the stage is filled. Must not be called while counting, when out is NULL.
    CMM_STEP* s = &out[count];
    *s = CMM_STEP{};
    s->type = type;
    s->inSpace = in;
    s->outSpace = outSpace;
    s->version = static_cast<uint32_t>(version);
    return s;
  }

  // One stage for the curve nodes that feed node's inputs; channels fed
  // directly pass unchanged.
  int32_t CurveSet(const TRANSFORM_NODE* node) {
    const int32_t channels = node->inputCount;
    const TRANSFORM_NODE* first = nullptr;
    bool allParametric = true;
    for (int32_t i = 0; i < channels; ++i) {
      const TRANSFORM_NODE* c = node->inputs[i].node;
      if (!IsCurveNode(c)) continue;
      if (first == nullptr) first = c;
      allParametric = allParametric && c->kind == kNodeParametric;
    }
    // A curve set is one stage whatever its mix of curves, so counting needs none of the details
    // below. The writing pass must also add exactly one.
    if (out == nullptr) {
      ++count;
      return kEngineOk;
    }
    // first is not NULL here, because Walk asks for a set only after finding a curve node among
    // the inputs.
    uint32_t in = StageSpace(first->inputSpace), outSpace = StageSpace(first->outputSpace);
    if (channels == 1 && start != nullptr) {  // a grey curve widens to or narrows from the connection space
      in = StageSpace(start->inputSpace);
      outSpace = StageSpace(start->outputSpace);
    }
    if (allParametric) {
      auto* curves = static_cast<CMM_PARAM_CURVE*>(AllocTableBlock(sizeof(CMM_PARAM_CURVE) * channels));
      if (curves == nullptr) return kEngineErrMemory;
      for (int32_t i = 0; i < channels; ++i) {
        const TRANSFORM_NODE* c = node->inputs[i].node;
        // A channel without a curve gets the identity: function type 0 with exponent 1.0.
        curves[i] = IsCurveNode(c) ? ParamCurveOf(c) : CMM_PARAM_CURVE{0, 1.0, 0, 0, 0, 0, 0, 0, 0, 0};
      }
      CMM_STEP* s = Next(kStepParamCurves, in, outSpace);
      s->param = {channels, curves};
      ++count;
      return kEngineOk;
    }
    uint64_t entries = 0;
    int32_t sizes[kClutMaxDimensions * 4];
    // Checked before sizes is filled, since that array has a fixed length.
    if (channels > kClutMaxDimensions * 4) return kEngineErrTableForm;
    for (int32_t i = 0; i < channels; ++i) {
      const TRANSFORM_NODE* c = node->inputs[i].node;
      // A directly fed channel needs just two entries, 0 and 65535, a straight line. A set of one
      // direct, one parametric and one 256-entry sampled channel takes 2 + 4096 + 256 = 4354
      // entries.
      sizes[i] = !IsCurveNode(c) ? 2 : c->kind == kNodeParametric ? kMixedCurveEntries : SampledEntries(c);
      entries += static_cast<uint64_t>(sizes[i]);
    }
    const uint64_t head = sizeof(int32_t) * static_cast<uint64_t>(channels) + sizeof(void*) * channels;
    // One block holds counts, table pointers and values, so a single release frees the stage. The
    // extra pointer size pays for the alignment gap: with three channels and 8-byte pointers the
    // counts end at byte 12 and the pointers start at 16.
    auto* block = static_cast<unsigned char*>(AllocTableBlock(head + 4 * entries + sizeof(void*)));
    if (block == nullptr) return kEngineErrMemory;
    auto* counts = reinterpret_cast<int32_t*>(block);
    // The pointer array after the counts, aligned for pointers.
    const uint64_t at = (sizeof(int32_t) * channels + sizeof(void*) - 1) / sizeof(void*) * sizeof(void*);
    auto* tables = reinterpret_cast<void**>(block + at);
    auto* values = reinterpret_cast<int32_t*>(tables + channels);
    for (int32_t i = 0; i < channels; ++i) {
      const TRANSFORM_NODE* c = node->inputs[i].node;
      counts[i] = sizes[i];
      tables[i] = values;
      if (!IsCurveNode(c)) {
        values[0] = 0;
        values[1] = 65535;
      } else if (c->kind == kNodeParametric) {
        SampleParam(ParamCurveOf(c), sizes[i], values);
      } else {
        for (int32_t k = 0; k < sizes[i]; ++k) values[k] = SampledEntry(c, k);
      }
      values += sizes[i];
    }
    CMM_STEP* s = Next(kStepCurves, in, outSpace);
    // The stage has a single mode for all channels, taken from the first sampled curve. At least
    // one exists, since purely parametric sets have returned above.
    int32_t mode = 1;
    for (int32_t i = 0; i < channels; ++i) {
      const TRANSFORM_NODE* c = node->inputs[i].node;
      if (IsCurveNode(c) && c->kind != kNodeParametric) {
        mode = CurveMode(c);
        break;
      }
    }
    // A lut8 reads its input tables by the 8-bit code, which is the high
    // byte of a version-2 Lab code (L 100 at 0xFF00, a and b 0 at 0x8000):
    // the entries span the full scale plus one step on every channel.
    if (eightBitTable && mode == 0 && in == kSpaceLab && version == 2) mode = 2;
    s->curves = {kCmmData32, channels, counts, 16, mode, tables};
    ++count;
    return kEngineOk;
  }

  int32_t Own(const TRANSFORM_NODE* node) {
    const bool grid = node->kind == kNodeTable && node->inputCount >= 2;
    // Curve nodes leave here without a stage, because CurveSet has already folded them into the
    // stage of the node they feed.
    if (node->kind != kNodeMatrix && !grid && node->kind != kNodeBlackPoint && node->kind != kNodeWhite) {
      return kEngineOk;
    }
    if (out == nullptr) {
      ++count;
      return kEngineOk;
    }
    const uint32_t in = StageSpace(node->inputSpace), outSpace = StageSpace(node->outputSpace);
    if (node->kind == kNodeMatrix) {
      bool offsets = false;
      for (int32_t r = 0; r < 3; ++r) offsets = offsets || node->matrix.offsets[r] != 0;
      // The block starts with three row pointers, followed by nine matrix entries and three
      // offsets. The row pointers lead into the same block, so freeing rows frees everything.
      auto* rows = static_cast<CMM_RATIONAL**>(AllocTableBlock(3 * sizeof(CMM_RATIONAL*) + 12 * sizeof(CMM_RATIONAL)));
      if (rows == nullptr) return kEngineErrMemory;
      auto* entries = reinterpret_cast<CMM_RATIONAL*>(rows + 3);
      // Each entry becomes a fraction over 65536; a numerator of 32768 means 0.5.
      for (int32_t k = 0; k < 9; ++k) entries[k] = {StoredToS15(node->matrix.entries[k]), 65536};
      for (int32_t k = 0; k < 3; ++k) {
        rows[k] = entries + 3 * k;
        entries[9 + k] = {StoredToS15(node->matrix.offsets[k]), 65536};
      }
      CMM_STEP* s = Next(kStepMatrix, in, outSpace);
      s->matrix = {3, 3, rows, offsets ? entries + 9 : nullptr, 0};
    } else if (grid) {
      const CLUT_TABLE* t = node->table.table;
      const uint64_t n = static_cast<uint64_t>(t->dimensions);
      // Grid sizes come first and the values follow at block + n, all as 32-bit integers. The
      // stage's gridSizes is therefore the start of the block, which StageBlock relies on.
      auto* block = static_cast<int32_t*>(AllocTableBlock(4 * (n + t->valueCount)));
      if (block == nullptr) return kEngineErrMemory;
      std::memcpy(block, t->gridSizes, 4 * n);
      std::memcpy(block + n, t->values, 4 * t->valueCount);
      CMM_STEP* s = Next(kStepGrid, in, outSpace);
      s->grid = {kCmmData32, t->dimensions, block, 16, t->outputs, nullptr, block + n};
    } else if (node->kind == kNodeWhite) {
      CMM_STEP* s = Next(kStepScale, in, outSpace);
      for (int32_t c = 0; c < 3; ++c) s->scale[c] = {node->white.numerators[c], node->white.denominators[c]};
    } else {
      CMM_STEP* s = Next(kStepBlackPoint, in, outSpace);
      const int32_t* w = node->blackPoint.words;
      CMM_BLACK_POINT* points[2] = {&s->blackPoint.source, &s->blackPoint.destination};
      // The sixteen words are two groups of eight, source then destination, each read as four
      // pairs.
      for (int32_t p = 0; p < 2; ++p, w += 8) *points[p] = {{w[0], w[1]}, {w[2], w[3]}, {w[4], w[5]}, {w[6], w[7]}};
    }
    ++count;
    return kEngineOk;
  }

  // Inputs first: the nodes before a curve set, the set, then the node.
  int32_t Walk(TRANSFORM_NODE* node) {
    // The mark makes a node that feeds several inputs count once. For a matrix behind three curves
    // that share one source, the source is walked once, then one curve stage and one matrix stage
    // follow.
    if (node == nullptr || node->mark == mark) return kEngineOk;
    node->mark = mark;
    bool set = false;
    for (int32_t i = 0; i < node->inputCount; ++i) {
      TRANSFORM_NODE* c = node->inputs[i].node;
      int32_t r;
      if (IsCurveNode(c)) {
        if (c->mark == mark) continue;
        c->mark = mark;
        set = true;
        // The curve node itself is skipped and its source walked instead, so that everything
        // upstream is emitted before the set. All inputs finish before CurveSet runs.
        r = Walk(c->inputs[0].node);
      } else {
        r = Walk(c);
      }
      if (r != kEngineOk) return r;
    }
    if (set) {
      const int32_t r = CurveSet(node);
      if (r != kEngineOk) return r;
    }
    return Own(node);
  }

  int32_t Graph(const STEP_GRAPH& g, int32_t walkMark) {
    // Walking writes marks into the nodes even though the graph is passed as const, so one graph
    // must not be flattened from two threads at once.
    ResetNodeGraph(g.end);
    mark = walkMark;
    version = g.version;
    eightBitTable = g.eightBitTable != 0;
    start = g.start;
    return Walk(g.end);
  }
};

// Returns the field that points to the start of the stage's block; a stage type that allocates
// must be added here or its block leaks. Scale and black point stages keep their data in the
// record and own no block.
void* StageBlock(const CMM_STEP& s) {
  switch (s.type) {
    case kStepMatrix: return const_cast<CMM_RATIONAL**>(s.matrix.entries);
    case kStepGrid: return s.grid.gridSizes;
    case kStepCurves: return s.curves.pointsPerChannel;
    case kStepParamCurves: return const_cast<CMM_PARAM_CURVE*>(s.param.curves);
    default: return nullptr;
  }
}

}  // namespace

int32_t BuildStepGraphs(const PROFILE_STEP* steps, int32_t count, STEP_GRAPH* graphs) {
  if (steps == nullptr || graphs == nullptr || count < 1) return kEngineErrArgument;
  // Cleared before anything can fail for lack of memory, so FreeStepGraphs can run over all count
  // graphs after a later failure.
  for (int32_t n = 0; n < count; ++n) graphs[n] = STEP_GRAPH{};
  auto* whites = static_cast<WhitePoint*>(AllocTableBlock(sizeof(WhitePoint) * (static_cast<uint64_t>(count) + 1)));
  if (whites == nullptr) return kEngineErrMemory;
  // Every entry starts as D50, which stays in force for steps without a white element and for the
  // spare last one. All whites are collected before any node is built because an even step reads
  // its successor's.
  for (int32_t n = 0; n <= count; ++n) std::memcpy(whites[n], kD50WhiteWords, sizeof(WhitePoint));
  for (int32_t n = 0; n < count; ++n) {
    for (int32_t k = 0; k < steps[n].elementCount; ++k) {
      if (steps[n].elements[k].kind == kElementWhite) std::memcpy(whites[n], steps[n].elements[k].white.words, sizeof(WhitePoint));
    }
  }
  int32_t r = kEngineOk;
  for (int32_t n = 0; n < count && r == kEngineOk; ++n) {
    const PROFILE_STEP& step = steps[n];
    STEP_GRAPH& g = graphs[n];
    g.version = step.version;
    TRANSFORM_NODE* node = nullptr;
    r = StartNode(&g.nodes, step.inputSpace, step.outputSpace, &node);
    g.start = node;
    const bool partnerScaled = n % 2 == 1 && HasWhite(steps[n - 1]);
    for (int32_t k = 0; k < step.elementCount && r == kEngineOk; ++k) {
      const STEP_ELEMENT& e = step.elements[k];
      // Remembered for the flattening, where a lut8 with version-2 Lab input needs a different
      // curve mode.
      if (e.kind == kElementTable && e.table.lut != nullptr && e.table.lut->tagType == kTagMft1) g.eightBitTable = 1;
      r = ElementNodes(step, step.elements[k], n, count, k, whites, partnerScaled, &g.nodes, &node);
    }
    g.end = node;
  }
  ReleaseTableBlock(whites);
  return r;
}

void FreeStepGraphs(STEP_GRAPH* graphs, int32_t count) {
  if (graphs == nullptr) return;
  for (int32_t n = 0; n < count; ++n) {
    // The list owns the nodes; start and end only point into it, so the record is cleared with it.
    FreeNodeList(&graphs[n].nodes);
    graphs[n] = STEP_GRAPH{};
  }
}

int32_t FlattenStepGraphs(const STEP_GRAPH* graphs, int32_t count, CMM_STEP_LIST* list, int32_t* firstStepStages) {
  if (graphs == nullptr || list == nullptr || firstStepStages == nullptr || count < 1) return kEngineErrArgument;
  *list = CMM_STEP_LIST{};
  *firstStepStages = 0;
  Flattener f;
  for (int32_t n = 0; n < count; ++n) {
    const int32_t r = f.Graph(graphs[n], 1);
    if (r != kEngineOk) return r;
    // The running count after the first graph is that graph's own stage count.
    if (n == 0) *firstStepStages = f.count;
  }
  if (f.count == 0) return kEngineErrData;
  auto* stages = static_cast<CMM_STEP*>(AllocTableBlock(sizeof(CMM_STEP) * static_cast<uint64_t>(f.count)));
  if (stages == nullptr) return kEngineErrMemory;
  Flattener w;
  w.out = stages;
  // Attached before the second pass, so that after a failure FreeStageList finds the array, with
  // count covering just the finished stages.
  list->steps = stages;
  int32_t r = kEngineOk;
  // The second pass uses mark 2, so marks of 1 from counting cannot stop it.
  for (int32_t n = 0; n < count && r == kEngineOk; ++n) r = w.Graph(graphs[n], 2);
  list->count = w.count;
  return r;
}

void FreeStageList(CMM_STEP_LIST* list) {
  if (list == nullptr || list->steps == nullptr) return;
  // The blocks go first because their addresses are stored in the array released next. Clearing
  // the list afterwards makes a repeated call harmless.
  for (int32_t k = 0; k < list->count; ++k) ReleaseTableBlock(StageBlock(list->steps[k]));
  ReleaseTableBlock(const_cast<CMM_STEP*>(list->steps));
  *list = CMM_STEP_LIST{};
}

int32_t SampleParametricCurve(const CMM_STEP* stage, int32_t channel, int32_t count, int32_t* out) {
  if (stage == nullptr || out == nullptr || stage->type != kStepParamCurves || channel < 0 ||
      channel >= stage->param.channels || count < 2) {
    return kEngineErrArgument;
  }
  SampleParam(stage->param.curves[channel], count, out);
  return kEngineOk;
}

int32_t SampleCurve(const CMM_STEP* stage, int32_t channel, int32_t count, int32_t* out) {
  if (stage == nullptr || out == nullptr || stage->type != kStepCurves || channel < 0 ||
      channel >= stage->curves.channels || count < 2) {
    return kEngineErrArgument;
  }
  // The lookup works on whole pixels, so input and result have a slot per channel; only the
  // requested one varies and the others stay 0.
  int32_t values[kChainMaxGridInputs * 4] = {};
  int32_t results[kChainMaxGridInputs * 4] = {};
  if (channel >= kChainMaxGridInputs * 4) return kEngineErrArgument;
  for (int32_t k = 0; k < count; ++k) {
    // With count 3 the inputs are 0, 32767 and 65535. A count below 2 was refused above because of
    // this division.
    values[channel] = static_cast<int32_t>(int64_t{k} * 65535 / (count - 1));
    CMM_VALUE_IO io{16, 16, values, results};
    const int32_t r = LookupChannelCurve(&stage->curves, channel, &io);
    if (r != kCmmOk) return kEngineErrTableForm;
    out[k] = results[channel] < 0 ? 0 : (results[channel] > 65535 ? 65535 : results[channel]);
  }
  return kEngineOk;
}

}  // namespace vorn::colour

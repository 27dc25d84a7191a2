/*
 * Builds the graph of nodes through which a colour transform is evaluated. Each constructor takes
 * the previous node and an owner list, adds the nodes for a curve, matrix, lookup table or white
 * point change, and hands back the new last node for the next constructor to build on. Links point
 * backwards, from a node to the outputs it reads. Constructors register their nodes and tables in
 * the NODE_LIST, so one FreeNodeList call clears up a finished or a half-built graph. Matrix
 * numbers use a stored form with the integer in the low 16 bits and the fraction in the high 16.
 */
#include "halftone/colour/engine/node_graph.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "halftone/colour/engine/engine_codes.h"
#include "halftone/colour/tables/table_memory.h"

namespace vorn::colour {

// ---- Stored numbers ------------------------------------------------------------

namespace {

// Swapping is its own inverse, so one function serves both directions between the stored form and
// ordinary 16.16. The work is done unsigned so that the right shift brings in zeros and not copies
// of the sign bit.
int32_t SwapHalves(int32_t w) {
  const auto u = static_cast<uint32_t>(w);
  return static_cast<int32_t>((u << 16) | (u >> 16));
}

constexpr int32_t kStoredOne = 1;  // integer half 1, fraction 0

}  // namespace

// Only the integer half is signed; the fraction is added upwards from it. For example -0.5 is
// stored as integer -1 with fraction 0x8000, and comes back as -1 + 0.5.
double StoredToDouble(int32_t stored) {
  const auto u = static_cast<uint32_t>(stored);
  return static_cast<int16_t>(u & 0xFFFF) + (u >> 16) / 65536.0;
}

// Rounds to the nearest 1/65536, with halves going up, and then swaps. For example 1.5 becomes
// 98304 (0x00018000), which is stored as 0x80000001.
int32_t DoubleToStored(double x) {
  double v = std::floor(x * 65536.0 + 0.5);
  // The clamp has to come before the cast, because converting an out-of-range double to an integer
  // is undefined. The negated comparison is what catches NaN, since a plain "less than" would let
  // it through.
  if (!(v >= -2147483648.0)) v = -2147483648.0;  // NaN too
  if (v > 2147483647.0) v = 2147483647.0;
  return SwapHalves(static_cast<int32_t>(v));
}

int32_t StoredToS15(int32_t stored) { return SwapHalves(stored); }
int32_t S15ToStored(int32_t s15) { return SwapHalves(s15); }

// The integer goes through uint16_t first; otherwise a negative one would sign-extend and
// overwrite the fraction in the high half.
int32_t StoredFromFixed(CMM_FIXED f) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(f.integer)) |
                              (static_cast<uint32_t>(f.fraction) << 16));
}

// ---- Tables -------------------------------------------------------------------

int32_t CreateClutTable(int32_t dimensions, const int32_t* gridSizes, int32_t outputs, CLUT_TABLE** out) {
  *out = nullptr;
  // The upper limit on dimensions also bounds the local stride array below. The caller's pointer
  // is already null here, so the error returns leave no stale table behind.
  if (dimensions < 1 || dimensions > kClutMaxDimensions || outputs < 1 || gridSizes == nullptr) {
    return kEngineErrArgument;
  }
  // A grid cell has two ends per dimension, so interpolating in it needs 2^dimensions corners: 8
  // for three inputs, 16 for four.
  const uint64_t corners = uint64_t{1} << dimensions;
  const uint64_t fixed = 32 + 8 * static_cast<uint64_t>(dimensions) + 8 * corners;
  uint64_t values = static_cast<uint64_t>(outputs);
  for (int32_t d = 0; d < dimensions; ++d) {
    if (gridSizes[d] < 1) return kEngineErrTableForm;
    values *= static_cast<uint64_t>(gridSizes[d]);
    // Tested after each factor, so an oversized product is refused before the next multiplication
    // can grow it further.
    if (values * 4 + fixed > kClutTableLimit) return kEngineErrTableForm;
  }
  // Counts the 32-bit words behind the header: two arrays per dimension, two per corner, then the
  // values. Three inputs with two grid points each and three outputs need 6 + 16 + 24 = 46 words.
  const uint64_t words = 2 * static_cast<uint64_t>(dimensions) + 2 * corners + values;
  auto* table = static_cast<CLUT_TABLE*>(AllocTableBlock(sizeof(CLUT_TABLE) + 4 * words));
  if (table == nullptr) return kEngineErrMemory;
  // The arrays are carved out of the same block as the header, in the order counted above, so a
  // single release frees the table and the pointers must not be released separately. A change to
  // this layout must also change the word count.
  auto* p = reinterpret_cast<int32_t*>(table + 1);
  table->dimensions = dimensions;
  table->outputs = outputs;
  table->gridSizes = p;
  table->work = p + dimensions;
  table->cornerWork = table->work + dimensions;
  table->corners = table->cornerWork + corners;
  table->values = table->corners + corners;
  table->valueCount = values;
  std::memcpy(table->gridSizes, gridSizes, sizeof(int32_t) * static_cast<size_t>(dimensions));
  int64_t stride[kClutMaxDimensions];
  // The outputs of one grid point lie together and the first input varies fastest. Grid sizes {3,
  // 4} with 3 outputs give strides 3 and 9.
  stride[0] = outputs;
  for (int32_t d = 1; d < dimensions; ++d) stride[d] = stride[d - 1] * gridSizes[d - 1];
  for (uint64_t k = 0; k < corners; ++k) {
    int64_t offset = 0;
    for (int32_t d = 0; d < dimensions; ++d) {
      // The highest bit of k belongs to dimension 0 and the lowest to the last dimension. With
      // strides 3 and 9, corners 0 to 3 get the offsets 0, 9, 3 and 12.
      if (((k >> (dimensions - 1 - d)) & 1) != 0) offset += stride[d];
    }
    table->corners[k] = static_cast<int32_t>(offset);
  }
  *out = table;
  return kEngineOk;
}

int32_t CreateUniformClutTable(int32_t dimensions, int32_t gridSize, int32_t outputs, CLUT_TABLE** out) {
  *out = nullptr;
  // CreateClutTable makes this test too, but it is needed here first because dimensions bounds the
  // writes to the local grid array.
  if (dimensions < 1 || dimensions > kClutMaxDimensions) return kEngineErrArgument;
  int32_t grid[kClutMaxDimensions];
  for (int32_t d = 0; d < dimensions; ++d) grid[d] = gridSize;
  return CreateClutTable(dimensions, grid, outputs, out);
}

namespace {

// Copies the values in the order given, widening each to 32 bits. The source has to hold outputs
// times the product of the grid sizes, as nothing here can check its length. On failure the table
// pointer is left null by CreateClutTable.
template <class T>
int32_t ClutFromValues(int32_t dimensions, const int32_t* gridSizes, int32_t outputs, const T* values,
                       int32_t scale, CLUT_TABLE** out) {
  const int32_t r = CreateClutTable(dimensions, gridSizes, outputs, out);
  if (r != kEngineOk) return r;
  for (uint64_t k = 0; k < (*out)->valueCount; ++k) (*out)->values[k] = static_cast<int32_t>(values[k]) * scale;
  return kEngineOk;
}

}  // namespace

int32_t ClutFrom8(int32_t dimensions, const int32_t* gridSizes, int32_t outputs, const uint8_t* values,
                  CLUT_TABLE** out) {
  // A factor of 257 spreads 8 bits exactly over the 16-bit range: 0 stays 0, 128 becomes 32896 and
  // 255 becomes 65535. Tables from both widths can then be read alike.
  return ClutFromValues(dimensions, gridSizes, outputs, values, 257, out);
}

int32_t ClutFrom16(int32_t dimensions, const int32_t* gridSizes, int32_t outputs, const uint16_t* values,
                   CLUT_TABLE** out) {
  return ClutFromValues(dimensions, gridSizes, outputs, values, 1, out);
}

void FreeClutTable(CLUT_TABLE* table) { ReleaseTableBlock(table); }

// ---- Nodes --------------------------------------------------------------------

TRANSFORM_NODE* CreateNode(int32_t inputs, int32_t outputs) {
  // A count out of range gives the same null as a failed allocation, so NewNode reports either one
  // as kEngineErrMemory.
  if (inputs < 0 || inputs > 64 || outputs < 0 || outputs > 64) return nullptr;
  // Header, links and both value arrays share one block. Links come before the 32-bit values
  // because they hold pointers and need the stricter alignment. Fields not assigned below keep
  // what AllocTableBlock put there.
  const uint64_t bytes = sizeof(TRANSFORM_NODE) + sizeof(NODE_LINK) * static_cast<uint64_t>(inputs) +
                         sizeof(int32_t) * static_cast<uint64_t>(inputs + outputs);
  auto* node = static_cast<TRANSFORM_NODE*>(AllocTableBlock(bytes));
  if (node == nullptr) return nullptr;
  node->inputCount = inputs;
  node->outputCount = outputs;
  node->inputs = reinterpret_cast<NODE_LINK*>(node + 1);
  node->inputValues = reinterpret_cast<int32_t*>(node->inputs + inputs);
  node->outputValues = node->inputValues + inputs;
  return node;
}

void FreeNode(TRANSFORM_NODE* node) { ReleaseTableBlock(node); }

void ResetNodeGraph(TRANSFORM_NODE* node) {
  // Two passes over an explicit stack, so shared nodes are visited once each
  // pass: first every reachable node is marked -2, then -2 becomes -1.
  if (node == nullptr) return;
  // One pass straight to -1 would not do: a node still at -1 from an earlier reset would look
  // visited, and nodes behind it with other marks would be missed. Going through -2 tells nodes
  // reached in this call from those reset before.
  for (int32_t from : {0, 1}) {
    const int32_t seen = from == 0 ? -2 : -1;
    std::vector<TRANSFORM_NODE*> stack{node};
    while (!stack.empty()) {
      TRANSFORM_NODE* n = stack.back();
      stack.pop_back();
      // A node read through several links is pushed once per link, so repeats are dropped here
      // when popped. The second pass also passes over anything the first did not mark -2.
      if (n->mark == seen || (from == 1 && n->mark != -2)) continue;
      n->mark = seen;
      for (int32_t i = 0; i < n->inputCount; ++i) {
        if (n->inputs[i].node != nullptr) stack.push_back(n->inputs[i].node);
      }
    }
  }
}

// ---- The list ------------------------------------------------------------------

namespace {

// The kind given to AddToNodeList decides how the object is released. Links from a node to other
// nodes or to a table are not followed, since those have list entries of their own.
void FreeListed(void* object, int32_t kind) {
  if (kind == kListedTable) {
    FreeClutTable(static_cast<CLUT_TABLE*>(object));
  } else {
    ReleaseTableBlock(object);
  }
}

}  // namespace

// Takes ownership of the object. If the list cannot grow, the object is released here, so the
// caller must not touch or free it after kEngineErrMemory. A kind out of range is refused earlier,
// and the object then stays with the caller.
int32_t AddToNodeList(NODE_LIST* list, void* object, int32_t kind) {
  if (kind < 0 || kind > kListedTable) return kEngineErrArgument;
  if (list->count >= list->capacity) {
    // Roughly doubles, so adding n objects costs about n copies in total; a full list of 10 grows
    // to 22. The sum is done in 64 bits so that it can be compared with INT32_MAX below instead of
    // overflowing.
    const int64_t wanted = list->entries == nullptr ? kNodeListFirstCapacity : 2 * int64_t{list->count} + 2;
    auto* grown = static_cast<NODE_LIST_ENTRY*>(AllocTableBlock(sizeof(NODE_LIST_ENTRY) * static_cast<uint64_t>(wanted)));
    if (grown == nullptr || wanted > INT32_MAX) {
      ReleaseTableBlock(grown);
      FreeListed(object, kind);
      return kEngineErrMemory;
    }
    // The old entries are copied before their block is released, and the list is changed only once
    // the new block is certain, so a failed growth leaves it intact.
    if (list->count > 0) std::memcpy(grown, list->entries, sizeof(NODE_LIST_ENTRY) * static_cast<size_t>(list->count));
    ReleaseTableBlock(list->entries);
    list->entries = grown;
    list->capacity = static_cast<int32_t>(wanted);
  }
  list->entries[list->count].object = object;
  list->entries[list->count].kind = kind;
  ++list->count;
  return kEngineOk;
}

// Release order does not matter, because freeing one object never looks at another. Afterwards
// node and table pointers obtained through this list are dangling, while the list itself is empty
// and can be filled again.
void FreeNodeList(NODE_LIST* list) {
  for (int32_t k = 0; k < list->count; ++k) FreeListed(list->entries[k].object, list->entries[k].kind);
  ReleaseTableBlock(list->entries);
  *list = NODE_LIST{};
}

// ---- Building blocks of the constructors ---------------------------------------

namespace {

// A registered node of the kind and spaces.
int32_t NewNode(NODE_LIST* list, int32_t kind, int32_t inputs, int32_t outputs, int32_t inputSpace,
                int32_t outputSpace, TRANSFORM_NODE** out) {
  *out = nullptr;
  TRANSFORM_NODE* node = CreateNode(inputs, outputs);
  if (node == nullptr) return kEngineErrMemory;
  node->kind = kind;
  node->inputSpace = inputSpace;
  node->outputSpace = outputSpace;
  // Nothing is freed on failure here, because AddToNodeList has already released the node when it
  // could not grow. The caller's pointer is still null in that case.
  const int32_t r = AddToNodeList(list, node, kListedNode);
  if (r != kEngineOk) return r;
  *out = node;
  return kEngineOk;
}

// A node reading outputs first..first+inputs-1 of the previous node.
int32_t NodeOn(TRANSFORM_NODE* previous, NODE_LIST* list, int32_t kind, int32_t inputs, int32_t outputs,
               int32_t inputSpace, int32_t outputSpace, int32_t first, TRANSFORM_NODE** out) {
  const int32_t r = NewNode(list, kind, inputs, outputs, inputSpace, outputSpace, out);
  if (r != kEngineOk) return r;
  // The previous node must have at least first + inputs outputs, which is not checked. A matrix
  // with first 0 reads outputs 0, 1 and 2; a curve node with first 2 reads output 2 alone.
  for (int32_t i = 0; i < inputs; ++i) (*out)->inputs[i] = NODE_LINK{previous, first + i};
  return kEngineOk;
}

// Registers the table a call made (read after the call, through the pointer).
int32_t Register(NODE_LIST* list, int32_t made, CLUT_TABLE* const* table) {
  // C++ leaves the order of argument evaluation open, so a caller passing the table pointer by
  // value next to the creating call might hand over the old null. The address is the same either
  // way.
  return made != kEngineOk ? made : AddToNodeList(list, *table, kListedTable);
}

// Gives the constructors one failure result: the code, and a null last node that cannot be built
// on by mistake. Nodes and tables registered up to then stay in the list until FreeNodeList.
int32_t Fail(int32_t code, TRANSFORM_NODE** last) {
  *last = nullptr;
  return code;
}

// The exponent is stored unchanged for both directions. Inversion is expressed by the direction
// field, not by storing 1 / gamma.
void SetGamma(TRANSFORM_NODE* node, double gamma, int32_t direction) {
  node->curve.type = 0;
  node->curve.params[0] = gamma;
  node->curve.direction = direction;
}

// Gamma of a one-entry curve: the high byte whole, the low byte in 255ths.
double OneEntryGamma(uint16_t entry) { return (entry >> 8) + (entry & 255) * 257 / 65536.0; }

void SetParametric(TRANSFORM_NODE* node, const CMM_TAG_PARA* para, int32_t direction) {
  static constexpr int32_t kParamCount[5] = {1, 3, 4, 5, 7};
  node->curve.direction = direction;
  // Types above 4 have no entry in kParamCount; for them only the direction is set, and type and
  // parameters stay as allocated.
  if (para->functionType > 4) return;
  node->curve.type = static_cast<int32_t>(para->functionType);
  for (int32_t k = 0; k < kParamCount[para->functionType]; ++k) node->curve.params[k] = CmmFixedValue(para->params[k]);
}

// The curve form is told from the first four bytes of the record, so the pointer must be valid for
// at least that many.
bool IsCurv(const void* record) { return std::memcmp(record, "curv", 4) == 0; }
bool IsPara(const void* record) { return std::memcmp(record, "para", 4) == 0; }

// A sampled curve node of the values.
int32_t SampledNode(TRANSFORM_NODE* previous, NODE_LIST* list, const uint16_t* values, int32_t count, int32_t use,
                    int32_t channel, int32_t outputs, int32_t space, TRANSFORM_NODE** last) {
  CLUT_TABLE* table = nullptr;
  // The count doubles as the grid size array of a table with one dimension. The samples are
  // copied, so the caller may release its buffer as soon as this returns, as CurveNode does with
  // its inverse.
  int32_t r = Register(list, ClutFrom16(1, &count, 1, values, &table), &table);
  if (r != kEngineOk) return Fail(r, last);
  r = NodeOn(previous, list, kNodeSampled, 1, outputs, space, space, channel, last);
  if (r != kEngineOk) return Fail(r, last);
  (*last)->table.table = table;
  (*last)->table.use = use;
  return kEngineOk;
}

// The curve of a decoded TRC or lut curve record. `identityNode` false makes
// an empty "curv" need no node.
int32_t CurveNode(TRANSFORM_NODE* previous, NODE_LIST* list, const void* record, int32_t channel, int32_t outputs,
                  int32_t space, int32_t direction, int32_t sampledUse, bool identityNode, TRANSFORM_NODE** last) {
  if (IsCurv(record)) {
    const auto* curv = static_cast<const CMM_TAG_CURV*>(record);
    // An empty "curv" stands for the identity. Returning the previous node itself saves a node,
    // but the caller must then notice that last equals previous and keep reading its own channel,
    // as CurveSetStage does.
    if (curv->count == 0 && !identityNode) {
      *last = previous;
      return kEngineOk;
    }
    if (curv->count <= 1) {
      const int32_t r = NodeOn(previous, list, kNodeParametric, 1, outputs, space, space, channel, last);
      if (r != kEngineOk) return Fail(r, last);
      // A single entry is a gamma, not a sample. For example 0x0233 gives 2 + 51 * 257 / 65536,
      // about 2.2.
      SetGamma(*last, curv->count == 0 ? 1.0 : OneEntryGamma(curv->entries[0]), direction);
      return kEngineOk;
    }
    if (curv->count > INT32_MAX) return Fail(kEngineErrTableForm, last);
    const auto n = static_cast<int32_t>(curv->count);
    if (direction == 0) return SampledNode(previous, list, curv->entries, n, sampledUse, channel, outputs, space, last);
    // The inverse gets 20 percent more samples than the curve, rounded down: 256 entries give 256
    // + 51 = 307. As n is at least 2 here, m is too, and the division by m - 1 below cannot be by
    // zero.
    const int64_t m = int64_t{n} + int64_t{n} * 20 / 100;
    if (m > INT32_MAX) return Fail(kEngineErrTableForm, last);
    auto* inverse = static_cast<uint16_t*>(AllocTableBlock(sizeof(uint16_t) * static_cast<uint64_t>(m)));
    if (inverse == nullptr) return Fail(kEngineErrMemory, last);
    for (int64_t i = 0; i < m; ++i) {
      // Spaces the lookups evenly so that the first asks for 0 and the last for exactly 65535.
      // InverseLookup stays within 0..65535, so the cast loses nothing.
      inverse[i] = static_cast<uint16_t>(InverseLookup(curv->entries, n, static_cast<int32_t>(i * 65535 / (m - 1))));
    }
    const int32_t r =
        SampledNode(previous, list, inverse, static_cast<int32_t>(m), sampledUse, channel, outputs, space, last);
    // Released before the status is returned, so that success and failure of SampledNode take the
    // same path.
    ReleaseTableBlock(inverse);
    return r;
  }
  const int32_t r = NodeOn(previous, list, kNodeParametric, 1, outputs, space, space, channel, last);
  if (r != kEngineOk) return Fail(r, last);
  if (IsPara(record)) {
    SetParametric(*last, static_cast<const CMM_TAG_PARA*>(record), direction);
  } else {
    (*last)->kind = 0;  // a curve type without a node form
  }
  return kEngineOk;
}

int32_t TrcCurve(TRANSFORM_NODE* previous, NODE_LIST* list, const CMM_DECODED_TAG* trc, int32_t channel,
                 int32_t space, int32_t direction, TRANSFORM_NODE** last) {
  if (trc == nullptr || (trc->tagType != kTagCurv && trc->tagType != kTagPara)) return Fail(kEngineErrData, last);
  // Asking for a node even for an empty curve matters to TrcNodes and GreyTrcNodes, which read
  // output 0 of whatever comes back. If the previous node came back instead, channels 1 and 2
  // would both read channel 0.
  return CurveNode(previous, list, CmmTagRecord(trc), channel, 1, space, direction, kTableGrid, true, last);
}

// Compares stored words exactly, so an entry off by 1/65536 already counts as no identity. The
// diagonal sits at k = 0, 4 and 8. A null offsets pointer leaves the offsets out of the test.
bool IsIdentity(const int32_t* entries, const int32_t* offsets) {
  for (int32_t k = 0; k < 9; ++k) {
    if (entries[k] != (k % 4 == 0 ? kStoredOne : 0)) return false;
  }
  for (int32_t k = 0; offsets != nullptr && k < 3; ++k) {
    if (offsets[k] != 0) return false;
  }
  return true;
}

// A matrix node on outputs 0..2 of the previous node; with more than three
// channels a gather node passes the others through. An identity needs no
// node.
int32_t MatrixStage(TRANSFORM_NODE* previous, NODE_LIST* list, const STORED_MATRIX* matrix, int32_t channels,
                    int32_t inputSpace, int32_t outputSpace, TRANSFORM_NODE** last) {
  // With fewer than three channels there is nothing for a 3 by 3 matrix to read, so the stage is
  // left out whatever its entries are.
  if (channels < 3 || IsIdentity(matrix->entries, matrix->offsets)) {
    *last = previous;
    return kEngineOk;
  }
  TRANSFORM_NODE* node = nullptr;
  int32_t r = NodeOn(previous, list, kNodeMatrix, 3, 3, inputSpace, outputSpace, 0, &node);
  if (r != kEngineOk) return Fail(r, last);
  std::memcpy(node->matrix.entries, matrix->entries, sizeof matrix->entries);
  std::memcpy(node->matrix.offsets, matrix->offsets, sizeof matrix->offsets);
  if (channels == 3) {
    *last = node;
    return kEngineOk;
  }
  r = NodeOn(previous, list, kNodeGather, channels, channels, outputSpace, outputSpace, 0, last);
  if (r != kEngineOk) return Fail(r, last);
  // NodeOn has linked all channels to the previous node; the first three are now redirected to the
  // matrix. With four channels, 0 to 2 come from the matrix and 3 comes straight from the previous
  // node.
  for (int32_t c = 0; c < 3; ++c) (*last)->inputs[c] = NODE_LINK{node, c};
  return kEngineOk;
}

// Per-channel nodes over a shared one-dimensional table of `channels`
// curves: node c reads output c of the previous node and writes its output
// c; links[c] names it.
int32_t SharedCurveLinks(TRANSFORM_NODE* previous, NODE_LIST* list, CLUT_TABLE* table, int32_t use,
                         int32_t channels, int32_t space, NODE_LINK* links) {
  for (int32_t c = 0; c < channels; ++c) {
    TRANSFORM_NODE* node = nullptr;
    const int32_t r = NodeOn(previous, list, kNodeTable, 1, channels, space, space, c, &node);
    if (r != kEngineOk) return r;
    // The nodes borrow the table and do not own it. The caller registers it once in the list, and
    // it must not be registered again per node or it would be released twice.
    node->table.table = table;
    node->table.use = use;
    node->table.channel = c;
    links[c] = NODE_LINK{node, c};
  }
  return kEngineOk;
}

// The same, gathered by channel.
int32_t SharedCurveStage(TRANSFORM_NODE* previous, NODE_LIST* list, CLUT_TABLE* table, int32_t use, int32_t channels,
                         int32_t space, TRANSFORM_NODE** last) {
  TRANSFORM_NODE* gather = nullptr;
  // The gather node is made first because SharedCurveLinks writes its links straight into the
  // inputs of that node.
  int32_t r = NewNode(list, kNodeGather, channels, channels, space, space, &gather);
  if (r == kEngineOk) r = SharedCurveLinks(previous, list, table, use, channels, space, gather->inputs);
  if (r != kEngineOk) return Fail(r, last);
  *last = gather;
  return kEngineOk;
}

// A lut curve set: a curve node per channel (none for an identity curve),
// gathered by channel.
int32_t CurveSetStage(TRANSFORM_NODE* previous, NODE_LIST* list, void* const* curves, int32_t channels, int32_t space,
                      bool atob, TRANSFORM_NODE** last) {
  TRANSFORM_NODE* gather = nullptr;
  int32_t r = NewNode(list, kNodeGather, channels, channels, space, space, &gather);
  if (r != kEngineOk) return Fail(r, last);
  for (int32_t c = 0; c < channels; ++c) {
    TRANSFORM_NODE* node = nullptr;
    r = CurveNodeFromSegment(previous, list, curves[c], c, channels, space, &node);
    if (r != kEngineOk) return Fail(r, last);
    // For an identity curve the helper returned the previous node, so channel c is read from there
    // directly. Otherwise the link reads output 0 of the curve node for lutAtoB and output c for
    // lutBtoA.
    gather->inputs[c] = node == previous ? NODE_LINK{previous, c} : NODE_LINK{node, atob ? 0 : c};
  }
  *last = gather;
  return kEngineOk;
}

// The grid node of a table, its inputs from outputs 0.. of the previous node.
int32_t GridStage(TRANSFORM_NODE* previous, NODE_LIST* list, int32_t made, CLUT_TABLE* const* madeTable,
                  int32_t inputs, int32_t outputs, int32_t inputSpace, int32_t outputSpace, TRANSFORM_NODE** last) {
  // The caller has already tried to create the table; its status is looked at here, so a failed
  // creation ends the stage before a node is made. The table pointer is used only after that
  // check.
  int32_t r = Register(list, made, madeTable);
  CLUT_TABLE* table = *madeTable;
  if (r != kEngineOk) return Fail(r, last);
  r = NodeOn(previous, list, kNodeTable, inputs, outputs, inputSpace, outputSpace, 0, last);
  if (r != kEngineOk) return Fail(r, last);
  (*last)->table.table = table;
  (*last)->table.use = kTableGrid;
  return kEngineOk;
}

STORED_MATRIX MatrixFromFixed(const CMM_FIXED* entries, const CMM_FIXED* offsets) {
  // Zero-initialised, so a null offsets pointer yields offsets of zero.
  STORED_MATRIX m{};
  for (int32_t k = 0; k < 9; ++k) m.entries[k] = StoredFromFixed(entries[k]);
  for (int32_t k = 0; offsets != nullptr && k < 3; ++k) m.offsets[k] = StoredFromFixed(offsets[k]);
  return m;
}

// lut8 and lut16: matrix, input tables, grid, output tables.
template <class T>
int32_t ClassicLut(TRANSFORM_NODE* previous, NODE_LIST* list, const T* lut, const void* inputTables,
                   const void* clut, const void* outputTables, int32_t inputEntries, int32_t outputEntries,
                   bool sixteen, int32_t inputSpace, int32_t outputSpace, TRANSFORM_NODE** last) {
  const int32_t in = lut->inputs, outs = lut->outputs;
  // Besides refusing empty tables, the limit on inputs bounds the local grid array filled below.
  if (in < 1 || outs < 1 || in > kClutMaxDimensions || lut->gridPoints < 1) return Fail(kEngineErrTableForm, last);
  auto from = [&](int32_t dims, const int32_t* grid, int32_t m, const void* values, CLUT_TABLE** out) {
    return sixteen ? ClutFrom16(dims, grid, m, static_cast<const uint16_t*>(values), out)
                   : ClutFrom8(dims, grid, m, static_cast<const uint8_t*>(values), out);
  };
  const STORED_MATRIX matrix = MatrixFromFixed(lut->matrix, nullptr);
  TRANSFORM_NODE* node = nullptr;
  int32_t r = MatrixStage(previous, list, &matrix, in, kNodeSpaceXyz, kNodeSpaceXyz, &node);
  if (r != kEngineOk) return Fail(r, last);

  // The grid reads the input curves, each over the matrix stage.
  CLUT_TABLE* inputTable = nullptr;
  // All input curves share one table with a single dimension and one output per channel. Each
  // curve node later picks its own channel from it.
  r = Register(list, from(1, &inputEntries, in, inputTables, &inputTable), &inputTable);
  if (r != kEngineOk) return Fail(r, last);
  int32_t grid[kClutMaxDimensions];
  for (int32_t d = 0; d < in; ++d) grid[d] = lut->gridPoints;
  CLUT_TABLE* table = nullptr;
  TRANSFORM_NODE* gridNode = nullptr;
  r = GridStage(node, list, from(in, grid, outs, clut, &table), &table, in, outs, inputSpace, outputSpace, &gridNode);
  // GridStage linked the grid to the matrix stage; this call replaces those links with the curve
  // nodes, which read the matrix stage in turn. The result is matrix, then curves, then grid.
  if (r == kEngineOk) r = SharedCurveLinks(node, list, inputTable, kTableInputCurve, in, inputSpace, gridNode->inputs);
  if (r != kEngineOk) return Fail(r, last);

  // The local pointer can be reused because the grid table is already owned by the list and
  // referenced by the grid node.
  r = Register(list, from(1, &outputEntries, outs, outputTables, &table), &table);
  if (r == kEngineOk) r = SharedCurveStage(gridNode, list, table, kTableOutputCurve, outs, outputSpace, last);
  return r != kEngineOk ? Fail(r, last) : kEngineOk;
}

int32_t ClutStage(TRANSFORM_NODE* previous, NODE_LIST* list, const CMM_LUT_CLUT* clut, int32_t inputs,
                  int32_t outputs, int32_t inputSpace, int32_t outputSpace, TRANSFORM_NODE** last) {
  if (inputs < 1 || inputs > kClutMaxDimensions || outputs < 1) return Fail(kEngineErrTableForm, last);
  int32_t grid[kClutMaxDimensions];
  for (int32_t d = 0; d < inputs; ++d) grid[d] = clut->gridPoints[d];
  CLUT_TABLE* table = nullptr;
  // Starts as an error, so a precision other than 1 or 2 makes no table and comes back from
  // GridStage as kEngineErrTableForm.
  int32_t made = kEngineErrTableForm;
  if (clut->precision == 1) made = ClutFrom8(inputs, grid, outputs, CmmClutEntries8(clut), &table);
  if (clut->precision == 2) made = ClutFrom16(inputs, grid, outputs, CmmClutEntries16(clut), &table);
  return GridStage(previous, list, made, &table, inputs, outputs, inputSpace, outputSpace, last);
}

// The five parts of a lutAtoB or lutBtoA tag in processing order.
int32_t ModularLut(TRANSFORM_NODE* previous, NODE_LIST* list, const CMM_TAG_LUTAB* lut, bool atob,
                   int32_t inputSpace, int32_t outputSpace, TRANSFORM_NODE** last) {
  const int32_t in = lut->inputs, outs = lut->outputs;
  if (in < 1 || outs < 1) return Fail(kEngineErrTableForm, last);
  // Per position: whether the part sits on the input side of the grid.
  const int clutAt = atob ? kAbClut : kBaClut;
  const int matrixAt = atob ? kAbMatrix : kBaMatrix;
  TRANSFORM_NODE* node = previous;
  for (int part = 0; part < 5; ++part) {
    const void* element = lut->elements[part];
    // A missing part is skipped and the next one builds on the same node. If no part adds a node,
    // the caller gets the previous node back.
    if (element == nullptr) continue;
    // Parts before the grid work on the input channels and input space, those after it on the
    // output side. The grid itself takes both.
    const bool inputSide = part < clutAt;
    const int32_t channels = inputSide ? in : outs;
    const int32_t space = inputSide ? inputSpace : outputSpace;
    int32_t r;
    if (part == clutAt) {
      // The current node goes in by value and its variable is passed as the result, so each stage
      // reads the old node and then replaces it with the new one.
      r = ClutStage(node, list, static_cast<const CMM_LUT_CLUT*>(element), in, outs, inputSpace, outputSpace, &node);
    } else if (part == matrixAt) {
      // The matrix is applied only where its side of the grid is XYZ; in other spaces it is passed
      // over without an error.
      if (space != kNodeSpaceXyz) continue;
      const auto* m = static_cast<const CMM_LUT_MATRIX*>(element);
      const STORED_MATRIX matrix = MatrixFromFixed(m->matrix, m->offsets);
      r = MatrixStage(node, list, &matrix, channels, space, space, &node);
    } else {
      r = CurveSetStage(node, list, static_cast<void* const*>(element), channels, space, atob, &node);
    }
    if (r != kEngineOk) return Fail(r, last);
  }
  *last = node;
  return kEngineOk;
}

// Cofactor inverse with the determinant given.
void CofactorInverse(const double m[3][3], double det, double inverse[3][3]) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      // Taking the indices cyclically puts the alternating cofactor signs in without a separate
      // factor. Row and column are exchanged for the transpose. The result is written while m is
      // still being read, so the two must be different arrays, and the caller must have ruled out
      // a zero determinant.
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      inverse[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
    }
  }
}

double Determinant(const double m[3][3]) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Null covers a missing tag, a tag of another type and an empty XYZ list alike. The pointer
// returned points into the tag's own record and is valid no longer than that.
const CMM_XYZ* Colorant(const CMM_DECODED_TAG* tag) {
  if (tag == nullptr || tag->tagType != kTagXyz) return nullptr;
  const auto* xyz = static_cast<const CMM_TAG_XYZ*>(CmmTagRecord(tag));
  return xyz->count < 1 ? nullptr : &xyz->values[0];
}

// D50 as X, divisor, Y, divisor, Z, divisor.
constexpr int32_t kD50White[6] = {63190, 65536, 65536, 65536, 54061, 65536};

int32_t WhiteNode(TRANSFORM_NODE* previous, NODE_LIST* list, const int32_t* a, const int32_t* b, bool skipEqual,
                  TRANSFORM_NODE** last) {
  bool noNode = false;
  // The odd positions are divisors. A zero in one of them, in either white, means there is nothing
  // to scale by, and the previous node is passed on instead of an error.
  for (int32_t k = 1; k < 6; k += 2) noNode = noNode || a[k] == 0 || b[k] == 0;
  // Compares the words and not the ratios, so equal whites written with different divisors still
  // get a node, whose factors are 1.
  if (skipEqual) noNode = noNode || std::memcmp(a, b, 6 * sizeof(int32_t)) == 0;
  if (noNode) {
    *last = previous;
    return kEngineOk;
  }
  int32_t factors[3];
  for (int32_t c = 0; c < 3; ++c) {
    // Each component is scaled by white A over white B, kept as a numerator over 65536. With A as
    // 63190/65536 and B as 65536/65536 the numerator is 63190.
    const double ratio = (static_cast<double>(a[2 * c]) / a[2 * c + 1]) / (static_cast<double>(b[2 * c]) / b[2 * c + 1]);
    const double f = std::trunc(ratio * 65536.0 + 0.5);
    // A zero white component of B, or a ratio beyond 32 bits, cannot scale.
    if (!(f >= -2147483648.0 && f <= 2147483647.0)) return Fail(kEngineErrData, last);
    factors[c] = static_cast<int32_t>(f);
  }
  const int32_t r = NodeOn(previous, list, kNodeWhite, 3, 3, kNodeSpaceXyz, kNodeSpaceXyz, 0, last);
  if (r != kEngineOk) return Fail(r, last);
  for (int32_t c = 0; c < 3; ++c) {
    (*last)->white.numerators[c] = factors[c];
    (*last)->white.denominators[c] = 65536;
  }
  return kEngineOk;
}

}  // namespace

// ---- Constructors --------------------------------------------------------------

int32_t SpaceChannels(int32_t space) {
  // Spaces 0 to 5 have their counts listed; 6 to 19 run from 2 to 15 channels, hence the
  // subtraction of 4. An unknown space gives 0, which makes a node without channels and not an
  // error.
  static constexpr int32_t kFirst[6] = {0, 3, 1, 3, 4, 3};
  if (space >= 0 && space <= 5) return kFirst[space];
  if (space >= 6 && space <= 19) return space - 4;
  return 0;
}

// The head of a graph: unlike nodes made by NodeOn it is not linked to a predecessor here. Its
// input and output counts may differ, as they follow the two spaces.
int32_t StartNode(NODE_LIST* list, int32_t inputSpace, int32_t outputSpace, TRANSFORM_NODE** last) {
  const int32_t r =
      NewNode(list, kNodeGather, SpaceChannels(inputSpace), SpaceChannels(outputSpace), inputSpace, outputSpace, last);
  return r != kEngineOk ? Fail(r, last) : kEngineOk;
}

// Finds the position, on a 0..65535 scale, at which a rising curve reaches y. For entries {0,
// 16384, 65535} and y = 8192 the first segment matches at its middle, f = 32768, and the position
// is 32768 / 2 = 16384, a quarter of the way. Values below the first entry give 0, values above
// the last 65535.
int32_t InverseLookup(const uint16_t* entries, int32_t n, int32_t y) {
  if (n < 2 || y < entries[0]) return 0;
  if (y > entries[n - 1]) return 65535;
  // As y lies between the first and last entries, the loop stops at the first entry not below y.
  // On a flat run that is its start: {0, 100, 100, 200} with y = 100 gives 65536 / 3 = 21845.
  for (int32_t k = 0; k < n; ++k) {
    const int64_t low = entries[k == 0 ? 0 : k - 1], high = entries[k];
    if (!(low <= y && y <= high)) continue;
    if (k == 0) return 0;
    // Needs 64 bits, since a difference of up to 65535 times 65536 does not fit in a signed 32-bit
    // number.
    const int64_t f = high == low ? 0 : ((y - low) * 65536) / (high - low);
    const int64_t position = ((int64_t{k} - 1) * 65536 + f) / (n - 1);
    // When y equals the last entry the formula yields 65536, one more than a 16-bit sample can
    // hold, so it is capped.
    return position > 65535 ? 65535 : static_cast<int32_t>(position);
  }
  return 65535;
}

int32_t CurveNodeFromTrc(TRANSFORM_NODE* previous, NODE_LIST* list, const CMM_DECODED_TAG* trc, int32_t channel,
                         int32_t space, TRANSFORM_NODE** last) {
  return TrcCurve(previous, list, trc, channel, space, 0, last);
}

// Sampled curves are inverted now, by resampling through InverseLookup. Gamma and parametric
// curves keep their parameters and are only marked with direction 1.
int32_t CurveNodeFromTrcInverse(TRANSFORM_NODE* previous, NODE_LIST* list, const CMM_DECODED_TAG* trc,
                                int32_t channel, int32_t space, TRANSFORM_NODE** last) {
  return TrcCurve(previous, list, trc, channel, space, 1, last);
}

// Takes a bare curve record and not a tag. An identity curve may return the previous node itself,
// so callers must compare the result with it before choosing which output to read.
int32_t CurveNodeFromSegment(TRANSFORM_NODE* previous, NODE_LIST* list, const void* curve, int32_t channel,
                             int32_t outputs, int32_t space, TRANSFORM_NODE** last) {
  if (curve == nullptr) return Fail(kEngineErrData, last);
  return CurveNode(previous, list, curve, channel, outputs, space, 0, kTableInputCurve, false, last);
}

int32_t NodesFromLut(TRANSFORM_NODE* previous, NODE_LIST* list, const CMM_DECODED_TAG* lut, int32_t inputSpace,
                     int32_t outputSpace, TRANSFORM_NODE** last) {
  if (lut == nullptr) return Fail(kEngineErrData, last);
  const void* record = CmmTagRecord(lut);
  switch (lut->tagType) {
    case kTagMft2: {
      const auto* t = static_cast<const CMM_TAG_MFT2*>(record);
      return ClassicLut(previous, list, t, t->inputTables, t->clut, t->outputTables, t->inputEntries, t->outputEntries,
                        true, inputSpace, outputSpace, last);
    }
    case kTagMft1: {
      const auto* t = static_cast<const CMM_TAG_MFT1*>(record);
      // The 8-bit form has a fixed 256 entries per curve, whereas the 16-bit form carries its own
      // counts.
      return ClassicLut(previous, list, t, t->inputTables, t->clut, t->outputTables, 256, 256, false, inputSpace,
                        outputSpace, last);
    }
    case kTagMab:
    case kTagMba:
      return ModularLut(previous, list, static_cast<const CMM_TAG_LUTAB*>(record), lut->tagType == kTagMab,
                        inputSpace, outputSpace, last);
    default:
      return Fail(kEngineErrData, last);
  }
}

void InvertStoredMatrix(const STORED_MATRIX* matrix, STORED_MATRIX* inverse) {
  if (IsIdentity(matrix->entries, nullptr)) {
    STORED_MATRIX result = *matrix;
    // With identity entries the matrix only adds the offsets, so its inverse subtracts them: an
    // offset of 0.25 becomes -0.25.
    for (int32_t k = 0; k < 3; ++k) result.offsets[k] = DoubleToStored(-StoredToDouble(matrix->offsets[k]));
    *inverse = result;
    return;
  }
  double m[3][3];
  for (int32_t k = 0; k < 9; ++k) m[k / 3][k % 3] = StoredToDouble(matrix->entries[k]);
  double det = Determinant(m);
  // A singular matrix does not fail. The D50 white is put on the diagonal in its place, so the
  // inverse scales by about 1.037, 1 and 1.212.
  if (det == 0) {
    static constexpr double kDiagonal[3] = {0.9642, 1.0, 0.82491};
    for (int32_t k = 0; k < 9; ++k) m[k / 3][k % 3] = k % 4 == 0 ? kDiagonal[k / 3] : 0.0;
    det = Determinant(m);
  }
  double inv[3][3];
  CofactorInverse(m, det, inv);
  // Built in a local and copied at the end, so matrix and inverse may be the same object, which
  // MatrixNodeFromColorants relies on.
  STORED_MATRIX result{};
  for (int32_t k = 0; k < 9; ++k) result.entries[k] = DoubleToStored(inv[k / 3][k % 3]);
  *inverse = result;
}

int32_t MatrixNodeFromColorants(TRANSFORM_NODE* previous, NODE_LIST* list, const CMM_DECODED_TAG* red,
                                const CMM_DECODED_TAG* green, const CMM_DECODED_TAG* blue, int32_t inverted,
                                int32_t inputSpace, int32_t outputSpace, TRANSFORM_NODE** last) {
  const CMM_XYZ* columns[3] = {Colorant(red), Colorant(green), Colorant(blue)};
  if (columns[0] == nullptr || columns[1] == nullptr || columns[2] == nullptr) return Fail(kEngineErrData, last);
  STORED_MATRIX matrix{};
  for (int32_t c = 0; c < 3; ++c) {
    // Each colorant fills a column, so the rows are X, Y and Z and the matrix takes red, green and
    // blue amounts to XYZ. Storing them as rows would give the transpose.
    matrix.entries[c] = StoredFromFixed(columns[c]->X);
    matrix.entries[3 + c] = StoredFromFixed(columns[c]->Y);
    matrix.entries[6 + c] = StoredFromFixed(columns[c]->Z);
  }
  // Only the value 1 asks for the inverse; other values keep the forward matrix. An identity
  // result adds no node, and last is then the previous node.
  if (inverted == 1) InvertStoredMatrix(&matrix, &matrix);
  const int32_t r = MatrixStage(previous, list, &matrix, 3, inputSpace, outputSpace, last);
  return r != kEngineOk ? Fail(r, last) : kEngineOk;
}

int32_t TrcNodes(TRANSFORM_NODE* previous, NODE_LIST* list, const CMM_DECODED_TAG* red, const CMM_DECODED_TAG* green,
                 const CMM_DECODED_TAG* blue, int32_t inverted, int32_t space, TRANSFORM_NODE** last) {
  const CMM_DECODED_TAG* curves[3] = {red, green, blue};
  TRANSFORM_NODE* gather = nullptr;
  int32_t r = NewNode(list, kNodeGather, 3, 3, space, space, &gather);
  if (r != kEngineOk) return Fail(r, last);
  for (int32_t c = 0; c < 3; ++c) {
    TRANSFORM_NODE* node = nullptr;
    r = TrcCurve(previous, list, curves[c], c, space, inverted == 1 ? 1 : 0, &node);
    if (r != kEngineOk) return Fail(r, last);
    // Output 0 and not c, because each TRC node is made with a single output and the channel was
    // already chosen on its input side.
    gather->inputs[c] = NODE_LINK{node, 0};
  }
  *last = gather;
  return kEngineOk;
}

int32_t GreyTrcNodes(TRANSFORM_NODE* previous, NODE_LIST* list, const CMM_DECODED_TAG* curve, int32_t inverted,
                     int32_t space, TRANSFORM_NODE** last) {
  TRANSFORM_NODE* node = nullptr;
  int32_t r = TrcCurve(previous, list, curve, 0, space, inverted == 1 ? 1 : 0, &node);
  // The gather node has one input and three outputs, which carries the single grey curve into a
  // three-channel space.
  if (r == kEngineOk) r = NodeOn(node, list, kNodeGather, 1, 3, space, space, 0, last);
  return r != kEngineOk ? Fail(r, last) : kEngineOk;
}

int32_t WhitePointNode(TRANSFORM_NODE* previous, NODE_LIST* list, const int32_t* whiteA, const int32_t* whiteB,
                       TRANSFORM_NODE** last) {
  return WhiteNode(previous, list, whiteA, whiteB, true, last);
}

// Unlike WhitePointNode it does not drop the node when the white equals D50; only a zero divisor
// does that.
int32_t WhitePointNodeD50(TRANSFORM_NODE* previous, NODE_LIST* list, const int32_t* white, TRANSFORM_NODE** last) {
  return WhiteNode(previous, list, kD50White, white, false, last);
}

int32_t CopyElementNode(TRANSFORM_NODE* previous, NODE_LIST* list, const STEP_ELEMENT* element, int32_t space,
                        TRANSFORM_NODE** last) {
  if (element == nullptr || element->kind != kElementBlackPoint) return Fail(kEngineErrArgument, last);
  const int32_t r = NodeOn(previous, list, kNodeBlackPoint, 3, 3, space, space, 0, last);
  if (r != kEngineOk) return Fail(r, last);
  // Source words go to positions 0 to 7 and destination words to 8 to 15. They are copied, so the
  // node does not depend on the element staying alive.
  std::memcpy((*last)->blackPoint.words, element->blackPoint.source.words, 8 * sizeof(int32_t));
  std::memcpy((*last)->blackPoint.words + 8, element->blackPoint.destination.words, 8 * sizeof(int32_t));
  return kEngineOk;
}

int32_t SharedTableNodes(TRANSFORM_NODE* previous, NODE_LIST* list, const uint16_t* values, int32_t count,
                         int32_t space, TRANSFORM_NODE** last) {
  // A missing or empty table means no adjustment, so the graph is left as it is and the call
  // succeeds.
  if (values == nullptr || count <= 0) {
    *last = previous;
    return kEngineOk;
  }
  CLUT_TABLE* table = nullptr;
  int32_t r = Register(list, CreateClutTable(1, &count, 3, &table), &table);
  if (r != kEngineOk) return Fail(r, last);
  for (int32_t k = 0; k < count; ++k) {
    // Entries are taken as 8-bit levels and spread to 16 bits, 255 becoming 65535. The mask keeps
    // the result within 16 bits if an entry is larger than that.
    const int32_t v = (values[k] * 257) & 0xFFFF;
    // The same value goes to all three outputs, so the per-channel nodes made below apply one
    // curve alike to each channel.
    for (int32_t c = 0; c < 3; ++c) table->values[3 * k + c] = v;
  }
  r = SharedCurveStage(previous, list, table, kTableThreeOutputs, 3, space, last);
  return r != kEngineOk ? Fail(r, last) : kEngineOk;
}

// ---- Matrices in double precision ------------------------------------------------

void SetVector3(double* v, double x, double y, double z) {
  v[0] = x;
  v[1] = y;
  v[2] = z;
}

// Returns 1 on success and 0 for a determinant below 0.0001 in size, leaving inverse untouched.
// The limit is absolute, so small scales are refused too: a diagonal of 0.04 has determinant
// 0.000064. InvertStoredMatrix differs in testing for exactly zero.
int32_t InvertMatrix3(const double m[3][3], double inverse[3][3]) {
  const double det = Determinant(m);
  if (std::fabs(det) < 0.0001) return 0;
  CofactorInverse(m, det, inverse);
  return 1;
}

void MultiplyMatrix3(const double m[3][3], const double* v, double* result) {
  // Collected in a local first, so result may be the same array as v; writing directly would spoil
  // v[0] before the second row is read.
  double r[3];
  for (int i = 0; i < 3; ++i) r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
  SetVector3(result, r[0], r[1], r[2]);
}

// Solves m * x = b through the inverse. When m is refused, 0 is returned and x keeps its old
// contents, so the caller must check the result before using x. b and x may be the same array.
int32_t SolveMatrix3(const double m[3][3], const double* b, double* x) {
  double inverse[3][3];
  if (InvertMatrix3(m, inverse) == 0) return 0;
  MultiplyMatrix3(inverse, b, x);
  return 1;
}

}  // namespace vorn::colour

// The node graph of a profile step: every processing element of a step
// (curves and their inverses, matrices, colour tables, white and black
// points) becomes one or more nodes, each linked to outputs of the nodes
// before it. Transform construction evaluates the graph value by value.
//
// Every object of a graph (nodes and the tables they read) is registered in
// the step's NODE_LIST, which frees them all at once. A constructor takes the
// node that produced the values so far and returns the new last node through
// *last: kEngineOk with the new node, or with the previous node itself when
// the element needs no node (an identity, equal white points, a zero
// divisor). Anything it cannot build ends with a code (kEngineErrMemory,
// kEngineErrTableForm for a table beyond the size limit or of a form that
// cannot be held) and *last NULL; what it made until then stays registered.
//
// Stored numbers: the profile's fixed-point values travel as 32-bit words
// whose low half holds the signed integer part and whose high half holds the
// fraction (an s15Fixed16Number with its halves exchanged).
#ifndef VORN_HALFTONE_COLOUR_ENGINE_NODE_GRAPH_H
#define VORN_HALFTONE_COLOUR_ENGINE_NODE_GRAPH_H

#include <cstdint>

#include "halftone/colour/engine/profile_step.h"
#include "halftone/colour/icc/icc_tag_records.h"

namespace vorn::colour {

// ---- Stored numbers ------------------------------------------------------------

double StoredToDouble(int32_t stored);
// floor(x x 65536 + 0.5), limited to the 32-bit range, halves exchanged.
int32_t DoubleToStored(double x);
// Exchanges the halves; the same operation converts in both directions.
int32_t StoredToS15(int32_t stored);
int32_t S15ToStored(int32_t s15);
int32_t StoredFromFixed(CMM_FIXED f);

// ---- Tables -------------------------------------------------------------------

// The largest table block: values, a 32-byte header and 8 bytes per
// dimension and per corner.
inline constexpr uint64_t kClutTableLimit = 157286400;
inline constexpr int32_t kClutMaxDimensions = 16;

// A grid of `dimensions` inputs and `outputs` values per grid point, the
// values (0..65535) in the stored order of the tag: grid point p holds its
// values at p x outputs. stride(0) = outputs, stride(d) = stride(d - 1) x
// gridSizes[d - 1]; corner k sums stride(d) over the d with bit
// dimensions-1-d of k set. One block; the arrays follow the header.
struct CLUT_TABLE {
  int32_t dimensions;
  int32_t outputs;
  int32_t* gridSizes;   // dimensions
  int32_t* work;        // dimensions, scratch of the evaluator
  int32_t* cornerWork;  // 2^dimensions, scratch of the evaluator
  int32_t* corners;     // 2^dimensions
  int32_t* values;      // valueCount
  uint64_t valueCount;
};

// kEngineOk with the cleared table, kEngineErrTableForm beyond
// kClutTableLimit or for a grid size of 0, kEngineErrArgument for a
// dimension count outside 1..16 or no outputs, kEngineErrMemory.
int32_t CreateClutTable(int32_t dimensions, const int32_t* gridSizes, int32_t outputs, CLUT_TABLE** out);
int32_t CreateUniformClutTable(int32_t dimensions, int32_t gridSize, int32_t outputs, CLUT_TABLE** out);
// Tables filled from stored values: 8-bit values times 257, 16-bit values
// as given.
int32_t ClutFrom8(int32_t dimensions, const int32_t* gridSizes, int32_t outputs, const uint8_t* values,
                  CLUT_TABLE** out);
int32_t ClutFrom16(int32_t dimensions, const int32_t* gridSizes, int32_t outputs, const uint16_t* values,
                   CLUT_TABLE** out);
void FreeClutTable(CLUT_TABLE* table);

// ---- Nodes --------------------------------------------------------------------

inline constexpr int32_t kNodeGather = 3;
inline constexpr int32_t kNodeMatrix = 4;
inline constexpr int32_t kNodeTable = 5;
inline constexpr int32_t kNodeParametric = 6;
inline constexpr int32_t kNodeBlackPoint = 9;
inline constexpr int32_t kNodeWhite = 10;
inline constexpr int32_t kNodeSampled = 11;

// Uses of a table node (kNodeTable) and of a sampled curve (kNodeSampled).
inline constexpr int32_t kTableGrid = 0;          // n inputs, m outputs
inline constexpr int32_t kTableOutputCurve = 1;   // output curve `channel` of a shared table
inline constexpr int32_t kTableInputCurve = 2;    // input curve `channel`; also a lut curve
inline constexpr int32_t kTableThreeOutputs = 3;  // output `channel` of a three-output curve

// The XYZ space code of the node spaces.
inline constexpr int32_t kNodeSpaceXyz = 5;

struct TRANSFORM_NODE;

struct NODE_LINK {
  TRANSFORM_NODE* node;  // NULL when not linked
  int32_t output;
};

struct TRANSFORM_NODE {
  int32_t kind;
  int32_t inputSpace;
  int32_t outputSpace;
  union {
    struct {  // kNodeMatrix: rows, then offsets (stored numbers)
      int32_t entries[9];
      int32_t offsets[3];
    } matrix;
    struct {  // kNodeTable, kNodeSampled
      CLUT_TABLE* table;
      int32_t use;
      int32_t channel;
    } table;
    struct {  // kNodeParametric
      int32_t type;  // 0..4
      double params[7];  // g, a, b, c, d, e, f
      int32_t direction;  // 0 forward, 1 inverse
    } curve;
    struct {  // kNodeBlackPoint: source, then destination black point
      int32_t words[16];
    } blackPoint;
    struct {  // kNodeWhite: factors numerators[i] / 65536
      int32_t numerators[3];
      int32_t denominators[3];
    } white;
  };
  int32_t inputCount;
  int32_t outputCount;
  NODE_LINK* inputs;      // inputCount
  int32_t* inputValues;   // inputCount
  int32_t* outputValues;  // outputCount
  int32_t mark;           // -1 after ResetNodeGraph
};

// A zero-filled node with unlinked inputs, or NULL (counts outside 0..64
// included).
TRANSFORM_NODE* CreateNode(int32_t inputs, int32_t outputs);
void FreeNode(TRANSFORM_NODE* node);
// Sets the mark of the node and of every node reachable through its links
// to -1.
void ResetNodeGraph(TRANSFORM_NODE* node);

// ---- The list ------------------------------------------------------------------

inline constexpr int32_t kNodeListFirstCapacity = 30;
inline constexpr int32_t kListedNode = 1;
inline constexpr int32_t kListedTable = 2;

struct NODE_LIST_ENTRY {
  void* object;
  int32_t kind;
};
// Start from a zero-filled list.
struct NODE_LIST {
  int32_t capacity;
  int32_t count;
  NODE_LIST_ENTRY* entries;
};

// Registers the object, making room for 30 entries first and growing to
// 2 x count + 2 when full. An object that cannot be registered is freed at
// once and kEngineErrMemory returned; an unknown kind gives
// kEngineErrArgument (nothing freed).
int32_t AddToNodeList(NODE_LIST* list, void* object, int32_t kind);
// Frees every registered object and the array; the list is zero again.
void FreeNodeList(NODE_LIST* list);

// ---- Constructors --------------------------------------------------------------

// Channel count of a node space code (1 RGB 3, 2 grey 1, 3 Lab 3, 4 CMYK 4,
// 5 XYZ 3, 6..19 two to fifteen channels, others 0).
int32_t SpaceChannels(int32_t space);

// The first node of a graph: a gather node of the two spaces' channels.
int32_t StartNode(NODE_LIST* list, int32_t inputSpace, int32_t outputSpace, TRANSFORM_NODE** last);

// One curve of a "rTRC"-like tag ("curv" or "para"), as a node on output
// `channel` of the previous node.
int32_t CurveNodeFromTrc(TRANSFORM_NODE* previous, NODE_LIST* list, const CMM_DECODED_TAG* trc, int32_t channel,
                         int32_t space, TRANSFORM_NODE** last);
int32_t CurveNodeFromTrcInverse(TRANSFORM_NODE* previous, NODE_LIST* list, const CMM_DECODED_TAG* trc,
                                int32_t channel, int32_t space, TRANSFORM_NODE** last);
// The position (0..65535) of y on a curve of n >= 2 entries standing at
// j x 65535 / (n - 1).
int32_t InverseLookup(const uint16_t* entries, int32_t n, int32_t y);
// A curve of a lutAtoB or lutBtoA tag (a CMM_TAG_CURV or CMM_TAG_PARA
// record); `outputs` outputs.
int32_t CurveNodeFromSegment(TRANSFORM_NODE* previous, NODE_LIST* list, const void* curve, int32_t channel,
                             int32_t outputs, int32_t space, TRANSFORM_NODE** last);

// A lut8, lut16, lutAtoB or lutBtoA tag between the two spaces.
int32_t NodesFromLut(TRANSFORM_NODE* previous, NODE_LIST* list, const CMM_DECODED_TAG* lut, int32_t inputSpace,
                     int32_t outputSpace, TRANSFORM_NODE** last);

// A stored 3 x 3 matrix (rows) followed by its three offsets.
struct STORED_MATRIX {
  int32_t entries[9];
  int32_t offsets[3];
};
void InvertStoredMatrix(const STORED_MATRIX* matrix, STORED_MATRIX* inverse);

// The colorant matrix of "rXYZ", "gXYZ", "bXYZ" (columns), inverted when
// `inverted` is 1.
int32_t MatrixNodeFromColorants(TRANSFORM_NODE* previous, NODE_LIST* list, const CMM_DECODED_TAG* red,
                                const CMM_DECODED_TAG* green, const CMM_DECODED_TAG* blue, int32_t inverted,
                                int32_t inputSpace, int32_t outputSpace, TRANSFORM_NODE** last);
int32_t TrcNodes(TRANSFORM_NODE* previous, NODE_LIST* list, const CMM_DECODED_TAG* red, const CMM_DECODED_TAG* green,
                 const CMM_DECODED_TAG* blue, int32_t inverted, int32_t space, TRANSFORM_NODE** last);
int32_t GreyTrcNodes(TRANSFORM_NODE* previous, NODE_LIST* list, const CMM_DECODED_TAG* curve, int32_t inverted,
                     int32_t space, TRANSFORM_NODE** last);
// White points as X, divisor, Y, divisor, Z, divisor.
int32_t WhitePointNode(TRANSFORM_NODE* previous, NODE_LIST* list, const int32_t* whiteA, const int32_t* whiteB,
                       TRANSFORM_NODE** last);
int32_t WhitePointNodeD50(TRANSFORM_NODE* previous, NODE_LIST* list, const int32_t* white, TRANSFORM_NODE** last);
// A black-point element carried as it is.
int32_t CopyElementNode(TRANSFORM_NODE* previous, NODE_LIST* list, const STEP_ELEMENT* element, int32_t space,
                        TRANSFORM_NODE** last);
// A curve of `count` 16-bit values applied to each of three channels.
int32_t SharedTableNodes(TRANSFORM_NODE* previous, NODE_LIST* list, const uint16_t* values, int32_t count,
                         int32_t space, TRANSFORM_NODE** last);

// ---- Matrices in double precision ------------------------------------------------

void SetVector3(double* v, double x, double y, double z);
// 1 with the inverse, 0 when |determinant| < 0.0001.
int32_t InvertMatrix3(const double m[3][3], double inverse[3][3]);
void MultiplyMatrix3(const double m[3][3], const double* v, double* result);
// 1 with the solution of m x = b, 0 for a singular matrix.
int32_t SolveMatrix3(const double m[3][3], const double* b, double* x);

}  // namespace vorn::colour

#endif

#include "halftone/colour/engine/black_point.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/codec/cmm_system.h"
#include "halftone/colour/engine/engine_codes.h"
#include "halftone/colour/engine/node_graph.h"
#include "halftone/colour/engine/profile_object.h"
#include "halftone/colour/engine/transform.h"
#include "halftone/colour/tables/clut_interp.h"
#include "halftone/colour/tables/lut_sampling.h"
#include "halftone/colour/tables/table_entries.h"

namespace vorn::colour {
namespace {

// Colour-space codes the detection tells apart.
constexpr int32_t kCodeRgb = 1;
constexpr int32_t kCodeGrey = 2;
constexpr int32_t kCodeLab = 3;
constexpr int32_t kCodeCmyk = 4;
constexpr int32_t kCodeXyz = 5;

void SetLab(double lab[3], double l, double a, double b) {
  lab[0] = l;
  lab[1] = a;
  lab[2] = b;
}

void SetNeutralBlack(double lab[3]) { SetLab(lab, 0.0, kNeutralAB, kNeutralAB); }

// x 65536, rounded toward zero (saturating).
int32_t Numerator(double v) { return TruncateToI32(v * 65536.0); }

// The record of L' and X, Y, Z.
void StoreRecord(double l, const double xyz[3], BLACK_POINT* out) {
  const int32_t words[8] = {Numerator(l),      65536, Numerator(xyz[0]), 65536,
                            Numerator(xyz[1]), 65536, Numerator(xyz[2]), 65536};
  std::memcpy(out->words, words, sizeof words);
}

// The record of a normalised Lab triple.
void StoreLab(const double lab[3], BLACK_POINT* out) {
  double xyz[3];
  LabToXyz(lab[0], lab[1], lab[2], xyz);
  StoreRecord(lab[0], xyz, out);
}

double FixedValue(CMM_FIXED f) { return FixedNumerator(f) / 65536.0; }

// The black point of "qxtn" for the intent: the source values are the first
// four XYZ values, the destination ones the last four; intents 0, 1 and 2
// read the first, second and fourth of a group, any other intent the third.
// False when the profile has no such tag or it cannot be read.
bool BlackPointFromQxtn(CMM_PROFILE* profile, int32_t intent, bool destination, BLACK_POINT* out) {
  CMM_DECODED_TAG* tag = nullptr;
  if (FindTagData(profile, "qxtn", &tag) != kEngineOk) return false;
  const bool ok = tag->tagType == kTagQxtn;
  if (ok) {
    const int32_t slot = intent == 0 ? 0 : intent == 1 ? 1 : intent == 2 ? 3 : 2;
    const CMM_XYZ& v = static_cast<const CMM_TAG_QXTN*>(CmmTagRecord(tag))->values[(destination ? 4 : 0) + slot];
    const double xyz[3] = {FixedValue(v.X), FixedValue(v.Y), FixedValue(v.Z)};
    double lab[3];
    XyzToLab(xyz[0], xyz[1], xyz[2], lab);
    StoreRecord(lab[0] / 100.0, xyz, out);
  }
  codec::CmmFree(tag);
  return ok;
}

// The stored table of a decoded A2B tag: its node count and output count,
// and one entry as a fraction of full scale.
struct StoredTable {
  uint64_t nodes = 0;      // product of the input grid counts
  uint32_t outputs = 0;
  uint64_t entries = 0;    // entries the decoded table holds
  const void* data = nullptr;
  bool wide = false;       // 16-bit entries

  double At(uint64_t index) const {
    return wide ? static_cast<const uint16_t*>(data)[index] / 65535.0 : static_cast<const uint8_t*>(data)[index] / 255.0;
  }
};

uint64_t Power(uint64_t g, uint32_t n) {
  uint64_t r = 1;
  for (uint32_t k = 0; k < n; ++k) r *= g;  // the decoder made sure g^n x outputs entries fit the tag
  return r;
}

// The colour table of a lut16, lut8 or lutAtoB tag; false for other types
// and for a lutAtoB without a table of precision 1 or 2.
bool TableOf(const CMM_DECODED_TAG* tag, StoredTable* t) {
  if (tag->tagType == kTagMft2 || tag->tagType == kTagMft1) {
    const bool wide = tag->tagType == kTagMft2;
    const auto* m2 = static_cast<const CMM_TAG_MFT2*>(CmmTagRecord(tag));
    const auto* m1 = static_cast<const CMM_TAG_MFT1*>(CmmTagRecord(tag));
    t->outputs = wide ? m2->outputs : m1->outputs;
    t->nodes = Power(wide ? m2->gridPoints : m1->gridPoints, wide ? m2->inputs : m1->inputs);
    t->entries = t->nodes * t->outputs;  // the decoder holds exactly g^i x o entries
    t->data = wide ? static_cast<const void*>(m2->clut) : static_cast<const void*>(m1->clut);
    t->wide = wide;
    return t->data != nullptr;
  }
  if (tag->tagType != kTagMab) return false;
  const auto* ab = static_cast<const CMM_TAG_LUTAB*>(CmmTagRecord(tag));
  const auto* clut = static_cast<const CMM_LUT_CLUT*>(ab->elements[kAbClut]);
  if (clut == nullptr || ab->inputs > 16 || (clut->precision != 1 && clut->precision != 2)) return false;
  // The decoder keeps every non-zero grid count of the 16 and
  // outputs x precision bytes per node.
  uint64_t stored = 1;
  for (int d = 0; d < 16; ++d) stored *= clut->gridPoints[d] != 0 ? clut->gridPoints[d] : 1;
  uint64_t nodes = 1;
  for (int d = 0; d < ab->inputs; ++d) nodes *= clut->gridPoints[d];
  t->nodes = nodes;
  t->outputs = ab->outputs;
  t->entries = stored * ab->outputs;
  t->wide = clut->precision == 2;
  t->data = t->wide ? static_cast<const void*>(CmmClutEntries16(clut)) : static_cast<const void*>(CmmClutEntries8(clut));
  return true;
}

}  // namespace

int32_t HasTableForIntent(CMM_PROFILE* profile, int32_t intent, int32_t direction) {
  char a2b[5], b2a[5];
  IntentTagNames(intent, a2b, b2a);
  CMM_DECODED_TAG* tag = nullptr;
  if (FindTagData(profile, direction == kStepOutput ? b2a : a2b, &tag) != kEngineOk) return 0;
  const uint32_t type = tag->tagType;
  codec::CmmFree(tag);
  return type == kTagMft2 || type == kTagMft1 || type == kTagMab || type == kTagMba ? 1 : 0;
}

int32_t BlackPointFromTable(CMM_PROFILE* profile, int32_t intent, int32_t pcs, int32_t dataSpace, double lab[3]) {
  SetNeutralBlack(lab);
  int32_t version = 0;
  const int32_t r = GetProfileVersion(profile, &version);
  if (r != kEngineOk) return r;
  char a2b[5], b2a[5];
  IntentTagNames(intent, a2b, b2a);
  if (HasTag(profile, b2a) == 0) return kEngineOk;
  CMM_DECODED_TAG* tag = nullptr;
  if (FindTagData(profile, a2b, &tag) != kEngineOk) return kEngineOk;
  if (pcs != kCodeLab && pcs != kCodeXyz) {
    codec::CmmFree(tag);
    return kEngineOk;
  }
  // L of a Lab connection space, Y of an XYZ one.
  const uint32_t channel = pcs == kCodeLab ? 0 : 1;
  double value = 0.0;
  StoredTable table;
  if ((dataSpace == kCodeRgb || dataSpace == kCodeGrey || dataSpace == kCodeCmyk) && TableOf(tag, &table) &&
      table.nodes > 0) {
    // The first node (all inputs 0), or for CMYK the last (all inks full),
    // read only inside the table the tag decoded to.
    const uint64_t node = dataSpace == kCodeCmyk ? table.nodes - 1 : 0;
    const uint64_t index = node * table.outputs + channel;
    if (channel < table.outputs && index < table.entries) value = table.At(index);
  }
  codec::CmmFree(tag);
  if (pcs == kCodeLab) {
    SetLab(lab, value, kNeutralAB, kNeutralAB);
  } else {
    double v[3];
    XyzToLab(0.0, value, 0.0, v);
    SetLab(lab, v[0] / 100.0, v[1] / 255.0, v[2] / 255.0);
  }
  return kEngineOk;
}

double RootOfQuadraticFit(int32_t n, const double* x, const double* y) {
  if (n < 4 || x == nullptr || y == nullptr) return 0.0;
  double sx = 0, sx2 = 0, sx3 = 0, sx4 = 0, sy = 0, sxy = 0, sx2y = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double xi = x[i];
    const double xi2 = xi * xi;
    sx += xi;
    sx2 += xi2;
    sx3 += xi2 * xi;
    sx4 += xi2 * xi2;
    sy += y[i];
    sxy += xi * y[i];
    sx2y += xi2 * y[i];
  }
  const double m[3][3] = {{static_cast<double>(n), sx, sx2}, {sx, sx2, sx3}, {sx2, sx3, sx4}};
  const double rhs[3] = {sy, sxy, sx2y};
  double cba[3];
  if (SolveMatrix3(m, rhs, cba) == 0) return 0.0;
  const double c = cba[0], b = cba[1], a = cba[2];
  double root;
  if (std::fabs(a) < 1e-10) {
    root = -c / b;
  } else {
    const double d = b * b - 4.0 * a * c;
    if (d <= 0.0) return 0.0;
    root = (std::sqrt(d) - b) / (2.0 * a);
  }
  return std::clamp(root, 0.0, 50.0);  // NaN (b = 0) cannot occur: a singular system was refused
}

int32_t ConvertOneLab(const CMM_LUT* table, int32_t labVersion, const double in[3], double out[3]) {
  if (table == nullptr || in == nullptr || out == nullptr) return kEngineErrArgument;
  // The evaluator reads a uniform three-input, three-output grid.
  if (table->inputChannels != 3 || table->outputChannels != 3 || table->gridSizes == nullptr ||
      table->clutData == nullptr || table->gridSizes[0] < 2 || table->gridSizes[1] != table->gridSizes[0] ||
      table->gridSizes[2] != table->gridSizes[0]) {
    return kEngineErrArgument;
  }
  constexpr double kIntoV2 = 256.0 / 257.0;
  constexpr double kOutOfV2 = 257.0 / 256.0;
  const bool v2 = labVersion == 2;
  double scaled[3];
  for (int k = 0; k < 3; ++k) scaled[k] = v2 ? in[k] * kIntoV2 : in[k];
  const CMM_CLUT_DESC desc{table->dataType, table->gridSizes[0], 16, table->clutData};
  double result[3] = {0, 0, 0};
  ClutInterpolate(kClutShape3to3, &desc, scaled, result);
  for (int k = 0; k < 3; ++k) out[k] = v2 ? result[k] * kOutOfV2 : result[k];
  return kEngineOk;
}

void FreeRoundTripTable(CMM_LUT* table) {
  if (table != nullptr && table->dataHandle != nullptr) FreeLut(table);
}

namespace {

// A round-trip table: 17 points on every input, sampled with the table
// layer's plain flag word.
constexpr int32_t kRoundTripGrid = 17;
constexpr uint32_t kRoundTripSampleFlags = 4;

// The class code of a round-trip profile: 0, 1, 2 and 4 are usable.
int32_t CheckRoundTripClass(CMM_PROFILE* profile) {
  int32_t code = -1;
  const int32_t r = GetProfileClass(profile, &code);
  if (r != kEngineOk) return r;
  if (code < 0) return kEngineErrData;
  if (code == kClassLink || code == kClassAbstract || code == kClassNamed) return kEngineErrUnsupported;
  return code > kClassNamed ? kEngineErrData : kEngineOk;
}

// A round trip of one profile: out with one intent, back with another; the
// neutral-or-given Lab input converted once.
int32_t ConvertThroughRoundTrip(CMM_PROFILE* profile, int32_t outIntent, int32_t backIntent, int32_t version,
                                const double in[3], double out[3]) {
  const ROUND_TRIP_PAIR pair{profile, outIntent, profile, backIntent};
  CMM_LUT table{};
  const int32_t r = BuildRoundTripTable(&pair, &table);
  if (r != kEngineOk) return r;
  const int32_t c = ConvertOneLab(&table, version, in, out);
  FreeRoundTripTable(&table);
  return c;
}

}  // namespace

int32_t BuildRoundTripTable(const ROUND_TRIP_PAIR* pair, CMM_LUT* table) {
  if (pair == nullptr || table == nullptr || pair->outward == nullptr || pair->back == nullptr) {
    return kEngineErrArgument;
  }
  int32_t outwardPcs = 0, backPcs = 0;
  int32_t r = GetHeaderCode(pair->outward, kHeaderConnectionSpace, &outwardPcs);
  if (r == kEngineOk) r = GetHeaderCode(pair->back, kHeaderConnectionSpace, &backPcs);
  if (r != kEngineOk) return r;
  if ((r = CheckRoundTripClass(pair->outward)) != kEngineOk) return r;
  if ((r = CheckRoundTripClass(pair->back)) != kEngineOk) return r;

  // Out through the first profile, back through the second, neither with a
  // compensation of its own.
  PROFILE_STEP steps[2] = {};
  const PROFILE_PAIR out{pair->outward, pair->outwardIntent, pair->outward, pair->outwardIntent};
  const PROFILE_PAIR back{pair->outward, pair->outwardIntent, pair->back, pair->backIntent};
  r = BuildProfileStep(&out, kStepOutput, 0, &steps[0]);
  if (r == kEngineOk) r = BuildProfileStep(&back, kStepInput, 0, &steps[1]);
  STEP_GRAPH graphs[2] = {};
  if (r == kEngineOk) r = BuildStepGraphs(steps, 2, graphs);
  for (PROFILE_STEP& s : steps) {
    if (s.elements != nullptr) FreeStepElements(&s);
  }
  CMM_STEP_LIST list{};
  int32_t firstStages = 0;
  if (r == kEngineOk) r = FlattenStepGraphs(graphs, 2, &list, &firstStages);
  FreeStepGraphs(graphs, 2);
  if (r == kEngineOk) {
    int32_t grid[kChainMaxGridInputs];
    std::fill(grid, grid + kChainMaxGridInputs, kRoundTripGrid);
    const CMM_TABLE_SPEC spec{kTableUniform, kCmmData32, 16, grid, nullptr};
    // The table always maps Lab to Lab: over an XYZ connection space its
    // nodes are Lab values turned into XYZ, and its XYZ results go back to
    // Lab.
    uint32_t flags = kRoundTripSampleFlags;
    if (outwardPcs == kCodeXyz) flags |= kSampleLabGrid;
    if (backPcs == kCodeXyz) flags |= kSampleLabOutput | kSampleXyzResultToLab;
    CMM_LUT sampled{};
    const int32_t s = SampleChainToLut(&spec, &list, &flags, &sampled, 0);
    if (s == kCmmOk) *table = sampled;
    else r = s == kCmmErrTableMemory ? kEngineErrMemory : MapCmmError(s);
  }
  FreeStageList(&list);
  return r;
}

int32_t InitialBlackPoint(CMM_PROFILE* profile, int32_t intent, int32_t pcs, int32_t dataSpace, double lab[3]) {
  if (dataSpace == kCodeLab) {
    SetNeutralBlack(lab);
    return kEngineOk;
  }
  if (dataSpace == kCodeCmyk && intent == 1) {
    // The perceptual black: out through the perceptual table to CMYK, back
    // through the relative-colorimetric one.
    int32_t version = 0;
    const int32_t r = GetProfileVersion(profile, &version);
    if (r != kEngineOk) return r;
    double neutral[3];
    SetNeutralBlack(neutral);
    return ConvertThroughRoundTrip(profile, 0, 1, version, neutral, lab);
  }
  return BlackPointFromTable(profile, intent, pcs, dataSpace, lab);
}

int32_t RoundTripBlackPoint(CMM_PROFILE* profile, int32_t intent, int32_t pcs, int32_t dataSpace, double lab[3]) {
  int32_t version = 0;
  int32_t r = GetProfileVersion(profile, &version);
  if (r != kEngineOk) return r;
  double initial[3];
  SetNeutralBlack(initial);
  if (intent == 1 && (r = InitialBlackPoint(profile, intent, pcs, dataSpace, initial)) != kEngineOk) return r;

  const ROUND_TRIP_PAIR pair{profile, intent, profile, 1};
  CMM_LUT table{};
  if ((r = BuildRoundTripTable(&pair, &table)) != kEngineOk) return r;
  // a*, b* of the probe within -50..50.
  const double a = std::clamp(initial[1], 78.0 / 255.0, 178.0 / 255.0);
  const double b = std::clamp(initial[2], 78.0 / 255.0, 178.0 / 255.0);
  double lin[256], lout[256];
  for (int i = 0; i < 256; ++i) {
    const double probe[3] = {i / 255.0, a, b};
    double result[3] = {0, 0, 0};
    r = ConvertOneLab(&table, version, probe, result);
    if (r != kEngineOk) break;
    lin[i] = 100.0 * i / 255.0;
    lout[i] = 100.0 * result[0];
  }
  FreeRoundTripTable(&table);
  if (r != kEngineOk) return r;

  // Monotonic from the top; the darkest output stays as it is.
  for (int i = 254; i >= 1; --i) lout[i] = std::min(lout[i], lout[i + 1]);
  if (!(lout[0] < lout[255])) {
    SetLab(lab, 0.0, initial[1], initial[2]);
    return kEngineOk;
  }
  if (intent == 1) {
    // A straight mid-range keeps the initial black.
    const double limit = lout[0] + 0.2 * (lout[255] - lout[0]);
    bool straight = true;
    for (int i = 0; i < 256 && straight; ++i) {
      if (lin[i] > limit && !(std::fabs(lin[i] - lout[i]) < 4.0)) straight = false;
    }
    if (straight) {
      SetLab(lab, initial[0], initial[1], initial[2]);
      return kEngineOk;
    }
  }
  const double low = intent == 1 ? 0.1 : 0.03;
  const double high = intent == 1 ? 0.5 : 0.25;
  double xs[256], ys[256];
  int32_t n = 0;
  for (int i = 0; i < 256; ++i) {
    const double y = (lout[i] - lout[0]) / (lout[255] - lout[0]);
    if (y >= low && y < high) {
      xs[n] = lin[i];
      ys[n] = y;
      ++n;
    }
  }
  const double l = n < 3 ? 0.0 : RootOfQuadraticFit(n, xs, ys) / 100.0;
  SetLab(lab, std::max(l, 0.0), initial[1], initial[2]);
  return kEngineOk;
}

int32_t SourceBlackPoint(CMM_PROFILE* profile, int32_t intent, int32_t pcs, int32_t dataSpace, BLACK_POINT* out) {
  if (profile == nullptr || out == nullptr) return kEngineErrArgument;
  if (BlackPointFromQxtn(profile, intent, false, out)) return kEngineOk;
  if (intent == 3) {
    const double zero[3] = {0, 0, 0};
    StoreRecord(0.0, zero, out);
    return kEngineOk;
  }
  int32_t version = 0, cls = -1;
  int32_t r = GetProfileVersion(profile, &version);
  if (r == kEngineOk) r = GetProfileClass(profile, &cls);
  if (r != kEngineOk) return r;
  double lab[3];
  SetNeutralBlack(lab);
  if (cls == kClassOutput && dataSpace == kCodeCmyk) {
    double neutral[3];
    SetNeutralBlack(neutral);
    r = ConvertThroughRoundTrip(profile, 0, intent, version, neutral, lab);
  } else if (dataSpace != kCodeLab) {
    r = BlackPointFromTable(profile, intent, pcs, dataSpace, lab);
  }
  if (r != kEngineOk) return r;
  // Neutral, and no lighter than L* 50.
  SetLab(lab, std::min(lab[0], 0.5), kNeutralAB, kNeutralAB);
  StoreLab(lab, out);
  return kEngineOk;
}

int32_t DestinationBlackPoint(CMM_PROFILE* profile, int32_t intent, int32_t pcs, int32_t dataSpace,
                             BLACK_POINT* out) {
  if (profile == nullptr || out == nullptr) return kEngineErrArgument;
  if (BlackPointFromQxtn(profile, intent, true, out)) return kEngineOk;
  double lab[3];
  SetNeutralBlack(lab);
  if (intent != 3) {
    const bool device = dataSpace == kCodeRgb || dataSpace == kCodeGrey || dataSpace == kCodeCmyk;
    const int32_t r = device && HasTableForIntent(profile, intent, kStepOutput) != 0
                          ? RoundTripBlackPoint(profile, intent, pcs, dataSpace, lab)
                          : InitialBlackPoint(profile, intent, pcs, dataSpace, lab);
    if (r != kEngineOk) return r;
  }
  if (lab[0] > 0.5 || lab[0] < 0.0) SetLab(lab, lab[0] > 0.5 ? 0.5 : 0.0, kNeutralAB, kNeutralAB);
  StoreLab(lab, out);
  return kEngineOk;
}

}  // namespace vorn::colour

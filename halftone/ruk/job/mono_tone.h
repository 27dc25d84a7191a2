// The black-and-white photo adjustment of grey conversions. From the host's
// settings (brightness, contrast, shadow and highlight tonality, maximum
// density, highlight point, gamma) a tone curve of 256 doubles is built; the
// rows of the grey tone table (one row of ink amounts per tone level) are
// re-sampled through it, a toning colour scales the toning inks, and the
// total ink per row is limited. Both engine generations build their mono
// tone tables with these functions.
//
// All tone functions work on doubles in 0..1 and clamp their results to
// 0..1; the build keeps floating-point contraction off, so the curves come
// out the same on every machine.
#ifndef VORN_HALFTONE_RUK_JOB_MONO_TONE_H
#define VORN_HALFTONE_RUK_JOB_MONO_TONE_H

#include <cstdint>

#include "halftone/engine/ruk_pool.h"
#include "halftone/engine/ruk_records.h"

namespace vorn::ht {

inline constexpr int kToneLevels = 256;
// Most values per row of a grey tone table.
inline constexpr int kToneTableWidthMax = 16;
// Designated columns of the toning inks: codes 1, 4, 2, 5 and 3.
inline constexpr int kToneColumns = 5;
inline constexpr int kToningChannels = 3;
inline constexpr int kToningPoints = 6;

// The grey tone table of a grey conversion, as its builder fills it.
struct RUK_GREY_TONE_TABLE {
  uint32_t* values;        // rows x width unsigned values, row-major
  int32_t rows;            // 0..256: row i belongs to tone level i
  int32_t width;           // values per row, 0..16
  int32_t referenceGamma;  // the divisor of the mono gamma
  int32_t inkLimit;        // total-ink limit in 0..255 units
  int32_t limitFactor;     // full scale of the values: the limit is inkLimit / 255 x this
  // Columns of ink codes 1, 4, 2, 5 and 3 (c0..c4), -1 when absent: c0, c2
  // and c4 are required, c1 and c3 come together.
  int32_t columns[kToneColumns];
  // Toning control points per channel: keys (toning offsets) and values.
  int32_t toningKeys[kToningChannels][kToningPoints];
  int32_t toningValues[kToningChannels][kToningPoints];
  int32_t toningMode;  // 1: values in percent, 2: per mille
};

// The tone work area, from the pool.
struct RUK_TONE_WORK {
  double curve[kToneLevels];                           // entry i starts as i / 255
  double offsets[kToningChannels];                     // toning offsets, -75..75
  uint32_t scratch[kToneLevels * kToneTableWidthMax];  // a copy of the table's values
};
static_assert(sizeof(RUK_TONE_WORK) == 18456);

// ---- Checks ----

// 0 valid, 1 refused (also NULL): circle_x and circle_y in -75..75 with
// circle_x^2 + circle_y^2 <= 5625, mono_gamma >= 0, brightness, contrast,
// shadow and highlight tonality in -25..25, max_od in -50..0 and
// highlight_point 0 or 1.
int32_t CheckAbwpAdjust(const RUK_ABWP_ADJ* adjust);

// ---- Tone functions of one value ----

double BrightnessTonePositive(double x, double adj);
double BrightnessToneNegative(double x, double adj);
double ContrastTonePositive(double x, double adj);
double ContrastToneNegative(double x, double adj);
double HighlightTonePositive(double x, double adj);
double HighlightToneNegative(double x, double adj);

// ---- Curve steps: each leaves the curve and answers 0 for an adjustment of
// 0, else changes it and answers 1 ----

// Every entry through the brightness tone function of the sign.
int32_t AdjustToneTable(double* curve, int32_t adj);
// Every entry through the contrast tone function of the sign.
int32_t AdjustMonoContrast(double* curve, int32_t adj);
// The entries below the first one at or above 60/255, on that span.
int32_t AdjustShadowTonality(double* curve, int32_t adj);
// The entries from the first of 0..254 above 192/255 on, on the span of the
// last 63/255.
int32_t AdjustHighlightTonality(double* curve, int32_t adj);
// Negative adjustments only (0 and above leave the curve).
int32_t AdjustMaxDensity(double* curve, int32_t adj);
// a = b leaves the curve (as does b below 1); otherwise every entry above
// 0.000001 becomes min(v^(a / b), 1).
int32_t ApplyMonoGamma(double* curve, int32_t a, int32_t b);

// ---- Control points ----

// How many consecutive entries from points[1] on lie below x, at most 4, so
// that points[i] and points[i + 1] bound a segment.
int32_t FindSegment(const int32_t* points, double x);
// Ascending bubble sort of six keys, their values moved along.
void SortControlPoints(int32_t* keys, int32_t* values);

// ---- The grey tone table ----

// Row i (of the table's rows) becomes the linear interpolation of the rows
// around 255 x curve[i]; rows past the table's last read as the last. 0; 1
// for NULL arguments or a table the work area cannot hold.
int32_t RemapTableRows(RUK_GREY_TONE_TABLE* table, RUK_TONE_WORK* work);
// The three toning offsets of a point on the toning circle, each clamped to
// -75..75.
void ToningCircleToOffsets(int32_t circleX, int32_t circleY, double* offsets);
// Scales the toning inks of every row by the factors that the work area's
// offsets give on the table's control points. 0; 1 for a toning mode other
// than 1 and 2, a negative factor, missing toning columns, or a table the
// work area cannot hold.
int32_t BuildMonoCurve(RUK_TONE_WORK* work, RUK_GREY_TONE_TABLE* table);
// Lowers the toning inks of every row until no row's sum exceeds limit. 0;
// 1 when c0, c2 or c4 is absent, exactly one of c1 and c3 is present, or the
// table does not fit the work area.
int32_t LimitMonoInkTotal(RUK_GREY_TONE_TABLE* table, RUK_TONE_WORK* work, int64_t limit);
// The whole adjustment of a grey tone table. 0; 1 for a NULL table or
// record, a record CheckAbwpAdjust refuses, a table whose reference gamma is
// below 1 or that the work area cannot hold, an exhausted pool, or a failed
// toning or limiting step.
int32_t ApplyAbwpAdjust(RUK_GREY_TONE_TABLE* table, const RUK_ABWP_ADJ* adjust, RUK_MEM_POOL* pool);

}  // namespace vorn::ht

#endif

/*
 * Turns each ink's tone curve into integer lookup tables and keeps the total ink of a pixel within
 * a limit. BuildInkGammaTable samples the inverse curve first, because both inverse tables
 * interpolate between those samples. LimitInkDuty sums gain-scaled forward values and, above the
 * limit, shrinks the unscaled ones by a common factor and maps them back to ink values. It limits
 * only after a successful build with a percentage of 0 or more; the maxima run on across builds
 * until ResetDutyMaxima.
 */
#include "common/resfile/double_gamma.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace vorn::resfile {

namespace {

constexpr uint32_t kDutyScale = 4080;  // 255 in units of 1/16

double Curve(int32_t a, int32_t b, double x) {
  // Equal parameters give the identity whatever their size; the formula would give about x * 100 /
  // a.
  if (a == b) return x;
  const double da = a, db = b;
  // The denominator runs from a * 65025 + 1 at x = 0 to b * 65025 + 1 at x = 255, so it stays
  // positive for a and b of at least 1.
  return x * 6502500.0 / ((255.0 - x) * ((da - db) * (255.0 - x)) + db * 65025.0 + 1.0);
}

// Truncation toward zero of a value already clamped to [0, hi].
uint32_t TruncClamped(double v, double hi) {
  if (!(v > 0.0)) return 0;  // also NaN
  return static_cast<uint32_t>(std::trunc(std::min(v, hi)));
}

}  // namespace

uint32_t BuildInkGammaTable(InkGammaRecord* record, int32_t a, int32_t b, uint32_t limit) {
  if (record == nullptr || a < 1 || b < 1) return kGammaErrParam;
  const uint32_t s = limit == 255 ? 1 : 16;
  ToneCurve& c = record->curve;
  c.a = a;
  c.b = b;
  c.coefficients = {4.0, -5.0, 2.0};

  // Inverse samples by walking x up to each k and interpolating between the
  // two integer neighbours.
  auto& T = c.samples;
  T[0] = 0.0;
  int x = 0;
  double y = 0.0, y_prev = 0.0;  // Curve(x), Curve(x - 1)
  for (int k = 1; k <= 256; ++k) {
    // The curve rises with x, so x never steps back between one k and the next. If Curve(10) = 18
    // and Curve(11) = 22, then k = 19 gives 10 + 1/4 = 10.25. Once x reaches 255, the remaining
    // samples are 255.
    while (y < k && x < 255) {
      y_prev = y;
      ++x;
      y = Curve(a, b, x);
    }
    T[k] = x == 255 ? 255.0 : (x - 1) + (k - y_prev) / (y - y_prev);
  }

  for (int v = 0; v < 256; ++v) {
    // Adding 0.5 before truncation rounds to the nearest step: 10.3 with s = 16 is 164.8 and
    // becomes 165.
    record->lut[v] = TruncClamped(std::min(Curve(a, b, v) * s + 0.5, 255.0 * s), 255.0 * s);
  }
  // With s = 1 the loop fills only entries 0 to 255; the rest must not keep values of an earlier
  // build.
  record->inverse.fill(0);
  for (uint32_t t = 0; t <= 255 * s; ++t) {
    double u = std::clamp(static_cast<double>(t) / s, 0.0, 255.0);
    u = std::trunc(u * 10000) / 10000;
    const int i = static_cast<int>(std::trunc(u));
    const double value = std::trunc((u - i) * T[std::min(i + 1, 256)] + (i + 1 - u) * T[i] + 0.5);
    record->inverse[t] = TruncClamped(std::min(value + 0.5, 255.0), 255.0);
  }
  for (int v = 0; v < 256; ++v) record->curve_256[v] = std::min(Curve(a, b, v) * 256, 65535.0);
  for (uint32_t v = 0; v < 65536; ++v) {
    const double yv = v * 0.00390625;
    // The upper neighbour of the top entries would be T[257]: both indices
    // stop at the last sample.
    const int i0 = std::min(static_cast<int>(std::trunc(yv + 0.5)), 256);
    const int i1 = std::min(static_cast<int>(std::trunc(yv + 1.5)), 256);
    const double value = (i0 + 1 - yv) * T[i0] + (yv - i0) * T[i1];
    record->inverse_16[v] = static_cast<uint8_t>(TruncClamped(std::min(value + 0.5, 255.0), 255.0));
  }
  record->built = 1;
  return kGammaOk;
}

uint32_t GetLutValue(const InkGammaRecord& record, uint32_t v) { return record.lut[std::min(v, 255u)]; }

uint32_t GetInverseValue(const InkGammaRecord& record, uint32_t t) {
  return record.inverse[std::min<uint32_t>(t, kDutyScale)] & 0xFF;
}

uint32_t CDoubleGammaTables::BuildDoubleGammaTables(int32_t duty_percent, const uint32_t* gains, const int32_t* a,
                                                    const int32_t* b, int32_t n) {
  if (gains == nullptr || a == nullptr || b == nullptr || n < 1) return kGammaErrParam;
  // A half-built set must not limit with tables of another build.
  duty_percent_ = -1;
  try {
    records_.resize(static_cast<size_t>(n));
    scaled_.resize(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    return kGammaErrMemory;
  }
  for (int32_t i = 0; i < n; ++i) {
    if (uint32_t r = BuildInkGammaTable(&records_[i], a[i], b[i], kDutyScale); r != kGammaOk) return r;
    for (int v = 0; v < 256; ++v) {
      // Multiplied in 64 bits because a gain may be any 32-bit value. A gain of 1536 turns 2000
      // into 3000.
      const uint64_t scaled = (uint64_t{records_[i].lut[v]} * gains[i]) >> 10;
      scaled_[i][v] = static_cast<uint32_t>(std::min<uint64_t>(scaled, UINT32_MAX));
    }
  }
  duty_percent_ = duty_percent;
  return kGammaOk;
}

uint32_t CDoubleGammaTables::LimitInkDuty(int32_t n, const uint32_t* in, uint32_t* out, uint32_t* limited) {
  if (in == nullptr || out == nullptr || n < 0) return kGammaErrParam;
  const auto count = static_cast<size_t>(n);
  // records_ and scaled_ have the same length whenever the limiter is on, so one check covers
  // both.
  if (duty_percent_ >= 0 && count > records_.size()) return kGammaErrParam;
  if (limited != nullptr) *limited = 0;
  if (duty_percent_ < 0) {
    std::copy(in, in + count, out);
    return kGammaOk;
  }
  const uint64_t limit = uint64_t{static_cast<uint32_t>(duty_percent_)} * kDutyScale / 100;
  uint64_t sum = 0;
  for (size_t i = 0; i < count; ++i) sum += scaled_[i][std::min(in[i], 255u)];
  max_sum_ = std::max(max_sum_, static_cast<uint32_t>(std::min<uint64_t>(sum, UINT32_MAX)));
  if (sum <= limit) {
    std::copy(in, in + count, out);
    return kGammaOk;
  }
  // At 250 percent the limit is 10200. Three inks of 4080 with gain 1024 sum to 12240, so scale is
  // 8333 and each t is 3399, 10197 in all.
  const uint64_t scale = limit * 10000 / sum;  // below 10000: t stays inside the inverse table
  uint64_t limited_sum = 0;
  for (size_t i = 0; i < count; ++i) {
    // Starts from the unscaled value, since the inverse table knows no gains; they affect only the
    // common factor.
    const uint64_t t = uint64_t{records_[i].lut[std::min(in[i], 255u)]} * scale / 10000;
    out[i] = GetInverseValue(records_[i], static_cast<uint32_t>(t));
    limited_sum += t;
  }
  max_limited_sum_ = std::max(max_limited_sum_, static_cast<uint32_t>(std::min<uint64_t>(limited_sum, UINT32_MAX)));
  if (limited != nullptr) *limited = 1;
  return kGammaOk;
}

void CDoubleGammaTables::ResetDutyMaxima() {
  max_sum_ = 0;
  max_limited_sum_ = 0;
}

}  // namespace vorn::resfile

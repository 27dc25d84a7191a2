// Double-gamma tone tables and the ink duty limiter.
//
// Each ink's tone response is the rational curve
//
//   Curve(x) = x * 6502500 / ((255 - x) * ((a - b) * (255 - x)) + b * 65025 + 1)
//
// of the 8-bit ink value x with two parameters a and b (Curve(x) = x when
// a = b). Near 0 its slope is about 100 / a; Curve(255) is about 25500 / b.
// BuildInkGammaTable turns one curve into forward and inverse lookup tables;
// CDoubleGammaTables holds the tables of all inks of a job and limits the
// total ink of a pixel (the duty limit).
#ifndef VORN_RESFILE_DOUBLE_GAMMA_H
#define VORN_RESFILE_DOUBLE_GAMMA_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorn::resfile {

constexpr uint32_t kGammaOk = 0;
constexpr uint32_t kGammaErrParam = 0x0A000000;
constexpr uint32_t kGammaErrMemory = 0x09000000;

// The curve of one ink. The three coefficients are not used by the tables;
// the colour-management layer reads them.
struct ToneCurve {
  double a = 0.0;
  double b = 0.0;
  // Inverse samples: T[k] is the ink value whose curve reaches k (T[0] = 0).
  std::array<double, 257> samples{};
  std::array<double, 3> coefficients{};
};

// The tables of one ink. Forward values are in units of 1/s, where s is 16
// for tables built with limit 4080 and 1 for limit 255.
struct InkGammaRecord {
  uint32_t built = 0;
  std::array<uint32_t, 256> lut{};         // Curve(v) * s, 0 to 255 s
  std::array<uint32_t, 4081> inverse{};    // forward value t -> ink value (low byte)
  std::array<double, 256> curve_256{};     // Curve(v) * 256, at most 65535
  std::array<uint8_t, 65536> inverse_16{}; // inverse at 1/256 resolution
  ToneCurve curve;
};

// Builds one record for the curve (a, b); limit 255 gives s = 1, any other
// limit s = 16. 0x0A000000 for a NULL record, or a or b below 1 (the curve
// would divide by zero or turn negative).
uint32_t BuildInkGammaTable(InkGammaRecord* record, int32_t a, int32_t b, uint32_t limit);
// lut[v] (v above 255 reads entry 255).
uint32_t GetLutValue(const InkGammaRecord& record, uint32_t v);
// The low byte of inverse[t] (t above 4080 reads entry 4080).
uint32_t GetInverseValue(const InkGammaRecord& record, uint32_t t);

class CDoubleGammaTables {
 public:
  // Builds the records of n inks with limit 4080 and the gain-scaled forward
  // table of each (entry v = lut[v] * gain / 1024; gains in 1/1024), and sets
  // the duty limit in percent (negative switches the limiter off).
  // 0x0A000000 for a NULL array, n below 1 or an a or b below 1;
  // 0x09000000 when the tables cannot be allocated. A failed build leaves
  // the limiter off.
  uint32_t BuildDoubleGammaTables(int32_t duty_percent, const uint32_t* gains, const int32_t* a, const int32_t* b,
                                  int32_t n);
  // Limits one pixel of n inks: when the sum of the inks' gain-scaled values
  // exceeds duty_percent of 4080, every ink is scaled by the same factor and
  // mapped back through its inverse table; *limited (when given) says so.
  // Otherwise, and while the limiter is off, out = in. Input values are 0 to
  // 255; larger ones count as 255. 0x0A000000 for a NULL in or out, a
  // negative n, or, with the limiter on, more inks than were built.
  uint32_t LimitInkDuty(int32_t n, const uint32_t* in, uint32_t* out, uint32_t* limited);
  void ResetDutyMaxima();

  int32_t duty_percent() const { return duty_percent_; }
  size_t ink_count() const { return records_.size(); }
  const InkGammaRecord& record(size_t i) const { return records_[i]; }
  const std::array<uint32_t, 256>& scaled_lut(size_t i) const { return scaled_[i]; }
  uint32_t max_sum() const { return max_sum_; }
  uint32_t max_limited_sum() const { return max_limited_sum_; }

 private:
  int32_t duty_percent_ = -1;
  std::vector<InkGammaRecord> records_;
  std::vector<std::array<uint32_t, 256>> scaled_;
  uint32_t max_sum_ = 0;
  uint32_t max_limited_sum_ = 0;
};

}  // namespace vorn::resfile

#endif

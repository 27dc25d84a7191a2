/*
 * Turns dot counters and print geometry into one estimated ink amount per ink. AddDots accumulates
 * counters in dots_, EndInkPage folds them with the periodic head work into one vector in pages_,
 * and EndInkJob sums the ended pages, adds the job terms and writes the result back to the
 * dictionary. The shared base reads tables and factors from the dictionary at each call, so a
 * changed parameter affects the next call. The three printer classes supply print length, scan
 * count and interval count, which the periodic term reaches through a virtual call. Dots not
 * closed by EndInkPage are missing from the job's total.
 */
#include "ink/calculator.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "common/codec/byte_cursor.h"
#include "ink/log.h"
#include "zuif.h"

namespace korrin {

namespace {

constexpr std::string_view kEmpty = "{0} is empty.";
constexpr std::string_view kSizeMismatchTo = "{0} is empty or size mismatch to {1}.";
constexpr char kPageCheck[] = "{148E4225-D4F0-4B6C-9D43-699EABA38C65}";
constexpr char kJobCheck[] = "{D8CCAAD2-1857-43E9-BE81-8EB891F9F437}";

// Element i of a list, or a general failure (an index beyond a resource list).
template <class T>
const T& At(const std::vector<T>& v, size_t i) {
  if (i >= v.size()) throw std::out_of_range("index beyond a resource list");
  return v[i];
}

template <class T>
std::optional<T> FirstOf(const ParamDict& d, uint32_t id) {
  return d.First<T>(id);
}

// A double that has to become a 32-bit integer: refused when it is not
// finite or does not fit, never converted unchecked.
int32_t CheckedInt32(double v, std::string_view what) {
  // The finite test comes first because NaN compares false with both limits and would otherwise
  // reach the cast. Callers also rely on this check for divisions by zero, whose infinity or NaN
  // ends here as InvalidResource. The cast itself drops fractions, so callers apply ceil, trunc or
  // round beforehand.
  if (!std::isfinite(v) || v < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
      v > static_cast<double>(std::numeric_limits<int32_t>::max())) {
    throw InvalidResource("{0} is out of range.", what);
  }
  return static_cast<int32_t>(v);
}

// Serves the quotients computed in 64 bits, such as the interval counts of DTF and DTG, so they
// are narrowed without a detour through double.
int32_t CheckedInt32(int64_t v, std::string_view what) {
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    throw InvalidResource("{0} is out of range.", what);
  }
  return static_cast<int32_t>(v);
}

void AddInto(std::vector<double>& sum, const std::vector<double>& term, const char* check) {
  // The sizes are compared before anything is added, so a mismatch leaves sum unchanged. The check
  // text tells a page failure from a job failure.
  if (term.size() != sum.size()) throw Except(-1, check);
  for (size_t i = 0; i < sum.size(); ++i) sum[i] += term[i];
}

}  // namespace

// ---- Lookups ---------------------------------------------------------------

size_t C1Calculator::InkCount() const {
  const auto* inks = Ints(res::kInkCodes);
  // A missing list raises here, which lets callers that have called InkCount dereference
  // Ints(res::kInkCodes) without a null test of their own. A list that is present but empty gives
  // 0.
  if (inks == nullptr) throw InvalidResource(kEmpty, res::kInkCodes);
  return inks->size();
}

// Returns the position of the first match. A missing list and an unknown key both give 0, the same
// as a hit on the first entry, so callers fall back to the first row or column and can't tell the
// cases apart.
size_t C1Calculator::FindIndex(uint32_t list_id, int32_t key) const {
  const auto* list = Ints(list_id);
  if (list == nullptr) return 0;
  for (size_t i = 0; i < list->size(); ++i) {
    if ((*list)[i] == key) return i;
  }
  return 0;
}

std::vector<double> C1Calculator::PerInkFactor(size_t n) const {
  // The per-ink list keeps its own length; n sizes only the fallback that repeats one value.
  // Callers read the result through At, so a list shorter than the ink count raises there.
  if (const auto* m = Ints(res::kInkMultiplier)) return std::vector<double>(m->begin(), m->end());
  const auto all = FirstOf<int32_t>(*dict_, res::kInkMultiplierAll);
  if (!all) throw InvalidResource(kEmpty, res::kInkMultiplierAll);
  return std::vector<double>(n, static_cast<double>(*all));
}

// Row `kind` of an event table (keyed by the event kinds) and of the amount
// per dot (keyed by the dot kinds), n zeros when a list is missing. A table
// too short for its row is a general failure.
std::vector<double> C1Calculator::EventRow(uint32_t table_id, int32_t kind, size_t n) const {
  const auto* columns = Ints(res::kInkCodes);
  std::vector<double> row;
  const size_t w = columns ? columns->size() : 0;
  if (table_id == res::kAmountPerDot) {
    const auto* table = Doubles(table_id);
    if (table != nullptr && Ints(res::kDotKinds) != nullptr && columns != nullptr) {
      // Tables are stored row by row with one column per ink: with w = 4 and a kind found at
      // position 2, elements 8 to 11 are read. Event kinds are passed here as well, so their
      // amount per dot comes from the row whose code in kDotKinds equals the event's.
      const size_t r = FindIndex(res::kDotKinds, kind);
      for (size_t i = 0; i < w; ++i) row.push_back(At(*table, r * w + i));
    }
  } else {
    const auto* table = Ints(table_id);
    if (table != nullptr && Ints(res::kEventKinds) != nullptr && columns != nullptr) {
      const size_t r = FindIndex(res::kEventKinds, kind);
      for (size_t i = 0; i < w; ++i) row.push_back(static_cast<double>(At(*table, r * w + i)));
    }
  }
  if (row.empty()) row.assign(n, 0.0);
  return row;
}

// Decides whether the third event term is added by EndInkPage (type 2, DTG) or by EndInkJob (other
// types or none). Both must ask this same question, or the term would be counted twice or not at
// all.
bool C1Calculator::ThirdTermPerPage() const {
  const auto type = FirstOf<int32_t>(*dict_, ZUIDS32_ZU_CALCULATOR_TYPE);
  return type && *type == 2;
}

int32_t C1Calculator::PrintUnit() const {
  if (const auto unit = FirstOf<int32_t>(*dict_, ZUIDS32_ZU_PRINT_UNIT)) return *unit;
  LogWrite(kLogWarn, "{} is not set. consider as 0.", ZUIDS32_ZU_PRINT_UNIT);
  return FirstOf<int32_t>(*dict_, res::kPrintUnits).value_or(-1);
}

// This position selects the column of every per-mode list. Without a kPrintUnits list it is 0 for
// whatever unit is set.
size_t C1Calculator::PrintModeIndex() const { return FindIndex(res::kPrintUnits, PrintUnit()); }

int32_t C1Calculator::ValueByPrintMode(uint32_t id) const {
  const size_t i = PrintModeIndex();
  const auto* list = Ints(id);
  if (list == nullptr) throw InvalidResource(kEmpty, id);
  if (list->size() <= i) throw InvalidResource("size mismatch between {0} and {1}.", id, res::kPrintUnits);
  return (*list)[i];
}

// A per-mode list takes precedence over the print parameter. The result is then checked against
// kVsdValues and replaced by the first entry when it isn't listed, so the lookup in ValueByVsd
// finds the value it searches for.
int32_t C1Calculator::EffectiveVsd() const {
  int32_t vsd;
  if (const auto* per_mode = Ints(res::kModeVsd)) {
    vsd = At(*per_mode, PrintModeIndex());
  } else {
    vsd = FirstOf<int32_t>(*dict_, ZUIDS32_ZU_PRINT_VSD).value_or(0);
  }
  const auto* valid = Ints(res::kVsdValues);
  if (valid == nullptr) throw InvalidResource(kEmpty, res::kVsdValues);
  for (int32_t v : *valid) {
    if (v == vsd) return vsd;
  }
  LogWrite(kLogWarn, "{}:{} is invalid. Regard as {}.", ZUIDS32_ZU_PRINT_VSD, vsd, valid->front());
  return valid->front();
}

double C1Calculator::ValueByVsd(uint32_t id) const {
  const auto* list = Doubles(id);
  if (list == nullptr) throw InvalidResource(kEmpty, id);
  return At(*list, FindIndex(res::kVsdValues, EffectiveVsd()));
}

namespace {

double ImageMm(const ParamDict& d, uint32_t size_id, uint32_t res_id, const char* missing_res) {
  const auto size = d.First<int32_t>(size_id);
  // The size is tested before the resolution, so an image without a size measures 0 mm and needs
  // no resolution. Once a size is present, a missing or non-positive resolution raises instead of
  // dividing by it.
  if (!size || *size < 0) {
    LogWrite(kLogWarn, "{} is not set. consider as 0.", size_id);
    return 0.0;
  }
  const auto dpi = d.First<int32_t>(res_id);
  if (!dpi || *dpi <= 0) throw InvalidArgument(missing_res);
  // 127 / 5 is 25.4, the millimetres in an inch: 3000 pixels at 300 dpi give 10 inches, or 254 mm.
  return static_cast<double>(*size) / static_cast<double>(*dpi) * 127.0 / 5.0;
}

}  // namespace

double C1Calculator::ImageWidthMm() const {
  return ImageMm(*dict_, ZUIDS32_ZU_IMAGE_SIZE_X, ZUIDS32_ZU_SOURCE_RESOLUTION_X, "Source resolution x is not set.");
}

double C1Calculator::ImageHeightMm() const {
  return ImageMm(*dict_, ZUIDS32_ZU_IMAGE_SIZE_Y, ZUIDS32_ZU_SOURCE_RESOLUTION_Y, "Source resolution y is not set.");
}

double C1Calculator::UnitLengthMm() const {
  const int32_t a = ValueByPrintMode(res::kScanLengthNumerator);
  // Denominator A wins whenever its list exists. The fraction is in inches: numerator 1 over
  // denominator 2 gives 12.7 mm.
  const uint32_t b_id = Ints(res::kScanLengthDenominatorA) ? res::kScanLengthDenominatorA : res::kScanLengthDenominatorB;
  const int32_t b = ValueByPrintMode(b_id);
  if (b == 0) throw InvalidResource("{0} is zero.", b_id);
  return static_cast<double>(a) / static_cast<double>(b) * 127.0 / 5.0;
}

double C1Calculator::ScanTime() const {
  const int32_t d = ValueByPrintMode(res::kScanTimeKey);
  const auto length = [&](uint32_t id) -> uint64_t {
    const auto* v = Ints(id);
    return v ? v->size() : 0;
  };
  // Three keys select one scan time: y from the print mode's key, x from the CRS rate (100 if
  // unset) and z from the special print mode (0 if unset).
  const uint64_t y = FindIndex(res::kScanTimeKeys, d);
  const uint64_t e = length(res::kScanTimeKeys);
  const uint64_t x = FindIndex(res::kCrsRateKeys, FirstOf<int32_t>(*dict_, ZUIDS32_ZU_CRS_RATE).value_or(100));
  const uint64_t l = length(res::kCrsRateKeys);
  const uint64_t z = FindIndex(res::kSpecialModeKeys, FirstOf<int32_t>(*dict_, ZUIDS32_ZU_SPECIAL_PRINT_MODE).value_or(0));
  const uint64_t p = length(res::kSpecialModeKeys);
  const auto* table = Doubles(res::kScanTimes);
  if (table == nullptr) throw InvalidResource(kEmpty, res::kScanTimes);
  uint64_t need = 0;
  // The table must hold at least p * l * e entries. A missing key list has length 0 and makes the
  // need 0, so this test then passes for any table and the bounds check in At is what guards the
  // read.
  if (!vorn::codec::CheckedMul(p, l, &need) || !vorn::codec::CheckedMul(need, e, &need) || table->size() < need) {
    throw InvalidResource("size mismatch between {0}, {1}, {2} and {3}.", res::kScanTimes, res::kScanTimeKeys,
                          res::kCrsRateKeys, res::kSpecialModeKeys);
  }
  // x + (y + z * e) * l; every factor is a position in or a length of a list.
  uint64_t index = 0;
  // With l = 3 rates and e = 2 time keys, x = 1, y = 1 and z = 1 give (1 * 2 + 1) * 3 + 1 = 10, so
  // the rate varies fastest and the special mode slowest.
  if (!vorn::codec::CheckedMul(z, e, &index) || !vorn::codec::CheckedAdd(index, y, &index) ||
      !vorn::codec::CheckedMul(index, l, &index) || !vorn::codec::CheckedAdd(index, x, &index)) {
    throw std::out_of_range("scan-time index");
  }
  return At(*table, static_cast<size_t>(index));
}

int32_t C1Calculator::TripsPerInterval() const {
  const double a = ValueByVsd(res::kTripTimeA);
  const double b = ValueByVsd(res::kTripTimeB);
  const double c = ValueByVsd(res::kScanWidthDivisor);
  const double t = (a + b) / 1000.0;
  const double w = FirstOf<double>(*dict_, res::kWidthAddition).value_or(0.0);
  const double x = ImageWidthMm();
  const double m = FirstOf<double>(*dict_, res::kTripMargin).value_or(0.0);
  const double v = FirstOf<double>(*dict_, res::kIntervalValue).value_or(0.0);
  // The numerator looks the width and the divisor up once more.
  const double x2 = ImageWidthMm();
  const double c2 = ValueByVsd(res::kScanWidthDivisor);
  // The divisor is a round trip: twice the image width plus addition plus the distance c covers in
  // time t. With c = 500, v = 10, x = 1000, w = 100, t = 0.2 and m = 0 this is 6000 / 2400 + 1 =
  // 3.5, truncated to 3. A large margin can make the result zero or negative, which the DTG
  // interval count allows for.
  const double trips = ((c2 * v + x2) - 2.0 * m) / (2.0 * (t * c + (x + w))) + 1.0;
  return CheckedInt32(std::trunc(trips), "Trips per interval");
}

bool C1Calculator::BiDirectional() const {
  const auto bi = FirstOf<int32_t>(*dict_, ZUIDS32_ZU_PRINT_BI_DIRECTION);
  return bi && *bi == 1;
}

int64_t C1Calculator::ScansBothWays() const {
  // Held in 64 bits because doubling a large 32-bit scan count could overflow.
  const int64_t s = ScanCount();
  return BiDirectional() ? s : 2 * s;
}

double C1Calculator::LengthWithAddition() const {
  const auto g = FirstOf<double>(*dict_, res::kLengthAddition);
  const auto k = FirstOf<int32_t>(*dict_, res::kLengthAdditionCount);
  // A count of k stands for k - 1 additions: k = 3 and g = 10 add 20 mm to the image height. If
  // either value is absent nothing is added. Widening k first keeps the subtraction from
  // overflowing.
  const double addition = (g && k) ? static_cast<double>(int64_t{*k} - 1) * *g : 0.0;
  return addition + ImageHeightMm();
}

int32_t C1Calculator::PlainScanCount() const {
  const double u = UnitLengthMm();
  const double l = PrintLength();
  // A partly filled last unit still costs a whole scan: 100 mm at 12.7 mm per unit is 7.87, so 8
  // scans.
  return CheckedInt32(std::ceil(l / u), "Scan count");
}

// ---- The three printers ----------------------------------------------------

double C1Calculator_DTF::PrintLength() const { return ImageHeightMm(); }

int32_t C1Calculator_DTF::ScanCount() const {
  const int32_t a = ValueByPrintMode(res::kScanAddend);
  const double u = UnitLengthMm();
  const double l = PrintLength();
  // The addend less one is added before rounding up: 100 mm at 12.7 mm per unit with a = 4 gives
  // 7.87 + 3, so 11 scans.
  return CheckedInt32(std::ceil(l / u + a - 1), "Scan count");
}

int32_t C1Calculator_DTF::IntervalCount() const {
  const double v = FirstOf<double>(*dict_, res::kIntervalValue).value_or(0.0);
  const double t = ScanTime();
  const double per = std::floor(v / t);
  // q is the number of whole scans that fit in one interval: v = 60 and t = 7 give 8, and 100
  // scans then make 12 intervals. It stays 1 when the interval is unset, shorter than a scan, or
  // the quotient isn't finite, so the division below never meets zero.
  int64_t q = 1;
  if (std::isfinite(per) && per >= 1.0 && per <= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    q = static_cast<int64_t>(per);
  }
  return CheckedInt32(ScansBothWays() / q, "Interval count");
}

double C1Calculator_LFP::PrintLength() const { return LengthWithAddition(); }
int32_t C1Calculator_LFP::ScanCount() const { return PlainScanCount(); }

int32_t C1Calculator_LFP::IntervalCount() const {
  const double s = static_cast<double>(ScansBothWays());
  const double w = FirstOf<double>(*dict_, res::kWidthAddition).value_or(0.0);
  const double x = ImageWidthMm();
  const double sp = ValueByVsd(res::kScanWidthDivisor);
  if (sp == 0.0) throw InvalidResource("{0} is zero.", res::kScanWidthDivisor);
  // Total time is the time of one pass times the passes: (1000 + 200) / 600 * 30 = 60, and an
  // interval of 25 then gives 2. Unlike the other two printers, this one raises when the interval
  // value is missing or zero.
  const double t = (x + w) / sp * s;
  const auto v = FirstOf<double>(*dict_, res::kIntervalValue);
  if (!v || *v == 0.0) throw InvalidResource(kEmpty, res::kIntervalValue);
  return CheckedInt32(std::trunc(t / *v), "Interval count");
}

double C1Calculator_DTG::PrintLength() const { return LengthWithAddition(); }
int32_t C1Calculator_DTG::ScanCount() const { return PlainScanCount(); }

int32_t C1Calculator_DTG::IntervalCount() const {
  const int64_t q = TripsPerInterval();
  // Each trip holds two scans when printing both ways and one otherwise, so the plain ScanCount is
  // used here and not ScansBothWays. With 50 scans and q = 3 the result is 50 / 6 + 1 = 9 both
  // ways, or 50 / 3 + 1 = 17 one way.
  int64_t divisor = BiDirectional() ? 2 * q : q;
  // TripsPerInterval may return zero or less; the floor of 1 avoids a division by zero and a
  // negative count.
  if (divisor < 1) divisor = 1;
  return CheckedInt32(ScanCount() / divisor + 1, "Interval count");
}

// ---- Dots, pages and jobs --------------------------------------------------

void C1Calculator::AddDots(int32_t num_inks, const uint64_t* counters) {
  // A negative count would read a counter triple for every ink of the resource.
  if (num_inks < 0) throw InvalidArgument("ink count {0} is negative.", num_inks);
  if (counters == nullptr && num_inks > 0) throw InvalidArgument("dot counters are NULL.");
  const int32_t v = EffectiveVsd();
  // A dot kind is the VSD in the upper bits and the dot size in the low byte: VSD 3 with size 2 is
  // 0x302. The shift is done unsigned so that a negative VSD stays well defined.
  const uint32_t kind = static_cast<uint32_t>(v) << 8;
  const size_t r1 = FindIndex(res::kDotKinds, static_cast<int32_t>(kind | 1));
  const size_t r2 = FindIndex(res::kDotKinds, static_cast<int32_t>(kind | 2));
  const size_t r3 = FindIndex(res::kDotKinds, static_cast<int32_t>(kind | 3));
  const auto* kinds = Ints(res::kDotKinds);
  const size_t rows = kinds ? kinds->size() : 0;
  const size_t n = InkCount();
  // dots_ only grows here and EndInkPage clears it, so repeated calls within a page add up.
  // Element c + n * r belongs to ink column c and kind row r.
  if (dots_.size() < n * rows) dots_.resize(n * rows, 0.0);
  const size_t m = std::min(static_cast<size_t>(num_inks), n);
  const auto* order = Ints(ZUIDS32_ZU_INK_ORDER);
  // Requiring exactly n entries keeps the reads of order within bounds, as m is at most n.
  if (order == nullptr || order->size() != n) {
    throw InvalidResource(kSizeMismatchTo, ZUIDS32_ZU_INK_ORDER, res::kInkCodes);
  }
  const auto& inks = *Ints(res::kInkCodes);
  for (size_t i = 0; i < m; ++i) {
    // Counters arrive in the caller's ink order while dots_ uses the resource's columns, so each
    // ink is translated by its code. For i = 1 the counters 3, 4 and 5 are sizes 3, 2 and 1.
    size_t c = 0;
    while (c < n && inks[c] != (*order)[i]) ++c;
    if (c == n) throw InvalidResource(ReadyText{}, "");  // the inks before it stay counted
    double& size1 = dots_.at(c + n * r1);
    double& size2 = dots_.at(c + n * r2);
    double& size3 = dots_.at(c + n * r3);
    size1 += static_cast<double>(counters[3 * i + 2]);
    size2 += static_cast<double>(counters[3 * i + 1]);
    size3 += static_cast<double>(counters[3 * i]);
  }
}

std::vector<double> C1Calculator::DotTerm() const {
  const size_t n = InkCount();
  const auto* kinds = Ints(res::kDotKinds);
  if (kinds == nullptr) throw InvalidResource(kEmpty, res::kDotKinds);
  const auto* per_dot = Doubles(res::kAmountPerDot);
  if (per_dot == nullptr) throw InvalidResource(kEmpty, res::kAmountPerDot);
  std::vector<double> a = dots_;
  // A page without AddDots has an empty dots_; padding a copy with zeros makes its dot term zero.
  if (a.size() < n * kinds->size()) a.resize(n * kinds->size(), 0.0);
  const auto* weights = Doubles(res::kDotWeights);
  const std::vector<double> w = weights ? *weights : std::vector<double>(n, 1.0);
  const size_t p = FindIndex(res::kSpecialModeKeys, FirstOf<int32_t>(*dict_, ZUIDS32_ZU_SPECIAL_PRINT_MODE).value_or(0));
  const auto* factors = Doubles(res::kDotSizeFactors);
  std::vector<double> result(n, 0.0);
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < kinds->size(); ++j) {
      const size_t g = i + n * j;
      const int32_t h = (*kinds)[j];
      double f = 1.0;
      // Kinds with bit 0x8000 set take no size factor. For the rest, each special mode owns three
      // factors: size 2 in mode position 1 reads element 1 + 3 = 4. A size of 0 or a position
      // beyond the list leaves the factor at 1.
      if (factors != nullptr && !factors->empty() && (h & 0x8000) == 0) {
        if ((h & 0xFF) == 0) {
          LogWrite(kLogError, "Not support dotSize {}", h);
        } else {
          const size_t x = static_cast<size_t>((h & 0xFF) - 1) + 3 * p;
          if (x < factors->size()) f = (*factors)[x];
        }
      }
      result[i] += a[g] * At(*per_dot, g) * f * At(w, i);
    }
  }
  return result;
}

std::vector<double> C1Calculator::EventTerm(uint32_t table_id, uint32_t factor_id) const {
  const size_t n = InkCount();
  // An unset factor makes the whole term zero, yet the multiplier and the event kinds must still
  // be present. Otherwise each kind adds multiplier * events * amount per dot * factor: 2 * 3 * 50
  // * 1 = 300.
  const double factor = static_cast<double>(FirstOf<int32_t>(*dict_, factor_id).value_or(0));
  const std::vector<double> m = PerInkFactor(n);
  std::vector<double> result(n, 0.0);
  const auto* events = Ints(res::kEventKinds);
  if (events == nullptr) throw InvalidResource(kEmpty, res::kEventKinds);
  for (int32_t k : *events) {
    const std::vector<double> a = EventRow(table_id, k, n);
    const std::vector<double> b = EventRow(res::kAmountPerDot, k, n);
    for (size_t i = 0; i < n; ++i) result[i] += At(m, i) * (At(a, i) * At(b, i)) * factor;
  }
  return result;
}

std::vector<double> C1Calculator::PeriodicTerm() const {
  const size_t n = InkCount();
  const std::vector<double> m = PerInkFactor(n);
  std::vector<double> result(n, 0.0);
  const auto* events = Ints(res::kEventKinds);
  if (events == nullptr) throw InvalidResource(kEmpty, res::kEventKinds);
  // The interval count is the same for every ink and event kind: taken once,
  // where it is first needed.
  std::optional<double> e;
  for (int32_t k : *events) {
    const std::vector<double> a = EventRow(res::kPeriodicEvents, k, n);
    const std::vector<double> b = EventRow(res::kAmountPerDot, k, n);
    for (size_t i = 0; i < n; ++i) {
      // IntervalCount is virtual and may raise on missing geometry; with no event kinds or no inks
      // it isn't called at all.
      if (!e) e = static_cast<double>(IntervalCount());
      result[i] += (At(a, i) * At(b, i)) * At(m, i) * *e;
    }
  }
  return result;
}

void C1Calculator::EndInkPage() {
  const size_t n = InkCount();
  std::vector<double> sum(n, 0.0);
  AddInto(sum, DotTerm(), kPageCheck);
  AddInto(sum, PeriodicTerm(), kPageCheck);
  if (ThirdTermPerPage()) AddInto(sum, EventTerm(res::kThirdEvents, res::kThirdFactor), kPageCheck);
  // The page is stored and the dots cleared only after every term has succeeded. If a term raises,
  // dots_ and pages_ stay as they were.
  pages_.push_back(std::move(sum));
  dots_.clear();
}

void C1Calculator::EndInkJob() {
  const size_t n = InkCount();
  std::vector<double> total(n, 0.0);
  std::vector<std::vector<double>> pages;
  // Taking the pages out before the sums means a failure further down still leaves pages_ empty,
  // so they don't enter the next job.
  pages.swap(pages_);
  for (const auto& page : pages) AddInto(total, page, kJobCheck);
  if (!ThirdTermPerPage()) AddInto(total, EventTerm(res::kThirdEvents, res::kThirdFactor), kJobCheck);
  AddInto(total, EventTerm(res::kFirstJobEvents, res::kFirstJobFactor), kJobCheck);
  AddInto(total, EventTerm(res::kSecondJobEvents, res::kSecondJobFactor), kJobCheck);

  const auto* divisor = Doubles(res::kInkDivisor);
  if (divisor == nullptr || divisor->size() != n) throw InvalidResource(kSizeMismatchTo, res::kInkDivisor, res::kInkCodes);
  const auto* order = Ints(ZUIDS32_ZU_INK_ORDER);
  if (order == nullptr || order->size() != n) {
    throw InvalidResource(kSizeMismatchTo, ZUIDS32_ZU_INK_ORDER, res::kInkCodes);
  }
  const auto& inks = *Ints(res::kInkCodes);
  std::vector<int32_t> out(n, 0);
  for (size_t j = 0; j < n; ++j) {
    size_t c = 0;
    while (c < n && inks[c] != (*order)[j]) ++c;
    if (c == n) continue;  // not an ink of the resource: 0
    if ((*divisor)[c] == 0.0) throw InvalidResource("{0} is zero for ink {1}.", res::kInkDivisor, inks[c]);
    // The result is stored in hundredths: a total of 2.5e9 with divisor 2 is 1.25, stored as 125.
    // Entries follow the ink order parameter, not the resource's columns.
    const double amount = total[c] / 1000000000.0 / (*divisor)[c];
    out[j] = CheckedInt32(std::round(amount * 100.0), "Ink amount");
  }
  // Reached only when every ink has been computed, so a failure leaves the previous amounts in the
  // dictionary.
  dict_->SetVector(ZUIDS32_ZU_INK_AMOUNT, out.data(), out.size());
}

// The pointer is kept by the calculator, so the dictionary must outlive it. The class is fixed
// here, while ThirdTermPerPage reads the type again at each page and job end.
std::unique_ptr<Calculator> CreateCalculator(ParamDict* dict) {
  const int32_t type = dict->First<int32_t>(ZUIDS32_ZU_CALCULATOR_TYPE).value_or(0);
  switch (type) {
    case 0: return std::make_unique<C1Calculator_DTF>(dict);
    case 1: return std::make_unique<C1Calculator_LFP>(dict);
    case 2: return std::make_unique<C1Calculator_DTG>(dict);
    default: throw InvalidResource("{0} is not support calculator type.", type);
  }
}

}  // namespace korrin

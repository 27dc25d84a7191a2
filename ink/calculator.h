// The ink calculators: the dots of each page and the work of the print head
// in, one estimated amount per ink at the end of a job out. Every table and
// factor comes from the instance's dictionary (resource values under ids
// 0x0201xxxx as 32-bit integers, 0x0206xxxx as doubles).
#ifndef VORN_INK_CALCULATOR_H
#define VORN_INK_CALCULATOR_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ink/param_dict.h"

namespace korrin {

// Resource values the calculators read.
namespace res {
inline constexpr uint32_t kInkCodes = 0x2010002;           // ink columns
inline constexpr uint32_t kInkMultiplierAll = 0x2010003;   // one multiplier for every ink
inline constexpr uint32_t kDotKinds = 0x2010004;           // (VSD << 8) | dot size
inline constexpr uint32_t kVsdValues = 0x2010005;
inline constexpr uint32_t kEventKinds = 0x2010007;
inline constexpr uint32_t kPeriodicEvents = 0x2010008;
inline constexpr uint32_t kThirdEvents = 0x2010009;
inline constexpr uint32_t kFirstJobEvents = 0x201000A;
inline constexpr uint32_t kSecondJobEvents = 0x201000B;
inline constexpr uint32_t kThirdFactor = 0x201000C;
inline constexpr uint32_t kFirstJobFactor = 0x201000D;
inline constexpr uint32_t kSecondJobFactor = 0x201000E;
inline constexpr uint32_t kPrintUnits = 0x201000F;
inline constexpr uint32_t kScanLengthDenominatorB = 0x2010011;
inline constexpr uint32_t kScanTimeKey = 0x2010012;
inline constexpr uint32_t kScanAddend = 0x2010013;
inline constexpr uint32_t kScanLengthNumerator = 0x2010014;
inline constexpr uint32_t kCrsRateKeys = 0x2010015;
inline constexpr uint32_t kSpecialModeKeys = 0x2010016;
inline constexpr uint32_t kScanTimeKeys = 0x2010018;
inline constexpr uint32_t kScanLengthDenominatorA = 0x201001A;
inline constexpr uint32_t kModeVsd = 0x201001B;
inline constexpr uint32_t kLengthAdditionCount = 0x201001C;
inline constexpr uint32_t kInkMultiplier = 0x201001D;
inline constexpr uint32_t kInkDivisor = 0x2060001;
inline constexpr uint32_t kLengthAddition = 0x2060002;
inline constexpr uint32_t kWidthAddition = 0x2060003;
inline constexpr uint32_t kAmountPerDot = 0x2060004;
inline constexpr uint32_t kIntervalValue = 0x2060005;
inline constexpr uint32_t kScanTimes = 0x2060006;
inline constexpr uint32_t kDotSizeFactors = 0x2060007;
inline constexpr uint32_t kScanWidthDivisor = 0x2060008;
inline constexpr uint32_t kDotWeights = 0x2060009;
inline constexpr uint32_t kTripMargin = 0x206000A;
inline constexpr uint32_t kTripTimeB = 0x206000B;
inline constexpr uint32_t kTripTimeA = 0x206000C;
}  // namespace res

class Calculator {
 public:
  virtual ~Calculator() = default;
  virtual void EndInkPage() = 0;
  virtual void EndInkJob() = 0;
  // counters: 3 per ink, from dot size 3 down to dot size 1.
  virtual void AddDots(int32_t num_inks, const uint64_t* counters) = 0;
  virtual double PrintLength() const = 0;  // millimetres
  virtual int32_t ScanCount() const = 0;
  virtual int32_t IntervalCount() const = 0;
};

// What the three calculators share: dot accumulation, page and job terms and
// the lookups of the print geometry.
class C1Calculator : public Calculator {
 public:
  explicit C1Calculator(ParamDict* dict) : dict_(dict) {}
  void EndInkPage() override;
  void EndInkJob() override;
  void AddDots(int32_t num_inks, const uint64_t* counters) override;

  // Geometry lookups.
  int32_t PrintUnit() const;
  size_t PrintModeIndex() const;
  int32_t EffectiveVsd() const;
  int32_t ValueByPrintMode(uint32_t id) const;
  double ValueByVsd(uint32_t id) const;
  double ImageWidthMm() const;
  double ImageHeightMm() const;
  double UnitLengthMm() const;
  double ScanTime() const;
  int32_t TripsPerInterval() const;

  // The per-ink terms of a page and a job.
  std::vector<double> DotTerm() const;
  std::vector<double> EventTerm(uint32_t table_id, uint32_t factor_id) const;
  std::vector<double> PeriodicTerm() const;

  // Accumulated dots of the current page and the ended pages of the job.
  const std::vector<double>& dots() const { return dots_; }
  const std::vector<std::vector<double>>& pages() const { return pages_; }

 protected:
  // Print length and scan count of the large-format and direct-to-garment printers.
  double LengthWithAddition() const;
  int32_t PlainScanCount() const;
  // The scan count, doubled unless the head prints in both directions.
  int64_t ScansBothWays() const;
  bool BiDirectional() const;

  size_t InkCount() const;
  const std::vector<int32_t>* Ints(uint32_t id) const { return dict_->Find<int32_t>(id); }
  const std::vector<double>* Doubles(uint32_t id) const { return dict_->Find<double>(id); }
  size_t FindIndex(uint32_t list_id, int32_t key) const;
  std::vector<double> PerInkFactor(size_t n) const;
  std::vector<double> EventRow(uint32_t table_id, int32_t kind, size_t n) const;
  bool ThirdTermPerPage() const;

  ParamDict* dict_;  // the instance's, not owned
  std::vector<double> dots_;
  std::vector<std::vector<double>> pages_;
};

class C1Calculator_DTF final : public C1Calculator {
 public:
  using C1Calculator::C1Calculator;
  double PrintLength() const override;
  int32_t ScanCount() const override;
  int32_t IntervalCount() const override;
};

class C1Calculator_LFP final : public C1Calculator {
 public:
  using C1Calculator::C1Calculator;
  double PrintLength() const override;
  int32_t ScanCount() const override;
  int32_t IntervalCount() const override;
};

class C1Calculator_DTG final : public C1Calculator {
 public:
  using C1Calculator::C1Calculator;
  double PrintLength() const override;
  int32_t ScanCount() const override;
  int32_t IntervalCount() const override;
};

// The calculator of the dictionary's calculator type: absent or 0 DTF,
// 1 LFP, 2 DTG; any other type raises InvalidResource.
std::unique_ptr<Calculator> CreateCalculator(ParamDict* dict);

}  // namespace korrin

#endif

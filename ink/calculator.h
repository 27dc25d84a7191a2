// The ink calculators: page dots and print geometry in, one amount per ink out.
#ifndef VORN_INK_CALCULATOR_H
#define VORN_INK_CALCULATOR_H

#include <cstdint>

namespace korrin {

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

}  // namespace korrin

#endif

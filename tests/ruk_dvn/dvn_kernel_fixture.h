// Test tooling: a stand-in for the second generation's kernel tables. Every
// table has the rows the built-in one has, and every cell a do-nothing
// kernel of its own that answers its id when called (table t: 10t + 1 in
// column A, 10t + 2 in B, 10t + 3 in C), except the 1-ink rows of the RGB
// threshold tables, which have no kernels. The dither tables have a kernel
// per key and column. A StandInKernelTables puts itself in the module's
// place for its lifetime.
#ifndef VORN_TESTS_RUK_DVN_DVN_KERNEL_FIXTURE_H
#define VORN_TESTS_RUK_DVN_DVN_KERNEL_FIXTURE_H

#include <cstdint>
#include <ostream>
#include <vector>

#include "halftone/ruk_dvn/kernel_tables.h"

namespace vorn::testing {

template <int Id>
uint32_t SepStandIn(const ht::dvn::SEP_LUT* const*, const void*, ht::BAND_BUFFER*, uint32_t,
                    int32_t, int32_t, int32_t, const uint8_t***, const uint8_t**, int32_t,
                    int32_t, int32_t) {
  return Id;
}

// The id a stand-in answers; 0 for NULL.
inline int SepKernelId(ht::dvn::SEP_KERNEL k) {
  return k == nullptr ? 0
                      : static_cast<int>(
                            k(nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr, 0, 0, 0));
}

struct KernelPairIds {
  int two, one;
  bool operator==(const KernelPairIds&) const = default;
};
inline KernelPairIds IdsOf(const ht::dvn::SEP_KERNEL* pair) {
  return {SepKernelId(pair[0]), SepKernelId(pair[1])};
}
inline std::ostream& operator<<(std::ostream& os, const KernelPairIds& p) {
  return os << "(" << p.two << ", " << p.one << ")";
}

template <int Id>
void DitherStandIn(uint8_t*, uint32_t, const void*, const uint8_t*, const uint32_t* const*,
                   const ht::SCREEN*, const ht::SCREEN_PHASE*, int32_t, int32_t, int32_t) {}

// The ink counts of the built-in tables' rows.
inline const std::vector<int32_t> kDvnRowsFull = {1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16};
inline const std::vector<int32_t> kDvnRowsNo16 = {1, 4, 5, 6, 7, 8, 9, 10, 11, 12};
inline const std::vector<int32_t> kDvnRowsCmyk = {4, 5, 6, 7, 8, 9, 10, 11, 12, 16};
inline const std::vector<int32_t> kDvnRowsCmykNo16 = {4, 5, 6, 7, 8, 9, 10, 11, 12};

// Table numbers of the stand-in ids, in the record's order.
enum DvnTableNo {
  kTRgb = 1,
  kTRgbAttribute,
  kTRgbExtraInk,
  kTRgbThreshold,
  kTRgbThresholdAttribute,
  kTRgb16,
  kTRgb16Attribute,
  kTCmyk,
  kTCmykAttribute,
  kTCmykBlank,
  kTCmykBlankAttribute,
  kTCmykThreshold,
  kTCmykThresholdAttribute,
  kTCmykBlankThreshold,
  kTCmykBlankThresholdAttribute,
  kTCmyk16,
  kTCmyk16Attribute,
};

class StandInKernelTables {
 public:
  StandInKernelTables() { ht::dvn::SetKernelTables(&record_); }
  ~StandInKernelTables() { ht::dvn::SetKernelTables(nullptr); }
  StandInKernelTables(const StandInKernelTables&) = delete;
  StandInKernelTables& operator=(const StandInKernelTables&) = delete;

  // The record, for tables a test changes before the next selection, and
  // the rows of the first dither table.
  ht::dvn::RUK_DVN_KERNEL_TABLES& record() { return record_; }
  ht::DITHER_KERNEL_ROW* ditherRows() { return dither_; }

 private:
  template <int T>
  static std::vector<ht::dvn::KERNEL_ROW> Rows(const std::vector<int32_t>& counts,
                                               bool emptyOne = false) {
    std::vector<ht::dvn::KERNEL_ROW> rows;
    for (const int32_t n : counts) {
      if (emptyOne && n == 1) {
        rows.push_back({1, nullptr, nullptr, nullptr});
      } else {
        rows.push_back({n, SepStandIn<10 * T + 1>, SepStandIn<10 * T + 2>, SepStandIn<10 * T + 3>});
      }
    }
    rows.push_back({-1, nullptr, nullptr, nullptr});
    return rows;
  }

  std::vector<ht::dvn::KERNEL_ROW> rgb_ = Rows<kTRgb>(kDvnRowsFull);
  std::vector<ht::dvn::KERNEL_ROW> rgbAttribute_ = Rows<kTRgbAttribute>(kDvnRowsFull);
  std::vector<ht::dvn::KERNEL_ROW> rgbExtraInk_ = Rows<kTRgbExtraInk>(kDvnRowsNo16);
  std::vector<ht::dvn::KERNEL_ROW> rgbThreshold_ = Rows<kTRgbThreshold>(kDvnRowsNo16, true);
  std::vector<ht::dvn::KERNEL_ROW> rgbThresholdAttribute_ =
      Rows<kTRgbThresholdAttribute>(kDvnRowsNo16, true);
  std::vector<ht::dvn::KERNEL_ROW> rgb16_ = Rows<kTRgb16>(kDvnRowsFull);
  std::vector<ht::dvn::KERNEL_ROW> rgb16Attribute_ = Rows<kTRgb16Attribute>(kDvnRowsFull);
  std::vector<ht::dvn::KERNEL_ROW> cmyk_ = Rows<kTCmyk>(kDvnRowsCmyk);
  std::vector<ht::dvn::KERNEL_ROW> cmykAttribute_ = Rows<kTCmykAttribute>(kDvnRowsCmyk);
  std::vector<ht::dvn::KERNEL_ROW> cmykBlank_ = Rows<kTCmykBlank>(kDvnRowsCmykNo16);
  std::vector<ht::dvn::KERNEL_ROW> cmykBlankAttribute_ =
      Rows<kTCmykBlankAttribute>(kDvnRowsCmykNo16);
  std::vector<ht::dvn::KERNEL_ROW> cmykThreshold_ = Rows<kTCmykThreshold>(kDvnRowsCmykNo16);
  std::vector<ht::dvn::KERNEL_ROW> cmykThresholdAttribute_ =
      Rows<kTCmykThresholdAttribute>(kDvnRowsCmykNo16);
  std::vector<ht::dvn::KERNEL_ROW> cmykBlankThreshold_ =
      Rows<kTCmykBlankThreshold>(kDvnRowsCmykNo16);
  std::vector<ht::dvn::KERNEL_ROW> cmykBlankThresholdAttribute_ =
      Rows<kTCmykBlankThresholdAttribute>(kDvnRowsCmykNo16);
  std::vector<ht::dvn::KERNEL_ROW> cmyk16_ = Rows<kTCmyk16>(kDvnRowsCmyk);
  std::vector<ht::dvn::KERNEL_ROW> cmyk16Attribute_ = Rows<kTCmyk16Attribute>(kDvnRowsCmyk);
  // Key k of table 1 (kinds other than 4 and 6): DitherStandIn<k> and
  // DitherStandIn<100 + k>; table 2 (kinds 4 and 6) 200 + k and 300 + k.
  ht::DITHER_KERNEL_ROW dither_[4] = {{1, DitherStandIn<1>, DitherStandIn<101>},
                                      {2, DitherStandIn<2>, DitherStandIn<102>},
                                      {0x22, DitherStandIn<0x22>, DitherStandIn<0x122>},
                                      {-1, nullptr, nullptr}};
  ht::DITHER_KERNEL_ROW ditherKind46_[4] = {{1, DitherStandIn<201>, DitherStandIn<301>},
                                            {2, DitherStandIn<202>, DitherStandIn<302>},
                                            {0x22, DitherStandIn<0x222>, DitherStandIn<0x322>},
                                            {-1, nullptr, nullptr}};

  ht::dvn::RUK_DVN_KERNEL_TABLES record_{
      rgb_.data(),          rgbAttribute_.data(),       rgbExtraInk_.data(),
      rgbThreshold_.data(), rgbThresholdAttribute_.data(), rgb16_.data(),
      rgb16Attribute_.data(), cmyk_.data(),             cmykAttribute_.data(),
      cmykBlank_.data(),    cmykBlankAttribute_.data(), cmykThreshold_.data(),
      cmykThresholdAttribute_.data(), cmykBlankThreshold_.data(),
      cmykBlankThresholdAttribute_.data(), cmyk16_.data(), cmyk16Attribute_.data(),
      dither_,              ditherKind46_};
};

}  // namespace vorn::testing

#endif

/*
 * Counts the dots each ink prints and turns the counts into ink amounts, either through a loadable
 * module driven by CInkConsumption or by droplet-size arithmetic done here. At page start
 * CDotCounter zeroes its counters and picks a kernel for 1 or 2 bits per dot; each band adds to
 * the raw counters, and page end scales these into the page counters before converting them.
 * Counters and amounts are held as parameters of the parameter manager, so the steps hand results
 * on through parameter ids. With a link, the module gets a whole page's counts in one go at page
 * end, and the amounts are read back only after its job has ended.
 */
#include "core/pipeline/dot_count.h"

#include <emmintrin.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <new>

#include "common/platform/try_make.h"
#include "common/resfile/base.h"
#include "core/diag/core_trace_log.h"
#include "core/params/param_ids.h"
#include "core/params/param_manager.h"
#include "core/params/param_store.h"
#include "core/params/prt_info_set.h"
#include "core/pipeline/spool.h"
#include "core/pipeline/stage_clock.h"
#include "vorn_result.h"
#include "zuif.h"

namespace vorn::core {

namespace {

// Upper limit on the inks that get a counter. InitDotCount searches only this many codes of the
// ink set, so an ink listed later maps to no counter and its plane is skipped.
constexpr int32_t kMaxCounterInks = 20;

// ---- Parameter access -----------------------------------------------------

// Counters stored as bytes; the storage need not be aligned.
std::vector<uint64_t> LoadCounters(const uint8_t* bytes, size_t count) {
  std::vector<uint64_t> out(count);
  // An empty vector may return a null data pointer, and memcpy must not be given null even for
  // zero bytes, hence the guard here and in StoreCounters.
  if (count != 0) std::memcpy(out.data(), bytes, count * sizeof(uint64_t));
  return out;
}
// Writes v.size() counters of 8 bytes each. Nothing is checked here; callers compare the byte size
// of the storage with the counter count first.
void StoreCounters(uint8_t* bytes, const std::vector<uint64_t>& v) {
  if (!v.empty()) std::memcpy(bytes, v.data(), v.size() * sizeof(uint64_t));
}

// Returns the position of the first match, so a code listed twice always resolves to its earlier
// entry. With n at 0 or below, codes is not read and the result is -1.
int32_t IndexOf(const int32_t* codes, int32_t n, int32_t code) {
  for (int32_t i = 0; i < n; ++i) {
    if (codes[i] == code) return i;
  }
  return -1;
}

// stat follows symbolic links, so a link to a regular file passes, while a directory, a device, a
// missing path or null does not.
bool IsRegularFile(const char* path) {
  struct stat st;
  return path != nullptr && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// The messages of the counter and the link: formatted into the output
// stage's message buffer (none: nothing), which goes to the trace log.
void WriteMessage(platform::ErrorText* message, CCoreTraceLog* traceLog, const char* format, va_list args) {
  if (message == nullptr) return;
  message->FormatV(format, args);
  if (traceLog != nullptr) traceLog->WriteErrorText(message->c_str());
}

}  // namespace

// ---- Kernels -------------------------------------------------------------------

DotCountScaling::DotCountScaling() { std::fill(std::begin(weights), std::end(weights), 1u); }

// inkMap must hold kMapSize entries. They are copied, which lets InitDotCount pass an array from
// its own stack. An entry gives the counter index for a halftone ink code, or a negative value for
// no counter.
DotCountKernel::DotCountKernel(int32_t counterKinds, const int32_t* inkMap, int32_t inkCount,
                               const DotCountScaling& scaling)
    : counterKinds_(counterKinds), inkCount_(std::clamp(inkCount, 0, kMaxCounterInks)), scaling_(scaling) {
  std::copy(inkMap, inkMap + kMapSize, inkMap_);
}

DotCountKernel::~DotCountKernel() = default;

// Adds the whole table entry of every byte, which is right only where an entry is a plain dot
// count. The packed entries that DotCountKernel2 builds are taken apart in CountLevels2 instead.
void DotCountKernel::CountLine(const uint8_t* line, int64_t bytes, uint64_t* inkCounters) const {
  uint64_t sum = 0;
  for (int64_t b = 0; b < bytes; ++b) sum += table_[line[b]];
  inkCounters[0] += sum;
}

// lines holds heads * lineCount pointers into plane 0, all lines of head 0 first; the same line of
// plane i lies i * planeDistance bytes further on. Each ink has a single counter at index k, so
// this version fits kernels with one counter kind. Two planes mapped to the same k add up in one
// counter.
void DotCountKernel::CountBand(const uint8_t* const* lines, int32_t heads, int32_t inkNum, const uint8_t* htInkCodes,
                               int32_t lineCount, int64_t lineBytes, int64_t planeDistance,
                               uint64_t* counters) const {
  for (int32_t i = 0; i < inkNum; ++i) {
    const int32_t k = inkMap_[htInkCodes[i]];
    if (k < 0 || k >= inkCount_) continue;
    for (int32_t h = 0; h < heads; ++h) {
      for (int32_t l = 0; l < lineCount; ++l) {
        CountLine(lines[static_cast<size_t>(h) * lineCount + l] + i * planeDistance, lineBytes, &counters[k]);
      }
    }
  }
}

// Adds raw * weight / step * xScale * yScale, rounded to the nearest whole number, to each page
// counter. For example, 1000 raw dots with weight 3, step 2 and both scales 2.0 add 6000. Since it
// adds and leaves the raw counts alone, a second call for the same page would count the page
// twice.
void DotCountKernel::FinishPage(uint64_t* counts, const uint64_t* rawCounts) const {
  if (counts == nullptr || rawCounts == nullptr) return;
  for (int32_t k = 0; k < inkCount_; ++k) {
    const uint32_t w = scaling_.weights[k];
    // With nothing to scale, the integers are added directly. A double holds whole numbers exactly
    // only up to 2^53, so the scaled path could alter very large counts.
    const bool plain = w == scaling_.step && scaling_.xScale == 1.0 && scaling_.yScale == 1.0;
    for (int32_t c = 0; c < counterKinds_; ++c) {
      const size_t at = static_cast<size_t>(k) * counterKinds_ + c;
      if (plain) {
        counts[at] += rawCounts[at];
        continue;
      }
      const double v = std::floor(static_cast<double>(rawCounts[at]) * w / scaling_.step * scaling_.xScale *
                                      scaling_.yScale +
                                  0.5);
      constexpr double kMax = 18446744073709549568.0;  // largest double below 2^64
      // Converting a double that does not fit in 64 unsigned bits is undefined behaviour, so the
      // value is pinned to 0 or to the largest counter before the cast.
      counts[at] += v <= 0 ? 0 : v >= kMax ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(v);
    }
  }
}

DotCountKernel1::DotCountKernel1(const int32_t* inkMap, int32_t inkCount, const DotCountScaling& scaling)
    : DotCountKernel(1, inkMap, inkCount, scaling) {}

// One bit is one dot, so an entry is the number of set bits in the byte: 0xF0 gives 4.
void DotCountKernel1::BuildTable() {
  for (uint32_t v = 0; v < 256; ++v) table_[v] = static_cast<uint32_t>(__builtin_popcount(v));
}

DotCountKernel2::DotCountKernel2(const int32_t* inkMap, int32_t inkCount, const DotCountScaling& scaling)
    : DotCountKernel(3, inkMap, inkCount, scaling) {}

// Packs three small counts into one entry: pixels of level 1 in bits 0 to 7, level 2 in bits 8 to
// 15, level 3 from bit 16. The byte 0x1B holds the levels 3, 2, 1 and 0 and gives 0x010101. A byte
// has four pixels, so a field reaches 4 at most and never carries into the next.
void DotCountKernel2::BuildTable() {
  for (uint32_t v = 0; v < 256; ++v) {
    uint32_t e = 0;
    for (int f = 0; f < 4; ++f) {
      const uint32_t level = (v >> (2 * f)) & 3u;
      if (level != 0) e += 1u << (8 * (level - 1));
    }
    table_[v] = e;
  }
}

namespace {

// The set bits of each byte of x whose bits sit at the even positions only:
// 0 to 4 per byte.
__m128i EvenBitsPerByte(__m128i x) {
  // The first line adds neighbouring bits, leaving 0 to 2 in each nibble; the second adds the two
  // nibbles. 0x55 becomes 0x22 and then 4. SSE2 has no shift on single bytes, so the 16-bit shifts
  // pull in bits of the neighbouring byte, and the masks remove them.
  const __m128i pairs = _mm_set1_epi8(0x33);
  x = _mm_add_epi8(_mm_and_si128(x, pairs), _mm_and_si128(_mm_srli_epi16(x, 2), pairs));
  return _mm_and_si128(_mm_add_epi8(x, _mm_srli_epi16(x, 4)), _mm_set1_epi8(0x0F));
}

}  // namespace

// Adds the pixels of levels 1, 2 and 3 to levels[0], levels[1] and levels[2]. Whole 16-byte blocks
// go through SSE2 and the rest through table, which must have the packed layout of
// DotCountKernel2::BuildTable. A line of 1030 bytes takes 64 blocks, summed as 63 and 1, and 6
// bytes by table. The line needs no alignment.
void CountLevels2(const uint8_t* line, int64_t bytes, const uint32_t* table, uint64_t* levels) {
  // Sixteen bytes at a time: the low and the high bit of every pixel side by
  // side; level 3 has both, level 1 only the low one, level 2 only the high
  // one. The per-byte counts are summed into two 64-bit lanes.
  // The per-byte counts (at most 4 a step) add up in bytes for up to 63
  // steps before they are summed into the lanes.
  constexpr int64_t kStepsPerSum = 63;
  const __m128i even = _mm_set1_epi8(0x55);
  const __m128i zero = _mm_setzero_si128();
  __m128i low = zero, high = zero, both = zero;
  int64_t b = 0;
  while (b + 16 <= bytes) {
    // 63 steps of at most 4 reach 252, which still fits a byte; a 64th step could reach 256 and
    // wrap to 0.
    const int64_t steps = std::min<int64_t>((bytes - b) / 16, kStepsPerSum);
    __m128i lowBytes = zero, highBytes = zero, bothBytes = zero;
    for (int64_t k = 0; k < steps; ++k, b += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + b));
      const __m128i lo = _mm_and_si128(v, even);
      // Moves the high bit of each pixel to the even position. The bit that crosses over from the
      // neighbouring byte lands in bit 7, which the 0x55 mask clears.
      const __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 1), even);
      lowBytes = _mm_add_epi8(lowBytes, EvenBitsPerByte(lo));
      highBytes = _mm_add_epi8(highBytes, EvenBitsPerByte(hi));
      bothBytes = _mm_add_epi8(bothBytes, EvenBitsPerByte(_mm_and_si128(lo, hi)));
    }
    // The sum of absolute differences against zero is simply the sum of the bytes, giving one
    // total for each half of the register in a 64-bit lane.
    low = _mm_add_epi64(low, _mm_sad_epu8(lowBytes, zero));
    high = _mm_add_epi64(high, _mm_sad_epu8(highBytes, zero));
    both = _mm_add_epi64(both, _mm_sad_epu8(bothBytes, zero));
  }
  const auto total = [](__m128i x) {
    return static_cast<uint64_t>(_mm_cvtsi128_si64(x)) + static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(x, x)));
  };
  const uint64_t l3 = total(both);
  // A level 3 pixel was counted under both its low and its high bit, so it is taken out of both
  // totals. The byte 0xE4 holds levels 3, 2, 1 and 0: low is 2, high is 2, both is 1, which leaves
  // one pixel for each level.
  levels[0] += total(low) - l3;
  levels[1] += total(high) - l3;
  levels[2] += l3;
  for (; b < bytes; ++b) {
    const uint32_t e = table[line[b]];
    levels[0] += e & 0xFF;
    levels[1] += (e >> 8) & 0xFF;
    levels[2] += e >> 16;
  }
}

// Replaces the one-counter version for 2-bit data. An ink's levels are summed over all heads and
// lines in a local array and added to the counters once. Ink k owns the counters 3k, 3k + 1 and 3k
// + 2 for levels 1, 2 and 3, the layout that FinishPage and EndPageDotCount index as well.
void DotCountKernel2::CountBand(const uint8_t* const* lines, int32_t heads, int32_t inkNum, const uint8_t* htInkCodes,
                                int32_t lineCount, int64_t lineBytes, int64_t planeDistance,
                                uint64_t* counters) const {
  for (int32_t i = 0; i < inkNum; ++i) {
    const int32_t k = inkMap_[htInkCodes[i]];
    if (k < 0 || k >= inkCount_) continue;
    uint64_t levels[3] = {};
    for (int32_t h = 0; h < heads; ++h) {
      for (int32_t l = 0; l < lineCount; ++l) {
        CountLevels2(lines[static_cast<size_t>(h) * lineCount + l] + i * planeDistance, lineBytes, table_, levels);
      }
    }
    for (int c = 0; c < 3; ++c) counters[3 * k + c] += levels[c];
  }
}

// ---- The dot counter --------------------------------------------------------------

CDotCounter::CDotCounter(platform::ErrorText* message) : message_(message) {}

CDotCounter::~CDotCounter() = default;

void CDotCounter::Write(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteMessage(message_, logger_, format, args);
  va_end(args);
}

// The parameter is read again on every call, so a change in the middle of a page takes effect at
// the next step. Only the values 1 and 2 switch counting on, and a spool of type kSpoolInkAmount
// switches it off whatever the parameter says.
bool CDotCounter::IsDotCountOn() const {
  int32_t v = 0;
  return spool_ != nullptr && spool_->spoolType() != kSpoolInkAmount && ReadParam(paramManager_, kParamDotCount).First(&v) &&
         (v == 1 || v == 2);
}

// Consumption needs the dot counts, so it is off whenever counting is off.
bool CDotCounter::IsInkConsumptionOn() const {
  int32_t v = 0;
  return IsDotCountOn() && ReadParam(paramManager_, kParamInkAmountMode).First(&v) && (v == 1 || v == 2);
}

uint32_t CDotCounter::StartJob() {
  if (IsDotCountOn() && IsInkConsumptionOn() && link_ != nullptr) return link_->StartJob();
  return VORN_OK;
}

uint32_t CDotCounter::StartPage(int32_t pageMode, int32_t inkNum, const uint32_t* inkCodes,
                                const uint8_t* htInkCodes) {
  // Called before the check for counting because it also has work to do when consumption is off,
  // namely emptying the stored amounts. A nonzero pageMode becomes its force argument and keeps
  // the amounts gathered so far.
  PrepareDotCountInks(pageMode, 0);
  if (IsDotCountOn()) {
    if (const uint32_t r = InitDotCount(inkNum, inkCodes, htInkCodes); r != VORN_OK) return r;
    if (IsInkConsumptionOn() && link_ != nullptr) {
      if (const uint32_t r = SetInkConsumptionPage(); r != VORN_OK) return r;
    }
  }
  return VORN_OK;
}

// The order matters: FinishDotCountPage puts the scaled counts into the page counters, and
// EndPageDotCount reads them from there.
uint32_t CDotCounter::EndPage() {
  if (IsDotCountOn()) {
    if (const uint32_t r = FinishDotCountPage(); r != VORN_OK) return r;
    if (IsInkConsumptionOn()) {
      if (const uint32_t r = EndPageDotCount(); r != VORN_OK) return r;
    }
  }
  return VORN_OK;
}

// Only the module has a job to close. Without a link, EndPageDotCount has already added each page
// to the stored amounts.
uint32_t CDotCounter::EndJob() {
  if (IsInkConsumptionOn() && link_ != nullptr) return EndInkConsumptionJob();
  return VORN_OK;
}

// Deletes the module's instance but keeps the link object; Release destroys that one.
uint32_t CDotCounter::Terminate() { return link_ != nullptr ? link_->Terminate() : VORN_OK; }

void CDotCounter::Release() { link_.reset(); }

// Makes the stored ink amounts ready for a page or a job. They are set to zero, one value for each
// ink, unless jobStart is 0 and either force or a kParamKeepAmounts value above 1 asks to keep
// them. The number of inks comes from the first source that has any: the module's ink order, the
// printer information, then the ink set parameter.
uint32_t CDotCounter::PrepareDotCountInks(int32_t force, int32_t jobStart) {
  if (!IsInkConsumptionOn()) {
    int32_t keep = 0;
    if (paramManager_ != nullptr && paramManager_->FirstValue(kParamConversionOn, &keep) && keep != 0) {
      return VORN_OK;
    }
    if (paramManager_ != nullptr) paramManager_->SetValueCore(kParamInkAmounts, nullptr, 0, 0);
    return VORN_OK;
  }
  int32_t n = static_cast<int32_t>(ReadParam(paramManager_, kParamZuInkOrder).Ints().size());
  if (n < 1 && prtInfo_ != nullptr) n = prtInfo_->inkset_all.count;
  if (n < 1) n = static_cast<int32_t>(ReadParam(paramManager_, kParamInkSetAll).Ints().size());
  n = std::clamp(n, 0, kMaxCounterInks);
  if (jobStart == 0 && (force != 0 || ReadParam(paramManager_, kParamKeepAmounts).FirstOr(0) > 1)) {
    // Amounts are matched to inks by position, so they are kept only when their number still
    // equals the ink count; otherwise they start again from zero.
    if (static_cast<int32_t>(ReadParam(paramManager_, kParamInkAmounts).Ints().size()) == n) return VORN_OK;
  }
  const std::vector<int32_t> zeros(static_cast<size_t>(n), 0);
  paramManager_->SetValueCore(kParamInkAmounts, zeros.data(), n, 0);
  return VORN_OK;
}

// Prepares one page: zeroes both counter arrays, maps halftone ink codes to counters, works out
// the scaling and builds the kernel. It must succeed before the page's first band, since
// CountDots, StartItemCount and FinishDotCountPage do nothing without a kernel.
uint32_t CDotCounter::InitDotCount(int32_t inkNum, const uint32_t* inkCodes, const uint8_t* htInkCodes) {
  // Dropped first, so that a failure further down leaves no kernel from the previous page behind.
  kernel_.reset();
  if (paramManager_ == nullptr) return VORN_ERR_INTERNAL;
  const std::vector<int32_t> codes = ReadParam(paramManager_, kParamInkSetAll).Ints();
  const int32_t n = std::min<int32_t>(static_cast<int32_t>(codes.size()), kMaxCounterInks);
  int32_t bits = 0;
  if (!paramManager_->FirstValue(kParamHeadBits, &bits) || (bits != 1 && bits != 2)) {
    Write("dotcount initialize error(not support bit_per_color)\n");
    return VORN_ERR_INTERNAL;
  }
  const int32_t kinds = bits == 1 ? 1 : 3;
  // One 64-bit counter for each ink and kind: 6 inks at 2 bits make 6 * 3 * 8 = 144 bytes.
  const std::vector<uint8_t> zeros(static_cast<size_t>(n) * kinds * sizeof(uint64_t), 0);
  const int32_t size = static_cast<int32_t>(zeros.size());
  if (const uint32_t r = paramManager_->SetValueCore(kParamDotCounts, zeros.data(), size, 0); r != VORN_OK) {
    Write("dotcount initialize error\n");
    return r;
  }
  // The result is not needed here. When the raw counters are missing or too short, CounterTarget
  // falls back to the page counters, and FinishDotCountPage then leaves those as they are.
  paramManager_->SetValueCore(kParamRawCounts, zeros.data(), size, 0);

  int32_t map[DotCountKernel::kMapSize];
  std::fill(std::begin(map), std::end(map), -1);
  for (int32_t i = 0; i < inkNum && i < kMaxInks; ++i) {
    // Joins two numberings: inkCodes[i] is looked up in the ink set, and its position is stored
    // under htInkCodes[i]. With an ink set of 5, 7, 9, a plane with ink code 9 and halftone code 1
    // gives map[1] = 2, so that plane adds to counter 2. Codes that are not found stay at -1.
    const int32_t k = IndexOf(codes.data(), n, static_cast<int32_t>(inkCodes[i]));
    if (k >= 0) map[htInkCodes[i]] = k;
  }

  DotCountScaling s;
  const std::vector<int32_t> weights = ReadParam(paramManager_, kParamWeights).Ints();
  // The weight list may be shorter than the ink set; inks beyond its end keep the weight 1 from
  // the DotCountScaling constructor.
  const size_t copied = std::min(weights.size(), static_cast<size_t>(n));
  int32_t step = 0;
  // A stored step of 0 is ignored because FinishPage divides by the step.
  if (paramManager_->FirstValue(kParamWeightStep, &step) && step != 0) s.step = static_cast<uint32_t>(step);
  int32_t multiplier = 0;
  const bool hasMultiplier = paramManager_->FirstValue(kParamWeightMultiplier, &multiplier);
  for (size_t k = 0; k < copied; ++k) {
    s.weights[k] = static_cast<uint32_t>(weights[k]);
    // The multiplier is stored as one less than the factor: weight 50 with multiplier 1 becomes
    // 100, and multiplier 0 changes nothing.
    if (hasMultiplier) s.weights[k] *= static_cast<uint32_t>(multiplier) + 1u;
  }
  int32_t a = ReadParam(paramManager_, kParamDpiX).FirstOr(1);
  int32_t c = ReadParam(paramManager_, kParamDpiY).FirstOr(1);
  // Both values are divisors below, so 0 is treated as 1.
  if (a == 0) a = 1;
  if (c == 0) c = 1;
  const int32_t p = ReadParam(paramManager_, kParamScaleX).FirstOr(0);
  const int32_t q = ReadParam(paramManager_, kParamScaleY).FirstOr(0);
  const int32_t skip = prtInfo_ != nullptr ? prtInfo_->ink_amount_skip_pixel : 0;
  if (p == 0 || q == 0) {
    // A skip of 1 gives a factor of 2.0 in each direction, so FinishPage multiplies the counts by
    // 4.
    if (skip >= 1) s.xScale = s.yScale = static_cast<double>(skip) + 1.0;
  } else {
    const IMAGE_INFO* image = prtInfo_ != nullptr && prtInfo_->image_info_num >= 1 ? &prtInfo_->image_info[0] : nullptr;
    const uint64_t w = image != nullptr ? static_cast<uint32_t>(image->image_size_x) : 0;
    const uint64_t h = image != nullptr ? static_cast<uint32_t>(image->image_size_y) : 0;
    // The integer division comes before the multiplication: a resolution of 1200 with a = 600 and
    // p = 2 gives 4. The height below is worked out in the same way from c and q.
    const uint64_t sw = image != nullptr ? static_cast<uint64_t>(static_cast<uint32_t>(image->image_res_x)) /
                                               static_cast<uint32_t>(a) * static_cast<uint32_t>(p)
                                         : 0;
    const uint64_t sh = image != nullptr ? static_cast<uint64_t>(static_cast<uint32_t>(image->image_res_y)) /
                                               static_cast<uint32_t>(c) * static_cast<uint32_t>(q)
                                         : 0;
    // Without image information w and h are 0 and the page is refused, which also keeps the
    // divisions below from dividing by zero. The scaled sizes must fit the 32-bit fields that
    // EndPageDotCount later passes to the link.
    if (w == 0 || h == 0 || sw > UINT32_MAX || sh > UINT32_MAX) {
      Write("dotcount ajust param error\n");
      return VORN_ERR_INTERNAL;
    }
    s.scaledWidth = static_cast<uint32_t>(sw);
    s.scaledHeight = static_cast<uint32_t>(sh);
    s.xScale = static_cast<double>(sw) / static_cast<double>(w);
    s.yScale = static_cast<double>(sh) / static_cast<double>(h);
  }

  if (bits == 1) {
    kernel_ = platform::TryMake<DotCountKernel1>(map, n, s);
  } else {
    kernel_ = platform::TryMake<DotCountKernel2>(map, n, s);
  }
  if (kernel_ == nullptr) {
    Write("dotcount initialize error\n");
    return VORN_ERR_MEMORY;
  }
  // The table differs between the two kernels, and a base class constructor cannot reach a derived
  // class's override, so it is filled once the object is complete.
  kernel_->BuildTable();
  return VORN_OK;
}

// Brings one band into the counters. If StartItemCount succeeded for this band, its lines were
// already counted by CountItem and only the merge is left; otherwise the band is counted here. On
// a refusal the function returns before the work beside the count is started from here.
uint32_t CDotCounter::CountBand(const CBandOutputSet* band, int32_t inkNum, const uint8_t* htInkCodes,
                                BesideWork* beside) {
  if (itemCount_.started) {
    // Counted on the halftone threads: a refusal leaves the work beside
    // the count not run, as the count's own would.
    if (const uint32_t r = EndItemCount(); r != VORN_OK) return r;
  } else if (band != nullptr && IsDotCountOn()) {
    // The count alone; a count with work beside it is not told apart.
    StageClock::Scope clock(beside == nullptr ? StageClock::kDotCount : StageClock::kPhaseCount);
    // Every layer entry but the last; the one entry of a single-layer set.
    const size_t n = band->layers.size();
    const size_t counted = n > 1 ? n - 1 : n;
    for (size_t i = 0; i < counted; ++i) {
      const CLayerOutput& layer = band->layers[i];
      if (layer.groupRecords.empty()) continue;
      // Beside a single layer only: a later layer's refusal must find it not run.
      const uint32_t r = CountDots(layer, inkNum, htInkCodes, counted == 1 ? beside : nullptr);
      if (r != VORN_OK) return r;
    }
  }
  // This is reached even when CountDots has already run the work on the pool, so it relies on a
  // second Run doing nothing once ran is set.
  if (beside != nullptr) beside->Run();
  return VORN_OK;
}

// A known ink count of 0 is used as it is, and LayGroup then finds nothing to count. Only missing
// printer information or a negative count falls back to inkNum.
int32_t CDotCounter::PageInks(int32_t inkNum) const {
  return prtInfo_ != nullptr && prtInfo_->inkset_all.count >= 0 ? prtInfo_->inkset_all.count : inkNum;
}

// Prefers the raw counters and falls back to the page counters. The result is empty when neither
// holds counterCount 64-bit values, which callers treat as nothing to count rather than as an
// error. Callers write the new counts back through its data pointer.
ParamValue CDotCounter::CounterTarget(size_t counterCount) const {
  ParamValue counters = ReadParam(paramManager_, kParamRawCounts);
  if (counters.empty() || counters.bytes() < counterCount * sizeof(uint64_t)) {
    counters = ReadParam(paramManager_, kParamDotCounts);
    if (counters.empty() || counters.bytes() < counterCount * sizeof(uint64_t)) return ParamValue{};
  }
  return counters;
}

// Fills view, inks and the plane 0 line pointers for group g. Returns 1 when the group can be
// counted, 0 when it has nothing to count, and -1 when its band does not fit its buffer. Growing
// lines can throw bad_alloc, which both callers catch.
int32_t CDotCounter::LayGroup(const CLayerOutput& layer, size_t g, int32_t pageInks, int32_t inkNum,
                              CBandView* view, int32_t* inks, std::vector<const uint8_t*>* lines) const {
  const HT_DO_OUTPUT& rec = layer.groupRecords[g];
  if (rec.inkNum < 1 || rec.outputData == nullptr || rec.outputLineNum < 1) return 0;
  // Only planes the record holds and inks the stage has codes for.
  *inks = std::min({pageInks, rec.inkNum, inkNum});
  *view = layer.GroupView(g, rec.outputLineNum);
  // Set before Fits is asked, so the check is made for the planes that will really be read. A band
  // that does not fit is refused even when no ink is left to count.
  view->planes = std::max(*inks, 0);
  if (!view->Fits()) return -1;
  if (*inks < 1) return 0;
  lines->resize(static_cast<size_t>(view->heads) * view->lines);
  for (int32_t h = 0; h < view->heads; ++h) {
    for (int32_t l = 0; l < view->lines; ++l) {
      (*lines)[static_cast<size_t>(h) * view->lines + l] = view->At(0, h, l, view->lineBytes);
    }
  }
  return 1;
}

// Counts all groups of one layer into local sums and adds them to the stored counters in a single
// step at the end. A refused group or failed allocation during the layout therefore leaves the
// stored counters untouched.
uint32_t CDotCounter::CountDots(const CLayerOutput& layer, int32_t inkNum, const uint8_t* htInkCodes,
                                BesideWork* beside) {
  if (kernel_ == nullptr || layer.groupRecords.empty()) return VORN_OK;
  const size_t counterCount = static_cast<size_t>(kernel_->inkCount()) * kernel_->counterKinds();
  const ParamValue counters = CounterTarget(counterCount);
  if (counters.empty()) return VORN_OK;
  auto* target = static_cast<uint8_t*>(counters.data);
  const int32_t pageInks = PageInks(inkNum);
  // Ranges of kCountLines lines of one head, counted side by side when
  // there are threads to share them; the sums do not depend on the split.
  constexpr int32_t kCountLines = 16;
  const int32_t threads = platform::WorkerPool::ClipThreads(ThreadNum(paramManager_));
  // Every group is checked and laid out before any is counted: a refused
  // group leaves nothing counted and nothing run beside.
  struct Group {
    CBandView view;
    int32_t inks = 0;
    int32_t chunks = 0;
    int64_t items = 0;
    std::vector<const uint8_t*> lines;
    std::vector<uint64_t> parts;  // per range, when the ranges go to threads
  };
  std::vector<Group> groups;
  try {
    groups.reserve(layer.groupRecords.size());
    for (size_t g = 0; g < layer.groupRecords.size(); ++g) {
      Group group;
      const int32_t laid = LayGroup(layer, g, pageInks, inkNum, &group.view, &group.inks, &group.lines);
      if (laid < 0) {
        Write("dotcount band of group %d lies outside its buffer\n", static_cast<int32_t>(g));
        return VORN_ERR_INTERNAL;
      }
      if (laid == 0) continue;
      // Rounds up so that a short last range is included: 100 lines make 7 ranges, the last with 4
      // lines, and two heads make 14 items.
      group.chunks = (group.view.lines + kCountLines - 1) / kCountLines;
      group.items = int64_t{group.chunks} * group.view.heads;
      // The upper limit leaves room for the extra item 0, because the pool takes its item count as
      // a 32-bit signed number.
      if (threads > 1 && pool_ != nullptr && group.items > 1 && group.items < std::numeric_limits<int32_t>::max()) {
        // Each range gets a row of counters of its own, so threads never write to the same counter
        // and need no lock.
        group.parts.assign(static_cast<size_t>(group.items) * counterCount, 0);
      }
      groups.push_back(std::move(group));
    }
  } catch (const std::bad_alloc&) {
    return VORN_ERR_MEMORY;
  }
  std::vector<uint64_t> sums(counterCount, 0);
  for (Group& group : groups) {
    const CBandView& view = group.view;
    bool counted = false;
    if (!group.parts.empty()) {
      // Item 0 is the caller's: the work beside the count, when it is still
      // to run; the ranges follow.
      const int32_t first = beside != nullptr && !beside->ran ? 1 : 0;
      const uint32_t r = pool_->Run(
          static_cast<int32_t>(group.items) + first, threads,
          [&](platform::WorkerPool::ThreadState*, int32_t item) -> uint32_t {
            if (item < first) {
              beside->Run();
              return 0;
            }
            const int32_t range = item - first;
            const int32_t h = range / group.chunks;
            const int32_t line = range % group.chunks * kCountLines;
            // The pointer array is entered at the range's first line and one head is passed, so
            // CountBand reads only consecutive pointers of that head. The line count is cut for
            // the last range, which may have fewer than kCountLines lines.
            kernel_->CountBand(group.lines.data() + static_cast<size_t>(h) * view.lines + line, 1, group.inks,
                               htInkCodes, std::min(kCountLines, view.lines - line), view.lineBytes,
                               view.planeStride, group.parts.data() + static_cast<size_t>(range) * counterCount);
            return 0;
          },
          platform::WorkerPool::OnFailure::kRunAll, platform::WorkerPool::Caller::kJoins);
      // Threads that cannot be started count nothing: the caller counts alone.
      if (r == 0) {
        // The rows follow each other without gaps, so the remainder is the counter index: with 18
        // counters, entry 20 belongs to counter 2 of the second row.
        for (size_t i = 0; i < group.parts.size(); ++i) sums[i % counterCount] += group.parts[i];
        counted = true;
      }
    }
    if (!counted) {
      // Also the way out when the pool failed: the group is counted from its first line straight
      // into sums, and whatever its parts hold is dropped, so no line is counted twice.
      kernel_->CountBand(group.lines.data(), view.heads, group.inks, htInkCodes, view.lines, view.lineBytes,
                         view.planeStride, sums.data());
    }
  }
  std::vector<uint64_t> stored = LoadCounters(target, counterCount);
  for (size_t i = 0; i < counterCount; ++i) stored[i] += sums[i];
  StoreCounters(target, stored);
  return VORN_OK;
}

// Opens a count that worker threads carry out through CountItem, closed by EndItemCount from
// CountBand. False means no such count is running and CountBand will count the band itself. The
// htInkCodes pointer is kept, so the array must stay valid until the last CountItem has returned.
bool CDotCounter::StartItemCount(int32_t inkNum, const uint8_t* htInkCodes) {
  ItemCount& c = itemCount_;
  c.started = false;
  if (!IsDotCountOn() || kernel_ == nullptr) return false;
  c.counters = static_cast<size_t>(kernel_->inkCount()) * kernel_->counterKinds();
  if (c.counters == 0 || CounterTarget(c.counters).empty()) return false;
  // Rows a cache line apart: the workers add to theirs side by side.
  c.stride = (c.counters + 7) / 8 * 8;
  try {
    // The row length is rounded up to a multiple of 8 counters, or 64 bytes: 18 counters make rows
    // of 24, whose last 6 entries stay unused.
    c.sums.assign(c.stride * ItemCount::kWorkers, 0);
  } catch (const std::bad_alloc&) {
    return false;  // the band is counted whole after it
  }
  c.inkNum = inkNum;
  c.pageInks = PageInks(inkNum);
  c.htInkCodes = htInkCodes;
  std::fill(std::begin(c.refused), std::end(c.refused), -1);
  std::fill(std::begin(c.noMemory), std::end(c.noMemory), false);
  c.strayWorker.store(false, std::memory_order_relaxed);
  // Set only after all other fields are ready, because CountItem and EndItemCount take it as the
  // sign that the rest can be used.
  c.started = true;
  return true;
}

// Runs on the worker threads. Each worker touches only its own row, line buffer and error slots,
// so no lock is needed as long as two threads never use the same worker number at once. Errors
// cannot be returned from here; they are noted, and EndItemCount reports them.
void CDotCounter::CountItem(const CBandOutputSet& lines, int32_t worker) {
  ItemCount& c = itemCount_;
  if (!c.started || kernel_ == nullptr) return;
  if (worker < 0 || worker >= ItemCount::kWorkers) {
    // An atomic flag, since several threads may have a number out of range and these have no slot
    // of their own to write to.
    c.strayWorker.store(true, std::memory_order_relaxed);  // its lines would go uncounted
    return;
  }
  uint64_t* sums = c.sums.data() + static_cast<size_t>(worker) * c.stride;
  const size_t n = lines.layers.size();
  const size_t counted = n > 1 ? n - 1 : n;
  for (size_t i = 0; i < counted; ++i) {
    const CLayerOutput& layer = lines.layers[i];
    for (size_t g = 0; g < layer.groupRecords.size(); ++g) {
      CBandView view;
      int32_t inks = 0;
      int32_t laid = 0;
      try {
        laid = LayGroup(layer, g, c.pageInks, c.inkNum, &view, &inks, &c.lines[worker]);
      } catch (const std::bad_alloc&) {
        c.noMemory[worker] = true;
        return;
      }
      if (laid < 0) {
        // Keeps the lowest group number this worker has met; EndItemCount then takes the lowest
        // over all workers for its message.
        if (c.refused[worker] < 0 || static_cast<int32_t>(g) < c.refused[worker]) c.refused[worker] = static_cast<int32_t>(g);
        return;
      }
      if (laid == 0) continue;
      kernel_->CountBand(c.lines[worker].data(), view.heads, inks, c.htInkCodes, view.lines, view.lineBytes,
                         view.planeStride, sums);
    }
  }
}

// Adds the workers' rows to the stored counters. All CountItem calls must have finished, since the
// rows are read without a lock. The count is closed before the errors are looked at, so a failed
// band does not leave it open for the next one, and a failure adds nothing to the stored counters.
uint32_t CDotCounter::EndItemCount() {
  ItemCount& c = itemCount_;
  if (!c.started) return VORN_OK;
  c.started = false;
  int32_t refused = -1;
  bool noMemory = false;
  for (int32_t w = 0; w < ItemCount::kWorkers; ++w) {
    if (c.refused[w] >= 0 && (refused < 0 || c.refused[w] < refused)) refused = c.refused[w];
    noMemory = noMemory || c.noMemory[w];
  }
  if (refused >= 0) {
    Write("dotcount band of group %d lies outside its buffer\n", refused);
    return VORN_ERR_INTERNAL;
  }
  if (noMemory) return VORN_ERR_MEMORY;
  // Lines of a worker without a row were not counted, so the total would be too low; the whole
  // band is refused instead.
  if (c.strayWorker.load(std::memory_order_relaxed)) return VORN_ERR_INTERNAL;
  const ParamValue counters = CounterTarget(c.counters);
  if (counters.empty()) return VORN_OK;
  auto* target = static_cast<uint8_t*>(counters.data);
  std::vector<uint64_t> stored = LoadCounters(target, c.counters);
  for (int32_t w = 0; w < ItemCount::kWorkers; ++w) {
    const uint64_t* row = c.sums.data() + static_cast<size_t>(w) * c.stride;
    for (size_t i = 0; i < c.counters; ++i) stored[i] += row[i];
  }
  StoreCounters(target, stored);
  return VORN_OK;
}

// Scales the raw counters of the page into the page counters, working on aligned copies. Missing
// or short storage is no error: the page counters stay as they are.
uint32_t CDotCounter::FinishDotCountPage() {
  if (kernel_ == nullptr) return VORN_OK;
  const size_t counterCount = static_cast<size_t>(kernel_->inkCount()) * kernel_->counterKinds();
  const ParamValue rawValue = ReadParam(paramManager_, kParamRawCounts);
  const ParamValue pageValue = ReadParam(paramManager_, kParamDotCounts);
  auto* raw = static_cast<uint8_t*>(rawValue.data);
  auto* page = static_cast<uint8_t*>(pageValue.data);
  if (raw == nullptr || page == nullptr || rawValue.bytes() < counterCount * sizeof(uint64_t) ||
      pageValue.bytes() < counterCount * sizeof(uint64_t)) {
    return VORN_OK;
  }
  std::vector<uint64_t> counts = LoadCounters(page, counterCount);
  const std::vector<uint64_t> rawCounts = LoadCounters(raw, counterCount);
  kernel_->FinishPage(counts.data(), rawCounts.data());
  StoreCounters(page, counts);
  return VORN_OK;
}

// Turns the finished page into ink usage in one of two ways. With a link, the counts go to the
// module and the amounts are fetched at job end by EndInkConsumptionJob. Without one, droplet
// sizes give an amount for each ink, which is added to the stored amounts at once.
uint32_t CDotCounter::EndPageDotCount() {
  if (paramManager_ == nullptr) return VORN_ERR_INTERNAL;
  const int32_t allCount = prtInfo_ != nullptr ? std::max(prtInfo_->inkset_all.count, 0) : 0;
  if (ReadParam(paramManager_, kParamInkAmounts).empty()) {
    const std::vector<int32_t> zeros(static_cast<size_t>(allCount), 0);
    paramManager_->SetValueCore(kParamInkAmounts, zeros.data(), allCount, 0);
    if (ReadParam(paramManager_, kParamInkAmounts).empty()) {
      Write("KQIDS32_J_INKAMOUNT_DATA pointer error.\n");
      return VORN_ERR_INTERNAL;
    }
  }
  std::vector<int32_t> amounts = ReadParam(paramManager_, kParamInkAmounts).Ints();
  // More amounts than inks are accepted; the surplus entries are written back unchanged.
  if (static_cast<int32_t>(amounts.size()) < allCount) {
    Write("KQIDS32_J_INKAMOUNT_DATA data size error(%d).\n", static_cast<int32_t>(amounts.size()));
    return VORN_ERR_INTERNAL;
  }
  int32_t bits = 0;
  if (!paramManager_->FirstValue(kParamHeadBits, &bits)) {
    Write("IDS32_H_PRT_BIT_P_COLOR pointer error.\n");
    return VORN_ERR_INTERNAL;
  }
  if (bits != 1 && bits != 2) {
    Write("Not suppoer bit_per_pixel(%d).\n", bits);
    return VORN_ERR_INTERNAL;
  }
  const size_t kinds = bits == 1 ? 1 : 3;
  if (ReadParam(paramManager_, kParamHtInkSetOut).empty()) {
    Write("IDS32_H_OUT_INKSET_ALL pointer error.\n");
    return VORN_ERR_INTERNAL;
  }
  const size_t n = ReadParam(paramManager_, kParamHtInkSetOut).Ints().size();
  const ParamValue countValue = ReadParam(paramManager_, kParamDotCounts);
  const auto* countData = static_cast<const uint8_t*>(countValue.data);
  const size_t countBytes = countValue.bytes();
  if (countData == nullptr) {
    Write("IDU08_J_DOT_COUNT_VALUE pointer error.\n");
    return VORN_ERR_INTERNAL;
  }
  const size_t stored = countBytes / sizeof(uint64_t);
  const std::vector<uint64_t> counts = LoadCounters(countData, stored);

  if (link_ != nullptr) {
    // The module reads n triples; 1296 must hold them all.
    if (stored < n * kinds) {
      Write("IDU08_J_DOT_COUNT_VALUE data size error(%d).\n", static_cast<int32_t>(countBytes));
      return VORN_ERR_INTERNAL;
    }
    std::vector<uint64_t> triples;
    try {
      triples.assign(n * 3, 0);
    } catch (const std::bad_alloc&) {
      Write("dot count memory allocation error.\n");
      return VORN_ERR_INTERNAL;
    }
    // The module gets three counts for each ink whatever the bit depth. At 1 bit the count goes
    // into the first place and the other two stay 0. At 2 bits the order is reversed: stored
    // counts 10, 20, 30 are passed as 30, 20, 10.
    for (size_t i = 0; i < n; ++i) {
      if (kinds == 1) {
        triples[3 * i] = counts[i];
      } else {
        // Stored level 1, 2, 3; the module takes dot size 3 first.
        triples[3 * i] = counts[3 * i + 2];
        triples[3 * i + 1] = counts[3 * i + 1];
        triples[3 * i + 2] = counts[3 * i];
      }
    }
    // Zeros tell AddDotCount that there is no scaled size, and it then works from the page size
    // and the collected band area.
    const uint32_t w = kernel_ != nullptr ? kernel_->scaling().scaledWidth : 0;
    const uint32_t h = kernel_ != nullptr ? kernel_->scaling().scaledHeight : 0;
    return link_->AddDotCount(static_cast<int32_t>(n), triples.data(), w, h);
  }

  if (ReadParam(paramManager_, kParamDropletSize).empty()) {
    Write("IDS32_PRT_INK_DROPLET_SIZE pointer error.\n");
    return VORN_ERR_INTERNAL;
  }
  const std::vector<int32_t> droplets = ReadParam(paramManager_, kParamDropletSize).Ints();
  if (droplets.size() != n * kinds) {
    Write("droplet_size_num error (%d).\n", static_cast<int32_t>(droplets.size()));
    return VORN_ERR_INTERNAL;
  }
  const uint64_t skip = prtInfo_ != nullptr ? static_cast<uint64_t>(std::max(prtInfo_->ink_amount_skip_pixel, 0)) : 0;
  const uint64_t f = (skip + 1) * (skip + 1);
  // prtInfo_ needs no check inside the loop, because allCount is above 0 only when it is set. Two
  // positions are in play: i is the ink's place in inkset_all and selects counters and amounts,
  // while j is its place in mode_inkset and selects droplet sizes.
  for (int32_t i = 0; i < allCount; ++i) {
    const int32_t j = IndexOf(prtInfo_->mode_inkset.codes, std::clamp(prtInfo_->mode_inkset.count, 0, kMaxInks),
                              prtInfo_->inkset_all.codes[i]);
    // Inks without a droplet entry or a counter are skipped.
    if (j < 0 || (static_cast<size_t>(j) + 1) * kinds > droplets.size()) continue;
    if ((static_cast<size_t>(i) + 1) * kinds > stored) continue;
    uint64_t v = 0;
    bool any = false;
    if (kinds == 1) {
      const uint64_t c = counts[i];
      any = c != 0;
      // With droplet size 4000, f = 1 and 1,000,000 dots, v is 4,000,000,000 / 10,000,000 = 400,
      // which the rounding below turns into an amount of 40.
      if (any) v = static_cast<uint64_t>(static_cast<uint32_t>(droplets[j])) * f * c / 10000000u;
    } else {
      const uint64_t c1 = counts[3 * i], c2 = counts[3 * i + 1], c3 = counts[3 * i + 2];
      const uint64_t d0 = static_cast<uint32_t>(droplets[3 * j]);
      const uint64_t d1 = static_cast<uint32_t>(droplets[3 * j + 1]);
      const uint64_t d2 = static_cast<uint32_t>(droplets[3 * j + 2]);
      any = c1 != 0 || c2 != 0 || c3 != 0;
      // Droplet sizes are stored with level 3 first and counters with level 1 first, so d0 belongs
      // to c3 and d2 to c1.
      if (any) v = (d1 * c2 + d0 * c3 + d2 * c1) * f / 10000000u;
    }
    // An ink that printed at least one dot is charged at least 1: v is raised to 10, and (10 + 5)
    // / 10 gives 1. Without this, small counts would round to 0 and vanish.
    if (any && v < 10) v = 10;
    // Divides by 10 with rounding, so 14 gives 1 and 15 gives 2. The sum is made in 64 bits and
    // held at INT32_MAX, so a long job cannot wrap to a negative amount.
    const int64_t sum = static_cast<int64_t>(amounts[i]) + static_cast<int64_t>(std::min<uint64_t>((v + 5) / 10, INT32_MAX));
    amounts[i] = static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
  }
  return paramManager_->SetValueCore(kParamInkAmounts, amounts.data(), static_cast<int32_t>(amounts.size()), 0);
}

// Only the first area is read, so a non-null array must have at least one entry. The rectangle
// matters to the link alone, which uses it in AddDotCount when there is no scaled size.
void CDotCounter::AddBandArea(const AREA_INFO* areas) {
  if (areas == nullptr || link_ == nullptr || !IsInkConsumptionOn()) return;
  const VORN_AREA_RECT& r = areas[0].band_rect;
  link_->AddArea(r.x0, r.y0, r.x1, r.y1);
}

uint32_t CDotCounter::StartLink() {
  // No module path is a normal setup: link_ stays unset and the amounts come from the droplet
  // sizes in EndPageDotCount.
  if (ReadParam(paramManager_, kParamInkModulePath).empty()) return VORN_OK;
  const char* modulePath = ReadParam(paramManager_, kParamInkModulePath).CStr();
  const char* resourcePath = ReadParam(paramManager_, kParamInkResource).CStr();
  if (resourcePath == nullptr) {
    Write("Ink consumption calculation resoource path is NULL\n");
    return VORN_ERR_PARAM;
  }
  link_.reset();
  link_ = platform::TryMake<CInkConsumption>();
  if (link_ == nullptr) {
    Write("Ink consumption calculation memory error\n");
    return VORN_ERR_MEMORY;
  }
  const uint32_t r = link_->Start(modulePath, resourcePath, logger_, message_);
  // A link that failed to start is dropped, so later steps that test link_ do not call into a
  // half-started one.
  if (r != VORN_OK) link_.reset();
  return r;
}

// Needs a link, which StartPage checks before calling. Without image information the page size and
// resolution are sent on as 0.
uint32_t CDotCounter::SetInkConsumptionPage() {
  CInkConsumption::PageGeometry g{0, 0, 0, 0};
  if (prtInfo_ != nullptr && prtInfo_->image_info_num >= 1) {
    const IMAGE_INFO& image = prtInfo_->image_info[0];
    g = {image.image_size_x, image.image_size_y, image.image_res_x, image.image_res_y};
  }
  return link_->SetPageGeometry(paramManager_, g);
}

// Closes the module's job first and reads the amounts after it, then stores them. The number of
// amounts stored at job start sets how many are asked for.
uint32_t CDotCounter::EndInkConsumptionJob() {
  const std::vector<int32_t> current = ReadParam(paramManager_, kParamInkAmounts).Ints();
  if (current.empty()) return VORN_OK;
  // A job whose pages never got their settings into the module (cancelled
  // before its first page, or every page start refused before the ink
  // order) used no ink and keeps the zeros of its start. Its job is not
  // ended in the module, which would charge it the per-job amounts of its
  // resource (or, before any page of the instance gave it an ink order,
  // refuse to end it); the module's job stays open for the next one.
  if (!link_->JobHasPage()) return VORN_OK;
  if (const uint32_t r = link_->EndJob(); r != VORN_OK) return r;
  // Reading into a copy keeps the stored amounts intact if the module refuses, and entries it does
  // not fill keep their earlier value.
  std::vector<int32_t> amounts = current;
  if (const uint32_t r = link_->ReadInkAmount(amounts.data(), static_cast<int32_t>(amounts.size()));
      r != VORN_OK) {
    return r;
  }
  return paramManager_->SetValueCore(kParamInkAmounts, amounts.data(), static_cast<int32_t>(amounts.size()), 0);
}

// ---- The link ---------------------------------------------------------------

const char* ZuParamName(uint32_t id) {
  // The names must stay in the order of the ids, without gaps, because the id minus
  // ZUIDS32_ZU_VERSION is the index. An id outside the range gives an empty string, never null, so
  // callers can append the result directly.
  static const char* const kNames[] = {
      "ZUIDS32_ZU_VERSION",          "ZUIDS32_ZU_PARAM_RESET",        "ZUIDS32_ZU_INK_ORDER",
      "ZUIDS32_ZU_INK_AMOUNT",       "ZUIDS32_ZU_PRINT_UNIT",         "ZUIDS32_ZU_PRINT_RESOLUTION_X",
      "ZUIDS32_ZU_PRINT_RESOLUTION_Y", "ZUIDS32_ZU_PRINT_PASS",       "ZUIDS32_ZU_PRINT_VSD",
      "ZUIDS32_ZU_SOURCE_RESOLUTION_X", "ZUIDS32_ZU_SOURCE_RESOLUTION_Y", "ZUIDS32_ZU_IMAGE_SIZE_X",
      "ZUIDS32_ZU_IMAGE_SIZE_Y",     "ZUIDS32_ZU_SPECIAL_PRINT_MODE", "ZUIDS32_ZU_CRS_RATE",
      "ZUIDS32_ZU_PRINT_BI_DIRECTION", "ZUIDS32_ZU_PRINT_EDGE_QUALITY",
  };
  if (id < ZUIDS32_ZU_VERSION || id > ZUIDS32_ZU_PRINT_EDGE_QUALITY) return "";
  return kNames[id - ZUIDS32_ZU_VERSION];
}

CInkConsumption::~CInkConsumption() = default;

void CInkConsumption::Write(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteMessage(message_, traceLog_, format, args);
  va_end(args);
}

// tracePath_ is empty when the logger has no file prefix, which turns tracing off. Callers that
// build longer texts ask this first to save the work.
bool CInkConsumption::Tracing() const {
  return traceLog_ != nullptr && !tracePath_.empty() && traceLog_->IsTraceLevel(VORN_LOG_INK_LINK);
}

void CInkConsumption::Trace(const std::string& text) const {
  if (Tracing()) traceLog_->AppendLogLine(tracePath_.c_str(), text.c_str());
}

void CInkConsumption::TraceObject(const char* name) const {
  if (!Tracing()) return;
  char line[128];
  // Only the low 32 bits of the instance address are kept. The number serves to match trace lines
  // with each other and is not a usable pointer.
  const auto object = module_ != nullptr ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(module_->instance())) : 0u;
  resfile::SafeSnprintf(line, sizeof line, "[%s]\t (object=%x)\n", name, object);
  Trace(line);
}

void CInkConsumption::TraceReturn(uint32_t result) const {
  if (!Tracing()) return;
  char line[64];
  resfile::SafeSnprintf(line, sizeof line, "\t return = %d\n\n", static_cast<int32_t>(result));
  Trace(line);
}

// Loads the module, checks the resource file and creates the instance, in that order. linkState_
// becomes kCreated only when all of it has worked. On failure the object may be left with a module
// but no instance, and StartLink then discards it.
uint32_t CInkConsumption::Start(const char* modulePath, const char* resourcePath, CCoreTraceLog* traceLog,
                                platform::ErrorText* message) {
  if (traceLog == nullptr || message == nullptr) return VORN_ERR_PARAM;
  traceLog_ = traceLog;
  message_ = message;
  const char* prefix = traceLog->GetDebugLogger()->file_prefix;
  // The prefix is joined as it is, without a separator: "out/job_" gives "out/job_ZU.log".
  tracePath_ = prefix[0] != '\0' ? std::string(prefix) + "ZU.log" : std::string();
  module_ = platform::TryMake<CZuModule>(modulePath);
  if (module_ == nullptr) {
    Write("new fail(Ink consumption calculation module)\n");
    return VORN_ERR_MEMORY | VORN_LAYER_INK;
  }
  const int bind = module_->Bind();
  if (bind != kBindOk) {
    // A null path must not reach the %s of the messages below.
    const char* shown = modulePath != nullptr ? modulePath : "";
    if (bind == kBindCannotLoad) {
      Write("Ink consumption calculation module path wrong [%s]\n", shown);
    } else {
      Write("Ink consumption calculation module wrong [%s]\n", shown);
    }
    module_.reset();
    return BindResultCode(bind, VORN_LAYER_INK);
  }
  if (!IsRegularFile(resourcePath)) {
    Write("Ink consumption calculation resoource path wrong [%s]\n", resourcePath);
    return VORN_ERR_RESOURCE | VORN_LAYER_INK;
  }
  const uint32_t r = module_->Create(resourcePath);
  TraceObject("ZuCreateInstance");
  Trace(std::string("\t resource=") + resourcePath + "\n");
  TraceReturn(r);
  // The module's own result code appears only in the trace; callers get VORN_ERR_INTERNAL with the
  // ink layer's mark. The other module calls in this class treat failures the same way.
  if (r != VORN_OK) {
    Write("Ink consumption calculation module initialize error\n");
    return VORN_ERR_INTERNAL | VORN_LAYER_INK;
  }
  linkState_ = kCreated;
  return VORN_OK;
}

uint32_t CInkConsumption::StartJob() {
  if (module_ == nullptr) return VORN_ERR_INTERNAL | VORN_LAYER_INK;
  // A job that is open but has had no page is used again. This matches EndInkConsumptionJob, which
  // leaves such a job open instead of ending it.
  if (linkState_ == kJobStarted && !jobHasPage_) return VORN_OK;
  TraceObject("ZuStartJob");
  const uint32_t r = module_->StartJob();
  TraceReturn(r);
  if (r != VORN_OK) {
    Write("Ink consumption calculation start job error\n");
    return VORN_ERR_INTERNAL | VORN_LAYER_INK;
  }
  linkState_ = kJobStarted;
  return VORN_OK;
}

// num counts 32-bit values, not bytes; the trace reads data as an int32_t array of that length.
uint32_t CInkConsumption::SetValue(uint32_t id, const void* data, int32_t num) {
  if (module_ == nullptr) return VORN_ERR_INTERNAL | VORN_LAYER_INK;
  TraceObject("ZuSetValue");
  if (Tracing()) {
    std::string t = std::string("\t id = ") + ZuParamName(id) + "(" + std::to_string(id) + ")\n\t num = " +
                    std::to_string(num) + "\n\t value = ";
    const auto* v = static_cast<const int32_t*>(data);
    for (int32_t i = 0; v != nullptr && i < num; ++i) t += (i != 0 ? ", " : "") + std::to_string(v[i]);
    Trace(t + "\n");
  }
  const uint32_t r = module_->SetValue(id, data, num);
  TraceReturn(r);
  return r == VORN_OK ? VORN_OK : VORN_ERR_INTERNAL | VORN_LAYER_INK;
}

// On entry *num is the room in out, counted in values; on return it is the smaller of that and the
// count the module reports. With room for 4 and a reported 6 it becomes 4, so a caller looping up
// to *num stays inside its buffer.
uint32_t CInkConsumption::GetValue(uint32_t id, void* out, uint32_t* num) {
  if (module_ == nullptr || num == nullptr) return VORN_ERR_INTERNAL | VORN_LAYER_INK;
  TraceObject("ZuGetValue");
  // The module reports the stored count, which may exceed the capacity.
  const uint32_t capacity = *num;
  uint32_t n = capacity;
  const uint32_t r = module_->GetValue(id, out, &n);
  *num = std::min(n, capacity);
  if (Tracing()) {
    std::string t = std::string("\t id = ") + ZuParamName(id) + "(" + std::to_string(id) + ")\n\t num = " +
                    std::to_string(*num) + "\n\t value = ";
    const auto* v = static_cast<const int32_t*>(out);
    // Values are listed only after a successful call, since out need not have been written
    // otherwise.
    for (uint32_t i = 0; r == VORN_OK && v != nullptr && i < *num; ++i) t += (i != 0 ? ", " : "") + std::to_string(v[i]);
    Trace(t + "\n");
  }
  TraceReturn(r);
  return r == VORN_OK ? VORN_OK : VORN_ERR_INTERNAL | VORN_LAYER_INK;
}

uint32_t CInkConsumption::Set(uint32_t id, const int32_t* values, int32_t num) {
  if (SetValue(id, values, num) != VORN_OK) {
    Write("Ink consumption calculation set error (id=%d)\n", static_cast<int32_t>(id));
    return VORN_ERR_INTERNAL | VORN_LAYER_INK;
  }
  return VORN_OK;
}

// Sends the settings of one page to the module, stopping at the first that is refused. The image
// size is only remembered here; AddDotCount sends it at page end, when the printed area is known.
uint32_t CInkConsumption::SetPageGeometry(CParamManager* manager, const PageGeometry& page) {
  // Covers a link whose job was not opened by StartJob beforehand, for instance because
  // consumption was switched on only after the job had started.
  if (linkState_ == kCreated) {
    if (const uint32_t r = StartJob(); r != VORN_OK) return r;
  }
  sizeX_ = static_cast<uint32_t>(std::max(page.width, 0));
  sizeY_ = static_cast<uint32_t>(std::max(page.height, 0));
  // -1 marks an edge as not yet known, so the area is collected afresh for each page.
  std::fill(std::begin(area_), std::end(area_), -1);

  const int32_t unit = ReadParam(manager, kParamPrintUnit).FirstOr(0);
  if (const uint32_t r = Set(ZUIDS32_ZU_PRINT_UNIT, &unit, 1); r != VORN_OK) return r;
  std::vector<int32_t> order = ReadParam(manager, kParamZuInkOrder).Ints();
  if (order.empty()) order = ReadParam(manager, kParamInkSetAll).Ints();
  if (const uint32_t r = Set(ZUIDS32_ZU_INK_ORDER, order.data(), static_cast<int32_t>(order.size())); r != VORN_OK) {
    return r;
  }
  // From here on the module holds this page's ink order: its job is one
  // to end (and to charge), whatever later settings meet.
  jobHasPage_ = true;
  const int32_t resX = ReadParam(manager, kParamPrintResX).FirstOr(0);
  if (const uint32_t r = Set(ZUIDS32_ZU_PRINT_RESOLUTION_X, &resX, 1); r != VORN_OK) return r;
  const int32_t resY = ReadParam(manager, kParamPrintResY).FirstOr(0);
  if (const uint32_t r = Set(ZUIDS32_ZU_PRINT_RESOLUTION_Y, &resY, 1); r != VORN_OK) return r;
  if (const uint32_t r = Set(ZUIDS32_ZU_SOURCE_RESOLUTION_X, &page.resolutionX, 1); r != VORN_OK) return r;
  if (const uint32_t r = Set(ZUIDS32_ZU_SOURCE_RESOLUTION_Y, &page.resolutionY, 1); r != VORN_OK) return r;
  const int32_t bidi = ReadParam(manager, kParamBiDirection).FirstOr(0);
  if (const uint32_t r = Set(ZUIDS32_ZU_PRINT_BI_DIRECTION, &bidi, 1); r != VORN_OK) return r;
  const int32_t vsd = ReadParam(manager, kParamVsd).FirstOr(1);
  // A value of 0 is not sent at all, while a missing parameter counts as 1.
  if (vsd != 0) {
    if (const uint32_t r = Set(ZUIDS32_ZU_PRINT_VSD, &vsd, 1); r != VORN_OK) return r;
  }
  return VORN_OK;
}

// Grows the page's printed area to enclose the new rectangle: left and top take the minimum, right
// and bottom the maximum. (0, 0, 100, 50) followed by (10, 50, 120, 90) gives (0, 0, 120, 90).
void CInkConsumption::AddArea(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  const int32_t in[4] = {left, top, right, bottom};
  for (int i = 0; i < 4; ++i) {
    if (area_[i] == -1) {
      area_[i] = in[i];
    } else {
      area_[i] = i < 2 ? std::min(area_[i], in[i]) : std::max(area_[i], in[i]);
    }
  }
}

// Hands a whole page to the module: image size, page start, counts, page end. counts must hold 3 *
// numInks values. A scaled size, when both parts are above 0, replaces the page size and the
// collected area is then ignored.
uint32_t CInkConsumption::AddDotCount(int32_t numInks, const uint64_t* counts, uint32_t width, uint32_t height) {
  if (module_ == nullptr) return VORN_ERR_INTERNAL | VORN_LAYER_INK;
  if (width > 0 && height > 0) {
    sizeX_ = width;
    sizeY_ = height;
  } else {
    // The area can only shrink the page size. On a page 2000 wide, an area from 100 to 1500 gives
    // 1400, while one from 0 to 2400 leaves 2000. The subtraction is done in 64 bits so that
    // extreme edges cannot overflow.
    const int64_t ex = static_cast<int64_t>(area_[2]) - area_[0];
    const int64_t ey = static_cast<int64_t>(area_[3]) - area_[1];
    if (area_[0] != -1 && area_[2] != -1 && ex > 0 && ex < sizeX_) sizeX_ = static_cast<uint32_t>(ex);
    if (area_[1] != -1 && area_[3] != -1 && ey > 0 && ey < sizeY_) sizeY_ = static_cast<uint32_t>(ey);
  }
  const int32_t sx = static_cast<int32_t>(std::min<uint32_t>(sizeX_, INT32_MAX));
  const int32_t sy = static_cast<int32_t>(std::min<uint32_t>(sizeY_, INT32_MAX));
  if (const uint32_t r = Set(ZUIDS32_ZU_IMAGE_SIZE_X, &sx, 1); r != VORN_OK) return r;
  if (const uint32_t r = Set(ZUIDS32_ZU_IMAGE_SIZE_Y, &sy, 1); r != VORN_OK) return r;

  TraceObject("ZuStartPage");
  uint32_t r = module_->StartPage();
  TraceReturn(r);
  if (r != VORN_OK) {
    Write("Ink consumption calculation start page error\n");
    return VORN_ERR_INTERNAL | VORN_LAYER_INK;
  }
  // Noted before the counts are sent, so that Terminate knows to close the page if one of the next
  // two calls fails.
  linkState_ = kPageStarted;

  TraceObject("ZuAddDotCount");
  if (Tracing()) {
    std::string t = "\t num = " + std::to_string(numInks) + "\n\t count = ";
    for (int64_t i = 0; i < 3 * static_cast<int64_t>(numInks); ++i) t += (i != 0 ? ", " : "") + std::to_string(counts[i]);
    Trace(t + "\n");
  }
  r = module_->AddDotCount(numInks, counts);
  TraceReturn(r);
  if (r != VORN_OK) {
    Write("Ink consumption calculation set count error\n");
    return VORN_ERR_INTERNAL | VORN_LAYER_INK;
  }

  TraceObject("ZuEndPage");
  r = module_->EndPage();
  TraceReturn(r);
  if (r != VORN_OK) {
    Write("Ink consumption calculation end job error\n");
    return VORN_ERR_INTERNAL | VORN_LAYER_INK;
  }
  linkState_ = kPageEnded;
  return VORN_OK;
}

// On success the page mark is cleared, and the next page must set it again before that job is
// ended and charged. On failure the state is left as it was, so Terminate may try once more to end
// the job.
uint32_t CInkConsumption::EndJob() {
  if (module_ == nullptr) return VORN_ERR_INTERNAL | VORN_LAYER_INK;
  TraceObject("ZuEndJob");
  const uint32_t r = module_->EndJob();
  TraceReturn(r);
  if (r != VORN_OK) {
    Write("Ink consumption calculation end job error\n");
    return VORN_ERR_INTERNAL | VORN_LAYER_INK;
  }
  linkState_ = kJobEnded;
  jobHasPage_ = false;
  return VORN_OK;
}

uint32_t CInkConsumption::ReadInkAmount(int32_t* out, int32_t count) {
  if (out == nullptr || count < 1) return VORN_OK;
  // A copy of the capacity: the module writes the stored count back.
  uint32_t num = static_cast<uint32_t>(count);
  if (GetValue(ZUIDS32_ZU_INK_AMOUNT, out, &num) != VORN_OK) {
    Write("Ink consumption calculation get error (id=%d)\n", static_cast<int32_t>(ZUIDS32_ZU_INK_AMOUNT));
    return VORN_ERR_INTERNAL | VORN_LAYER_INK;
  }
  return VORN_OK;
}

// Closes whatever is still open, from the inside out: page, job, instance. A failure does not stop
// the later steps; the first error of the job end or the deletion is returned, while a failed page
// end shows only in the trace. A second call finds no module and returns VORN_OK.
uint32_t CInkConsumption::Terminate() {
  if (module_ == nullptr) return VORN_OK;
  uint32_t result = VORN_OK;
  if (linkState_ == kPageStarted) {
    TraceObject("ZuEndPage");
    const uint32_t r = module_->EndPage();
    TraceReturn(r);
    linkState_ = kPageEnded;
  }
  // A job that no page reached is not ended: the module deletes an
  // instance in any state, and would refuse to end that job.
  if ((linkState_ == kJobStarted && jobHasPage_) || linkState_ == kPageEnded) {
    if (const uint32_t r = EndJob(); r != VORN_OK && result == VORN_OK) result = r;
  }
  TraceObject("ZuDeleteInstance");
  const uint32_t r = module_->Delete();
  TraceReturn(r);
  if (r != VORN_OK) {
    Write("Ink consumption calculation terminate error\n");
    if (result == VORN_OK) result = VORN_ERR_INTERNAL | VORN_LAYER_INK;
  }
  // Released last, because the deletion and its trace lines still need the module.
  module_.reset();
  linkState_ = kNone;
  jobHasPage_ = false;
  return result;
}

}  // namespace vorn::core

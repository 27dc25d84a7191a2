// The set-up image writers and the builder of creation-mode bit 2.
#include "halftone/ruk/setup_image.h"

#include <algorithm>
#include <iterator>

#include "halftone/ruk/band_processor.h"
#include "halftone/ruk/colour_table.h"
#include "halftone/ruk/ruk_error.h"
#include "halftone/ruk/ruk_helpers.h"
#include "halftone/ruk/sep_kernel.h"
#include "halftone/ruk/table_set.h"

namespace vorn::ht {

namespace {

// Duty given to the slots beyond the ink count in FillSetupInfo.
constexpr int32_t kDutyUnit = 1024;
constexpr int32_t kGridWord = 64;
// Halftone types for which WriteSetupImage sets the diffusion flag of every ink in the job.
constexpr int32_t kDiffusionHtTypes[] = {5, 6};
constexpr uint8_t kDiffusionFlag = 255;

bool ValidWidth(int32_t w) {
  // The list is not every power of two: 64 and 8 are refused, for example.
  for (int32_t v : {1024, 512, 256, 128, 32, 16}) {
    if (w == v) return true;
  }
  return false;
}

// Index of item in distinct[0 .. *count), added when new (room for max);
// -1 when full.
template <typename T, typename Equal>
int32_t IndexOf(const T** distinct, int32_t* count, int32_t max, const T* item, Equal equal) {
  // The search is linear and keeps the order of first appearance, so items A, B, A get the indexes
  // 0, 1, 0 and leave a count of 2. Only the pointer is kept, so the items must outlive the list.
  for (int32_t d = 0; d < *count; ++d) {
    if (equal(distinct[d], item)) return d;
  }
  if (*count >= max) return -1;
  distinct[*count] = item;
  return (*count)++;
}

// The header: counts, screen geometry, index rows and per-ink diffusion
// flags. No address goes into it.
struct SetupHeader {
  uint32_t inkCount;
  uint32_t entryCount;
  uint32_t grid;
  uint32_t screenCount;
  uint16_t widths[kSetupScreensMax];
  uint16_t heights[kSetupScreensMax];
  uint16_t shifts[kSetupScreensMax];
  uint8_t screenIndex[2][kRukInkMax];
  uint32_t levelCount;
  uint8_t levelIndex[2][kSetupInksMax];
  uint8_t diffusion[kSetupInksMax];
};

// Writes the fields one by one in little-endian order instead of copying the struct, so the
// padding and byte order of the host never reach the image. The order of the loops is the layout
// of the image.
size_t PutHeader(uint8_t* dest, const SetupHeader& h) {
  if (dest == nullptr) return kSetupHeaderBytes;
  uint8_t* at = dest;
  for (uint32_t v : {h.inkCount, h.entryCount, h.grid, h.screenCount}) PutU32LE(&at, v);
  for (const uint16_t* row : {h.widths, h.heights, h.shifts}) {
    for (int32_t i = 0; i < kSetupScreensMax; ++i) PutU16LE(&at, row[i]);
  }
  for (const auto& row : h.screenIndex) {
    for (uint8_t v : row) PutU8(&at, v);
  }
  PutU32LE(&at, h.levelCount);
  for (const auto& row : h.levelIndex) {
    for (uint8_t v : row) PutU8(&at, v);
  }
  for (uint8_t v : h.diffusion) PutU8(&at, v);
  // Zeros fill the header up to its fixed size. The difference is unsigned, so the fields together
  // must stay within kSetupHeaderBytes; a field added above shortens this padding.
  PutZeros(&at, kSetupHeaderBytes - static_cast<size_t>(at - dest));
  return kSetupHeaderBytes;
}

// The thresholds of a screen as u16 (16-bit entries, two per word).
size_t WriteScreenThresholds(uint8_t* dest, const SCREEN& s) {
  const int32_t cells = s.width * s.height;
  uint8_t* at = dest;
  uint8_t** cursor = dest != nullptr ? &at : nullptr;
  size_t n = 0;
  // Even cells sit in the low half of a word and odd cells in the high half: cell 5 is the high
  // half of word 2.
  for (int32_t i = 0; i < cells; ++i) n += PutU16LE(cursor, s.thresholds[i / 2] >> (16 * (i % 2)));
  return n;
}

}  // namespace

// The tests run in order and only the first reason is recorded: 5 inks with intent class -1 and 3
// entries give the intent code, not the entries code. A single ink with intent class -1 is refused
// as well.
uint32_t CheckSetupImageLayout(const RUK_INK_SET* inkSet, int32_t intentClass, int32_t entries) {
  const int32_t inks = InkSetGetCount(inkSet);
  uint32_t code = 0;
  bool planesFit = true;
  for (int32_t i = 0; i < inks && i < kSetupInksMax; ++i) {
    const int32_t p = InkSetFindPlaneCode(inkSet, InkSetGetCode(inkSet, i));
    // Plane indexes must lie below the ink count. A negative index passes here, and FillSetupInfo
    // leaves such an ink out of planeCodes.
    if (p >= inks) planesFit = false;
  }
  if (inks > kSetupInksMax || !planesFit) {
    code = kSetupImageErrInks;
  } else if (inks != 1 && (inks < 4 || inks > kSetupInksMax)) {
    code = kSetupImageErrCount;
  } else if (intentClass == -1 && inks != 6 && inks != 8) {
    code = kSetupImageErrIntent;
  } else if (entries > 2) {
    code = kSetupImageErrEntries;
  }
  if (code != 0) SetErrorCode(code);
  return code;
}

// The record is cleared first, so slots without an ink read 0. The same codes are stored in two
// orders: inks 4 and 1 on planes 1 and 0 give inkCodes 4, 1 and planeCodes 1, 4. multiDuty needs
// an entry for each ink used.
void FillSetupInfo(RUK_SETUP_INFO* info, const RUK_INK_SET* inkSet, const int32_t* gammaEnds,
                   int32_t channels, const int32_t* multiDuty) {
  *info = RUK_SETUP_INFO{};
  const int32_t inks = std::min(InkSetGetCount(inkSet), kSetupInksMax);
  for (int32_t i = 0; i < inks; ++i) {
    const int32_t code = InkSetGetCode(inkSet, i);
    info->inkCodes[i] = static_cast<uint8_t>(code);
    const int32_t p = InkSetFindPlaneCode(inkSet, code);
    if (p >= 0 && p < kSetupInksMax) info->planeCodes[p] = static_cast<uint8_t>(code);
  }
  info->gammaEnds[0] = gammaEnds[0];
  info->gammaEnds[1] = gammaEnds[1];
  info->channels = channels;
  info->gridWord = kGridWord;
  info->inkCount = static_cast<uint8_t>(inks);
  for (int32_t i = 0; i < kSetupInksMax; ++i) info->duty[i] = i < inks ? multiDuty[i] : kDutyUnit;
}

size_t WriteRounded12(uint8_t* dest, const uint32_t* values, int32_t count) {
  uint8_t* at = dest;
  uint8_t** cursor = dest != nullptr ? &at : nullptr;
  size_t n = 0;
  // Adding 8 before the shift rounds to the nearest sixteenth, halves upward: 23 becomes 1, 24
  // becomes 2 and 4080 becomes 255. Values up to 1048567 give a result that fits 16 bits.
  for (int32_t i = 0; i < count; ++i) n += PutU16LE(cursor, (values[i] + 8) >> 4);
  return n;
}

// Mode 3 reads 3 x count values and mode 1 reads count. The kind comes from signed sums, so
// differences of +5 and -5 cancel and count as none. The triples (10, 10, 4) and (7, 7, 7) give
// the sums 0, 6 and 11, hence kind 2.
size_t WriteLevelTriples(uint8_t* dest, int32_t* kind, const uint32_t* values, int32_t mode,
                         int32_t count) {
  uint8_t* at = dest;
  uint8_t** cursor = dest != nullptr ? &at : nullptr;
  size_t n = 0;
  *kind = 0;
  if (mode == 3) {
    int64_t sums[3] = {0, 0, 0};
    for (int32_t i = 0; i < count; ++i) {
      const uint32_t* t = values + 3 * i;
      for (int32_t k = 0; k < 3; ++k) n += PutU16LE(cursor, t[k]);
      // The operands are widened before the subtraction, since 3 - 5 in uint32_t would wrap to a
      // huge positive value.
      sums[0] += static_cast<int64_t>(t[0]) - t[1];
      sums[1] += static_cast<int64_t>(t[1]) - t[2];
      sums[2] += t[2];
    }
    for (int32_t k = 0; k < 3 && *kind == 0; ++k) {
      if (sums[k] != 0) *kind = k + 1;
    }
  } else if (mode == 1) {
    for (int32_t i = 0; i < count; ++i) {
      for (int32_t k = 0; k < 3; ++k) n += PutU16LE(cursor, values[i]);
    }
  }
  return n;
}

// Tells only equal from different; the result gives no order to sort by. The same pointer, or two
// NULLs, counts as equal, and the geometry is compared first so that the cell loop runs over two
// screens of one size.
int32_t CompareScreens(const SCREEN* a, const SCREEN* b) {
  if (a == b) return 0;
  if (a == nullptr || b == nullptr || a->width != b->width || a->height != b->height ||
      a->xShift != b->xShift || a->yShift != b->yShift || a->rowLength != b->rowLength) {
    return 1;
  }
  const int32_t cells = a->width * a->height;
  // Going cell by cell and not word by word leaves out the unused high half of the last word when
  // the cell count is odd.
  for (int32_t i = 0; i < cells; ++i) {
    const uint32_t va = a->thresholds[i / 2] >> (16 * (i % 2)) & 0xFFFF;
    const uint32_t vb = b->thresholds[i / 2] >> (16 * (i % 2)) & 0xFFFF;
    if (va != vb) return 1;
  }
  return 0;
}

// The distinct list and the index are filled while the search goes on, so after a failure both may
// be partly written. distinct[] points to the screens of the sets and owns nothing. A missing
// screen answers 1 without a code.
int32_t DedupScreens(const SCREEN** distinct, int32_t* count, uint8_t index[2][kRukInkMax],
                     const int32_t* inkMap, const SCREEN_TABLE* const* sets, int32_t setCount,
                     int32_t inkCount) {
  *count = 0;
  if (setCount < 1 || setCount > 2 || inkCount < 1 || inkCount > kRukInkMax) return 1;
  for (int32_t j = 0; j < setCount; ++j) {
    for (int32_t i = 0; i < inkCount; ++i) {
      const SCREEN* s = GetSetScreen(sets[j], inkMap[i]);
      if (s == nullptr) return 1;
      const int32_t d = IndexOf(distinct, count, kSetupScreensMax, s,
                                [](const SCREEN* a, const SCREEN* b) { return CompareScreens(a, b) == 0; });
      if (d < 0) {
        SetErrorCode(kSetupScreenErrCount);
        return 1;
      }
      index[j][i] = static_cast<uint8_t>(d);
    }
  }
  // With one set both rows give the same answer. The whole row is copied, including the places
  // beyond the ink count, so the caller has to initialise them; SetupHeader h{} does this.
  if (setCount == 1) std::copy(index[0], index[0] + kRukInkMax, index[1]);
  return 0;
}

// All checks run before the first write, so a refusal leaves the three arrays untouched. Every
// screen must share the width, height and x shift of the first and have a y shift of 0. The result
// is the size of a single screen: 128 x 128 gives 32768 bytes.
size_t WriteScreenGeometry(uint16_t* widths, uint16_t* heights, uint16_t* shifts,
                           const SCREEN* const* screens, int32_t count) {
  if (count < 1 || count > kSetupScreensMax) return 0;
  const SCREEN& first = *screens[0];
  for (int32_t k = 0; k < count; ++k) {
    const SCREEN& s = *screens[k];
    uint32_t code = 0;
    if (!ValidWidth(s.width) || s.width != first.width) {
      code = kSetupScreenErrWidth;
    } else if (s.height < 1 || s.height > 1024 || s.height != first.height) {
      code = kSetupScreenErrHeight;
    } else if (s.yShift != 0 || s.xShift != first.xShift) {
      // The first screen's x shift is compared with itself, so for k = 0 only a non-zero y shift
      // can lead here.
      code = k == 0 ? kSetupScreenErrFirstShift : kSetupScreenErrShift;
    }
    if (code != 0) {
      SetErrorCode(code);
      return 0;
    }
  }
  for (int32_t k = 0; k < kSetupScreensMax; ++k) {
    widths[k] = k < count ? static_cast<uint16_t>(screens[k]->width) : 0;
    heights[k] = k < count ? static_cast<uint16_t>(screens[k]->height) : 0;
    shifts[k] = k < count ? static_cast<uint16_t>(screens[k]->xShift) : 0;
  }
  return static_cast<size_t>(first.width) * static_cast<size_t>(first.height) * 2;
}

int32_t DedupLevelTables(uint8_t index[2][kSetupInksMax], int32_t* count,
                         const DOT_LEVEL_TABLE** distinct, const DOT_LEVEL_TABLE* const* tables,
                         int32_t inkCount, int32_t setCount) {
  *count = 0;
  // Rows of 8: the set-up image refuses jobs of more inks before this.
  if (setCount < 1 || setCount > 2 || inkCount < 1 || inkCount > kSetupInksMax) return 1;
  for (int32_t j = 0; j < setCount; ++j) {
    for (int32_t i = 0; i < inkCount; ++i) {
      // The source rows are kRukInkMax apart although the index rows have only kSetupInksMax
      // places; WriteSetupImage fills levelTables with the same spacing.
      const DOT_LEVEL_TABLE* t = tables[j * kRukInkMax + i];
      if (t == nullptr) return 1;
      const int32_t d =
          IndexOf(distinct, count, kSetupInksMax, t, [](const DOT_LEVEL_TABLE* a, const DOT_LEVEL_TABLE* b) {
            // A zero from TablesEqual is taken as a match, as with CompareScreens.
            return TablesEqual(a, b) == 0;
          });
      if (d < 0) {
        SetErrorCode(kSetupLevelErrCount);
        return 1;
      }
      index[j][i] = static_cast<uint8_t>(d);
    }
  }
  if (setCount == 1) std::copy(index[0], index[0] + kSetupInksMax, index[1]);
  return 0;
}

size_t WriteDiffusionPairs(uint8_t* dest, const SETUP_DIFFUSION_RECORD* record) {
  if (record == nullptr || record->pairs == nullptr) return 0;
  const int32_t cells = record->words[5] * record->words[4];
  const int32_t pairs = record->words[10];
  // Only two shapes are written: 8 cells with 256 pairs give 1024 bytes, and 16 cells with 1024
  // pairs give 4096. A mixed shape, such as 16 cells with 256 pairs, gives 0.
  if (!((cells == 8 && pairs == 256) || (cells == 16 && pairs == 1024))) return 0;
  uint8_t* at = dest;
  uint8_t** cursor = dest != nullptr ? &at : nullptr;
  size_t n = 0;
  for (int32_t i = 0; i < 2 * pairs; ++i) n += PutU16LE(cursor, record->pairs[i]);
  return n;
}

namespace {

// The image: the header, the thresholds of every distinct screen, then the
// rounded amounts of every distinct level table. Counts with a NULL
// destination. 0 on a refusal.
size_t WriteSetupImage(uint8_t* dest, const RUK_HALFTONE_SETUP* setup, const RUK_JOB_CONTEXT& job,
                       int32_t entries) {
  // Runs twice for each image, first to count and then to write, so it must take the same path
  // both times. The header carries the counts and indexes of the deduplication, which therefore
  // has to finish before PutHeader.
  const RUK_INK_SET* inks = job.inkSet;
  const int32_t inkCount = InkSetGetCount(inks);
  SetupHeader h{};
  h.inkCount = static_cast<uint32_t>(inkCount);
  h.entryCount = static_cast<uint32_t>(entries);
  h.grid = static_cast<uint32_t>(GetConvMethodGridSize(job.bandProcessor->conversion));
  const int32_t htType = job.instance->halftone.ht_type;
  const bool diffusion = std::find(std::begin(kDiffusionHtTypes), std::end(kDiffusionHtTypes),
                                   htType) != std::end(kDiffusionHtTypes);
  for (int32_t i = 0; i < inkCount; ++i) h.diffusion[i] = diffusion ? kDiffusionFlag : 0;

  const SCREEN_SET* screens = setup->screenSets[0];
  const int32_t sets = std::min(screens->sets, 2);
  // Both tables are fetched in any case, but DedupScreens reads only the first sets of them.
  const SCREEN_TABLE* tables[2] = {ScreenSetTable(screens, 0), ScreenSetTable(screens, 1)};
  int32_t inkMap[kRukInkMax];
  // Ink i uses screen i of its set.
  for (int32_t i = 0; i < kRukInkMax; ++i) inkMap[i] = i;
  const SCREEN* distinct[kSetupScreensMax] = {};
  int32_t screenCount = 0;
  if (DedupScreens(distinct, &screenCount, h.screenIndex, inkMap, tables, sets, inkCount) != 0) {
    return 0;
  }
  h.screenCount = static_cast<uint32_t>(screenCount);
  if (WriteScreenGeometry(h.widths, h.heights, h.shifts, distinct, screenCount) == 0) return 0;

  const DOT_LEVEL_TABLE* levelTables[2 * kRukInkMax] = {};
  for (int32_t k = 0; k < entries; ++k) {
    // An entry without levels of its own borrows those of entry 0; its tables then fall together
    // with the first entry's and add nothing to the image.
    const INK_LEVEL_OBJECT* levels = setup->levels0[k] != nullptr ? setup->levels0[k] : setup->levels0[0];
    for (int32_t i = 0; i < inkCount; ++i) levelTables[k * kRukInkMax + i] = &levels->mainSet->tables[i];
  }
  const DOT_LEVEL_TABLE* distinctLevels[kSetupInksMax] = {};
  int32_t levelCount = 0;
  if (DedupLevelTables(h.levelIndex, &levelCount, distinctLevels, levelTables, inkCount, entries) !=
      0) {
    return 0;
  }
  h.levelCount = static_cast<uint32_t>(levelCount);

  size_t n = PutHeader(dest, h);
  for (int32_t k = 0; k < screenCount; ++k) {
    // n is both the running size and the next write position. After the 368-byte header, two 16 x
    // 16 screens take 512 bytes each, so the level tables start at 1392.
    n += WriteScreenThresholds(dest != nullptr ? dest + n : nullptr, *distinct[k]);
  }
  for (int32_t k = 0; k < levelCount; ++k) {
    const DOT_LEVEL_TABLE& t = *distinctLevels[k];
    n += WriteRounded12(dest != nullptr ? dest + n : nullptr, t.amounts, t.rows * t.columns);
  }
  return n;
}

}  // namespace

// Returns an image allocated from the instance's pool. The temporary set-up objects are released
// before the return, which is possible because the image holds copies of their values and no
// pointers to them.
RUK_SETUP_IMAGE* BuildSetupImage(RUK_JOB_CONTEXT* job) {
  if (job == nullptr || job->instance == nullptr || job->bandProcessor == nullptr) return nullptr;
  RUK_INSTANCE* in = job->instance;
  const int32_t entries = TableSetEntryCount(job->tableSet);
  if (entries != 1 && entries != 2) {
    SetErrorCode(kSetupImageErrEntryCount);
    return nullptr;
  }
  if (CheckSetupImageLayout(job->inkSet, in->intentClass, entries) != 0) return nullptr;
  // Output type 0 is accepted with exactly one ink; this refusal records no code here.
  if (in->halftone.output_type == 0 && InkSetGetCount(job->inkSet) != 1) return nullptr;
  RUK_HALFTONE_SETUP* setup = BuildEntryObjects(job, kSetupImageErrDutyName, kSetupImageErrDutyRange);
  if (setup == nullptr) return nullptr;
  RUK_MEM_POOL* pool = in->pool;
  RUK_SETUP_IMAGE* result = nullptr;
  const size_t size = WriteSetupImage(nullptr, setup, *job, entries);
  // A size of 0 means the counting pass refused the job, and the upper limit is there because the
  // result stores its size in 32 bits.
  if (size != 0 && size <= UINT32_MAX) {
    auto* image = static_cast<uint8_t*>(PoolAlloc(pool, size));
    auto* info = static_cast<RUK_SETUP_INFO*>(PoolAlloc(pool, sizeof(RUK_SETUP_INFO)));
    result = static_cast<RUK_SETUP_IMAGE*>(PoolAlloc(pool, sizeof(RUK_SETUP_IMAGE)));
    if (image != nullptr && info != nullptr && result != nullptr &&
        WriteSetupImage(image, setup, *job, entries) == size) {
      const RUK_COLOUR_TABLE_WRAPPER* first = setup->colourTable[0];
      // The general double-gamma ends of the first colour table.
      const RUK_COLOUR_TABLE* table = TableSetColourTable(job->tableSet, 0);
      int32_t ends[2];
      for (int32_t end = 0; end < 2; ++end) {
        // The ends come from the cdbg pair for a non-zero output type and from the mdbg pair for
        // type 0.
        ends[end] = in->halftone.output_type != 0 ? GetCdbg(table, end) : GetMdbg(table, end);
      }
      FillSetupInfo(info, job->inkSet, ends,
                    first != nullptr && first->channelCode != kChannelsGrey ? first->channelCode : 1,
                    in->option.multi_duty);
      *result = RUK_SETUP_IMAGE{image, info, static_cast<uint32_t>(size)};
    } else {
      result = nullptr;
    }
  }
  // This has to stay after FillSetupInfo, since the channel count is read through a wrapper that
  // belongs to setup. A failed release turns a finished image into NULL.
  if (FreeJobSetup(setup, pool) != 0) return nullptr;
  return result;
}

}  // namespace vorn::ht

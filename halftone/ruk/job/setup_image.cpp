// The set-up image writers and the builder of creation-mode bit 2.
#include "halftone/ruk/job/setup_image.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

#include "halftone/ruk/band/band_processor.h"
#include "halftone/ruk/tables/colour_table.h"
#include "halftone/engine/lut_build.h"
#include "halftone/ruk/job/ruk_error.h"
#include "halftone/engine/ruk_helpers.h"
#include "halftone/ruk/job/sep_kernel.h"
#include "halftone/ruk/job/sep_lut.h"
#include "halftone/ruk/job/table_image.h"
#include "halftone/ruk/tables/table_set.h"

namespace vorn::ht {

namespace {

// Packs a halftone job's colour tables, screens, level tables and ink curves into one byte block
// behind a fixed-size header. BuildSetupImage checks the job, has its entry objects built, lays
// out header and part lists, then runs WriteSetupImage twice over the same lists: with a null
// destination to learn the size, then into a pool block of that size. Every part writer on that
// path therefore has to give the same byte count in both runs. Equal screens and equal level
// tables are stored once and reached through index rows in the header. The diffusion, phase,
// triple and resampling functions are not on that path.
constexpr int32_t kDutyUnit = 1024;
constexpr int32_t kGridWord = 64;
// An ht_type in this list sets the flag of every ink in the header to kDiffusionFlag; with other
// types the flags are 0.
constexpr int32_t kDiffusionHtTypes[] = {5, 6};
constexpr uint8_t kDiffusionFlag = 255;

constexpr int32_t kCurveValues = 256;
constexpr int32_t kRgbInputs = 3;
constexpr int32_t kDiffusionDepth = 32;

// A writer's destination: NULL counts only.
struct Out {
  explicit Out(uint8_t* dest) : at(dest) {}
  // Each Out keeps its own cursor, so the writers advance at while the caller's dest stays put.
  // With a null destination the cursor pointer itself is null, and the loops still run in full to
  // add up the same count.
  uint8_t** c() { return at != nullptr ? &at : nullptr; }
  uint8_t* at;
};

size_t PutU16Values(uint8_t* dest, const uint32_t* values, size_t count) {
  Out out(dest);
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) n += PutU16LE(out.c(), values[i]);
  return n;
}

// Null covers a missing holder, one with another channel code and one without a LUT.
// GetHolderRgbLut has then recorded the error, so callers only have to return 0.
const SEP_LUT* RgbLutOf(const RUK_COLOUR_TABLE_WRAPPER* holder) {
  int32_t kind = 0;
  const SEP_LUT* lut = nullptr;
  return GetHolderRgbLut(holder, &kind, &lut) == 0 ? lut : nullptr;
}

// Nodes of stride bytes, byte k the source byte positions[k] of the node;
// every position must lie within the source node of width bytes.
size_t WriteReorderedNodes(uint8_t* dest, const uint8_t* data, size_t nodes, int32_t width,
                           int32_t stride, const uint8_t* positions) {
  if (data == nullptr || positions == nullptr || stride < 1 || width < 1) return 0;
  // All positions are checked before the first byte goes out, so a refusal leaves dest untouched.
  // A position may repeat or leave out a source byte: with width 4 and positions {2, 0}, node 1
  // gives data[6] and data[4].
  for (int32_t k = 0; k < stride; ++k) {
    if (positions[k] >= width) return 0;
  }
  Out out(dest);
  size_t n = 0;
  for (size_t node = 0; node < nodes; ++node) {
    const uint8_t* from = data + node * static_cast<size_t>(width);
    for (int32_t k = 0; k < stride; ++k) n += PutU8(out.c(), from[positions[k]]);
  }
  return n;
}

// Rounds the ink count up to whole 32-bit words: 1 and 4 give 4, 6 gives 8. This is the byte size
// of one node in the LUT tables.
size_t PaddedInks(int32_t inks) { return (static_cast<size_t>(inks) + 3) / 4 * 4; }

bool ValidWidth(int32_t w) {
  for (int32_t v : {1024, 512, 256, 128, 32, 16}) {
    if (w == v) return true;
  }
  return false;
}

// Index of item in distinct[0 .. *count), added when new (room for max);
// -1 when full.
template <typename T, typename Equal>
int32_t IndexOf(const T** distinct, int32_t* count, int32_t max, const T* item, Equal equal) {
  // The held items are searched before the room is checked, so a full list still finds a duplicate
  // and -1 means a new item without a place. The list keeps the pointer, so the item has to
  // outlive it.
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
  // Row j is the set, column i the ink, and the value an index into the distinct screens. A job
  // with one set has the same row twice.
  uint8_t screenIndex[2][kRukInkMax];
  uint32_t levelCount;
  // The columns are output positions here, because the level tables are arranged by output
  // position before they are compared.
  uint8_t levelIndex[2][kSetupInksMax];
  uint8_t diffusion[kSetupInksMax];
};

// The fields are put one by one instead of copying the struct, so neither struct padding nor the
// host's byte order reaches the image. Field order here is the layout of the header.
size_t PutHeader(uint8_t* dest, const SetupHeader& h) {
  if (dest == nullptr) return kSetupHeaderBytes;
  uint8_t* at = dest;
  for (uint32_t v : {h.inkCount, h.entryCount, h.grid, h.screenCount}) PutU32LE(&at, v);
  // Unused screen slots are written too, so the fields behind these rows keep the same offsets
  // whatever the screen count.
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
  // The remainder is unsigned: the fields above must not add up to more than kSetupHeaderBytes, or
  // the difference wraps to a huge count.
  PutZeros(&at, kSetupHeaderBytes - static_cast<size_t>(at - dest));
  return kSetupHeaderBytes;
}

// The thresholds of a screen as u16 (16-bit entries, two per word).
size_t WriteScreenThresholds(uint8_t* dest, const SCREEN& s) {
  const size_t cells = ScreenCells(s);
  Out out(dest);
  size_t n = 0;
  // Cell i lies in word i / 2, even cells in the low half: cell 5 is the upper half of word 2.
  for (size_t i = 0; i < cells; ++i) n += PutU16LE(out.c(), s.thresholds[i / 2] >> (16 * (i % 2)));
  return n;
}

// Reads one cell in the packing WriteScreenThresholds uses. The mask keeps an even cell's odd
// neighbour out of the value, and with an odd number of cells also the spare upper half of the
// last word.
uint32_t Threshold(const SCREEN& s, size_t i) {
  return s.thresholds[i / 2] >> (16 * (i % 2)) & 0xFFFF;
}

}  // namespace

// Accepts 1 ink or 4 to kSetupInksMax, and at intent class -1 only 6 or 8. The tests run in order
// and the first that fails gives the code, which is both recorded and returned; 0 means the layout
// fits. Later steps index rows of kSetupInksMax by ink and rely on this check having passed.
uint32_t CheckSetupImageLayout(const RUK_INK_SET* inkSet, int32_t intentClass, int32_t entries) {
  const int32_t inks = InkSetGetCount(inkSet);
  uint32_t code = 0;
  bool planesFit = true;
  for (int32_t i = 0; i < inks && i < kSetupInksMax; ++i) {
    const int32_t p = InkSetFindPlaneCode(inkSet, InkSetGetCode(inkSet, i));
    // Only a plane number at or above the ink count refuses; a negative p passes. Inks beyond
    // kSetupInksMax need no look, since their number alone is refused below.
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

void FillSetupInfo(RUK_SETUP_INFO* info, const RUK_INK_SET* inkSet, const int32_t* gammaEnds,
                   int32_t channels, const int32_t* multiDuty) {
  *info = RUK_SETUP_INFO{};
  const int32_t inks = std::min(InkSetGetCount(inkSet), kSetupInksMax);
  for (int32_t i = 0; i < inks; ++i) {
    const int32_t code = InkSetGetCode(inkSet, i);
    info->inkCodes[i] = static_cast<uint8_t>(code);
    const int32_t p = InkSetFindPlaneCode(inkSet, code);
    // inkCodes follows the ink list and planeCodes the planes, so the same code usually lands in
    // different slots. A p outside the row is skipped and the slot keeps its cleared value.
    if (p >= 0 && p < kSetupInksMax) info->planeCodes[p] = static_cast<uint8_t>(code);
  }
  info->gammaEnds[0] = gammaEnds[0];
  info->gammaEnds[1] = gammaEnds[1];
  info->channels = channels;
  info->gridWord = kGridWord;
  info->inkCount = static_cast<uint8_t>(inks);
  // multiDuty is read only for the inks present, so it needs inks values; the slots beyond get
  // kDutyUnit.
  for (int32_t i = 0; i < kSetupInksMax; ++i) info->duty[i] = i < inks ? multiDuty[i] : kDutyUnit;
}

// Divides by 16 and rounds halves up: 7 gives 0, 8 gives 1 and 65280 gives 4080. An input of 65535
// gives 4096, which needs a thirteenth bit and is why the output must stay u16.
size_t WriteRounded12(uint8_t* dest, const uint32_t* values, int32_t count) {
  Out out(dest);
  size_t n = 0;
  for (int32_t i = 0; i < count; ++i) n += PutU16LE(out.c(), (values[i] + 8) >> 4);
  return n;
}

// Mode 3 copies triples and mode 1 repeats each value three times; other modes write nothing and
// return 0. kind is worked out for mode 3 only and is 0 otherwise.
size_t WriteLevelTriples(uint8_t* dest, int32_t* kind, const uint32_t* values, int32_t mode,
                         int32_t count) {
  Out out(dest);
  uint8_t** cursor = out.c();
  size_t n = 0;
  *kind = 0;
  if (mode == 3) {
    int64_t sums[3] = {0, 0, 0};
    for (int32_t i = 0; i < count; ++i) {
      const uint32_t* t = values + 3 * i;
      for (int32_t k = 0; k < 3; ++k) n += PutU16LE(cursor, t[k]);
      // The sums run over all rows and are signed, so differences of opposite sign cancel: t[0] -
      // t[1] of 2 in one row and -2 in the next leaves sums[0] at 0. The 64-bit cast comes first
      // because the unsigned difference would wrap.
      sums[0] += static_cast<int64_t>(t[0]) - t[1];
      sums[1] += static_cast<int64_t>(t[1]) - t[2];
      sums[2] += t[2];
    }
    // The first non-zero sum decides. Rows (4, 4, 1) and (6, 6, 2) give sums 0, 7 and 3, so kind
    // is 2; all sums zero leave it 0.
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

// Returns 0 for equal and 1 for different. The cheap geometry fields are compared first, which
// also ensures that both screens have the same size before their cells are read side by side.
int32_t CompareScreens(const SCREEN* a, const SCREEN* b) {
  if (a == b) return 0;
  if (a == nullptr || b == nullptr || a->width != b->width || a->height != b->height ||
      a->xShift != b->xShift || a->yShift != b->yShift || a->rowLength != b->rowLength) {
    return 1;
  }
  const size_t cells = ScreenCells(*a);
  // Two separate screens without cells count as different, so emptiness is never taken for a
  // match; only the same pointer passes, above.
  if (cells == 0) return 1;
  for (size_t i = 0; i < cells; ++i) {
    if (Threshold(*a, i) != Threshold(*b, i)) return 1;
  }
  return 0;
}

// Fills distinct with the first screen of each kind and index with the place of every set and ink
// in it. Inks i < inkCount are looked up through inkMap. On a return of 1 the outputs may be
// partly filled and must not be used.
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
  // The whole row is copied, including columns at and beyond inkCount that the loop did not set,
  // so the caller has to hand in an initialised index.
  if (setCount == 1) std::copy(index[0], index[0] + kRukInkMax, index[1]);
  return 0;
}

// Requires one common width, height and xShift for all screens and a yShift of 0. The checks run
// over every screen before anything is stored, so a refusal leaves the three rows as they were.
// The result is the byte size of one screen at two bytes per cell, 32768 for 128 by 128, and 0 on
// a refusal.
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
      // The first screen's xShift is compared with itself, so at k == 0 only a non-zero yShift can
      // lead here.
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
      // The sets lie kRukInkMax apart whatever inkCount is, in the same layout as BuildLevelTables
      // fills. A null entry within the first inkCount positions refuses the job.
      const DOT_LEVEL_TABLE* t = tables[j * kRukInkMax + i];
      if (t == nullptr) return 1;
      const int32_t d =
          IndexOf(distinct, count, kSetupInksMax, t, [](const DOT_LEVEL_TABLE* a, const DOT_LEVEL_TABLE* b) {
            // TablesEqual answers 0 for equal, so the test is turned round for IndexOf.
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

namespace {

// The product of record words in 64 bits, held at 2^48 (more than any
// block holds); -1 when a word is negative.
int64_t WordProduct(const SETUP_DIFFUSION_RECORD& r, std::initializer_list<int32_t> words) {
  constexpr int64_t kCap = int64_t{1} << 48;
  int64_t p = 1;
  for (int32_t w : words) {
    const int64_t v = r.words[w];
    if (v < 0) return -1;
    // Dividing the cap tests for p * v > kCap without forming the product, so p never passes 2^48
    // and cannot overflow. The zero test guards the division; a zero word then makes the product
    // 0.
    if (v != 0 && p > kCap / v) return kCap;
    p *= v;
  }
  return p;
}

template <typename T>
size_t CopyBlock(uint8_t* dest, const T* block, size_t held, int64_t count) {
  // Copies the whole count or nothing: a count beyond what the block holds is refused, not cut
  // short. Non-positive counts go first, since the cast would turn a negative one into a huge
  // value.
  if (block == nullptr || count <= 0 || static_cast<uint64_t>(count) > held) return 0;
  Out out(dest);
  size_t n = 0;
  for (int64_t i = 0; i < count; ++i) {
    // The element type selects the width, so byte blocks go out as bytes and other blocks as u16.
    n += sizeof(T) == 1 ? PutU8(out.c(), block[i]) : PutU16LE(out.c(), block[i]);
  }
  return n;
}

}  // namespace

int32_t DedupDiffusionRecords(const SETUP_DIFFUSION_RECORD** distinct, int32_t* distinctCount,
                              uint8_t* index, const int32_t* inkMap,
                              const SETUP_DIFFUSION_RECORD* const* records, int32_t count) {
  *distinctCount = 0;
  if (count < 1 || count > kRukInkMax) return 1;
  for (int32_t i = 0; i < count; ++i) {
    // inkMap redirects ink i to the record that stands for it, and its values must lie within the
    // same count.
    if (inkMap[i] < 0 || inkMap[i] >= count || records[inkMap[i]] == nullptr) return 1;
    const int32_t d = IndexOf(distinct, distinctCount, kSetupDiffusionMax, records[inkMap[i]],
                              [](const SETUP_DIFFUSION_RECORD* a, const SETUP_DIFFUSION_RECORD* b) {
                                // Records count as equal only when they are the same object; two
                                // records with equal contents take two places.
                                return a == b;
                              });
    if (d < 0) {
      SetErrorCode(kSetupDiffusionErrCount);
      return 1;
    }
    index[i] = static_cast<uint8_t>(d);
  }
  return 0;
}

int32_t WriteDiffusionParams(uint16_t* widths, uint16_t* rows, uint16_t* word8, uint8_t* heights,
                             uint8_t* entries, const SETUP_DIFFUSION_RECORD* const* records,
                             int32_t count) {
  if (count < 0 || count > kSetupDiffusionMax) return 1;
  // All records are checked before any row is written, so a refusal leaves the five outputs
  // untouched.
  for (int32_t k = 0; k < count; ++k) {
    const SETUP_DIFFUSION_RECORD& r = *records[k];
    const int64_t cells = WordProduct(r, {6, 4});
    uint32_t code = 0;
    // The product of words 6 and 4 must be a power of two from 8 to 512: 16 by 4 gives 64 and
    // passes, 24 fails because 24 & 23 is 16. A negative word arrives as -1 and a capped product
    // as 2^48, and both fall outside the range.
    if (cells < 8 || cells > 512 || (cells & (cells - 1)) != 0) {
      code = kSetupDiffusionErrCells;
    } else if (r.words[5] > 256) {
      code = kSetupDiffusionErrEntries;
    }
    if (code != 0) {
      SetErrorCode(code);
      return 1;
    }
  }
  for (int32_t k = 0; k < kSetupDiffusionMax; ++k) {
    const SETUP_DIFFUSION_RECORD* r = k < count ? records[k] : nullptr;
    widths[k] = r != nullptr ? static_cast<uint16_t>(r->words[6]) : 0;
    rows[k] = r != nullptr ? static_cast<uint16_t>(r->words[7]) : 0;
    word8[k] = r != nullptr ? static_cast<uint16_t>(r->words[8]) : 0;
    heights[k] = r != nullptr ? static_cast<uint8_t>(r->words[4]) : 0;
    // The check above admits 256, which this byte holds as 0. Slots without a record are 0 as
    // well, so only the record count tells the two apart.
    entries[k] = r != nullptr ? static_cast<uint8_t>(r->words[5]) : 0;
  }
  return 0;
}

size_t WriteDiffusionBytes(uint8_t* dest, const SETUP_DIFFUSION_RECORD* record) {
  if (record == nullptr || record->words[11] != kDiffusionDepth) return 0;
  // One byte per depth step for each cell of words 7 and 6, checked against the bytes the record
  // really holds.
  return CopyBlock(dest, record->bytes, record->byteCount, WordProduct(*record, {7, 6, 11}));
}

size_t WriteDiffusionWords(uint8_t* dest, const SETUP_DIFFUSION_RECORD* record) {
  if (record == nullptr || record->words[11] != kDiffusionDepth) return 0;
  return CopyBlock(dest, record->values16, record->valueCount, WordProduct(*record, {11, 7, 6}));
}

size_t WriteDiffusionBytes8(uint8_t* dest, const SETUP_DIFFUSION_RECORD* record) {
  if (record == nullptr) return 0;
  const int64_t cells = WordProduct(*record, {7, 6});
  // Eight bytes per cell. A negative word is passed on as -1 so that CopyBlock refuses it; at the
  // cap of 2^48 the product is 2^51, which still fits.
  return CopyBlock(dest, record->bytes8, record->bytes8Count, cells < 0 ? -1 : cells * 8);
}

size_t WriteDiffusionPairs(uint8_t* dest, const SETUP_DIFFUSION_RECORD* record) {
  if (record == nullptr) return 0;
  const int64_t cells = WordProduct(*record, {5, 4});
  const int32_t pairs = record->words[10];
  // Only two combinations are known: 8 cells with 256 pairs, copied as 512 values, and 16 cells
  // with 1024 pairs, copied as 2048.
  if (!((cells == 8 && pairs == 256) || (cells == 16 && pairs == 1024))) return 0;
  return CopyBlock(dest, record->pairs, record->pairValues, int64_t{2} * pairs);
}

// ---- Colour-table parts ----

int32_t GetHolderRgbLut(const RUK_COLOUR_TABLE_WRAPPER* holder, int32_t* kind,
                        const SEP_LUT** lut) {
  // kind and lut are set only on success, so callers must look at the result before using them.
  if (holder == nullptr || holder->channelCode != kInputKindRgb || holder->lut == nullptr) {
    SetErrorCode(kSetupLutErrNone);
    return 1;
  }
  *kind = kInputKindRgb;
  *lut = holder->lut;
  return 0;
}

size_t WriteOrderedNodes(uint8_t* dest, size_t nodes, int32_t n, const uint8_t* order,
                         const uint32_t* data) {
  if (n < 1 || order == nullptr || data == nullptr) return 0;
  const size_t words = (static_cast<size_t>(n) + 3) / 4;
  for (int32_t k = 0; k < n; ++k) {
    // The limit is the padded node size, not n, so an order may name a padding byte: with n = 6 a
    // node has 2 words and values up to 7 pass.
    if (order[k] >= 4 * words) return 0;
  }
  Out out(dest);
  size_t written = 0;
  for (size_t node = 0; node < nodes; ++node) {
    const uint32_t* w = data + node * words;
    for (int32_t k = 0; k < n; ++k) {
      // Packed ink j sits in word j / 4 at the byte InkBytePosition names.
      const int32_t pos = InkBytePosition(order[k]);
      // The position is split into word and shift, so the byte is taken by value whatever the
      // host's byte order: position 6 is bits 16 to 23 of word 1.
      written += PutU8(out.c(), w[pos / 4] >> (8 * (pos % 4)));
    }
  }
  return written;
}

size_t WriteLutImage(uint8_t* dest, const RUK_COLOUR_TABLE_WRAPPER* holder, int32_t grid,
                     int32_t inkCount, int32_t n, const uint8_t* order) {
  const SEP_LUT* lut = RgbLutOf(holder);
  // The caller's grid, ink count and padded node size must all match the LUT, since they decide
  // how far lutData is read. A grid of 17 with 6 inks gives 4913 nodes of 8 bytes, 39304 in all.
  if (lut == nullptr || lut->lutData == nullptr || lut->inputs != kRgbInputs ||
      grid != lut->lutGrid || grid < 1 || inkCount != lut->inkCount ||
      static_cast<size_t>(n) != PaddedInks(inkCount)) {
    return 0;
  }
  const size_t nodes = static_cast<size_t>(grid) * grid * grid;
  return WriteOrderedNodes(dest, nodes, n, order, lut->lutData);
}

size_t WriteAlignedNodesImage(uint8_t* dest, const RUK_COLOUR_TABLE_WRAPPER* holder,
                              int32_t grid, int32_t stride, const uint8_t* positions) {
  const SEP_LUT* lut = RgbLutOf(holder);
  // This table has its own grid, nodeGrid, which need not equal the lutGrid used by WriteLutImage.
  if (lut == nullptr || lut->inputs != kRgbInputs || grid != lut->nodeGrid || grid < 1) return 0;
  const size_t nodes = static_cast<size_t>(grid) * grid * grid;
  return WriteReorderedNodes(dest, lut->alignedNodes, nodes,
                             static_cast<int32_t>(PaddedInks(lut->inkCount)), stride, positions);
}

size_t WriteSecondaryImage(uint8_t* dest, const RUK_COLOUR_TABLE_WRAPPER* holder, int32_t grid,
                           int32_t stride, const uint8_t* positions) {
  const SEP_LUT* lut = RgbLutOf(holder);
  if (lut == nullptr || lut->secondaryNodes == nullptr || grid != lut->lutGrid || grid < 1) {
    return 0;
  }
  // One row per grid step, not grid cubed, and rows of secondaryRowBytes instead of the padded ink
  // count.
  return WriteReorderedNodes(dest, lut->secondaryNodes, static_cast<size_t>(grid),
                             lut->secondaryRowBytes, stride, positions);
}

size_t WriteGreyIndexImage(uint8_t* dest, const RUK_COLOUR_TABLE_WRAPPER* holder, int32_t n,
                           bool write) {
  if (holder == nullptr || holder->channelCode != kChannelsGrey || holder->grey == nullptr) {
    SetErrorCode(kSetupGreyErrNone);
    return 0;
  }
  // With write false the call only checks the holder and returns 0 even for a good one, so 0 alone
  // does not mean an error was recorded.
  if (!write || n < 1 || n > kCurveValues) return 0;
  Out out(dest);
  size_t written = 0;
  for (int32_t v = 0; v < n; ++v) written += PutU8(out.c(), static_cast<uint32_t>(v));
  return written;
}

size_t WriteInputMapImage(uint8_t* dest, int32_t n, const RUK_COLOUR_TABLE_WRAPPER* holder) {
  const SEP_LUT* lut = RgbLutOf(holder);
  if (lut == nullptr || n < 1 || n > kInputMapEntries) return 0;
  return PutU16Values(dest, lut->inputMap, static_cast<size_t>(n));
}

size_t WriteCurveBImage(uint8_t* dest, const RUK_COLOUR_TABLE_WRAPPER* holder) {
  const SEP_LUT* lut = RgbLutOf(holder);
  return lut == nullptr ? 0 : PutU16Values(dest, lut->curveB, kCurveEntries);
}

size_t WriteCurveAImage(uint8_t* dest, const RUK_COLOUR_TABLE_WRAPPER* holder) {
  const SEP_LUT* lut = RgbLutOf(holder);
  return lut == nullptr ? 0 : PutU16Values(dest, lut->curveA, kCurveValues);
}

size_t WriteNodeMapImage(uint8_t* dest, const RUK_COLOUR_TABLE_WRAPPER* holder, int32_t grid) {
  const SEP_LUT* lut = RgbLutOf(holder);
  int32_t positions[kInputMapEntries];
  if (lut == nullptr || grid < 1 || grid > kInputMapEntries ||
      GetNodePositions(positions, grid, kRgbInputs) != 0) {
    return 0;
  }
  Out out(dest);
  size_t n = 0;
  for (int32_t g = 0; g < grid; ++g) {
    // Only the map entries at the grid's node positions are stored, one per grid step. Each is
    // split into the part above 7 bits in the high byte and the low 7 bits in the low byte: 200 is
    // 1 * 128 + 72 and becomes 0x0148.
    const uint32_t v = lut->nodeMap[positions[g]];
    n += PutU16LE(out.c(), (v >> 7) << 8 | (v & 0x7F));
  }
  return n;
}

size_t WriteDutyImage(uint8_t* dest, const RUK_COLOUR_TABLE_WRAPPER* holder) {
  const SEP_LUT* lut = RgbLutOf(holder);
  // A LUT without a converter gives 0, which WriteColourParts takes as an empty part and not as a
  // refusal.
  if (lut == nullptr || lut->dutyConverter == nullptr) return 0;
  const RUK_BYTE_BLOCK& b = lut->dutyConverter->bytes;
  return CopyBlock(dest, b.data, b.size, static_cast<int64_t>(b.size));
}

// ---- Screen and level-table parts ----

int32_t GetPhaseOffset(uint16_t* out, PHASE_TABLE* phases, const uint8_t* index, int32_t i) {
  if (out == nullptr || index == nullptr || i < 0 || i >= kRukInkMax) return 1;
  // index[i] selects the phase entry and i the slot of out. Only horizontal offsets can be stored:
  // a non-zero y is refused with out[i] left unchanged.
  const SCREEN_PHASE* phase = GetPhaseEntry(phases, index[i]);
  if (phase == nullptr) return 1;
  if (phase->y != 0) {
    SetErrorCode(kSetupPhaseErrY);
    return 1;
  }
  out[i] = static_cast<uint16_t>(phase->x);
  return 0;
}

size_t WriteLevelRecordTriples(uint8_t* dest, int32_t* kind, const SETUP_LEVEL_RECORD* record) {
  *kind = 0;
  if (record == nullptr || record->values == nullptr || record->count < 0) return 0;
  // Mode 3 reads three values per row and mode 1 one. The product is formed in 64 bits, so a large
  // count cannot wrap past the check against valueCount.
  const uint64_t needed = static_cast<uint64_t>(record->count) * (record->mode == 3 ? 3 : 1);
  if (needed > record->valueCount) return 0;
  return WriteLevelTriples(dest, kind, record->values, record->mode, record->count);
}

namespace {

// What the resampled builder does to each copy before it is cumulated: the
// set's curve object, and the grey line table of lineBytes bytes.
struct LevelResampling {
  const LEVEL_CURVES* const* curves;
  const uint8_t* greyLine;
  size_t greyLineBytes;
};

// The copy t of ink-list index i of set j, going out as code, resampled
// through the ink's curve, passed through the grey line table into the
// level object's work table and its amounts taken back: 0, or 1.
int32_t ResampleCopy(const LevelResampling& r, const INK_LEVEL_OBJECT& level, int32_t j,
                     int32_t i, int32_t code, const RUK_INK_SET* inkSet, DOT_LEVEL_TABLE* t) {
  const LEVEL_CURVES* curves = r.curves[j];
  if (curves == nullptr || curves->mainSet == nullptr || level.workSet == nullptr) return 1;
  // The curve object re-samples its own table of the ink into the copy:
  // that table must be of the copy's size.
  const int32_t q = InkSetFindCode(curves->inkSet, code);
  if (q < 0 || q >= kRukInkMax || curves->mainSet->tables[q].rows != t->rows ||
      curves->mainSet->tables[q].columns != t->columns) {
    return 1;
  }
  // The order matters: the curve result must be in t before the grey line step reads it, and that
  // step leaves its output in the work set, from where the last call brings it back.
  if (ResampleLevelRows(t->amounts, curves, code) != 0) return 1;
  if (ApplyGreyLineTable(t, i, r.greyLine, r.greyLineBytes, InkSetFindPlaneCode(inkSet, code),
                         InkSetGetPlaneCount(inkSet), level.workSet) != 0) {
    return 1;
  }
  return CopyLevelData(&level.workSet->tables[i], t);
}

int32_t BuildLevelTables(const INK_LEVEL_OBJECT* const* levels, DOT_LEVEL_TABLE* tables,
                         int32_t inkCount, int32_t setCount, const RUK_INK_SET* inkSet,
                         const LevelResampling* resampling, RUK_MEM_POOL* pool) {
  const int32_t outputs = InkSetGetOutputCount(inkSet);
  if (levels == nullptr || tables == nullptr || setCount < 1 || setCount > 2 || inkCount < 1 ||
      inkCount > kRukInkMax || inkCount > InkSetGetCount(inkSet) || outputs > kRukInkMax ||
      (resampling != nullptr && resampling->curves == nullptr)) {
    return 1;
  }
  for (int32_t j = 0; j < setCount; ++j) {
    if (levels[j] == nullptr || levels[j]->mainSet == nullptr) return 1;
    for (int32_t i = 0; i < inkCount; ++i) {
      const int32_t code = InkSetGetCode(inkSet, i);
      int32_t position = -1;
      for (int32_t k = 0; k < outputs && position < 0; ++k) {
        // Only the low byte of an output code names the ink; bit 8 marks a variant. Output 0x104
        // therefore matches ink code 4. The first matching position wins.
        if ((InkSetGetOutputCode(inkSet, k) & 0xFF) == code) position = k;
      }
      if (position < 0) continue;  // an ink the job does not put out
      // The source is picked by ink index i, but the copy is stored by output position, the order
      // in which the image writes its curves.
      DOT_LEVEL_TABLE* t = &tables[j * kRukInkMax + position];
      const int32_t output = InkSetGetOutputCode(inkSet, position);
      if (CopyLevelTable(levels[j]->mainSet, t, i, pool) != 0) return 1;
      if (resampling != nullptr &&
          ResampleCopy(*resampling, *levels[j], j, i, output, inkSet, t) != 0) {
        return 1;
      }
      // Tables of 3 or 5 columns are cumulated before the variant split, which works on the
      // finished rows; resampling has to come earlier still, as it replaces the amounts.
      if ((t->columns == 3 || t->columns == 5) && CumulateRows(t) != 0) return 1;
      if (SplitVariantColumns(t, output >> 8 & 1) != 0) return 1;
    }
  }
  return 0;
}

}  // namespace

int32_t BuildInkLevelTables(const INK_LEVEL_OBJECT* const* levels, DOT_LEVEL_TABLE* tables,
                            int32_t inkCount, int32_t setCount, const RUK_INK_SET* inkSet,
                            RUK_MEM_POOL* pool) {
  return BuildLevelTables(levels, tables, inkCount, setCount, inkSet, nullptr, pool);
}

int32_t BuildInkLevelTablesResampled(const INK_LEVEL_OBJECT* const* levels,
                                     DOT_LEVEL_TABLE* tables, int32_t inkCount,
                                     const uint8_t* greyLine, size_t greyLineBytes,
                                     int32_t setCount, const RUK_INK_SET* inkSet,
                                     const LEVEL_CURVES* const* curves, RUK_MEM_POOL* pool) {
  const LevelResampling resampling{curves, greyLine, greyLineBytes};
  return BuildLevelTables(levels, tables, inkCount, setCount, inkSet, &resampling, pool);
}

size_t WriteInkCurveImage(uint8_t* dest, const INK_LEVEL_OBJECT* levels,
                          const RUK_INK_SET* inkSet, int32_t position) {
  const int32_t code = InkSetGetOutputCode(inkSet, position);
  const int32_t ink = InkSetFindCode(inkSet, code);
  // Requires an output code that the ink set also lists and a main table of 256 rows, one per
  // curve value. Any failure gives 0 bytes.
  if (levels == nullptr || levels->mainSet == nullptr || code < 0 || ink < 0 ||
      levels->mainSet->tables[ink].rows != kCurveValues) {
    return 0;
  }
  int32_t curve[kCurveValues];
  if (GetInverseCurve(curve, levels->curves, code) != 0) return 0;
  uint32_t values[kCurveValues];
  for (int32_t v = 0; v < kCurveValues; ++v) values[v] = static_cast<uint32_t>(curve[v]);
  return WriteRounded12(dest, values, kCurveValues);
}

size_t WriteIdentityCurveImage(uint8_t* dest, const DOT_LEVEL_TABLE* tables, int32_t count,
                               int32_t position) {
  if (tables == nullptr || position < 0 || position >= count ||
      tables[position].rows != kCurveValues) {
    return 0;
  }
  uint32_t values[kCurveValues];
  // Steps of 256 become 16 * v after WriteRounded12, so the curve runs from 0 to 4080. It takes
  // the place of WriteInkCurveImage for level objects without curves and has the same size.
  for (int32_t v = 0; v < kCurveValues; ++v) values[v] = static_cast<uint32_t>(v) * 256;
  return WriteRounded12(dest, values, kCurveValues);
}

namespace {

// Per plane the ink-list index of the plane's ink, padding bytes beyond.
void PlaneOrder(uint8_t* order, const RUK_INK_SET* inkSet, size_t n) {
  const int32_t inks = InkSetGetCount(inkSet);
  for (size_t k = 0; k < n; ++k) {
    const int32_t ink =
        static_cast<int32_t>(k) < inks
            ? InkSetFindCode(inkSet, InkSetGetPlaneCode(inkSet, static_cast<int32_t>(k)))
            : -1;
    // Planes beyond the ink count and planes whose ink is not found map to themselves: with 6 inks
    // and n = 8, order[6] is 6 and order[7] is 7. This keeps every entry within the padded node.
    order[k] = static_cast<uint8_t>(ink >= 0 ? ink : static_cast<int32_t>(k));
  }
}

// The parts of one colour table: an RGB LUT's nodes in plane order, its
// aligned and secondary node tables likewise, the input map, curves B and
// A, the node map and the duty data; a grey table's index bytes. 0 on a
// refusal.
size_t WriteColourParts(uint8_t* dest, const RUK_COLOUR_TABLE_WRAPPER* holder,
                        const RUK_INK_SET* inkSet) {
  const int32_t inks = InkSetGetCount(inkSet);
  if (holder->channelCode == kChannelsGrey) {
    return WriteGreyIndexImage(dest, holder, kCurveValues, true);
  }
  int32_t kind = 0;
  const SEP_LUT* lut = nullptr;
  if (GetHolderRgbLut(holder, &kind, &lut) != 0) return 0;
  const size_t n = PaddedInks(inks);
  // The aligned and secondary tables hold each node's ink bytes in ink
  // order, so the plane order also serves as their byte positions.
  uint8_t order[kRukInkMax];
  PlaneOrder(order, inkSet, n);
  const uint8_t* positions = order;
  // Offsets are added only to a real destination, so a counting run hands null on to every writer.
  const auto at = [&](size_t offset) { return dest != nullptr ? dest + offset : nullptr; };
  const int32_t stride = static_cast<int32_t>(n);
  // The parts follow each other without gaps, and the header holds counts but no offsets, so a
  // change of order or size here changes the image format.
  size_t total = WriteLutImage(dest, holder, lut->lutGrid, inks, stride, order);
  if (total == 0) return 0;
  const size_t aligned =
      WriteAlignedNodesImage(at(total), holder, lut->nodeGrid, stride, positions);
  if (aligned == 0) return 0;
  total += aligned;
  if (lut->secondaryNodes != nullptr) {
    const size_t secondary =
        WriteSecondaryImage(at(total), holder, lut->lutGrid,
                            std::min(stride, lut->secondaryRowBytes), positions);
    if (secondary == 0) return 0;
    total += secondary;
  }
  total += WriteInputMapImage(at(total), kInputMapEntries, holder);
  total += WriteCurveBImage(at(total), holder);
  total += WriteCurveAImage(at(total), holder);
  total += WriteNodeMapImage(at(total), holder, lut->lutGrid);
  return total + WriteDutyImage(at(total), holder);
}

// What the image is made of besides its header.
struct SetupParts {
  const RUK_COLOUR_TABLE_WRAPPER* colour[2];
  const SCREEN* screens[kSetupScreensMax];
  int32_t screenCount;
  const DOT_LEVEL_TABLE* levels[kSetupInksMax];
  int32_t levelCount;
  const INK_LEVEL_OBJECT* curveLevels;   // the curves of the ink tables
  const DOT_LEVEL_TABLE* inkTables;      // set 0's tables by output position
  int32_t inkCount;
};

// The image: the header, the colour tables of the entries, the thresholds
// of every distinct screen, the rounded amounts of every distinct level
// table and the curve of every output position. Counts with a NULL
// destination.
size_t WriteSetupImage(uint8_t* dest, const SetupHeader& h, const SetupParts& parts,
                       const RUK_INK_SET* inkSet) {
  const auto at = [&](size_t offset) { return dest != nullptr ? dest + offset : nullptr; };
  // The header counts as kSetupHeaderBytes even with a null destination, so n is the true offset
  // of the next part in both runs.
  size_t n = PutHeader(dest, h);
  for (const RUK_COLOUR_TABLE_WRAPPER* holder : parts.colour) {
    if (holder == nullptr) continue;
    const size_t written = WriteColourParts(at(n), holder, inkSet);
    // A colour table that cannot be written refuses the whole image, since 0 is the only sign of
    // failure the caller can see.
    if (written == 0) return 0;
    n += written;
  }
  for (int32_t k = 0; k < parts.screenCount; ++k) {
    n += WriteScreenThresholds(at(n), *parts.screens[k]);
  }
  for (int32_t k = 0; k < parts.levelCount; ++k) {
    const DOT_LEVEL_TABLE& t = *parts.levels[k];
    n += WriteRounded12(at(n), t.amounts, t.rows * t.columns);
  }
  for (int32_t i = 0; i < parts.inkCount; ++i) {
    // The choice is made once per level object, so all inks use measured curves or all use the
    // identity. Both runs take the same branch.
    n += parts.curveLevels->curves != nullptr
             ? WriteInkCurveImage(at(n), parts.curveLevels, inkSet, i)
             : WriteIdentityCurveImage(at(n), parts.inkTables, parts.inkCount, i);
  }
  return n;
}

// The header and parts of a set-up; false on a refusal (recorded).
bool LayOutSetup(SetupHeader* h, SetupParts* parts, const RUK_HALFTONE_SETUP* setup,
                 const RUK_JOB_CONTEXT& job, int32_t entries, int32_t grid,
                 DOT_LEVEL_TABLE* inkTables) {
  const RUK_INK_SET* inks = job.inkSet;
  const int32_t inkCount = InkSetGetCount(inks);
  h->inkCount = static_cast<uint32_t>(inkCount);
  h->entryCount = static_cast<uint32_t>(entries);
  h->grid = static_cast<uint32_t>(grid);
  const int32_t htType = job.instance->halftone.ht_type;
  const bool diffusion = std::find(std::begin(kDiffusionHtTypes), std::end(kDiffusionHtTypes),
                                   htType) != std::end(kDiffusionHtTypes);
  for (int32_t i = 0; i < inkCount; ++i) h->diffusion[i] = diffusion ? kDiffusionFlag : 0;
  for (int32_t k = 0; k < 2; ++k) parts->colour[k] = k < entries ? setup->colourTable[k] : nullptr;

  const SCREEN_SET* screens = setup->screenSets[0];
  // Both screen tables come from the first screen set object. With one set DedupScreens reads only
  // tables[0] and doubles the index row.
  const int32_t sets = std::min(screens->sets, 2);
  const SCREEN_TABLE* tables[2] = {ScreenSetTable(screens, 0), ScreenSetTable(screens, 1)};
  int32_t inkMap[kRukInkMax];
  for (int32_t i = 0; i < kRukInkMax; ++i) inkMap[i] = i;
  if (DedupScreens(parts->screens, &parts->screenCount, h->screenIndex, inkMap, tables, sets,
                   inkCount) != 0) {
    return false;
  }
  h->screenCount = static_cast<uint32_t>(parts->screenCount);
  if (WriteScreenGeometry(h->widths, h->heights, h->shifts, parts->screens, parts->screenCount) ==
      0) {
    return false;
  }

  // The second entry falls back to the first entry's level object when it has none of its own.
  const INK_LEVEL_OBJECT* levels[2] = {setup->levels0[0], setup->levels0[0]};
  if (entries > 1 && setup->levels0[1] != nullptr) levels[1] = setup->levels0[1];
  if (BuildInkLevelTables(levels, inkTables, inkCount, entries, inks, job.instance->pool) != 0) {
    return false;
  }
  // Slots no ink was copied into stay null here, so DedupLevelTables refuses the job if one of the
  // first inkCount output positions was left unfilled.
  const DOT_LEVEL_TABLE* byPosition[2 * kRukInkMax] = {};
  for (int32_t k = 0; k < 2 * kRukInkMax; ++k) {
    if (inkTables[k].amounts != nullptr) byPosition[k] = &inkTables[k];
  }
  if (DedupLevelTables(h->levelIndex, &parts->levelCount, parts->levels, byPosition, inkCount,
                       entries) != 0) {
    return false;
  }
  h->levelCount = static_cast<uint32_t>(parts->levelCount);
  // The curves come from the first entry alone, even when the job has two.
  parts->curveLevels = levels[0];
  parts->inkTables = inkTables;
  parts->inkCount = inkCount;
  return true;
}

// The duty converter of every entry with duty data on its RGB LUT.
bool AttachDutyConverters(RUK_HALFTONE_SETUP* setup, const RUK_INSTANCE& in,
                          const RUK_INK_SET* inkSet, int32_t entries, int32_t tableEntries) {
  for (int32_t k = 0; k < entries; ++k) {
    const RUK_DUTY_DATA& data = in.setup.dutyData[k];
    RUK_COLOUR_TABLE_WRAPPER* w = setup->colourTable[k];
    // Entries without duty data or without an RGB LUT are passed over and are no failure.
    if (data.data == nullptr || w == nullptr || w->lut == nullptr) continue;
    w->lut->dutyConverter =
        CreateDutyConverter(&data, tableEntries, in.option.multi_duty, inkSet, in.pool);
    if (w->lut->dutyConverter == nullptr) return false;
  }
  return true;
}

// Also covers a partly finished AttachDutyConverters, as entries without a converter are skipped.
// Clearing the pointer keeps a LUT reached through both wrappers from having its converter freed
// twice.
void FreeDutyConverters(RUK_HALFTONE_SETUP* setup, RUK_MEM_POOL* pool) {
  for (RUK_COLOUR_TABLE_WRAPPER* w : setup->colourTable) {
    if (w == nullptr || w->lut == nullptr || w->lut->dutyConverter == nullptr) continue;
    PoolFree(pool, w->lut->dutyConverter->bytes.data);
    PoolFree(pool, w->lut->dutyConverter);
    w->lut->dutyConverter = nullptr;
  }
}

// The pattern set of every entry whose screen set holds cells; false when
// one cannot be built.
bool BuildPatternSets(const RUK_HALFTONE_SETUP* setup, const RUK_JOB_CONTEXT& job,
                      int32_t entries) {
  const int32_t noCurvesCode = -1;
  for (int32_t k = 0; k < entries; ++k) {
    const SCREEN_SET* screens = setup->screenSets[k];
    const INK_LEVEL_OBJECT* levels = setup->levels0[k];
    // Entries without a screen set, a level object or a first cell need no pattern set and are
    // skipped.
    if (screens == nullptr || levels == nullptr || ScreenSetCell(screens, 0, 0) == nullptr) {
      continue;
    }
    const RUK_COLOUR_TABLE_WRAPPER* w = setup->colourTable[k];
    const PATTERN_SET* set =
        CreatePatternSet(1, w != nullptr ? w->lut : nullptr, levels, screens, &noCurvesCode, 1, 0,
                         job.inkSet, job.instance->pool);
    if (set == nullptr || GetPatternSetEntry(set, 0) == nullptr) return false;
  }
  return true;
}

}  // namespace

RUK_SETUP_IMAGE* BuildSetupImage(RUK_JOB_CONTEXT* job) {
  if (job == nullptr || job->instance == nullptr) return nullptr;
  RUK_INSTANCE* in = job->instance;
  const int32_t entries = TableSetEntryCount(job->tableSet);
  const int32_t inkCount = InkSetGetCount(job->inkSet);
  // Each entry's duty slot holds plain values or a duty record, not a mix.
  if (entries == 2 && PlainDutyValues(in->setup.dutySlot[0], inkCount) !=
                          PlainDutyValues(in->setup.dutySlot[1], inkCount)) {
    SetErrorCode(kSetupImageErrDutyMixed);
    return nullptr;
  }
  if (entries != 1 && entries != 2) {
    SetErrorCode(kSetupImageErrEntryCount);
    return nullptr;
  }
  if (CheckSetupImageLayout(job->inkSet, in->intentClass, entries) != 0 ||
      job->bandProcessor == nullptr) {
    return nullptr;
  }
  // Output type 0 is for one ink only. As the layout check lets intent class -1 pass only with 6
  // or 8 inks, the grey branch below is reached only with another output type.
  if (in->halftone.output_type == 0 && inkCount != 1) return nullptr;
  // Intent classes -1 take the grey table, the others the RGB LUT.
  const bool grey = in->intentClass == -1;
  const int32_t wrapperCode = grey ? kChannelsGrey : kInputKindRgb;
  // The same number is the table size for the entry objects and the grid in the header: 256 for
  // grey, the RGB grid size otherwise.
  const int32_t tableEntries = grey ? kCurveValues : GetRgbGridSize();
  RUK_HALFTONE_SETUP* setup = BuildEntryObjects(job, kSetupImageErrDutyName,
                                                kSetupImageErrDutyRange, wrapperCode, tableEntries);
  if (setup == nullptr) return nullptr;
  RUK_MEM_POOL* pool = in->pool;
  RUK_SETUP_IMAGE* result = nullptr;
  SetupHeader h{};
  SetupParts parts{};
  // The clean-up below reads amounts in all 2 * kRukInkMax slots, even when a step fails before
  // the tables are built, so the block must start out zeroed.
  DOT_LEVEL_TABLE* inkTables =
      static_cast<DOT_LEVEL_TABLE*>(PoolAlloc(pool, 2 * kRukInkMax * sizeof(DOT_LEVEL_TABLE)));
  // The steps stop at the first failure and all paths meet in the clean-up below, with result
  // still null.
  if (inkTables != nullptr &&
      AttachDutyConverters(setup, *in, job->inkSet, entries, tableEntries) &&
      BuildPatternSets(setup, *job, entries) &&
      LayOutSetup(&h, &parts, setup, *job, entries, tableEntries, inkTables)) {
    const size_t size = WriteSetupImage(nullptr, h, parts, job->inkSet);
    // The result stores its size in 32 bits, so a larger image is refused instead of truncated.
    if (size != 0 && size <= UINT32_MAX) {
      auto* image = static_cast<uint8_t*>(PoolAlloc(pool, size));
      auto* info = static_cast<RUK_SETUP_INFO*>(PoolAlloc(pool, sizeof(RUK_SETUP_INFO)));
      result = static_cast<RUK_SETUP_IMAGE*>(PoolAlloc(pool, sizeof(RUK_SETUP_IMAGE)));
      // The second run must return exactly the counted size; a difference would mean that the
      // writers took other branches and the block cannot be relied on.
      if (image != nullptr && info != nullptr && result != nullptr &&
          WriteSetupImage(image, h, parts, job->inkSet) == size) {
        const RUK_COLOUR_TABLE_WRAPPER* first = setup->colourTable[0];
        // The general double-gamma ends of the first colour table.
        const RUK_COLOUR_TABLE* table = TableSetColourTable(job->tableSet, 0);
        int32_t ends[2];
        for (int32_t end = 0; end < 2; ++end) {
          ends[end] = in->halftone.output_type != 0 ? GetCdbg(table, end) : GetMdbg(table, end);
        }
        const bool rgb = first != nullptr && first->channelCode != kChannelsGrey;
        // A grey or missing first table is reported as one channel.
        FillSetupInfo(info, job->inkSet, ends, rgb ? first->channelCode : 1,
                      in->option.multi_duty);
        *result = RUK_SETUP_IMAGE{image, info, static_cast<uint32_t>(size)};
      } else {
        result = nullptr;
      }
    }
  }
  if (inkTables != nullptr) {
    for (int32_t k = 0; k < 2 * kRukInkMax; ++k) PoolFree(pool, inkTables[k].amounts);
    PoolFree(pool, inkTables);
  }
  // The converters hang on LUTs reached through setup, so they have to go before FreeJobSetup. The
  // image holds copied bytes only and does not need setup afterwards.
  FreeDutyConverters(setup, pool);
  // A failed release turns even a finished image into a null result.
  if (FreeJobSetup(setup, pool) != 0) return nullptr;
  return result;
}

}  // namespace vorn::ht

// The table image blocks and the builder of creation-mode bit 1.
#include "halftone/ruk/job/table_image.h"

#include <algorithm>
#include <array>

#include "halftone/ruk/band/band_processor.h"
#include "halftone/engine/lut_build.h"
#include "halftone/ruk/job/ruk_error.h"
#include "halftone/engine/ruk_helpers.h"
#include "halftone/engine/table_blocks.h"
#include "halftone/ruk/job/setup_image.h"
#include "halftone/ruk/job/sep_kernel.h"
#include "halftone/ruk/tables/table_set.h"

namespace vorn::ht {

namespace {

// The largest grid for RGB and CMYK tables. It keeps node counts well inside 32 bits and fits the
// 256-entry position array of WriteGridBlock; grey tables take kGreyGrid there instead.
constexpr int32_t kGridMax = 64;
constexpr int32_t kGreyGrid = 256;
constexpr int32_t kScreensMax = 4;
constexpr int32_t kIndexSets = 3;
constexpr size_t kBlockHead = kBlockHeaderBytes;

// Multiplies in 32 bits without an overflow check, so callers must bound grid first. With grid at
// most 64, even five inputs fit: 64^5 is 2^30.
uint32_t NodeCount(int32_t grid, int32_t inputs) {
  uint32_t n = 1;
  for (int32_t i = 0; i < inputs; ++i) n *= static_cast<uint32_t>(grid);
  return n;
}

// The nodes' ink bytes in ink order.
size_t WriteLutNodes(uint8_t** cursor, uint32_t nodes, int32_t inkCount, const uint32_t* data) {
  // The identity order makes WriteOrderedNodes keep the stored byte order and drop only the
  // padding of the last packed word. Six inks, for example, occupy two words per node but give six
  // bytes.
  uint8_t order[kRukInkMax];
  for (int32_t k = 0; k < kRukInkMax; ++k) order[k] = static_cast<uint8_t>(k);
  const size_t n =
      WriteOrderedNodes(cursor != nullptr ? *cursor : nullptr, nodes, inkCount, order, data);
  // WriteOrderedNodes gets a plain pointer and cannot move the caller's cursor, so the advance
  // happens here. Without it the next block would overwrite the nodes. When counting there is
  // nothing to advance.
  if (cursor != nullptr && *cursor != nullptr) *cursor += n;
  return n;
}

// Grey levels are held one per 32-bit word and go out as 16-bit values, grid x inkCount of them:
// 256 entries of 4 inks make 1024 values.
size_t WriteGreyLevels(uint8_t** cursor, int32_t grid, int32_t inkCount, const uint32_t* data) {
  size_t n = 0;
  for (int32_t i = 0; i < grid * inkCount; ++i) n += PutU16LE(cursor, data[i]);
  return n;
}

// Distinct screens of a screen set and per set (0..2) and ink-list index
// the screen's index; sets beyond the set's count copy set 0.
struct SCREEN_INFO {
  // The position of a screen in this list is its number in the image: WriteScreenBlocks derives
  // the screen's block id from it, and index[][] refers to it.
  const SCREEN* list[kScreenSetScreensMax];
  int32_t count;
  int32_t index[kIndexSets][kRukInkMax];
};

// Returns 0 when every output has a screen in all three index rows, else 1 with info possibly half
// filled. With two sets, row 0 comes from set 0, row 1 from set 1 and row 2 from set 0 again.
int32_t CollectScreenInfo(SCREEN_INFO* info, const SCREEN_SET* screens,
                          const RUK_INK_SET* inkSet) {
  if (screens == nullptr || screens->built > kScreensMax || screens->sets > kIndexSets) return 1;
  info->count = CollectSetScreens(screens, info->list);
  // The collected list must agree with the set's own count of built screens; a mismatch refuses
  // the whole set rather than numbering screens from an inconsistent list.
  if (info->count != screens->built || info->count > kScreensMax) return 1;
  const int32_t outputs = InkSetGetOutputCount(inkSet);
  for (int32_t j = 0; j < kIndexSets; ++j) {
    for (int32_t k = 0; k < outputs && k < kRukInkMax; ++k) {
      // k counts outputs, while the screens are looked up by position in the ink list, so the
      // output's code is translated first. The two orders need not agree.
      const int32_t ink = InkSetFindCode(inkSet, InkSetGetOutputCode(inkSet, k));
      const int32_t set = j < screens->sets ? j : 0;
      info->index[j][k] = FindSetScreen(screens, info->list, info->count, set, ink);
      if (info->index[j][k] < 0) return 1;
    }
  }
  return 0;
}

}  // namespace

// Fills one entry per column, column c describing level firstColumn + c. A failed dot-value lookup
// fails the call, while a missing ink segment only falls back to the fixed record. After a return
// of 1 dots may be partly filled and must not be used.
int32_t ReadLevelBlockDots(LEVEL_BLOCK_DOTS* dots, int32_t columns, int32_t firstColumn,
                           int32_t inkCode, const LEVEL_BLOCK_SOURCES& src) {
  // The record of a column the ink segment table has no segment for.
  constexpr int16_t kMissingDotRecord[4] = {0, 128, 255, 128};
  if (dots == nullptr || columns < 0 || columns > kLevelBlockColumnsMax || firstColumn < 0) return 1;
  dots->width = static_cast<uint32_t>(src.width);
  for (int32_t c = 0; c < columns; ++c) {
    const int32_t level = firstColumn + c;
    RUK_DOT_VALUE_LIST list{};
    if (ReadDotValues(&list, src.dotEntry, inkCode, level, src.width, src.inkSet) != 0) return 1;
    // A negative count becomes 0 here; cast directly it would turn into a huge unsigned number.
    dots->counts[c] = static_cast<uint32_t>(std::max(list.count, 0));
    for (int32_t k = 0; k < kLevelBlockDotsMax; ++k) {
      dots->values[c][k] = static_cast<uint32_t>(list.values[k]);
    }
    int16_t points[4];
    if (GetInkSegmentPoints(src.segments, points, inkCode, level) != 0) {
      std::copy(kMissingDotRecord, kMissingDotRecord + 4, points);
    }
    // Going through uint16_t keeps just the low 16 bits, so a negative point is not sign-extended:
    // -1 is stored as 65535.
    for (int32_t k = 0; k < 4; ++k) dots->points[c][k] = static_cast<uint16_t>(points[k]);
  }
  return 0;
}


// Slot 0 gives 0x10001 and slot 3 gives 0x10004. 0 means that the ink has no slot, and
// WriteLevelTableBlock takes it as a refusal.
uint32_t LevelTableBlockId(int32_t inkCode) {
  const int32_t s = InkBlockSlot(inkCode);
  return s < 0 ? 0 : 0x10001u + static_cast<uint32_t>(s);
}

// Each ink slot owns a run of 16 ids, and the set picks one within it: slot 2 with set 1 gives
// 0x40110 + 32 + 1 = 0x40131. The bound on set keeps the runs of neighbouring slots apart.
uint32_t ScreenIndexBlockId(int32_t inkCode, int32_t set) {
  const int32_t s = InkBlockSlot(inkCode);
  if (s < 0 || set < 0 || set >= kIndexSets) return 0;
  return 0x40110u + 16u * static_cast<uint32_t>(s) + static_cast<uint32_t>(set);
}

uint32_t PhaseBlockId(int32_t inkCode) {
  const int32_t s = InkBlockSlot(inkCode);
  return s < 0 ? 0 : 0x50001u + static_cast<uint32_t>(s);
}

// Checks that the holder really has a table of the given kind, grid and ink count before anything
// is written, because the node loops trust these numbers for their reads. Returns the block's
// size, or 0 on a refusal with the cursor untouched.
size_t WriteLutBlock(uint8_t** cursor, const RUK_COLOUR_TABLE_WRAPPER* holder, int32_t grid,
                     int32_t inkCount, int32_t tableByte, int32_t kind, int32_t tableIndex) {
  if (holder == nullptr || inkCount < 1 || inkCount > kRukInkMax || grid < 1) return 0;
  uint32_t id = 0;
  const uint32_t* data = nullptr;
  uint32_t nodes = 0;
  if (kind == kLutBlockRgb || kind == kLutBlockCmyk) {
    if (holder->channelCode != kind || holder->lut == nullptr || grid > kGridMax) return 0;
    if (kind == kLutBlockRgb && tableIndex != 0 && tableIndex != 1) return 0;
    // The LUT data holds lutGrid nodes per axis.
    if (holder->lut->inkCount != inkCount || holder->lut->lutGrid != grid ||
        holder->lut->inputs != kind) {
      return 0;
    }
    // Only RGB tables have an id per table, 0x10 and 0x11. CMYK and grey ids are fixed and ignore
    // tableIndex, so a second table of those kinds would repeat the id. kind also serves as the
    // number of inputs below.
    id = kind == kLutBlockRgb ? 0x10u + static_cast<uint32_t>(tableIndex) : 0x30u;
    data = holder->lut->lutData;
    nodes = NodeCount(grid, kind);
  } else if (kind == kLutBlockGrey) {
    const RUK_GREY_TABLE* grey = holder->grey;
    if (holder->channelCode != kChannelsGrey || grey == nullptr || grid != grey->entryCount ||
        inkCount != grey->inkCount) {
      return 0;
    }
    id = 0x20;
    data = grey->levelData;
  } else {
    return 0;
  }
  if (data == nullptr) return 0;
  // Each writer's byte count must be added to b.payload before Close, which finishes the block and
  // gives the size returned.
  TableBlock b(cursor, id);
  b.payload += PutShortLutHead(b.Out(), static_cast<uint32_t>(inkCount),
                               static_cast<uint32_t>(tableByte), static_cast<uint32_t>(grid));
  b.payload += kind == kLutBlockGrey ? WriteGreyLevels(b.Out(), grid, inkCount, data)
                                     : WriteLutNodes(b.Out(), nodes, inkCount, data);
  return b.Close();
}

// Writes the input position of each grid node as one byte. Grey has a node for each of the 256
// input values, so its positions are simply 0 to 255; the other kinds get theirs from
// GetNodePositions. A grid of 17 gives a 4-byte word, a 2-byte count and 17 position bytes.
size_t WriteGridBlock(uint8_t** cursor, int32_t grid, int32_t kind) {
  int32_t positions[kGreyGrid];
  if (kind == kLutBlockGrey) {
    if (grid != kGreyGrid) return 0;
    for (int32_t v = 0; v < kGreyGrid; ++v) positions[v] = v;
  } else if ((kind != kLutBlockRgb && kind != kLutBlockCmyk) || grid > kGridMax ||
             GetNodePositions(positions, grid, kind) != 0) {
    return 0;
  }
  TableBlock b(cursor, 0x20001);
  b.payload += PutU32LE(b.Out(), 1);
  b.payload += PutU16LE(b.Out(), static_cast<uint32_t>(grid));
  for (int32_t i = 0; i < grid; ++i) b.payload += PutU8(b.Out(), static_cast<uint32_t>(positions[i]));
  return b.Close();
}

// Describes the table in a LEVEL_BLOCK and leaves the encoding to WriteLevelBlock. curve and
// sources are optional: without them the matching pointers in the block stay null.
size_t WriteLevelTableBlock(uint8_t** cursor, const DOT_LEVEL_TABLE& table, int32_t inkCode,
                            const int32_t* curve, const LEVEL_BLOCK_SOURCES* sources) {
  const uint32_t id = LevelTableBlockId(inkCode);
  if (id == 0 || table.columns < 1 || table.columns > kLevelColumnsMax) return 0;
  LEVEL_BLOCK block{};
  block.version = 2;
  block.rows = table.rows;
  block.columns = table.columns;
  block.levelValues = table.levelValues;
  block.amounts = table.amounts;
  LEVEL_BLOCK_DOTS dots{};
  // Dot data goes in only when both the dot entry and the segment table were found. Once both
  // exist, a bad width or a failed read refuses the block instead of leaving the dots out.
  if (sources != nullptr && sources->dotEntry.data != nullptr && sources->segments != nullptr) {
    if (sources->width != 1 && sources->width != 2) return 0;
    if (ReadLevelBlockDots(&dots, table.columns, 0, inkCode, *sources) != 0) return 0;
    block.dots = &dots;
  }
  // Declared outside the if because block.curve points at it until WriteLevelBlock has run; dots
  // is kept at function level for the same reason.
  uint32_t entries[kCurveBlockEntries];
  if (curve != nullptr) {
    for (int32_t v = 0; v < kCurveBlockEntries; ++v) entries[v] = static_cast<uint32_t>(curve[v]);
    block.curve = entries;
  }
  return WriteLevelBlock(cursor, id, block);
}

// Writes one block per output in output order, although the tables are indexed by ink-list
// position. The first failure returns 0 even if earlier blocks are already written, so the caller
// must discard the buffer.
size_t WriteLevelTableBlocks(uint8_t** cursor, const INK_LEVEL_OBJECT* levels,
                             const RUK_INK_SET* inkSet, const LEVEL_BLOCK_SOURCES* sources) {
  const int32_t outputs = InkSetGetOutputCount(inkSet);
  if (levels == nullptr || levels->mainSet == nullptr || outputs < 1 || outputs > kRukInkMax) {
    return 0;
  }
  size_t total = 0;
  for (int32_t k = 0; k < outputs; ++k) {
    const int32_t code = InkSetGetOutputCode(inkSet, k);
    const int32_t ink = InkSetFindCode(inkSet, code);
    if (code < 0 || ink < 0) return 0;
    int32_t curve[kCurveBlockEntries];
    if (GetInverseCurve(curve, levels->curves, code) != 0) return 0;
    const size_t n = WriteLevelTableBlock(cursor, levels->mainSet->tables[ink], code, curve, sources);
    if (n == 0) return 0;
    total += n;
  }
  return total;
}

// Gives width x height, or 0 for a screen that cannot be written. A width above rowLength is
// refused because a row does not hold that many thresholds.
size_t ScreenCells(const SCREEN& screen) {
  if (screen.width < 1 || screen.height < 1 || screen.width > screen.rowLength ||
      screen.thresholds == nullptr) {
    return 0;
  }
  // The product is formed in 64 bits so that it cannot wrap before the limit test. At two bytes
  // per threshold the limit is 2147483615 cells.
  const uint64_t cells = static_cast<uint64_t>(screen.width) * static_cast<uint64_t>(screen.height);
  // A block's payload size is a 32-bit word; leave room for its head.
  return cells <= (UINT32_MAX - 64) / 2 ? static_cast<size_t>(cells) : 0;
}

size_t WriteScreenBlock(uint8_t** cursor, const SCREEN& screen, int32_t k) {
  if (ScreenCells(screen) == 0 || k < 0 || k >= kScreensMax) return 0;
  // The thresholds are 16-bit entries packed two per word, low half first;
  // with both shifts set the block has no shift field.
  THRESHOLD_BLOCK block{};
  block.width = static_cast<uint32_t>(screen.width);
  block.height = static_cast<uint32_t>(screen.height);
  block.order = 1;
  block.rowShift = static_cast<uint32_t>(screen.xShift);
  block.columnShift = static_cast<uint32_t>(screen.yShift);
  block.packedValues = screen.thresholds;
  return WriteThresholdBlock(cursor, 0x40010u + static_cast<uint32_t>(k), block);
}

// Writes the number of distinct screens, then each screen once, then for each output and each of
// the three sets a byte naming the screen to use. Four outputs give 12 such index blocks, however
// few screens they share.
size_t WriteScreenBlocks(uint8_t** cursor, const SCREEN_SET* screens, const RUK_INK_SET* inkSet) {
  const int32_t outputs = InkSetGetOutputCount(inkSet);
  SCREEN_INFO info{};
  if (outputs < 1 || outputs > kRukInkMax || CollectScreenInfo(&info, screens, inkSet) != 0) {
    return 0;
  }
  size_t total = WriteByteBlock(cursor, 0x40000, static_cast<uint32_t>(info.count));
  for (int32_t k = 0; k < info.count; ++k) {
    const size_t n = WriteScreenBlock(cursor, *info.list[k], k);
    if (n == 0) return 0;
    total += n;
  }
  for (int32_t k = 0; k < outputs; ++k) {
    const int32_t code = InkSetGetOutputCode(inkSet, k);
    for (int32_t j = 0; j < kIndexSets; ++j) {
      const uint32_t id = ScreenIndexBlockId(code, j);
      if (id == 0) return 0;
      total += WriteByteBlock(cursor, id, static_cast<uint32_t>(info.index[j][k]));
    }
  }
  return total;
}

// Uses the phases of screen set 0 only. Unlike the other block writers here, it refuses a null
// cursor, so a counting pass must hand in the address of a null pointer.
size_t WritePhaseBlocks(uint8_t** cursor, const SCREEN_SET* screens, const RUK_INK_SET* inkSet) {
  const int32_t outputs = InkSetGetOutputCount(inkSet);
  PHASE_TABLE* phases = ScreenSetPhaseTable(screens, 0);
  if (cursor == nullptr || outputs < 1 || outputs > kRukInkMax || phases == nullptr) return 0;
  size_t total = 0;
  for (int32_t k = 0; k < outputs; ++k) {
    const int32_t code = InkSetGetOutputCode(inkSet, k);
    const uint32_t id = PhaseBlockId(code);
    const SCREEN_PHASE* phase = GetPhaseEntry(phases, InkSetFindCode(inkSet, code));
    if (id == 0 || phase == nullptr) return 0;
    // Negative offsets are passed on as their unsigned 32-bit pattern, -1 as 0xFFFFFFFF.
    total += WritePairBlock(cursor, id, static_cast<uint32_t>(phase->x),
                            static_cast<uint32_t>(phase->y));
  }
  return total;
}

// Runs unchanged for counting and for writing, so both passes take the same decisions and agree on
// the size. An absent colour table is skipped, but any other part that yields 0 makes the whole
// image 0.
size_t WriteTableImage(uint8_t** cursor, const RUK_HALFTONE_SETUP* setup, int32_t channels,
                       int32_t grid, const RUK_INK_SET* inkSet,
                       const LEVEL_BLOCK_SOURCES* sources) {
  if (setup == nullptr) return 0;
  const int32_t inks = InkSetGetCount(inkSet);
  size_t total = 0;
  for (int32_t k = 0; k < 2; ++k) {
    if (setup->colourTable[k] == nullptr) continue;
    // The table byte is not read by the engine; the image carries 0.
    const size_t n = WriteLutBlock(cursor, setup->colourTable[k], grid, inks, 0, channels, k);
    if (n == 0) return 0;
    total += n;
  }
  // The order of the blocks in the image rests on this braced list, whose initialisers C++
  // evaluates from left to right. As arguments of a function call they could run in another order.
  // All four run before the first result is tested.
  const size_t parts[] = {WriteGridBlock(cursor, grid, channels),
                          WriteLevelTableBlocks(cursor, setup->levels0[0], inkSet, sources),
                          WriteScreenBlocks(cursor, setup->screenSets[0], inkSet),
                          WritePhaseBlocks(cursor, setup->screenSets[0], inkSet)};
  for (size_t n : parts) {
    if (n == 0) return 0;
    total += n;
  }
  // The image ends with a block head's worth of zeros, which counts towards the size.
  return total + PutZeros(cursor, kBlockHead);
}

// Counts the image, allocates exactly that much from the job's pool and writes it in a second
// pass. Returns null on any failure. The result holds its own bytes, so it stays valid after the
// setup objects are freed.
RUK_TABLE_IMAGE* BuildTableImage(RUK_JOB_CONTEXT* job) {
  if (job == nullptr || job->instance == nullptr || job->bandProcessor == nullptr) return nullptr;
  const RUK_CONV_METHOD* conversion = job->bandProcessor->conversion;
  const int32_t channels = GetConvMethodChannels(conversion);
  if (channels == 0) return nullptr;
  // Two table entries are accepted only for RGB, the one kind for which WriteLutBlock has two ids.
  if (TableSetEntryCount(job->tableSet) == 2 && channels != kLutBlockRgb) return nullptr;
  RUK_MEM_POOL* pool = job->instance->pool;
  // From here on the setup must reach FreeJobSetup, so later failures leave image null and fall
  // through instead of returning early.
  RUK_HALFTONE_SETUP* setup =
      BuildEntryObjects(job, kTableImageErrDutyName, kTableImageErrDutyRange);
  if (setup == nullptr) return nullptr;
  const int32_t grid = GetConvMethodGridSize(conversion);
  // The dot sizes of the job's entry in the dot-value table, keyed by the
  // output type, the bits per colour and the first entry's texts.
  LEVEL_BLOCK_SOURCES sources{};
  const RUK_DOT_VALUES* dots = TableSetDotValues(job->tableSet);
  const RUK_TABLE_ENTRY* entry = TableSetEntry(job->tableSet, 0);
  // If either lookup fails, sources.dotEntry keeps its empty initial state and the level blocks
  // are written without dot data; this is not an error.
  if (dots != nullptr && entry != nullptr) {
    const RUK_HALFTONE& h = job->instance->halftone;
    sources.dotEntry = FindDotEntry(dots, h.output_type, h.bit_per_color, entry->micro, entry->inkSet);
    sources.width = dots->form;
  }
  sources.segments = TableSetInkSegments(job->tableSet, 0);
  sources.inkSet = job->inkSet;
  // A null pointer behind a valid cursor selects counting; passing a null cursor itself would make
  // WritePhaseBlocks refuse.
  uint8_t* none = nullptr;
  const size_t size = WriteTableImage(&none, setup, channels, grid, job->inkSet, &sources);
  RUK_TABLE_IMAGE* image = nullptr;
  // 0 means that a part was refused, and the upper bound is there because the image's size field
  // has 32 bits.
  if (size != 0 && size <= UINT32_MAX) {
    auto* data = static_cast<uint8_t*>(PoolAlloc(pool, size));
    image = static_cast<RUK_TABLE_IMAGE*>(PoolAlloc(pool, sizeof(RUK_TABLE_IMAGE)));
    uint8_t* at = data;
    // The second pass must produce exactly the counted size; otherwise the image is dropped rather
    // than handed out with a wrong length.
    if (data != nullptr && image != nullptr &&
        WriteTableImage(&at, setup, channels, grid, job->inkSet, &sources) == size) {
      image->data = data;
      image->size = static_cast<uint32_t>(size);
    } else {
      image = nullptr;
    }
  }
  // A failed release also makes the call fail, even when the image itself was completed.
  if (FreeJobSetup(setup, pool) != 0) return nullptr;
  return image;
}

}  // namespace vorn::ht

// The printer-command writer: the only place where printer data is formed.
// It turns the engine's decisions (move the paper, position the head, print
// so many rows of one ink) into command bytes, packs raster rows with
// PackBits when the settings ask for it, and hands every command to the
// service's writeOutput, which passes it unchanged to the core's rasterOut.
//
// Commands (ESC = 0x1B; multi-byte parameters little-endian):
//   ESC ( v 04 00 a0..a3        relative vertical feed, a = i32 raster lines
//   ESC ( $ 04 00 x0..x3        horizontal position, x = i32 pixels
//   ESC i c m b nL nH rL rH     raster header: colour, form, bit depth, bytes
//                               of a row, rows; m 0 raw, 1 PackBits
//   ... h s0..s3                long form (m 4 raw, 5 PackBits): head byte and
//                               the size of the data that follow
//   0D                          carriage return
//   ESC ( K 02 00 00 m          mode select
//   ESC ( D 04 00 uL uH q2 q1   raster unit
//   ESC ( m 01 00 p | 04 00 p0..p3
//   ESC ( f nL nH 01 data       n = data bytes + 1
//   ESC ( e 02 00 00 e
//   ESC ( d 01 00 00
//
// Every operation returns 0 or a 40xx code. Range checks come before anything
// is sent; a failed send leaves the writer's state as it is, except that a
// failed vertical feed keeps the position.
#ifndef VORN_WEAVE_ENGINE_TX_CMD_WRITER_H
#define VORN_WEAVE_ENGINE_TX_CMD_WRITER_H

#include <cstdint>

#include "weave/engine/tx_engine.h"
#include "weave/engine/tx_service.h"

namespace vorn::tx {

inline constexpr int32_t kCmdErrNegativePosition = 4001;  // horizontal position below 0
inline constexpr int32_t kCmdErrShortHeaderRange = 4002;  // short header: row bytes or rows above 32767
inline constexpr int32_t kCmdErrLongHeaderRange = 4003;   // long header above 65535, block header above 32767
inline constexpr int32_t kCmdErrAlloc = 4009;             // writer, own settings or block buffers
inline constexpr int32_t kCmdErrAllocBuffers = 4010;      // buffers of a full writer
inline constexpr int32_t kCmdErrRasterUnit = 4012;
inline constexpr int32_t kCmdErrSetupM = 4013;
inline constexpr int32_t kCmdErrSetupFHeader = 4014;
inline constexpr int32_t kCmdErrSetupFData = 4015;
inline constexpr int32_t kCmdErrVerticalFeed = 4016;
inline constexpr int32_t kCmdErrHorizontalPosition = 4017;
inline constexpr int32_t kCmdErrRasterHeader = 4018;
inline constexpr int32_t kCmdErrRasterLine = 4019;
inline constexpr int32_t kCmdErrCarriageReturn = 4020;
inline constexpr int32_t kCmdErrSetupE = 4022;
inline constexpr int32_t kCmdErrSetupD = 4023;
inline constexpr int32_t kCmdErrModeSelect = 4024;
inline constexpr int32_t kCmdErrBlockHeader = 4025;
inline constexpr int32_t kCmdErrRasterBlock = 4026;
inline constexpr int32_t kCmdErrZeroFeed = 4027;
// A setting that cannot be written: more than 256 ESC ( f data bytes, or a
// zero divisor of ESC ( D. Nothing is sent.
inline constexpr int32_t kCmdErrSetting = 4028;
// Packed data that the writer's buffers cannot hold (no buffers, a row wider
// than they were made for, a block past their end), or a packed block larger
// than what was packed. Nothing is sent.
inline constexpr int32_t kCmdErrBuffer = 4029;

// Most bytes of a row that a short raster header or a block header (either
// form) counts.
inline constexpr int32_t kCmdMaxRowBytes = 32767;

// Flags of TX_CMD_FLAGS.bits.
inline constexpr uint32_t kCmdNoVerticalFeed = 0x1;  // no ESC ( v; the position is still tracked
inline constexpr uint32_t kCmdNoSetupM = 0x2;        // no ESC ( m
inline constexpr uint32_t kCmdNoSetupE = 0x4;        // no ESC ( e

// Flags of TX_CMD_SETTINGS.flags.
inline constexpr uint16_t kCmdSettingColourMap = 0x1;  // colourMap in use
inline constexpr uint16_t kCmdSettingLongRaw = 0x4;    // long header, no compression, no blank row buffer
inline constexpr uint16_t kCmdSettingShortM = 0x8;     // ESC ( m in its one-byte form

// Keys and values of a colour substitution; count 0 holds no arrays.
struct TX_COLOUR_MAP {
  int16_t count;
  uint8_t* keys;    // compared sign-extended with the colour
  uint8_t* values;  // replace the colour, sign-extended
};

inline constexpr int32_t kCmdSetupFCapacity = 256;

// Command settings. A full writer borrows those of the parsed weave
// resource; a simple writer owns a record of its own with only minRun set.
struct TX_CMD_SETTINGS {
  uint8_t setupE;       // parameter byte of ESC ( e
  uint32_t setupM;      // parameter of ESC ( m
  int16_t setupFCount;  // ESC ( f data bytes; 0 or less: no ESC ( f
  uint8_t setupFData[kCmdSetupFCapacity];
  int16_t unitBase;      // ESC ( D
  int16_t unitDivisor1;  // gives its last parameter byte
  int16_t unitDivisor2;  // gives its second-last parameter byte
  int8_t minRun;         // > 0 PackBits variant A, < 0 variant B with minimum run -minRun, 0 none
  uint8_t bitsPerDot;    // bit depth of the row-by-row raster headers
  const TX_COLOUR_MAP* colourMap;
  uint16_t flags;        // kCmdSetting...
};

// Packs len bytes with the minimum run m (1 to 128) into out, which holds
// 2 x len bytes (the most they pack to); returns the packed size. Bytes of
// out past the packed size may be overwritten.
using TX_PACKBITS_FUNC = int32_t (*)(const uint8_t* in, int32_t len, int32_t m, uint8_t* out);

struct TX_CMD_WRITER {
  const TX_SERVICE* service;  // not owned
  int32_t position;           // vertical position in raster lines; the base of every relative feed
  int32_t rowBytes;           // bytes of a row of the open raster command (a packed block: rows x row bytes)
  TX_PACKBITS_FUNC compressor;
  uint8_t* blockBuffer;       // bufferRows x rowCapacity bytes, then the staged rows' sizes
  int32_t rowCapacity;        // 2 x width: the most a row of width bytes packs to
  uint16_t bufferRows;
  int32_t blockFill;          // packed bytes appended to blockBuffer
  uint32_t blockSize;         // size announced by the last long or block header
  uint8_t compressOn;         // the open raster command carries PackBits data
  uint8_t* blankRowBuffer;    // rowCapacity bytes; the packed all-zero row
  int32_t blankRowSize;
  TX_CMD_FLAGS flags;
  TX_CMD_SETTINGS* settings;  // owned by a simple writer only
  int32_t pendingFeed;        // replaces the next computed feed when non-zero
  int32_t* stagedSizes;       // bufferRows sizes behind blockBuffer; kStagedBlank for the blank row
  int32_t stagedRows;         // rows staged for the next row-by-row command
};

// ---- Creation -------------------------------------------------------------

// A full writer over borrowed settings. With width > 0 it makes the buffers
// for rows rows of width bytes (4010 when they cannot be made); with width 0
// or less it makes none and must not be asked to compress.
int32_t TX_CreateCmdWriter(TX_CMD_WRITER** out, const TX_SERVICE* service, TX_CMD_SETTINGS* settings,
                           int32_t width, int32_t rows);
// A writer with a settings record of its own in which only minRun is set;
// its buffers come with TX_AllocBlockBuffer.
int32_t TX_CreateSimpleCmdWriter(TX_CMD_WRITER** out, const TX_SERVICE* service, int8_t minRun);
void TX_DeleteCmdWriter(TX_CMD_WRITER* writer);
void TX_DeleteSimpleCmdWriter(TX_CMD_WRITER* writer);
// Position := 0; the first call makes the buffers for rows rows of width
// bytes (4009 when they cannot be made), later calls keep them.
int32_t TX_AllocBlockBuffer(TX_CMD_WRITER* writer, int32_t width, int32_t rows);

// ---- Position and feed bookkeeping ----------------------------------------

void TX_SetCmdPosition(TX_CMD_WRITER* writer, int32_t position);
void TX_AdvanceCmdPosition(TX_CMD_WRITER* writer, int32_t delta);
void TX_AddPendingFeed(TX_CMD_WRITER* writer, int32_t amount);
// The pending feed when there is one (then cleared), else target - position;
// position := target.
int32_t TX_TakeFeedAmount(TX_CMD_WRITER* writer, int32_t target);
int32_t TX_SetCmdFlags(TX_CMD_WRITER* writer, const TX_CMD_FLAGS* flags);
const TX_CMD_FLAGS* TX_GetCmdFlags(const TX_CMD_WRITER* writer);
bool TX_IsCompressionOn(const TX_CMD_WRITER* writer);

// ---- Commands ---------------------------------------------------------------

int32_t TX_WriteVerticalFeed(TX_CMD_WRITER* writer, int32_t target);
int32_t TX_WriteZeroFeed(TX_CMD_WRITER* writer);
int32_t TX_WriteHorizontalPosition(TX_CMD_WRITER* writer, int32_t x);
// Short header of a row-by-row raster command. With compression it packs
// blankRow (rowBytes zero bytes) as the blank row of the command.
int32_t TX_WriteRasterHeader(TX_CMD_WRITER* writer, int16_t colour, int32_t rowBytes, int32_t rows, bool compress,
                             const uint8_t* blankRow);
int32_t TX_WriteRasterHeaderLong(TX_CMD_WRITER* writer, uint8_t head, int16_t colour, int32_t rowBytes,
                                 uint32_t size, int32_t rows, bool compress);
// Header of a block of rows sent at once: short (9 bytes) or long (14).
int32_t TX_WriteBlockHeader(TX_CMD_WRITER* writer, uint8_t head, int16_t colour, int32_t rowBytes, uint32_t size,
                            int32_t rows, bool compress, uint8_t bits, bool longForm);
// One row of a row-by-row command: raw, packed, or the packed blank row.
int32_t TX_WriteRasterLine(TX_CMD_WRITER* writer, const uint8_t* row, bool useBlankRow);
// The packed block when the open command is packed, else rowBytes bytes of
// data. blockFill := 0.
int32_t TX_WriteRasterBlock(TX_CMD_WRITER* writer, const uint8_t* data);
int32_t TX_WriteCarriageReturn(TX_CMD_WRITER* writer);
int32_t TX_WriteModeSelect(TX_CMD_WRITER* writer, uint8_t mode);
int32_t TX_WriteRasterUnit(TX_CMD_WRITER* writer);
int32_t TX_WriteSetupM(TX_CMD_WRITER* writer);
int32_t TX_WriteSetupF(TX_CMD_WRITER* writer);
int32_t TX_WriteSetupE(TX_CMD_WRITER* writer);
int32_t TX_WriteSetupD(TX_CMD_WRITER* writer);
// The vertical feed to target, then ESC ( d (also when the feed sent nothing).
int32_t TX_WriteInitialFeed(TX_CMD_WRITER* writer, int32_t target);
// ESC ( D, ESC ( m, ESC ( f, ESC ( e and, with withFeed, the initial feed;
// stops at the first failure.
int32_t TX_WritePageSetup(TX_CMD_WRITER* writer, int32_t initialTarget, bool withFeed);

// ---- Packing of block commands ---------------------------------------------

// Packs the row onto blockBuffer at blockFill and returns its packed size;
// with minRun 0 it appends nothing and returns rowBytes. -1 when the packed
// row might not fit the buffer.
int32_t TX_AppendPackedRow(TX_CMD_WRITER* writer, const uint8_t* row, int32_t rowBytes);
// Appends rowBytes packed zero bytes and returns their size; -1 with minRun 0
// (nothing appended) or when they might not fit the buffer.
int32_t TX_AppendBlankRow(TX_CMD_WRITER* writer, int32_t rowBytes);
// The size the writer's compressor would make of the row, writing nothing;
// 0x7FFFFFFF with minRun 0.
int32_t TX_PackedSize(const TX_CMD_WRITER* writer, const uint8_t* row, int32_t rowBytes);

// ---- Rows of a row-by-row command packed before its header -----------------
//
// A command whose rows go packed only when that is smaller packs each row
// once: TX_StageRow packs it into the block buffer and gives its size for
// the choice, and TX_WriteStagedRows sends what was staged after a packed
// header, one call of the output per row, the same bytes that
// TX_WriteRasterLine would send.

constexpr int32_t kStagedBlank = -1;

// Empties the staged rows (and the block buffer's fill).
void TX_ResetStagedRows(TX_CMD_WRITER* writer);
// Packs the row behind those staged; NULL stages a blank row, sent as the
// header's packed blank row. The packed size, or -1 with nothing staged
// when minRun is 0 or the buffer cannot hold the row.
int32_t TX_StageRow(TX_CMD_WRITER* writer, const uint8_t* row, int32_t rowBytes);
// Sends the staged rows after a packed row-by-row header whose row bytes
// they were staged with, and empties them.
int32_t TX_WriteStagedRows(TX_CMD_WRITER* writer);

// ---- PackBits ------------------------------------------------------------------

// Bytes from p[0] on equal to p[0], at most min(limit, 128).
int32_t TX_CountRun(const uint8_t* p, int32_t limit);
// Variant A starts every literal with at least m bytes; variant B starts it
// with the short run just found. out NULL only counts; otherwise it holds
// 2 x len bytes, and bytes past the packed size may be overwritten.
int32_t TX_PackBitsA(const uint8_t* in, int32_t len, int32_t m, uint8_t* out);
int32_t TX_PackBitsB(const uint8_t* in, int32_t len, int32_t m, uint8_t* out);

}  // namespace vorn::tx

#endif

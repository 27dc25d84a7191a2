// The key/value information table (resource 0): a CR LF text whose data
// lines tell which colour table, SMB tables, ink segment table and screens
// serve each combination of halftone type, media, resolution, document
// type, sub-type and output bits, and which double-gamma end points the
// colour table must carry.
//
//   lines before the first "//" line    ignored
//   "//" + up to 15 digits               the format version
//   next line                            ignored
//   header                               column names (22 keys, others ignored)
//   data lines                           one record each, up to the next "//" line
//   "//" line, then                      Halftone names, media names (an optional
//                                        leading number n > 0 offsets the values),
//                                        DocType names for colour output, for
//                                        monochrome output
// The media and DocType lines are logical lines: a line ending in '@'
// continues on the next one.
#ifndef VORN_HALFTONE_RUK_TABLES_INFO_TABLE_H
#define VORN_HALFTONE_RUK_TABLES_INFO_TABLE_H

#include <cstdint>

#include "halftone/engine/ruk_pool.h"
#include "halftone/engine/ruk_unpack.h"

namespace vorn::ht {

inline constexpr int kRukInfoTextBytes = 32;

// One data line. Numbers are -1 when the column is absent or the token is
// not all decimal digits; names -1 when not found in their name line; texts
// empty when absent or 32 characters or longer.
struct RUK_INFO_RECORD {
  int32_t cmmId;       // "CMM-ID"
  int32_t inkId;       // "INK-ID"
  int32_t correctExeId;  // "CorrectExe-ID" (read by the second generation only)
  int32_t cSmbId;      // "cSMB-ID"
  int32_t mSmbId;      // "mSMB-ID"
  int32_t smbId;       // "SMB-ID"
  int32_t bSmbId;      // "bSMB-ID"
  int32_t qorvDither;  // "qorv_dither"
  int32_t qorvVinfo;   // "qorv_vinfo"
  char inkSet[kRukInfoTextBytes];  // "ink_set"
  char micro[kRukInfoTextBytes];   // "Micro"
  int32_t halftone;       // "Halftone", by the Halftone names
  int32_t media;          // "media", by the media names
  int32_t hRes;           // "H-RES"
  int32_t vRes;           // "V-RES"
  int32_t docTypeColour;  // "DocType", by the colour DocType names
  int32_t docTypeMono;    // "DocType", by the monochrome DocType names
  int32_t subType;        // "subType"
  int32_t outBit;         // "OUT_BIT"
  int32_t cDbG0;          // "cDbG0"
  int32_t cDbG255;        // "cDbG255"
  int32_t mDbg0;          // "mDbg0"
  int32_t mDbg255;        // "mDbg255"
};

struct RUK_INFO_TABLE {
  RUK_INFO_RECORD* records;
  int32_t count;
};

// Codes recorded in the error state.
inline constexpr uint32_t kInfoErrBuffers = 3100;  // working buffers not allocated
inline constexpr uint32_t kInfoErrLines = 4251;    // more than 513 lines
inline constexpr uint32_t kInfoErrTokens = 4252;   // header, data or Halftone line: over 63 tokens
inline constexpr uint32_t kInfoErrMedia = 4253;    // media line: over 255 tokens
inline constexpr uint32_t kInfoErrDocType = 4254;  // a DocType line: over 128 tokens

// The parsed table in pool memory, or NULL when the text is unreadable
// (line ends other than CR LF, a needed line without its CR LF, a missing
// "//" line, an over-long line or version, too many lines or tokens). The
// text ends at its first NUL byte or at text.size.
RUK_INFO_TABLE* ParseInfoTable(RUK_RESOURCE text, RUK_MEM_POOL* pool);
// 0, 4201 for NULL, or the pool's code.
uint32_t FreeInfoTable(RUK_INFO_TABLE* table, RUK_MEM_POOL* pool);

}  // namespace vorn::ht

#endif

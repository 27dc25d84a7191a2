// The colour object of an area: the data record of an RGB (type 3) or CMYK
// (type 4) colour table resampled onto the job's grid, or the direct table
// (type 17) of a direct-input job, held in a {object, type} pair. The
// method objects (SLUT image, method-4 object, halftone objects) and the
// separation kernels read them.
#ifndef VORN_HALFTONE_RUK_DVN_COLOUR_OBJECTS_H
#define VORN_HALFTONE_RUK_DVN_COLOUR_OBJECTS_H

#include <cstddef>
#include <cstdint>

#include "halftone/ruk_dvn/sep_kernel.h"

namespace vorn::ht::dvn {

inline constexpr int32_t kColourObjectRgb = 3;
inline constexpr int32_t kColourObjectCmyk = 4;
inline constexpr int32_t kColourObjectDirect = 17;

// Entries of a direct object's grid map.
inline constexpr int kDirectGridMapEntries = 64;

// The direct table of a direct-input job: one row of ink amounts per input
// level (one 16-bit value per ink of the plane list, two to a word), from
// the colour table's abwp section after the tone settings.
struct DIRECT_COLOUR_OBJECT {
  uint32_t* rows;
  int32_t rowCount;     // L
  int32_t elementSize;  // the job setting's InkElement
  int32_t wordsPerRow;  // (inks + 1) / 2
  // i << 16 for i = 0..63 when the job setting's JobParam10 is 1, else 0.
  uint32_t gridMap[kDirectGridMapEntries];
};

// Value output of row row of a direct object: the low (even outputs) or
// high (odd outputs) half of word output / 2 of the row. The caller keeps
// row below rowCount and output / 2 below wordsPerRow.
inline uint32_t DirectColourValue(const DIRECT_COLOUR_OBJECT& object, int32_t row, int32_t output) {
  const uint32_t word =
      object.rows[static_cast<size_t>(row) * static_cast<size_t>(object.wordsPerRow) +
                  static_cast<size_t>(output / 2)];
  return (output % 2 == 0 ? word : word >> 16) & 0xFFFFu;
}

// What an area's colour source reader hands the colour-object builders:
// the channel code (3, 4, 17, or 1 for mono input), the table grid for it,
// the area's 1024-word (its white-print output) and INK flag A of the
// area's INK table (0 leaves the host's colour settings out).
struct COLOUR_WORK_RECORD {
  int32_t channels;
  int32_t gridSize;
  int32_t wPrintOutput;
  int32_t inkFlagA;
};

// An area's colour object: a SEP_LUT for types 3 and 4, a
// DIRECT_COLOUR_OBJECT for type 17.
struct RUK_DVN_COLOUR_PAIR {
  void* object;
  int32_t type;
};

// The object when the pair's type matches, else (or for NULL) NULL.
inline SEP_LUT* GetType3Object(const RUK_DVN_COLOUR_PAIR* pair) {
  return pair != nullptr && pair->type == kColourObjectRgb ? static_cast<SEP_LUT*>(pair->object) : nullptr;
}
inline SEP_LUT* GetType4Object(const RUK_DVN_COLOUR_PAIR* pair) {
  return pair != nullptr && pair->type == kColourObjectCmyk ? static_cast<SEP_LUT*>(pair->object) : nullptr;
}
inline DIRECT_COLOUR_OBJECT* GetConvTableIf17(const RUK_DVN_COLOUR_PAIR* pair) {
  return pair != nullptr && pair->type == kColourObjectDirect ? static_cast<DIRECT_COLOUR_OBJECT*>(pair->object)
                                                               : nullptr;
}

}  // namespace vorn::ht::dvn

#endif

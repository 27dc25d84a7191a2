// The records the second-generation engine is created and started from. The
// front fills the image, halftone and option records from the page and the
// host parameters and keeps the job setting; the engine copies the first
// three at creation and reads the job setting at job start.
#ifndef VORN_HALFTONE_RUK_DVN_DVN_RECORDS_H
#define VORN_HALFTONE_RUK_DVN_DVN_RECORDS_H

#include <cstddef>
#include <cstdint>

#include "halftone/engine/ruk_records.h"

namespace vorn::ht::dvn {

// Inks of this engine's per-ink arrays.
inline constexpr int kDvnInkMax = 32;

inline constexpr int32_t kDvnImageNotNormalize = 0;  // RUK_DVN_IMAGE_NOT_NORMALIZE
inline constexpr int32_t kDvnImageNormalize = 1;     // RUK_DVN_IMAGE_NORMALIZE

struct RUK_DVN_IMAGE {
  int32_t input_type;
  int32_t element_size;
  int32_t pixel_offset;
  int32_t intent_offset;
  int32_t h_size_max;
  int32_t image_normalize;  // kDvnImageNotNormalize or kDvnImageNormalize
};

// The halftone record is the one both generations take.
using RUK_DVN_HALFTONE = RUK_HALFTONE;

// Held field by field: three of its words are pointers to host blocks, each
// copied by the length it declares.
struct RUK_DVN_OPTION {
  RUK_COLOR_ADJ color_adj;
  RUK_ABWP_ADJ abwp_adj;
  // ' ' and a 1-byte length n (n + 2 bytes), or '0' and a 2-byte
  // little-endian length n (n + 3 bytes); or NULL.
  const uint8_t* printer_id;
  // Its first 4 bytes hold its total byte count, little-endian; or NULL.
  const uint8_t* calib_table;
  int32_t multi_duty[kDvnInkMax];
  // {byte count c, element size (2: 16-bit), u16 little-endian entry count
  // e, data}: c x e x (2 for element size 2, else 1) + 4 bytes; or NULL.
  const uint8_t* user_spec_color;
};

// Byte count of a user_spec_color block: c x e x (2 for element size 2,
// else 1) + 4.
inline size_t UserSpecColorSize(const uint8_t* block) {
  const size_t c = block[0];
  const size_t elementBytes = block[1] == 2 ? 2 : 1;
  const size_t e = static_cast<size_t>(block[2]) | static_cast<size_t>(block[3]) << 8;
  return c * e * elementBytes + 4;
}

// The job setting the caller keeps and hands to the job start.
struct RUK_DVN_JOB_SETTING {
  int32_t InkElement;
  int32_t SlutTableType;
  int32_t CurveSubKind;
  int32_t SmlBlockType;
  int32_t GridTableType;
  int32_t DitherOrderType;
  int32_t DitherOutbit;
  int32_t SmlDirectCalib;
  int32_t SmlOrderType;
  int32_t SmlOutdot;
  int32_t JobParam10;
};

// Conversion methods (the instance's mode).
inline constexpr int32_t kDvnModeHalftone = 1;
inline constexpr int32_t kDvnModeSlut = 2;
inline constexpr int32_t kDvnModeMethod4 = 4;

// h_expansion of the halving scale: two input pixels per output pixel.
inline constexpr int32_t kDvnHalveScale = 0x20001;

// Intent types of the curve form, refused with a direct ink set.
inline constexpr int32_t kDvnCurveIntentA = 7;
inline constexpr int32_t kDvnCurveIntentB = 24;

}  // namespace vorn::ht::dvn

#endif

// The three records an engine instance is created from. The front fills
// them from the page and the host parameters; the engines copy them at
// creation. Both engine generations take the image and halftone records;
// each has its own option record.
#ifndef VORN_HALFTONE_ENGINE_RUK_RECORDS_H
#define VORN_HALFTONE_ENGINE_RUK_RECORDS_H

#include <cstdint>

namespace vorn::ht {

struct RUK_IMAGE {
  int32_t input_type;
  int32_t element_size;
  int32_t pixel_offset;
  int32_t intent_offset;
  int32_t h_size_max;
};

struct RUK_HALFTONE {
  int32_t output_type;  // also the ink-set id
  int32_t media_type;
  int32_t intent_type;
  int32_t cm_sub_type;
  int32_t ht_type;
  int32_t h_resolution;
  int32_t v_resolution;
  int32_t bit_per_color;  // low 4 bits: bits per dot; 0x20 and 0x40 are flags
  int32_t ht_sub_type;
  int32_t h_expansion;  // 1, 2, 4, 8, or 0x20001 for paired pixels
  int32_t v_expansion;
};

struct RUK_COLOR_ADJ {
  int32_t gamma;
  int32_t brightness;
  int32_t contrast;
  int32_t saturation;
  int32_t r_strength;
  int32_t g_strength;
  int32_t b_strength;
};

struct RUK_ABWP_ADJ {
  int32_t circle_x;
  int32_t circle_y;
  int32_t mono_gamma;
  int32_t mono_brightness;
  int32_t mono_contrast;
  int32_t shadow_tonality;
  int32_t highlight_tonality;
  int32_t max_od;
  int32_t highlight_point;
};

inline constexpr int kRukDutyInks = 16;

struct RUK_OPTION {
  RUK_COLOR_ADJ color_adj;
  RUK_ABWP_ADJ abwp_adj;
  const uint8_t* printer_id;       // length-prefixed block, or NULL
  const uint8_t* calib_table;      // block that starts with its own size, or NULL
  int32_t multi_duty[kRukDutyInks];
  const uint8_t* user_spec_color;  // spot colour block, or NULL
  int32_t clear_flag;
  int32_t intchg_intent_type;
  int32_t intchg_clear_flag;
};

}  // namespace vorn::ht

#endif

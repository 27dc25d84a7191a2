// The module's view of an initialisation record: the core's two parameter
// callbacks, the image and conversion this front serves, and the
// colour-conversion-channel records. Every setting the module needs is a
// parameter of the core's store; reads go through GetValue, which lets a
// custom parameter of the served conversion stand in for sixteen ids.
#ifndef VORN_HALFTONE_FRONT_HOST_PARAMS_H
#define VORN_HALFTONE_FRONT_HOST_PARAMS_H

#include <cstdint>
#include <vector>

#include "halftone/front/host_param_ids.h"
#include "htif.h"

namespace vorn::ht {

// One value as a read returned it: data, element count and element size
// (4 for 32-bit integers, 1 for bytes, text and booleans).
struct HostValue {
  void* data = nullptr;
  uint32_t count = 0;
  uint32_t element_size = 0;

  bool Present() const { return data != nullptr && count > 0; }
  // Element i as a 32-bit integer (a byte element reads as its unsigned
  // value). False when i is outside the value or the element size is
  // neither 1 nor 4.
  bool IntAt(uint32_t i, int32_t* v) const;
  bool FirstInt(int32_t* v) const { return IntAt(0, v); }
};

// Length-prefixed blocks that the host hands over as parameter values and
// that the engines copy by the length inside them.
enum class HostBlock {
  kPrinterId,      // 1549: ' ' and a 1-byte length n (n + 2 bytes), or '0' and
                   // a 16-bit little-endian length n (n + 3 bytes); any other
                   // first byte is a 1-byte block the engine refuses
  kCalibTable,     // 1585: starts with its own 32-bit little-endian size
  kUserSpecColor,  // 1587: (b3 * 256 + b2) * b0 + 4 bytes
  // 1587 as the second-generation engine copies it: element size b1 2
  // (16-bit entries) doubles the data, (b3 * 256 + b2) * b0 * 2 + 4 bytes
  kUserSpecColorDvn,
};

// The bytes the block at the start of v declares: true and *bytes when the
// whole block lies inside the value (its count times its element size),
// false for a value too short to hold the block or its length.
bool HostBlockFits(HostBlock kind, const HostValue& v, uint32_t* bytes);

// Parameter ids that a custom parameter of the served conversion may answer,
// with the custom-parameter id that stands in for each. Searched in this
// order; the first match wins.
struct ParamIdRemap {
  uint32_t param_id;
  uint32_t custom_id;
};
extern const ParamIdRemap kParamIdRemapTable[16];

class CHostParams;

// First value of a parameter in *out, or fallback when it has none;
// *present (when given) says which. A failed read returns its code.
uint32_t ReadFirstInt(const CHostParams& host, uint32_t id, int32_t fallback, int32_t* out,
                      bool* present = nullptr);

class CHostParams {
 public:
  CHostParams() = default;

  // Takes the record apart. 0x0A000000 when the record names its host
  // arrays inconsistently: a negative count, a count without its array, a
  // conversion index outside the conversions, or an image index (of the
  // served conversion or of a CCC record) outside the images. A record
  // without conversions is accepted: every read then goes to the core.
  uint32_t Build(const HT_INIT_PARAM& init);

  // Reads parameter id: *value points at its elements (owned by the core or
  // by the host's custom-parameter record) and *count holds their number; an
  // absent value gives NULL and 0 with result 0. 0x7F000000 when the value
  // cannot be asked for (no callback), 0x0A000000 for NULL out-pointers.
  uint32_t GetValue(uint32_t id, void** value, uint32_t* count) const;
  // The same read keeping the element size.
  uint32_t Read(uint32_t id, HostValue* out) const;

  // Hands count values to the core's set-value callback. Its result: count
  // when stored, 0 when the store refused; 0x0A000000 without a callback.
  uint32_t SetHostValue(uint32_t id, const void* values, uint32_t count) const;

  // Only the core's store for writes: reads of the copy fail with
  // 0x7F000000, writes reach the same set-value callback. It points into
  // none of the page's records, so it stays usable after they are gone.
  CHostParams StoreWriter() const;

  const IMAGE_INFO* selected_image() const { return selected_image_; }
  const CONV_INFO* selected_conversion() const { return selected_conversion_; }
  const CCC* p_ccc() const { return p_ccc_; }
  int32_t ccc_num() const { return ccc_num_; }
  int32_t cmm_subtype_proper() const { return cmm_subtype_proper_; }
  int32_t ht_input_img_is_white() const { return ht_input_img_is_white_; }
  int32_t media_type_select() const { return media_type_select_; }
  int32_t slot_index() const { return slot_index_; }
  const BASE_INFO* base_info() const { return base_info_; }
  // The image of each CCC record, in record order; NULL when there are none.
  const IMAGE_INFO* const* ccc_images() const {
    return ccc_images_.empty() ? nullptr : ccc_images_.data();
  }
  size_t ccc_image_count() const { return ccc_images_.size(); }
  bool channel3_flag() const { return channel3_flag_; }

  // 1 when some image of the page is a mono image whose first channel has
  // code 3, or when the given image lists channel code 3; else 0.
  int32_t UsesChannelCode3(const IMAGE_INFO* image) const;

 private:
  void* get_value_param_ = nullptr;
  VORN_GET_VALUE_CALLBACK get_value_func_ = nullptr;
  void* set_value_param_ = nullptr;
  VORN_SET_VALUE_CALLBACK set_value_func_ = nullptr;
  const BASE_INFO* base_info_ = nullptr;
  const IMAGE_INFO* selected_image_ = nullptr;
  const CONV_INFO* selected_conversion_ = nullptr;
  std::vector<const IMAGE_INFO*> ccc_images_;
  const CCC* p_ccc_ = nullptr;
  int32_t ccc_num_ = 0;
  int32_t cmm_subtype_proper_ = 0;
  int32_t ht_input_img_is_white_ = 0;
  bool channel3_flag_ = false;
  int32_t media_type_select_ = 0;
  int32_t slot_index_ = 0;
};

}  // namespace vorn::ht

#endif

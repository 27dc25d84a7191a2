/*
 * Serves the halftone module's parameter reads from two sources and bounds what is taken out of
 * the values. Build has to run first, since it stores the callbacks, the selected conversion and
 * its image that Read depends on. Read tries a custom parameter of that conversion before it asks
 * the core's callback, and GetValue and ReadFirstInt both go through it. The pointers kept here
 * lead into the record's own arrays, so those must outlive the object; a StoreWriter copy holds
 * none of them.
 */
#include "halftone/front/host_params.h"

#include <cstddef>

#include "common/codec/byte_cursor.h"
#include "halftone/front/module_result.h"

namespace vorn::ht {

// No param_id appears twice, so Read can stop at the first row that matches. A read of 1537, for
// example, looks for custom parameter 601.
const ParamIdRemap kParamIdRemapTable[16] = {
    {1543, 607}, {1537, 601}, {1538, 602}, {1539, 603}, {1540, 604}, {1541, 605},
    {1542, 606}, {1549, 613}, {1585, 615}, {1555, 619}, {1591, 624}, {1628, 636},
    {1552, 616}, {1553, 617}, {1631, 639}, {1633, 641},
};

bool HostValue::IntAt(uint32_t i, int32_t* v) const {
  if (v == nullptr || data == nullptr || i >= count) return false;
  if (element_size != 1 && element_size != 4) return false;
  size_t bytes = 0;
  // A count and element size whose product does not fit size_t are refused, because the cursor's
  // bound would otherwise be too small or meaningless.
  if (!codec::CheckedMul<size_t>(count, element_size, &bytes)) return false;
  const codec::ByteCursor cursor(data, bytes);
  // The index is widened before the multiplication, so that a large i does not wrap in 32 bits
  // where size_t is wider.
  if (element_size == 4) return cursor.ReadAt<int32_t>(size_t{i} * 4, v);
  uint8_t b = 0;
  if (!cursor.ReadAt<uint8_t>(i, &b)) return false;
  *v = b;
  return true;
}

bool HostBlockFits(HostBlock kind, const HostValue& v, uint32_t* bytes) {
  if (bytes == nullptr || !v.Present()) return false;
  size_t available = 0;
  if (!codec::CheckedMul<size_t>(v.count, v.element_size, &available)) return false;
  const codec::ByteCursor cursor(v.data, available);
  uint64_t declared = 0;
  switch (kind) {
    case HostBlock::kPrinterId: {
      uint8_t tag = 0;
      if (!cursor.ReadAt<uint8_t>(0, &tag)) return false;
      if (tag == ' ') {
        uint8_t n = 0;
        if (!cursor.ReadAt<uint8_t>(1, &n)) return false;
        // The tag and the length byte count too: n = 10 declares 12 bytes.
        declared = uint64_t{n} + 2;
      } else if (tag == '0') {
        uint16_t n = 0;
        if (!cursor.ReadAt<uint16_t>(1, &n)) return false;
        declared = uint64_t{n} + 3;
      } else {
        declared = 1;
      }
      break;
    }
    case HostBlock::kCalibTable: {
      uint32_t size = 0;
      // The size includes its own four bytes, so anything below 4 cannot be a valid block.
      if (!cursor.ReadAt<uint32_t>(0, &size) || size < 4) return false;
      declared = size;
      break;
    }
    case HostBlock::kUserSpecColor:
    case HostBlock::kUserSpecColorDvn: {
      uint8_t b[4] = {};
      for (size_t i = 0; i < 4; ++i) {
        if (!cursor.ReadAt<uint8_t>(i, &b[i])) return false;
      }
      // With b = {3, 2, 16, 1} the Dvn kind declares (256 + 16) * 3 * 2 + 4 = 1636 bytes, the
      // plain kind 820.
      const uint64_t width = kind == HostBlock::kUserSpecColorDvn && b[1] == 2 ? 2 : 1;
      declared = (uint64_t{b[3]} * 256 + b[2]) * b[0] * width + 4;
      break;
    }
  }
  // The sum is kept in 64 bits for this comparison. No kind can declare more than 32 bits hold, so
  // the cast below loses nothing, and *bytes is written only on success.
  if (declared > available) return false;
  *bytes = static_cast<uint32_t>(declared);
  return true;
}

// Resetting first keeps nothing from an earlier Build, such as old entries in ccc_images_. An
// error return leaves the object partly filled, so the result must be checked before any read.
uint32_t CHostParams::Build(const HT_INIT_PARAM& init) {
  *this = CHostParams();
  get_value_param_ = init.get_value_param;
  get_value_func_ = init.get_value_func;
  set_value_param_ = init.set_value_param;
  set_value_func_ = init.set_value_func;
  base_info_ = init.p_base_info;
  cmm_subtype_proper_ = init.cmm_subtype_proper;
  ht_input_img_is_white_ = init.ht_input_img_is_white;
  media_type_select_ = init.media_type_select;
  slot_index_ = init.slot_index;

  const int32_t image_num = init.image_info_num;
  const int32_t conv_num = init.conv_info_num;
  if (image_num < 0 || conv_num < 0 || init.ccc_num < 0) return kErrParam;
  if (image_num > 0 && init.p_image_info == nullptr) return kErrParam;
  if (conv_num > 0 && init.p_conv_info == nullptr) return kErrParam;
  if (init.ccc_num > 0 && init.p_ccc == nullptr) return kErrParam;

  const auto image_at = [&](int32_t index) -> const IMAGE_INFO* {
    return index >= 0 && index < image_num ? &init.p_image_info[index] : nullptr;
  };

  // Without conversions ht_conv_index is not checked, and both selected pointers stay null.
  if (conv_num > 0) {
    if (init.ht_conv_index < 0 || init.ht_conv_index >= conv_num) return kErrParam;
    selected_conversion_ = &init.p_conv_info[init.ht_conv_index];
    selected_image_ = image_at(selected_conversion_->image_index);
    if (selected_image_ == nullptr) return kErrParam;
  }

  p_ccc_ = init.p_ccc;
  ccc_num_ = init.ccc_num;
  // ccc_num_ was checked to be non-negative above, so the cast cannot turn it into a huge size.
  ccc_images_.reserve(static_cast<size_t>(ccc_num_));
  for (int32_t k = 0; k < ccc_num_; ++k) {
    const IMAGE_INFO* image = image_at(p_ccc_[k].image_index);
    if (image == nullptr) return kErrParam;
    // One entry is pushed per record, so ccc_images_[k] belongs to p_ccc_[k].
    ccc_images_.push_back(image);
  }

  // Every image of the record is looked at, not just the selected one, but only its first channel
  // code counts.
  for (int32_t i = 0; i < image_num; ++i) {
    const IMAGE_INFO& image = init.p_image_info[i];
    if (image.data_type == 4 && image.data_ch_num >= 1 && image.p_data_ch_code != nullptr &&
        image.p_data_ch_code[0] == 3) {
      channel3_flag_ = true;
    }
  }
  return kResultOk;
}

uint32_t CHostParams::Read(uint32_t id, HostValue* out) const {
  if (get_value_param_ == nullptr && get_value_func_ == nullptr && selected_conversion_ == nullptr) {
    return kErrInternal;
  }
  if (out == nullptr) return kErrParam;
  *out = HostValue();

  if (selected_conversion_ != nullptr) {
    for (const ParamIdRemap& entry : kParamIdRemapTable) {
      if (entry.param_id != id) continue;
      const CONV_INFO& conv = *selected_conversion_;
      const VORN_CUSTOM_PARAM* match = nullptr;
      if (conv.p_custom_param != nullptr) {
        // The loop runs on after a hit, so if the conversion lists the same custom id twice, the
        // later record is used.
        for (int32_t k = 0; k < conv.custom_param_num; ++k) {
          if (conv.p_custom_param[k].param_id == static_cast<int32_t>(entry.custom_id)) {
            match = &conv.p_custom_param[k];
          }
        }
      }
      if (match != nullptr) {
        // A record without values stands for an empty value.
        if (match->num > 0 && match->the_value != nullptr) {
          out->data = match->the_value;
          out->count = static_cast<uint32_t>(match->num);
          out->element_size = sizeof(int32_t);
        }
        // A matching record ends the read even when it is empty: the caller then sees an absent
        // value and the core is not asked.
        return kResultOk;
      }
      // The id can be remapped but the conversion has no record for it, so the core answers.
      break;
    }
  }

  // Only the core can answer now; without its callback the value cannot be
  // asked for.
  if (get_value_func_ == nullptr) return kErrInternal;
  void* value = nullptr;
  uint32_t element_size = 0;
  uint32_t type = 0;
  const uint32_t count = get_value_func_(get_value_param_, id, &value, &element_size, &type);
  // An absent value is not an error: *out stays empty and callers test Present().
  if (count == 0 || value == nullptr) return kResultOk;
  out->data = value;
  out->count = count;
  out->element_size = element_size;
  return kResultOk;
}

uint32_t CHostParams::GetValue(uint32_t id, void** value, uint32_t* count) const {
  if (get_value_param_ == nullptr && get_value_func_ == nullptr && selected_conversion_ == nullptr) {
    return kErrInternal;
  }
  if (value == nullptr || count == nullptr) return kErrParam;
  HostValue v;
  // When Read fails, v is still empty, so the caller gets NULL and 0 along with the error code.
  const uint32_t rc = Read(id, &v);
  *value = v.data;
  *count = v.count;
  return rc;
}

uint32_t CHostParams::SetHostValue(uint32_t id, const void* values, uint32_t count) const {
  // This code is non-zero, as a stored count is, so a caller has to compare the result with count
  // rather than with 0.
  if (set_value_param_ == nullptr || set_value_func_ == nullptr) return kErrParam;
  return set_value_func_(set_value_param_, id, values, count);
}

int32_t CHostParams::UsesChannelCode3(const IMAGE_INFO* image) const {
  // The page-wide flag decides first, so the answer can be 1 even for a null image.
  if (channel3_flag_) return 1;
  if (image == nullptr || image->p_data_ch_code == nullptr) return 0;
  for (int32_t k = 0; k < image->data_ch_num; ++k) {
    if (image->p_data_ch_code[k] == 3) return 1;
  }
  return 0;
}

CHostParams CHostParams::StoreWriter() const {
  CHostParams writer;
  writer.set_value_param_ = set_value_param_;
  writer.set_value_func_ = set_value_func_;
  return writer;
}

uint32_t ReadFirstInt(const CHostParams& host, uint32_t id, int32_t fallback, int32_t* out,
                      bool* present) {
  HostValue v;
  const uint32_t rc = host.Read(id, &v);
  // On a failed read neither *out nor *present is written.
  if (rc != kResultOk) return rc;
  int32_t value = 0;
  // A value whose element size is neither 1 nor 4 counts as not present, so the fallback is used
  // for it as well.
  const bool have = v.Present() && v.FirstInt(&value);
  *out = have ? value : fallback;
  if (present != nullptr) *present = have;
  return kResultOk;
}

}  // namespace vorn::ht

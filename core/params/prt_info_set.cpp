/*
 * Checks a host's page description, made of a base record, images and conversions, against limits
 * and ink sets read from the parameter manager, and keeps an expanded copy of it in fixed-size
 * arrays. CheckPageInfo does the work on a heap copy of the object and copies the result back on
 * success, so a refused page leaves just its message behind. RunChecks fixes the order: support
 * limits first, then images, conversions and the base record, with checks ahead of the copy steps
 * that index and dereference what those checks have bounded. Group codes are replaced by the inks
 * they stand for on the way. The kept records point into the object's own arrays, so assignment
 * has to redirect these pointers.
 */
#include "core/params/prt_info_set.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "common/resfile/base.h"
#include "core/params/param_ids.h"
#include "core/params/param_manager.h"
#include "core/params/param_store.h"
#include "vorn_result.h"

namespace vorn::core {

namespace {

// Parameters read for a page.

// Channel and ink codes.
constexpr int32_t kCodeCcc = 17;
constexpr int32_t kCodeRgb = 50;
constexpr int32_t kCodeCmyk = 51;
// Stands for the same four channels as kCodeCmyk with channel code 3 added at the end;
// CopyImageInfos does the expansion.
constexpr int32_t kCodeCmykK = 52;
// This code and the next two are group codes: each stands for a whole ink set and is replaced by
// the set's members in CopyImageInfos and ExpandInkCodes.
constexpr int32_t kCodeAll = 100;
constexpr int32_t kCodeColor = 101;
constexpr int32_t kCodeTintedWhite = 102;
// Both ends of the ink code range are inclusive, so the channel codes and group codes above fall
// outside it and cannot be taken for a single ink.
constexpr int32_t kFirstInk = 200;
constexpr int32_t kLastInk = 3000;

constexpr int32_t kTypeHalftoneDirect = 8;
// Images of this type may have an x resolution that differs from the rest of the page;
// CheckImageConsistency compares their width after scaling.
constexpr int32_t kTypeOtherResolution = 7;
constexpr int64_t kSample16 = 2;  // bytes of a sample of the 16-bit types
// Used by ExtendPaperSize for a margin whose parameter cannot be read, in the same dots as the
// paper size.
constexpr int32_t kMarginDefault = 71;

bool IsInkCode(int32_t c) { return c >= kFirstInk && c <= kLastInk; }

// A null list or a count of zero or less finds nothing, so callers can pass an absent optional
// list without testing it first.
bool Contains(const int32_t* list, int32_t n, int32_t v) {
  if (list == nullptr) return false;
  for (int32_t i = 0; i < n; ++i) {
    if (list[i] == v) return true;
  }
  return false;
}

// A negative count is treated as an empty set.
bool Contains(const InkCodeSet& set, int32_t v) { return Contains(set.codes, std::max(set.count, 0), v); }

// The stored values of a 32-bit (or scalar) parameter: a pointer into the
// store and the count. False when it cannot be read.
uint32_t ReadList(CParamManager* m, uint32_t id, const int32_t** values, int32_t* count) {
  // Nothing is copied here, so the pointer is good only as long as the store keeps that data. Both
  // outputs stay untouched on failure. Callers still test for a count below 1 and a null pointer
  // after VORN_OK.
  const ParamValue v = m->Read(id);
  if (!v.found) return VORN_ERR_PARAM_OUTRANGE;
  // The data is handed out as int32_t, so elements of another width would be misread.
  if (v.element_size != 4) return VORN_ERR_INTERNAL;
  *values = static_cast<const int32_t*>(v.data);
  *count = v.count;
  return VORN_OK;
}

// Takes the first value of a list of any length, unlike ReadOne. An unreadable, empty or null list
// gives false and leaves *v as it was, so a caller's preset value survives.
bool ReadFirst(CParamManager* m, uint32_t id, int32_t* v) {
  const int32_t* p = nullptr;
  int32_t n = 0;
  if (ReadList(m, id, &p, &n) != VORN_OK || n < 1 || p == nullptr) return false;
  std::memcpy(v, p, sizeof *v);
  return true;
}

// One value read as one element (a parameter of more values fails).
uint32_t ReadOne(CParamManager* m, uint32_t id, int32_t* v) {
  // Goes in as the room in the buffer, one element, and comes back as the number of values copied.
  int32_t n = 1;
  int32_t value = 0;
  const uint32_t r = m->GetValueCopy(id, &value, &n, 0);
  if (r != VORN_OK) return r;
  // With a count of zero nothing was copied, and the preset 0 must not pass for a stored value.
  if (n < 1) return VORN_ERR_INTERNAL;
  *v = value;
  return VORN_OK;
}

// Meant for the %d arguments of messages, which take an int32_t; the comparisons themselves are
// made on the 64-bit value.
int32_t ClampToInt32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Asked before a 64-bit result is narrowed, so that an overflow becomes a refusal instead of a
// wrapped number.
bool FitsInt32(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

}  // namespace

// ---- Construction and copying ---------------------------------------------------------

CPRTInfoSet::CPRTInfoSet() {
  // Records start as zero bytes, while the code and index lists below start at -1, because 0 is a
  // real channel code and a real index and could not mark an unused slot.
  std::memset(&base_info, 0, sizeof base_info);
  std::memset(out_group_info, 0, sizeof out_group_info);
  std::memset(image_info, 0, sizeof image_info);
  std::memset(host_image_info, 0, sizeof host_image_info);
  std::memset(conv_info, 0, sizeof conv_info);
  // The two-dimensional arrays are filled as one flat run; the length is the size of the whole
  // array in bytes divided by the size of an element.
  std::fill(&out_group_ink_code[0][0], &out_group_ink_code[0][0] + sizeof out_group_ink_code / sizeof(int32_t), -1);
  std::fill(&out_group_ink_used[0][0], &out_group_ink_used[0][0] + sizeof out_group_ink_used / sizeof(int32_t), -1);
  std::fill(&out_group_conv_index[0][0],
            &out_group_conv_index[0][0] + sizeof out_group_conv_index / sizeof(int32_t), -1);
  std::fill(ccc_image_index, ccc_image_index + kMaxCcc, -1);
  std::fill(&image_ch_code[0][0], &image_ch_code[0][0] + sizeof image_ch_code / sizeof(int32_t), -1);
  std::fill(&host_ch_code[0][0], &host_ch_code[0][0] + sizeof host_ch_code / sizeof(int32_t), -1);
  std::memset(image_ch_source, 0, sizeof image_ch_source);
  std::fill(&conv_ink_code[0][0], &conv_ink_code[0][0] + sizeof conv_ink_code / sizeof(int32_t), -1);
  std::memset(conv_custom_value, 0, sizeof conv_custom_value);
  std::memset(conv_uses_tinted_white, 0, sizeof conv_uses_tinted_white);
  // Has to come after the memset calls above, which clear the pointers that this sets.
  PointAtOwnArrays();
}

// Gives each record the address of its own row, for all slots and not just those in use. The
// constructor and the assignment both need it. Two pointers are left alone: p_color_conv_ch_info,
// which stays the host's, and p_custom_param, which the assignment and CopyConvInfos handle.
void CPRTInfoSet::PointAtOwnArrays() {
  base_info.p_out_group_info = out_group_info;
  for (int32_t g = 0; g < kMaxOutGroups; ++g) {
    out_group_info[g].p_out_ink_code = out_group_ink_code[g];
    out_group_info[g].p_use_conv_index = out_group_conv_index[g];
  }
  for (int32_t i = 0; i < kMaxImages; ++i) {
    image_info[i].p_data_ch_code = image_ch_code[i];
    host_image_info[i].p_data_ch_code = host_ch_code[i];
  }
  for (int32_t i = 0; i < kMaxConvs; ++i) conv_info[i].p_out_ink_code = conv_ink_code[i];
}

// The constructor's fills are not needed here, since the assignment overwrites each of those
// arrays in full.
CPRTInfoSet::CPRTInfoSet(const CPRTInfoSet& other) { *this = other; }

// Members are copied by hand, so a new member has to be added here too: CheckPageInfo passes a
// page through this operator twice, and a forgotten member would lose its value on the way.
// Copying the custom parameter vectors can throw std::bad_alloc, which CheckPageInfo turns into
// VORN_ERR_MEMORY.
CPRTInfoSet& CPRTInfoSet::operator=(const CPRTInfoSet& other) {
  // Without this test memcpy would be given overlapping source and target, which is undefined.
  if (this == &other) return *this;
  param_manager = other.param_manager;
  base_info = other.base_info;
  out_group_num = other.out_group_num;
  // After this the list pointers inside the copied records still refer to the other object's rows;
  // PointAtOwnArrays at the end corrects them.
  std::memcpy(out_group_info, other.out_group_info, sizeof out_group_info);
  std::memcpy(out_group_ink_code, other.out_group_ink_code, sizeof out_group_ink_code);
  std::memcpy(out_group_ink_used, other.out_group_ink_used, sizeof out_group_ink_used);
  std::memcpy(out_group_conv_index, other.out_group_conv_index, sizeof out_group_conv_index);
  ccc_num = other.ccc_num;
  ccc_image_num = other.ccc_image_num;
  std::memcpy(ccc_image_index, other.ccc_image_index, sizeof ccc_image_index);
  image_info_num = other.image_info_num;
  std::memcpy(image_info, other.image_info, sizeof image_info);
  std::memcpy(image_ch_code, other.image_ch_code, sizeof image_ch_code);
  std::memcpy(host_image_info, other.host_image_info, sizeof host_image_info);
  std::memcpy(host_ch_code, other.host_ch_code, sizeof host_ch_code);
  std::memcpy(image_ch_source, other.image_ch_source, sizeof image_ch_source);
  conv_info_num = other.conv_info_num;
  std::memcpy(conv_info, other.conv_info, sizeof conv_info);
  std::memcpy(conv_ink_code, other.conv_ink_code, sizeof conv_ink_code);
  std::memcpy(conv_custom_value, other.conv_custom_value, sizeof conv_custom_value);
  std::memcpy(conv_uses_tinted_white, other.conv_uses_tinted_white, sizeof conv_uses_tinted_white);
  for (int32_t i = 0; i < kMaxConvs; ++i) {
    conv_custom_param[i] = other.conv_custom_param[i];
    // Custom parameters and their values that lived in the other set now
    // live in this one; the host's own pointers stay as they are.
    const VORN_CUSTOM_PARAM* theirs = other.conv_custom_param[i].data();
    if (!other.conv_custom_param[i].empty() && other.conv_info[i].p_custom_param == theirs) {
      conv_info[i].p_custom_param = conv_custom_param[i].data();
    }
    // Only the parameters that CopyCustomParams rewrote to id 619 point at the value row of their
    // conversion; those it took over unchanged keep pointing at the host's values.
    for (VORN_CUSTOM_PARAM& p : conv_custom_param[i]) {
      if (p.the_value == other.conv_custom_value[i]) p.the_value = conv_custom_value[i];
    }
  }
  // The support lists that follow are copied as pointer and count. Both objects then share the
  // data in the parameter store, and neither owns it.
  out_group_info_max = other.out_group_info_max;
  support_ink_code_count = other.support_ink_code_count;
  support_ink_code = other.support_ink_code;
  support_image_info_max = other.support_image_info_max;
  support_ccc_max = other.support_ccc_max;
  support_conv_info_max = other.support_conv_info_max;
  support_input_data_type_count = other.support_input_data_type_count;
  support_input_data_type = other.support_input_data_type;
  support_input_data_type2_count = other.support_input_data_type2_count;
  support_input_data_type2 = other.support_input_data_type2;
  support_input_data_ch_num_count = other.support_input_data_ch_num_count;
  support_input_data_ch_num = other.support_input_data_ch_num;
  support_input_data_ch_count = other.support_input_data_ch_count;
  support_input_data_ch = other.support_input_data_ch;
  support_area_info_max = other.support_area_info_max;
  inkset_all = other.inkset_all;
  inkset_color = other.inkset_color;
  inkset_tinted_white = other.inkset_tinted_white;
  mode_inkset = other.mode_inkset;
  inkset_all_src = other.inkset_all_src;
  inkset_color_src = other.inkset_color_src;
  inkset_ht_in = other.inkset_ht_in;
  inkset_ht_out = other.inkset_ht_out;
  halftone_direct = other.halftone_direct;
  spool_type = other.spool_type;
  ink_amount_calc = other.ink_amount_calc;
  ink_amount_calc_mode = other.ink_amount_calc_mode;
  ink_amount_skip_pixel = other.ink_amount_skip_pixel;
  message = other.message;
  pass_kind = other.pass_kind;
  // Must stay behind the copying of the records, which would otherwise bring back pointers into
  // the other object. When CheckPageInfo copies its work object back, that object is destroyed
  // soon after and such pointers would dangle.
  PointAtOwnArrays();
  return *this;
}

// Formats the message and returns the code unchanged, so a check can refuse in a single return
// statement. The arguments have to match the format as for printf.
uint32_t CPRTInfoSet::Refuse(uint32_t code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  message.FormatV(format, args);
  va_end(args);
  return code;
}

// The member is set before the manager is tested, so it holds the new type even when
// VORN_ERR_INTERNAL is returned. Type 2 rules out halftoned images, and types 2 and 3 make
// ExpandInkCodes use the source ink sets. A page already taken is not expanded again; the type
// counts from the next check.
uint32_t CPRTInfoSet::SetSpoolType(int32_t type) {
  spool_type = type;
  if (param_manager == nullptr) return VORN_ERR_INTERNAL;
  return param_manager->SetValueCore(kParamSpoolType, &type, 1, 0);
}

// ---- The page check -----------------------------------------------------------------

uint32_t CPRTInfoSet::CheckPageInfo(const BASE_INFO* base, int32_t n_images, const IMAGE_INFO* images,
                                    int32_t n_convs, const CONV_INFO* convs) {
  // The counts are not looked at here; RunChecks tests each of them before it reads the first
  // element of the array in question.
  if (base == nullptr || images == nullptr || convs == nullptr) return VORN_ERR_PARAM;
  if (param_manager == nullptr) return Refuse(VORN_ERR_PARAM_NOT_SUPPORT, "(HSCtrl)CPRTInfoSet is KQ_NULL\n");
  // The copy begins with the state of the last page, so the steps in RunChecks reset what they
  // collect instead of relying on a fresh object.
  std::unique_ptr<CPRTInfoSet> work;
  uint32_t r;
  // Covers the allocation of the copy as well as the vectors copied with it. If memory runs out
  // here, the object keeps the page it had.
  try {
    work = std::make_unique<CPRTInfoSet>(*this);
    r = work->RunChecks(base, n_images, images, n_convs, convs);
  } catch (const std::bad_alloc&) {
    return VORN_ERR_MEMORY;
  }
  if (r != VORN_OK) {
    // Only the refusal's text stays; the page is not taken in part.
    message = work->message;
    return r;
  }
  // Copying back allocates again for the custom parameters, so this step can also run out of
  // memory.
  try {
    *this = *work;
  } catch (const std::bad_alloc&) {
    return VORN_ERR_MEMORY;
  }
  return VORN_OK;
}

uint32_t CPRTInfoSet::RunChecks(const BASE_INFO* base, int32_t n_images, const IMAGE_INFO* images, int32_t n_convs,
                                const CONV_INFO* convs) {
  // The counts are stored before they are checked. That does no harm, because a refusal throws
  // this working copy away.
  image_info_num = n_images;
  conv_info_num = n_convs;
  // The order matters. The limits loaded here are used by all later checks; the image checks bound
  // the count and channel lists that CopyImageInfos writes from; the conversion checks bound
  // image_index and the custom value counts; the base record is compared with the conversion
  // count. ExtendPaperSize comes last because it raises the paper size that CopyBaseInfo has just
  // stored and divides by a resolution already known to be at least 1.
  if (const uint32_t r = LoadSupportInfo(); r != VORN_OK) return r;
  if (const uint32_t r = CheckImageInfoCount(n_images, images); r != VORN_OK) return r;
  if (const uint32_t r = CopyImageInfos(n_images, images); r != VORN_OK) return r;
  if (const uint32_t r = CheckConvInfos(n_convs, convs, n_images); r != VORN_OK) return r;
  if (const uint32_t r = CopyConvInfos(n_convs, convs); r != VORN_OK) return r;
  if (const uint32_t r = CheckBaseInfo(*base, n_convs); r != VORN_OK) return r;
  if (const uint32_t r = CopyBaseInfo(*base, n_convs); r != VORN_OK) return r;
  if (const uint32_t r = ExtendPaperSize(images[0]); r != VORN_OK) return r;
  for (int32_t i = 0; i < n_convs; ++i) {
    // The host's list is searched, not the expanded one, since expansion has replaced the group
    // code with its inks. The index is in range because CheckConvInfos compared it with the image
    // count.
    const IMAGE_INFO& image = images[convs[i].image_index];
    conv_uses_tinted_white[i] = Contains(image.p_data_ch_code, image.data_ch_num, kCodeTintedWhite) ? 1 : 0;
  }
  return VORN_OK;
}

// ---- Support limits and ink sets ------------------------------------------------------------

uint32_t CPRTInfoSet::LoadInkSet(uint32_t id, bool filtered, const char* name, bool empty_allowed,
                                 InkCodeSet* set) {
  // Reads an ink set in one of two ways. The filtered way copies straight into a full-size buffer
  // and refuses an empty result. The other way asks for the count first, so that an empty set can
  // be told apart and accepted when empty_allowed is set. The set is written only on success, and
  // the name serves the messages alone.
  CParamManager* m = param_manager;
  int32_t n = 0;
  if (filtered) {
    // The filtered read skips unused (negative) entries; a list longer than
    // any ink set cannot be read into one.
    int32_t codes[kMaxCodes];
    n = kMaxCodes;
    const uint32_t r = m->GetValueCopy(id, codes, &n, 0);
    // This code is taken to mean that the list did not fit the buffer. The stored count is then
    // fetched just for the message, so the result of that call is not tested.
    if (r == VORN_ERR_PARAM) {
      int32_t stored = 0;
      m->GetValueCount(id, &stored, 0);
      return Refuse(VORN_ERR_PARAM, "GetValue(%s) inkcode_num (%d) > VORN_INK_NUM_MAX (need rebuild)\n", name, stored);
    }
    if (r != VORN_OK) return Refuse(r, "GetValue(%s) inkcode can't get\n", name);
    // Also reached when the list has entries but all of them are negative and were skipped.
    if (n == 0) return Refuse(VORN_ERR_RESOURCE, "GetValue(%s) inkcode_num = 0\n", name);
    set->count = n;
    std::memcpy(set->codes, codes, sizeof(int32_t) * static_cast<size_t>(n));
    return VORN_OK;
  }
  if (const uint32_t r = m->GetValueCount(id, &n, 0); r != VORN_OK) {
    return Refuse(r, "GetValue(%s) inkcode can't get\n", name);
  }
  // Tested before the copy, so that a list that is too long is reported with its real length.
  if (n > kMaxCodes) {
    return Refuse(VORN_ERR_PARAM, "GetValue(%s) inkcode_num (%d) > VORN_INK_NUM_MAX (need rebuild)\n", name, n);
  }
  if (n == 0) {
    if (!empty_allowed) return Refuse(VORN_ERR_RESOURCE, "GetValue(%s) inkcode_num = 0\n", name);
    set->count = 0;
    return VORN_OK;
  }
  int32_t got = kMaxCodes;
  int32_t codes[kMaxCodes];
  // Both calls must agree on the length: if the count says 6 and the copy delivers 5, the set is
  // refused and not kept short.
  if (const uint32_t r = m->GetValueCopy(id, codes, &got, 0); r != VORN_OK || got != n) {
    return Refuse(r != VORN_OK ? r : VORN_ERR_INTERNAL, "GetValue(%s) inkcode can't get\n", name);
  }
  set->count = n;
  std::memcpy(set->codes, codes, sizeof(int32_t) * static_cast<size_t>(n));
  return VORN_OK;
}

uint32_t CPRTInfoSet::LoadSupportInfo() {
  // Fills the limits, support lists and ink sets that the later checks compare with, and stops at
  // the first value that is missing or out of range. INKSET_ALL and its source variant are loaded
  // ahead of the halftone sets because they serve as their defaults.
  CParamManager* m = param_manager;
  if (const uint32_t r = LoadInkSet(kParamInkSetAll, true, "INKSET_ALL", false, &inkset_all); r != VORN_OK) return r;
  if (const uint32_t r = LoadInkSet(kParamInkSetColor, true, "INKSET_COLOR", false, &inkset_color); r != VORN_OK) {
    return r;
  }
  if (const uint32_t r = LoadInkSet(kParamInkSetTintedWhite, false, "INKSET_TINTED_WHITE", true, &inkset_tinted_white);
      r != VORN_OK) {
    return r;
  }
  if (const uint32_t r = LoadInkSet(kParamInkSetAllSrc, true, "INKSET_ALL(src)", false, &inkset_all_src);
      r != VORN_OK) {
    return r;
  }
  if (const uint32_t r = LoadInkSet(kParamInkSetColorSrc, true, "INKSET_COLOR(src)", false, &inkset_color_src);
      r != VORN_OK) {
    return r;
  }
  if (const uint32_t r = LoadInkSet(kParamHtInkSetIn, false, "INKSET_ALL(ht in)", true, &inkset_ht_in);
      r != VORN_OK) {
    return r;
  }
  // An empty halftone input set falls back to the source set, while the output set below falls
  // back to INKSET_ALL.
  if (inkset_ht_in.count == 0) inkset_ht_in = inkset_all_src;
  if (const uint32_t r = LoadInkSet(kParamHtInkSetOut, false, "INKSET_ALL(ht out)", true, &inkset_ht_out);
      r != VORN_OK) {
    return r;
  }
  if (inkset_ht_out.count == 0) inkset_ht_out = inkset_all;

  if (const uint32_t r = ReadOne(m, kParamOutGroupsMax, &out_group_info_max); r != VORN_OK) {
    return Refuse(r, "GetValue(out_group_info_max num) can't get\n");
  }
  if (out_group_info_max < 1) {
    return Refuse(VORN_ERR_PARAM_OUTRANGE, "GetValue(out_group_info_max num) (%d) < 1\n", out_group_info_max);
  }
  if (const uint32_t r = ReadList(m, kParamInkCodes, &support_ink_code, &support_ink_code_count); r != VORN_OK) {
    return Refuse(r, "GetValue(support_ink_code num) can't get\n");
  }
  // A successful read can still deliver an empty list or a null pointer, so both are tested
  // separately here and for the other required lists.
  if (support_ink_code_count < 1) {
    return Refuse(VORN_ERR_PARAM_OUTRANGE, "GetValue(support_ink_code num) (%d) < 1\n", support_ink_code_count);
  }
  if (support_ink_code == nullptr) return Refuse(VORN_ERR_PARAM_NOT_SUPPORT, "GetValue(support_ink_code) = KQ_NULL\n");
  if (const uint32_t r = ReadOne(m, kParamImagesMax, &support_image_info_max); r != VORN_OK) {
    return Refuse(r, "GetValue(support_image_info_max num) can't get\n");
  }
  if (support_image_info_max < 1) {
    return Refuse(VORN_ERR_PARAM_OUTRANGE, "GetValue(support_image_info_max) (%d) < 1\n", support_image_info_max);
  }
  if (const uint32_t r = ReadOne(m, kParamCccMax, &support_ccc_max); r != VORN_OK) {
    return Refuse(r, "GetValue(support_color_convert_channel_info_max num) can't get\n");
  }
  // Zero is valid here, unlike for the other maxima: it means that no image may carry the kCodeCcc
  // channel and no CCC record may be given.
  if (support_ccc_max < 0) {
    return Refuse(VORN_ERR_PARAM_OUTRANGE, "GetValue(support_color_convert_channel_info_max) (%d) < 0\n",
                  support_ccc_max);
  }
  if (const uint32_t r = ReadOne(m, kParamConvsMax, &support_conv_info_max); r != VORN_OK) {
    return Refuse(r, "GetValue(support_conv_info_max) can't get\n");
  }
  if (support_conv_info_max < 1) {
    return Refuse(VORN_ERR_PARAM_OUTRANGE, "GetValue(support_conv_info_max) (%d) < 1\n", support_conv_info_max);
  }
  // For these two kinds the limits just read are replaced by two images and two conversions. The
  // stored values must still be readable and at least 1, since they are checked first.
  if (pass_kind == 3 || pass_kind == 4) {
    support_image_info_max = 2;
    support_conv_info_max = 2;
  }
  if (const uint32_t r = ReadOne(m, kParamAreasMax, &support_area_info_max); r != VORN_OK) {
    return Refuse(r, "GetValue(support_area_info_max) can't get\n");
  }
  if (support_area_info_max < 1) {
    return Refuse(VORN_ERR_PARAM_OUTRANGE, "GetValue(support_area_info_max) (%d) < 1\n", support_area_info_max);
  }
  if (const uint32_t r = ReadList(m, kParamInputTypes, &support_input_data_type, &support_input_data_type_count);
      r != VORN_OK) {
    return r;
  }
  if (support_input_data_type_count < 1) {
    return Refuse(VORN_ERR_PARAM_OUTRANGE, "GetValue(support_input_data_type num) (%d) < 1\n",
                  support_input_data_type_count);
  }
  if (support_input_data_type == nullptr) {
    return Refuse(VORN_ERR_PARAM_NOT_SUPPORT, "GetValue(support_input_data_type) = NULL\n");
  }
  // The second type list is optional. If it is unreadable, empty or null it becomes an empty list,
  // and CheckImageInfos then accepts only types of the first one.
  if (ReadList(m, kParamInputTypes2, &support_input_data_type2, &support_input_data_type2_count) != VORN_OK ||
      support_input_data_type2_count < 1 || support_input_data_type2 == nullptr) {
    support_input_data_type2_count = 0;
    support_input_data_type2 = nullptr;
  }
  if (const uint32_t r =
          ReadList(m, kParamChannelCounts, &support_input_data_ch_num, &support_input_data_ch_num_count);
      r != VORN_OK) {
    return r;
  }
  if (support_input_data_ch_num_count < 1) {
    return Refuse(VORN_ERR_PARAM_OUTRANGE, "GetValue(support_input_data_ch num) (%d) < 1\n",
                  support_input_data_ch_num_count);
  }
  if (support_input_data_ch_num == nullptr) {
    return Refuse(VORN_ERR_PARAM_NOT_SUPPORT, "GetValue(support_input_data_ch) = NULL\n");
  }
  if (const uint32_t r = ReadList(m, kParamChannelCodes, &support_input_data_ch, &support_input_data_ch_count);
      r != VORN_OK) {
    return r;
  }
  if (support_input_data_ch_count < 1) {
    return Refuse(VORN_ERR_PARAM_OUTRANGE, "GetValue(support_input_data_ch) (%d) < 1\n", support_input_data_ch_count);
  }
  if (support_input_data_ch == nullptr) {
    return Refuse(VORN_ERR_PARAM_NOT_SUPPORT, "GetValue(support_input_data_ch) = NULL\n");
  }

  // Ink amounts.
  ink_amount_calc = 0;
  // The working copy still has the last page's settings, and a mode other than 1 or 2 has to leave
  // the calculation switched off.
  ink_amount_calc_mode = 0;
  ink_amount_skip_pixel = 0;
  int32_t mode = 0;
  if (!ReadFirst(m, kParamInkAmountMode, &mode)) {
    return Refuse(VORN_ERR_INTERNAL, "GetValue(KQIDS32_J_INKAMOUNT_CALC_MODE) can't get.\n");
  }
  // Mode 1 keeps the skip at 0, so CopyImageInfos counts every pixel and leaves sizes and steps as
  // they are. Mode 2 reads the skip from the store.
  if (mode == 1 || mode == 2) {
    ink_amount_calc = 1;
    ink_amount_calc_mode = mode;
    if (mode == 2) {
      if (!ReadFirst(m, kParamInkAmountSkip, &ink_amount_skip_pixel)) {
        return Refuse(VORN_ERR_INTERNAL, "GetValue(KQIDS32_J_INKAMOUNT_SKIP_PIXEL) can't get.\n");
      }
      // Every (skip + 1)th pixel is taken; a negative skip takes none.
      if (ink_amount_skip_pixel < 0) {
        return Refuse(VORN_ERR_PARAM_OUTRANGE, "GetValue(KQIDS32_J_INKAMOUNT_SKIP_PIXEL) (%d) < 0\n",
                      ink_amount_skip_pixel);
      }
    }
  }

  // The current print mode's ink set, else the halftone output set.
  int32_t print_mode = 0;
  int32_t codes[kMaxCodes];
  int32_t n = 0;
  CPrintModeSource* resource = m->GetResource();
  // Each condition has to hold, from a readable print mode to a count that fits the buffer. A
  // count of 0 is accepted and gives an empty set.
  if (ReadFirst(m, kParamPrintMode, &print_mode) && resource != nullptr &&
      resource->GetPmInfoValue(print_mode, kParamInkSetAll, codes, kMaxCodes, &n) == VORN_OK && n >= 0 &&
      n <= kMaxCodes) {
    mode_inkset.count = n;
    std::memcpy(mode_inkset.codes, codes, sizeof(int32_t) * static_cast<size_t>(n));
  } else {
    // The count is set again because the call above may have changed it, and it now has to state
    // the room in the buffer. A failed read gives an empty set and no error. The parameter is read
    // afresh, so an empty one stays empty here although inkset_ht_out was given INKSET_ALL in its
    // place.
    n = kMaxCodes;
    if (m->GetValueCopy(kParamHtInkSetOut, codes, &n, 0) != VORN_OK || n < 0 || n > kMaxCodes) n = 0;
    mode_inkset.count = n;
    std::memcpy(mode_inkset.codes, codes, sizeof(int32_t) * static_cast<size_t>(n));
  }
  return VORN_OK;
}

// ---- Images -----------------------------------------------------------------------------

uint32_t CPRTInfoSet::CheckImageInfoCount(int32_t n, const IMAGE_INFO* images) {
  // The count is bounded before anything touches the images, as all the checks below loop up to it
  // and some read images[0] directly.
  if (n < 1) return Refuse(VORN_ERR_PARAM_OUTRANGE, "image_info_num(%d) >= 1\n", n);
  // Images with the kCodeCcc channel come on top of the ordinary ones: with a maximum of 2 images
  // and 1 such channel, 3 images pass and 4 are refused. The sum is made in 64 bits so that two
  // large limits cannot overflow.
  const int64_t limit = int64_t{support_image_info_max} + support_ccc_max;
  if (n > limit) {
    return Refuse(VORN_ERR_PARAM_OUTRANGE, "image_info_num (%d) > support_image_index_max (%d)\n", n,
                  ClampToInt32(limit));
  }
  // Apart from what the store allows, the image arrays have a fixed size, and CopyImageInfos
  // writes one row per image.
  if (n > kMaxImages) {
    return Refuse(VORN_ERR_PARAM_OUTRANGE, "image_info_num (%d) > %d (need rebuild)\n", n, kMaxImages);
  }
  if (const uint32_t r = CheckHalftoneDirect(n, images); r != VORN_OK) return r;
  if (const uint32_t r = CollectCccImages(n, images); r != VORN_OK) return r;
  // The channel list can be read without a null test: CollectCccImages has refused a null list for
  // any image with at least one channel.
  if (n == 1 && images[0].data_ch_num == 1 && images[0].p_data_ch_code[0] == kCodeCcc) {
    return Refuse(VORN_ERR_PARAM_NOT_SUPPORT, "(not support)image_info_num = 1, ccc only\n");
  }
  if (ccc_image_num > support_ccc_max) {
    return Refuse(VORN_ERR_PARAM_OUTRANGE, "ccc_num (%d) > %d\n", ccc_image_num, support_ccc_max);
  }
  if (const uint32_t r = CheckImageInfos(n, images); r != VORN_OK) return r;
  // Has to follow CheckImageInfos, which makes sure that the resolution used as a divisor is at
  // least 1.
  return CheckImageConsistency(n, images);
}

// A page is either halftoned in all its images or in none. For a halftoned page the first image is
// held to the head's bits and resolution here, and CheckImageConsistency later compares the other
// images with its resolution and size.
uint32_t CPRTInfoSet::CheckHalftoneDirect(int32_t n, const IMAGE_INFO* images) {
  halftone_direct = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (images[i].data_type == kTypeHalftoneDirect) halftone_direct = 1;
  }
  if (halftone_direct == 0) return VORN_OK;
  for (int32_t i = 0; i < n; ++i) {
    if (images[i].data_type != kTypeHalftoneDirect) {
      return Refuse(VORN_ERR_PARAM_NOT_SUPPORT, "IMAGE_INFO[i] data_type is not VORN_HALFTONE_DIRECT\n");
    }
  }
  // With 1 bit the step must be -1 and with 2 bits it must be -2. Other bit counts put no demand
  // on the step here; the general rules in CheckImageInfos still apply.
  int32_t bits = 0;
  if (!ReadFirst(param_manager, kParamHeadBits, &bits)) {
    return Refuse(VORN_ERR_INTERNAL, "Can't get IDS32_H_PRT_BIT_P_COLOR value\n");
  }
  const IMAGE_INFO& first = images[0];
  if (bits == 1 && first.bytes_for_next_pixel != -1) {
    return Refuse(VORN_ERR_PARAM_OUTRANGE, "IMAGE_INFO[0] bytes_for_next_pixel(%d) != VORN_HALFTONE_1BIT_PER_PIXEL\n",
                  first.bytes_for_next_pixel);
  }
  if (bits == 2 && first.bytes_for_next_pixel != -2) {
    return Refuse(VORN_ERR_PARAM_OUTRANGE, "IMAGE_INFO[0] bytes_for_next_pixel(%d) != VORN_HALFTONE_2BIT_PER_PIXEL\n",
                  first.bytes_for_next_pixel);
  }
  int32_t res_x = 0, res_y = 0;
  if (!ReadFirst(param_manager, kParamHeadResX, &res_x)) {
    return Refuse(VORN_ERR_INTERNAL, "Can't get KQIDS32_PRT_RES_X value\n");
  }
  if (!ReadFirst(param_manager, kParamHeadResY, &res_y)) {
    return Refuse(VORN_ERR_INTERNAL, "Can't get KQIDS32_PRT_RES_y value\n");
  }
  if (first.image_res_x != res_x || first.image_res_y != res_y) {
    return Refuse(VORN_ERR_PARAM_OUTRANGE, "Resolution of IMAGE_INFO[0] (%dx%d) is not supported\n",
                  first.image_res_x, first.image_res_y);
  }
  if (first.image_size_x < 1) {
    return Refuse(VORN_ERR_PARAM_OUTRANGE, "IMAGE_INFO[0] image_size_x (%d) <= 0\n", first.image_size_x);
  }
  if (first.image_size_y < 1) {
    return Refuse(VORN_ERR_PARAM_OUTRANGE, "IMAGE_INFO[0] image_size_y (%d) <= 0\n", first.image_size_y);
  }
  return VORN_OK;
}

// Notes which images carry the kCodeCcc channel. CheckCccRecords later accepts a record only if it
// refers to an image in this list.
uint32_t CPRTInfoSet::CollectCccImages(int32_t n, const IMAGE_INFO* images) {
  ccc_image_num = 0;
  std::fill(ccc_image_index, ccc_image_index + kMaxCcc, -1);
  for (int32_t i = 0; i < n; ++i) {
    const IMAGE_INFO& image = images[i];
    // No more channels are looked at than a channel list holds; a longer
    // list is refused with the image checks.
    const int32_t channels = std::clamp(image.data_ch_num, 0, kMaxCodes);
    for (int32_t j = 0; j < channels; ++j) {
      // Tested inside the loop, so an image without channels is not refused for its pointer here;
      // CheckImageInfos refuses it for its count.
      if (image.p_data_ch_code == nullptr) {
        return Refuse(VORN_ERR_PARAM_NOT_SUPPORT, "IMAGE_INFO[%d].p_data_ch_code = KQ_NULL\n", i);
      }
      if (image.p_data_ch_code[j] != kCodeCcc) continue;
      // The channel has to be alone in its image. This also keeps the list free of repeated
      // indexes.
      if (image.data_ch_num > 1) {
        return Refuse(VORN_ERR_PARAM_NOT_SUPPORT, "IMAGE_INFO[%d].data_ch_num of color_convert_channel_info > 1\n",
                      i);
      }
      ccc_image_index[ccc_image_num++] = i;  // at most one per image, and images are at most 10
    }
  }
  return VORN_OK;
}

uint32_t CPRTInfoSet::CheckImageInfos(int32_t n, const IMAGE_INFO* images) {
  // Kept across the images, not per image, because it guards the order of data types over the
  // whole page.
  bool only_second_list_seen = false;
  for (int32_t i = 0; i < n; ++i) {
    const IMAGE_INFO& image = images[i];
    // Both bounds come before the loops that read the channel list. With a count of at least 1 the
    // pointer is known to be set, as CollectCccImages has tested it.
    if (image.data_ch_num > kMaxCodes) {
      return Refuse(VORN_ERR_PARAM_OUTRANGE, "IMAGE_INFO[%d] data_ch_num (%d) > VORN_INK_NUM_MAX  (need rebuild)\n", i,
                    image.data_ch_num);
    }
    if (image.data_ch_num < 1) {
      return Refuse(VORN_ERR_PARAM_OUTRANGE, "IMAGE_INFO[%d] data_ch_num (%d) < 1 \n", i, image.data_ch_num);
    }
    for (int32_t j = 0; j < image.data_ch_num; ++j) {
      if (!Contains(support_input_data_ch, support_input_data_ch_count, image.p_data_ch_code[j])) {
        return Refuse(VORN_ERR_PARAM_NOT_SUPPORT, "IMAGE_INFO[%d] p_data_ch_code (Not found support value)\n", i);
      }
    }
    // Compares each code with those before it: in 200, 201, 200 the third entry finds the first
    // one and the image is refused.
    for (int32_t j = 1; j < image.data_ch_num; ++j) {
      if (Contains(image.p_data_ch_code, j, image.p_data_ch_code[j])) {
        return Refuse(VORN_ERR_PARAM_NOT_SUPPORT, "IMAGE_INFO[%d] p_data_ch_code (%d). The same value is set.\n", i,
                      image.p_data_ch_code[j]);
      }
    }
    if (image.image_res_x < 1) {
      return Refuse(VORN_ERR_PARAM_OUTRANGE, "IMAGE_INFO[%d] image_res_x (%d) <= 0\n", i, image.image_res_x);
    }
    if (image.image_res_y < 1) {
      return Refuse(VORN_ERR_PARAM_OUTRANGE, "IMAGE_INFO[%d] image_res_y (%d) <= 0\n", i, image.image_res_y);
    }
    if (image.image_size_x < 1) {
      return Refuse(VORN_ERR_PARAM_OUTRANGE, "IMAGE_INFO[%d] image_size_x (%d) <= 0\n", i, image.image_size_x);
    }
    if (image.image_size_y < 1) {
      return Refuse(VORN_ERR_PARAM_OUTRANGE, "IMAGE_INFO[%d] image_size_y (%d) <= 0\n", i, image.image_size_y);
    }
    // A positive step is a distance in bytes. Zero is refused for every type, and negative steps
    // are markers that only halftoned images may use, limited to -1 and -2.
    const int32_t step = image.bytes_for_next_pixel;
    if (step == 0) return Refuse(VORN_ERR_PARAM_OUTRANGE, "IMAGE_INFO[%d] bytes_for_next_pixel (%d)\n", i, step);
    if (step < 0 && image.data_type != kTypeHalftoneDirect) {
      return Refuse(VORN_ERR_PARAM_OUTRANGE, "IMAGE_INFO[%d] bytes_for_next_pixel (%d) < 0\n", i, step);
    }
    if (step < -2) {
      return Refuse(VORN_ERR_PARAM_OUTRANGE, "IMAGE_INFO[%d] bytes_for_next_pixel (%d) < VORN_HALFTONE_2BIT_PER_PIXEL\n",
                    i, step);
    }
    if (!IsResolutionSupported(image)) {
      return Refuse(VORN_ERR_PARAM_OUTRANGE, "Resolution of IMAGE_INFO[%d] (%dx%d) is not supported\n", i,
                    image.image_res_x, image.image_res_y);
    }
    // Types of the second list must follow every type of the first.
    if (Contains(support_input_data_type, support_input_data_type_count, image.data_type)) {
      // With the types first list, second list, first list, the third image is refused. A type
      // present in both lists counts as one of the first.
      if (only_second_list_seen) {
        return Refuse(VORN_ERR_PARAM_NOT_SUPPORT, "IMAGE_INFO[%d] data_type ( order error )\n", i);
      }
    } else if (Contains(support_input_data_type2, support_input_data_type2_count, image.data_type)) {
      only_second_list_seen = true;
    } else {
      return Refuse(VORN_ERR_PARAM_NOT_SUPPORT, "IMAGE_INFO[%d] data_type (Not found support value)\n", i);
    }
    if (spool_type == 2 && image.data_type == kTypeHalftoneDirect) return VORN_ERR_PARAM_NOT_SUPPORT;
    if (!Contains(support_input_data_ch_num, support_input_data_ch_num_count, image.data_ch_num)) {
      return Refuse(VORN_ERR_PARAM_NOT_SUPPORT, "IMAGE_INFO[%d] data_ch_num (Not found support value)\n", i);
    }
  }
  return VORN_OK;
}

// Tries the rules from the most to the least specific. The head's own resolution passes for every
// type, and halftoned images may have no other. After that comes the stored list of pairs, or a
// fixed choice when there is no usable list.
bool CPRTInfoSet::IsResolutionSupported(const IMAGE_INFO& image) {
  int32_t head_x = 0, head_y = 0;
  if (ReadFirst(param_manager, kParamHeadResX, &head_x) && ReadFirst(param_manager, kParamHeadResY, &head_y) &&
      head_x == image.image_res_x && head_y == image.image_res_y) {
    return true;
  }
  if (image.data_type == kTypeHalftoneDirect) return false;
  const int32_t* pairs = nullptr;
  int32_t n = 0;
  // An odd number of values cannot be a list of x and y pairs, so it counts as having no list.
  const bool has_list =
      ReadList(param_manager, kParamResolutions, &pairs, &n) == VORN_OK && pairs != nullptr && n >= 1 && n % 2 == 0;
  // For this kind any resolution passes once the halftone rule above has been met.
  if (pass_kind == 4) return true;
  if (!has_list) {
    // Without a list each axis is judged on its own, so 360x720 and 720x360 pass as well as the
    // equal pairs.
    const auto usual = [](int32_t r) { return r == 360 || r == 720; };
    return usual(image.image_res_x) && usual(image.image_res_y);
  }
  // Moves on by whole pairs. In 360, 360, 720, 360 the resolutions 360x360 and 720x360 are found,
  // but not 360x720, which would straddle two pairs.
  for (int32_t k = 0; k + 1 < n; k += 2) {
    if (pairs[k] == image.image_res_x && pairs[k + 1] == image.image_res_y) return true;
  }
  return false;
}

uint32_t CPRTInfoSet::CheckImageConsistency(int32_t n, const IMAGE_INFO* images) {
  // Compares all images with one reference image. The value read here is required even if no image
  // is of the type that uses it, so a page is refused when it is missing.
  const int32_t* p770 = nullptr;
  int32_t count = 0;
  if (const uint32_t r = ReadList(param_manager, kParamPrintResX, &p770, &count); r != VORN_OK) {
    return Refuse(r, "Can't get KQIDS32_PRT_RES_X value\n");
  }
  if (count < 1 || p770 == nullptr) return Refuse(VORN_ERR_INTERNAL, "Can't get KQIDS32_PRT_RES_X value\n");
  const int32_t res770 = p770[0];
  // The reference is the first image that is not of the other-resolution type. If all of them are
  // of that type, it stays at image 0.
  int32_t ref = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (images[i].data_type != kTypeOtherResolution) {
      ref = i;
      break;
    }
  }
  const IMAGE_INFO& r = images[ref];
  for (int32_t i = 0; i < n; ++i) {
    if (i == ref) continue;
    const IMAGE_INFO& img = images[i];
    if (img.data_type == kTypeOtherResolution) {
      if (img.image_res_x != res770) {
        return Refuse(VORN_ERR_PARAM_OUTRANGE, "KQIDS32_PRT_RES_X value (%d) != IMAGE_INFO[%d].image_res_x (%d)\n",
                      res770, i, img.image_res_x);
      }
      if (img.image_res_y != r.image_res_y) {
        return Refuse(VORN_ERR_PARAM_OUTRANGE, "IMAGE_INFO[%d].image_res_y (%d) != IMAGE_INFO[%d].image_res_y (%d)\n",
                      ref, r.image_res_y, i, img.image_res_y);
      }
      // The width the reference image would have at the other resolution, cut to a whole number:
      // 1001 pixels at 720 scaled to 360 give 500.5, so the image must be 500 wide. The product is
      // made in 64 bits because width times resolution can exceed 32.
      const int64_t width = int64_t{r.image_size_x} * res770 / r.image_res_x;
      if (width != img.image_size_x) {
        return Refuse(VORN_ERR_PARAM_OUTRANGE,
                      "output image_size_x of IMAGE_INFO[%d] (%d) != IMAGE_INFO[%d].image_size_x (%d)\n", ref,
                      ClampToInt32(width), i, img.image_size_x);
      }
      continue;
    }
    if (img.image_res_x != r.image_res_x) {
      return Refuse(VORN_ERR_PARAM_OUTRANGE, "IMAGE_INFO[%d].image_res_x  (%d) != IMAGE_INFO[%d].image_res_x (%d)\n",
                    ref, r.image_res_x, i, img.image_res_x);
    }
    if (img.image_res_y != r.image_res_y) {
      return Refuse(VORN_ERR_PARAM_OUTRANGE, "IMAGE_INFO[%d].image_res_y  (%d) != IMAGE_INFO[%d].image_res_y (%d)\n",
                    ref, r.image_res_y, i, img.image_res_y);
    }
    if (img.image_size_x != r.image_size_x) {
      return Refuse(VORN_ERR_PARAM_OUTRANGE, "IMAGE_INFO[%d].image_size_x (%d) != IMAGE_INFO[%d].image_size_x (%d)\n",
                    ref, r.image_size_x, i, img.image_size_x);
    }
    if (img.image_size_y != r.image_size_y) {
      return Refuse(VORN_ERR_PARAM_OUTRANGE, "IMAGE_INFO[%d].image_size_y (%d) != IMAGE_INFO[%d].image_size_y (%d)\n",
                    ref, r.image_size_y, i, img.image_size_y);
    }
  }
  return VORN_OK;
}

// Builds two records per image. host_image_info keeps the host's values with a copy of the channel
// list, while image_info gets the expanded list and, when ink amounts are counted, the reduced
// size. For each expanded channel image_ch_source tells the position of the host channel it came
// from.
uint32_t CPRTInfoSet::CopyImageInfos(int32_t n, const IMAGE_INFO* images) {
  for (int32_t i = 0; i < n; ++i) {
    const IMAGE_INFO& src = images[i];
    IMAGE_INFO& dst = image_info[i];
    int32_t* row = image_ch_code[i];
    int32_t* source = image_ch_source[i];
    std::fill(row, row + kMaxCodes, -1);
    std::fill(source, source + kMaxCodes, 0);
    int32_t len = 0;
    bool shared = false;  // a host channel stands for several
    const int32_t first = src.p_data_ch_code[0];  // data_ch_num is 1 to 20 here
    // The negative types are handled together with their positive partners; the difference is the
    // sample width, which CheckSampleStep looks at.
    switch (src.data_type) {
      case 1:
      case -1:
        if (src.data_ch_num != 1 || first != kCodeRgb) {
          return Refuse(VORN_ERR_PARAM_NOT_SUPPORT, "(Not support) RGB IMAGE_INFO[%d] data_ch_num (%d), p_data_ch_code (%d)\n",
                        i, src.data_ch_num, first);
        }
        // The single host code becomes the four channel codes 0 to 3. Their source stays 0, the
        // only host channel there is.
        for (int32_t c = 0; c < 4; ++c) row[len++] = c;
        shared = true;
        break;
      case 2:
      case -2:
        if (src.data_ch_num != 1 || (first != kCodeCmyk && first != kCodeCmykK)) {
          return Refuse(VORN_ERR_PARAM_NOT_SUPPORT,
                        "(Not support) CMYK IMAGE_INFO[%d] data_ch_num (%d), p_data_ch_code (%d)\n", i,
                        src.data_ch_num, first);
        }
        // Gives channel codes 4, 5, 6, 7, and with kCodeCmykK also 3, which makes five channels.
        for (int32_t c = 4; c < 8; ++c) row[len++] = c;
        if (first == kCodeCmykK) row[len++] = 3;
        shared = true;
        break;
      case 3:
      case -3:
      case kTypeHalftoneDirect:
        if (src.data_ch_num > kMaxCodes) {
          return Refuse(VORN_ERR_PARAM_NOT_SUPPORT, "(Not support)InkDirect IMAGE_INFO[%d] data_ch_num (%d)\n", i,
                        src.data_ch_num);
        }
        for (int32_t j = 0; j < src.data_ch_num; ++j) {
          const int32_t code = src.p_data_ch_code[j];
          // Null means that the code is no group code and must be a single ink.
          const InkCodeSet* group = code == kCodeAll          ? &inkset_all_src
                                    : code == kCodeColor      ? &inkset_color_src
                                    : code == kCodeTintedWhite ? &inkset_tinted_white
                                                               : nullptr;
          if (group == nullptr && !IsInkCode(code)) {
            return Refuse(VORN_ERR_PARAM_NOT_SUPPORT, "(Not support)InkDirect IMAGE_INFO[%d] p_data_ch_code (%d)\n", i,
                          code);
          }
          // An empty set adds no channels at all. For example, with four inks in inkset_all_src,
          // the host list 100, 205 becomes five channels whose sources are 0, 0, 0, 0, 1.
          const int32_t add = group != nullptr ? std::max(group->count, 0) : 1;
          // A halftoned plane is packed bits, not samples side by side in a
          // pixel: one pointer cannot stand for the planes of several inks.
          if (src.data_type == kTypeHalftoneDirect && add > 1) {
            return Refuse(VORN_ERR_PARAM_OUTRANGE,
                          "IMAGE_INFO[%d] p_data_ch_code (%d) stands for %d inks: halftoned planes take a code per "
                          "ink\n",
                          i, code, add);
          }
          // Group codes may expand beyond what a channel list holds.
          if (len + add > kMaxCodes) {
            return Refuse(VORN_ERR_PARAM_OUTRANGE,
                          "(Not support)InkDirect IMAGE_INFO[%d] data_ch_num (%d) after expansion > %d\n", i,
                          len + add, kMaxCodes);
          }
          // The sources have to be written before the codes, because the loops below move len
          // forward.
          for (int32_t k = 0; k < add; ++k) source[len + k] = j;
          shared = shared || add > 1;
          if (group != nullptr) {
            for (int32_t k = 0; k < add; ++k) row[len++] = group->codes[k];
          } else {
            row[len++] = code;
          }
        }
        break;
      case 4:
      case -4:
        // The kCodeCcc channel is accepted in the 8-bit type 4 but not in its 16-bit partner.
        if (src.data_type == -4 && first == kCodeCcc) {
          return Refuse(VORN_ERR_PARAM_NOT_SUPPORT, "(Not support)Mono16 IMAGE_INFO[%d] data_ch_code (%d) <- Group Parameter)\n",
                        i, first);
        }
        if (src.data_ch_num > 1) {
          return Refuse(VORN_ERR_PARAM_NOT_SUPPORT, "(Not support)Mono IMAGE_INFO[%d] data_ch_num (%d) = 1\n", i,
                        src.data_ch_num);
        }
        if (first == kCodeAll || first == kCodeColor || first == kCodeTintedWhite || first == kCodeRgb ||
            first == kCodeCmyk) {
          return Refuse(VORN_ERR_PARAM_NOT_SUPPORT, "(Not support)Mono IMAGE_INFO[%d] data_ch_code (%d) <- Group Parameter)\n",
                        i, first);
        }
        row[len++] = first;
        break;
      default:
        return Refuse(VORN_ERR_PARAM_NOT_SUPPORT, "IMAGE_INFO[%d] data_type (%d) (Unkown)\n", i, src.data_type);
    }
    // Comes after the expansion, since the step can be judged only once the number of channels in
    // a pixel is known.
    if (const uint32_t r = CheckSampleStep(i, src, len, shared); r != VORN_OK) return r;
    host_image_info[i] = src;
    std::copy_n(src.p_data_ch_code, std::clamp(src.data_ch_num, 0, kMaxCodes), host_ch_code[i]);
    // The struct copy above brought along the host's pointer; from here on the record uses the
    // object's own list.
    host_image_info[i].p_data_ch_code = host_ch_code[i];
    dst.image_res_x = src.image_res_x;
    dst.image_res_y = src.image_res_y;
    dst.data_type = src.data_type;
    dst.data_ch_num = len;
    dst.p_data_ch_code = row;
    if (ink_amount_calc == 0) {
      dst.image_size_x = src.image_size_x;
      dst.image_size_y = src.image_size_y;
      dst.bytes_for_next_pixel = src.bytes_for_next_pixel;
    } else {
      // Only every (k + 1)th pixel is counted.
      const int32_t k = ink_amount_skip_pixel;
      const double every = static_cast<double>(k) + 1.0;
      // The smaller size is rounded up, so a remainder at the edge still counts. With a skip of 2,
      // a width of 100 gives 33.33 + 0.9999 and thus 34, while 99 gives 33 exactly. A fraction
      // below 0.0001 would be dropped.
      dst.image_size_x = static_cast<int32_t>(src.image_size_x / every + 0.9999);
      dst.image_size_y = static_cast<int32_t>(src.image_size_y / every + 0.9999);
      // Moves over the skipped pixels as well: a step of 4 bytes with a skip of 2 becomes 12. It
      // is computed in 64 bits and tested before it is narrowed.
      const int64_t step = (int64_t{k} + 1) * src.bytes_for_next_pixel;
      if (!FitsInt32(step)) {
        return Refuse(VORN_ERR_PARAM_OUTRANGE, "IMAGE_INFO[%d] bytes_for_next_pixel (%d) x %d is out of range\n", i,
                      src.bytes_for_next_pixel, k + 1);
      }
      dst.bytes_for_next_pixel = static_cast<int32_t>(step);
    }
  }
  return VORN_OK;
}

uint32_t CPRTInfoSet::CheckSampleStep(int32_t i, const IMAGE_INFO& image, int32_t channels, bool shared) {
  // Halftoned planes are read plane by plane, each through a pointer of its
  // own.
  if (image.data_type == kTypeHalftoneDirect) return VORN_OK;
  // Types -1 to -4 have 16-bit samples and the others 8-bit ones.
  const bool wide = image.data_type <= -1 && image.data_type >= -4;
  const int64_t sample = wide ? kSample16 : 1;
  const int64_t s = image.bytes_for_next_pixel;
  // An odd step would put every second pixel in the middle of a sample.
  if (wide && (s < kSample16 || s % kSample16 != 0)) {
    return Refuse(VORN_ERR_PARAM_OUTRANGE,
                  "IMAGE_INFO[%d] bytes_for_next_pixel (%d) is not a whole number of 16-bit samples\n", i,
                  image.bytes_for_next_pixel);
  }
  // Channels that one host channel stands for (RGB, CMYK, a group code)
  // lie side by side in its pixel: channel j of the n starts at byte
  // j x s / n. They each get a sample of their own when s is at least n
  // bytes (8-bit samples) or a multiple of 2n (16-bit samples: with s even,
  // the only steps that put each of them at a sample's start).
  if (!shared) return VORN_OK;
  // Cannot be zero where it is used as a divisor, because shared is set only for an expansion into
  // two or more channels. Four channels need 4 bytes or more with 8-bit samples; with 16-bit
  // samples they need a multiple of 8, so steps of 8 and 16 pass and 12 is refused, as it would
  // start channel 1 at byte 3.
  const int64_t whole = int64_t{channels} * sample;
  if (wide ? s % whole != 0 : s < whole) {
    return Refuse(VORN_ERR_PARAM_OUTRANGE,
                  "IMAGE_INFO[%d] bytes_for_next_pixel (%d) does not hold its %d channels of %d bits side by side "
                  "(%s %d bytes)\n",
                  i, image.bytes_for_next_pixel, channels, static_cast<int32_t>(sample * 8),
                  wide ? "a multiple of" : "at least", static_cast<int32_t>(whole));
  }
  return VORN_OK;
}

// ---- Conversions ---------------------------------------------------------------------------

uint32_t CPRTInfoSet::CheckConvInfos(int32_t n, const CONV_INFO* convs, int32_t image_count) {
  // Checks the conversions without storing anything. CopyConvInfos and RunChecks rely on what is
  // established here: the count fits the arrays, each image index exists and the lists are not
  // null.
  if (n > support_conv_info_max) {
    return Refuse(VORN_ERR_PARAM_OUTRANGE, "conv_info_num (%d) < support_conv_index_max(%d)\n", n,
                  support_conv_info_max);
  }
  if (n < 1) return Refuse(VORN_ERR_PARAM_OUTRANGE, "conv_info_num (%d) < 1\n", n);
  if (n > kMaxConvs) {
    return Refuse(VORN_ERR_PARAM_OUTRANGE, "conv_info_num (%d) > %d (need rebuild)\n", n, kMaxConvs);
  }
  for (int32_t i = 0; i < n; ++i) {
    const CONV_INFO& conv = convs[i];
    if (conv.image_index < 0) {
      return Refuse(VORN_ERR_PARAM_OUTRANGE, "CONV_INFO image_index (%d) < 0\n", conv.image_index);
    }
    if (conv.image_index > support_image_info_max) {
      return Refuse(VORN_ERR_PARAM_OUTRANGE, "CONV_INFO image_index (%d) > support image index max (%d)\n",
                    conv.image_index, support_image_info_max);
    }
    // This is the bound that makes it valid to index the page's images with the value.
    if (conv.image_index >= image_count) {
      return Refuse(VORN_ERR_PARAM_OUTRANGE, "CONV_INFO image_index (%d) => image_info_num(%d)\n", conv.image_index,
                    image_count);
    }
    // A conversion has to name at least one code, so the rule in ExpandInkCodes that an empty list
    // means all inks applies to output groups and not to conversions.
    if (conv.out_ink_num < 1 || conv.out_ink_num > inkset_all.count) {
      return Refuse(VORN_ERR_PARAM_OUTRANGE, "CONV_INFO out_ink_num (%d)  (not support)\n", conv.out_ink_num);
    }
    if (conv.p_out_ink_code == nullptr) {
      return Refuse(VORN_ERR_PARAM_NOT_SUPPORT, "CONV_INFO[%d] out_ink_code == NULL\n", i);
    }
    for (int32_t k = 0; k < conv.out_ink_num; ++k) {
      if (!Contains(support_ink_code, support_ink_code_count, conv.p_out_ink_code[k])) {
        return Refuse(VORN_ERR_PARAM_OUTRANGE, "CONV_INFO[%d] out_ink_code (%d)\n", i, conv.p_out_ink_code[k]);
      }
    }
    if (const uint32_t r = param_manager->CheckColorReproduction(conv.color_reproduction); r != VORN_OK) {
      // Running out of memory is reported as such; any other failure is turned into an
      // out-of-range value.
      return Refuse(r == VORN_ERR_MEMORY ? r : VORN_ERR_PARAM_OUTRANGE,
                    "CONV_INFO[%d] color_reproduction (%d) is not supported by current PMI.\n", i,
                    conv.color_reproduction);
    }
    if (const uint32_t r = CheckCustomParams(i, conv); r != VORN_OK) return r;
  }
  return VORN_OK;
}

// With a count of 0 the pointer is not looked at and may be null.
uint32_t CPRTInfoSet::CheckCustomParams(int32_t i, const CONV_INFO& conv) {
  if (conv.custom_param_num < 0) {
    return Refuse(VORN_ERR_PARAM_OUTRANGE, "CONV_INFO[%d] custom_pram_num < 0]\n", i);
  }
  if (conv.custom_param_num >= 1 && conv.p_custom_param == nullptr) {
    return Refuse(VORN_ERR_PARAM_NOT_SUPPORT, "CONV_INFO[%d] p_custom_param = NULL\n", i);
  }
  for (int32_t k = 0; k < conv.custom_param_num; ++k) {
    const VORN_CUSTOM_PARAM& p = conv.p_custom_param[k];
    // At least one value is required, and CopyCustomParams depends on it when it reads
    // the_value[0].
    if (p.num < 1) return Refuse(VORN_ERR_PARAM_OUTRANGE, "CONV_INFO[%d] p_custom_param[%d].num <= 0\n", i, k);
    // Per-ink values are kept in a list of one ink set.
    if (p.param_id == 624 && p.num > kMaxCodes) {
      return Refuse(VORN_ERR_PARAM_OUTRANGE, "CONV_INFO[%d] p_custom_param[%d].num (%d) > %d (need rebuild)\n", i, k,
                    p.num, kMaxCodes);
    }
    if (p.the_value == nullptr) {
      return Refuse(VORN_ERR_PARAM_NOT_SUPPORT, "CONV_INFO[%d] p_custom_param[%d].the_value = NULL\n", i, k);
    }
    uint32_t internal = 0;
    // The host's parameter id is turned into the internal one first, because the validation works
    // on that.
    if (const uint32_t r = param_manager->ConvertParamID(static_cast<uint32_t>(p.param_id), &internal); r != VORN_OK) {
      return Refuse(r, "CONV_INFO[%d] p_custom_param[%d].param_id is not supported \n", i, k);
    }
    if (const uint32_t r = param_manager->ValidateValue(internal, p.the_value, p.num); r != VORN_OK) {
      return Refuse(r, "CONV_INFO[%d] p_custom_param[%d] is invalid \n", i, k);
    }
  }
  return VORN_OK;
}

// Writes the inks named by a list, with group codes replaced by their members, in order of first
// appearance and without duplicates. With color inks 200, 205, 210, the list 205, 101 gives 205,
// 200, 210. A null or empty list means all inks. The output must have room for kMaxCodes entries,
// and the length is set only on success.
uint32_t CPRTInfoSet::ExpandInkCodes(const int32_t* list, int32_t count, int32_t* out, int32_t* length) {
  // Spool types 2 and 3 take the source sets; the tinted white set is the same for all types.
  const bool src = spool_type == 2 || spool_type == 3;
  const InkCodeSet& all = src ? inkset_all_src : inkset_all;
  const InkCodeSet& color = src ? inkset_color_src : inkset_color;
  int32_t len = 0;
  auto append = [&](int32_t code) -> bool {
    // The search comes before the test for space, so a repeated ink still succeeds when the list
    // is full.
    if (Contains(out, len, code)) return true;
    if (len == kMaxCodes) return false;
    out[len++] = code;
    return true;
  };
  auto append_set = [&](const InkCodeSet& set) -> bool {
    for (int32_t k = 0; k < set.count; ++k) {
      if (!append(set.codes[k])) return false;
    }
    return true;
  };
  bool fits = true;
  if (list == nullptr || count == 0) {
    fits = append_set(all);
  } else {
    for (int32_t k = 0; k < count && fits; ++k) {
      const int32_t code = list[k];
      if (code == kCodeAll) {
        fits = append_set(all);
      } else if (code == kCodeColor) {
        fits = append_set(color);
      } else if (code == kCodeTintedWhite) {
        fits = append_set(inkset_tinted_white);
      } else if (IsInkCode(code)) {
        fits = append(code);
      } else {
        // Codes that are neither an ink nor one of the three groups, such as 50 for RGB, are
        // refused even if the support list contains them.
        return Refuse(VORN_ERR_PARAM_OUTRANGE, "p_out_ink_code (%d)   (not support)\n", code);
      }
    }
  }
  if (!fits) return Refuse(VORN_ERR_PARAM_OUTRANGE, "p_out_ink_code expands to more than %d inks\n", kMaxCodes);
  *length = len;
  return VORN_OK;
}

// Stores the conversions with their inks expanded. An image index and a color reproduction are
// taken over as they are, while the ink count can differ from the host's after expansion.
uint32_t CPRTInfoSet::CopyConvInfos(int32_t n, const CONV_INFO* convs) {
  for (int32_t i = 0; i < n; ++i) {
    const CONV_INFO& src = convs[i];
    CONV_INFO& dst = conv_info[i];
    dst.image_index = src.image_index;
    dst.color_reproduction = src.color_reproduction;
    dst.custom_param_num = src.custom_param_num;
    // Holds the host's pointer for now; it is replaced below once the parameters have been copied.
    dst.p_custom_param = src.p_custom_param;
    std::fill(conv_ink_code[i], conv_ink_code[i] + kMaxCodes, -1);
    int32_t len = 0;
    if (const uint32_t r = ExpandInkCodes(src.p_out_ink_code, src.out_ink_num, conv_ink_code[i], &len); r != VORN_OK) {
      return r;
    }
    dst.p_out_ink_code = conv_ink_code[i];
    dst.out_ink_num = len;
    // The working copy may still have the parameters of the last page in this slot.
    conv_custom_param[i].clear();
    if (src.custom_param_num != 0 && src.p_custom_param != nullptr) {
      if (const uint32_t r = CopyCustomParams(i, src); r != VORN_OK) return r;
      // Taken after CopyCustomParams has given the vector its final size, since a later change of
      // size could move the elements.
      dst.p_custom_param = conv_custom_param[i].data();
    }
  }
  return VORN_OK;
}

// Copies the custom parameters of one conversion and rewrites ids 624 to 627 to id 619 with a list
// of values per ink. The other ids are passed on as they are.
uint32_t CPRTInfoSet::CopyCustomParams(int32_t i, const CONV_INFO& conv) {
  std::vector<VORN_CUSTOM_PARAM>& copies = conv_custom_param[i];
  try {
    copies.resize(static_cast<size_t>(conv.custom_param_num));
  } catch (const std::bad_alloc&) {
    return Refuse(VORN_ERR_MEMORY, "Memory allocation error for VORN_CUSTOM_PARAM of conv_info[%d] (%dbytes)\n", i,
                  12 * conv.custom_param_num);
  }
  // The converted values live in this row of the object, not in the vector, which is why the
  // assignment has to redirect the_value when an object is copied.
  int32_t* values = conv_custom_value[i];
  const int32_t n_all = std::max(inkset_all.count, 0);
  for (int32_t k = 0; k < conv.custom_param_num; ++k) {
    const VORN_CUSTOM_PARAM& host = conv.p_custom_param[k];
    VORN_CUSTOM_PARAM& copy = copies[static_cast<size_t>(k)];
    switch (host.param_id) {
      case 624:
        // The host already gives one value per ink here, so each is converted in place and the
        // count stays the same.
        copy.param_id = 619;
        copy.num = host.num;  // at most 20, checked
        for (int32_t v = 0; v < host.num; ++v) values[v] = PercentToQ10(host.the_value[v]);
        copy.the_value = values;
        break;
      case 625:
      case 626:
      case 627: {
        // These ids carry one percentage for a choice of inks, so only the first value is read,
        // whatever the host's count.
        const int32_t q = PercentToQ10(host.the_value[0]);
        copy.param_id = 619;
        // The count becomes the length of the full ink set, as each ink now has an entry of its
        // own.
        copy.num = n_all;
        for (int32_t v = 0; v < n_all; ++v) {
          const int32_t ink = inkset_all.codes[v];
          const bool takes = host.param_id == 625 ? Contains(inkset_color, ink)
                             : host.param_id == 626 ? ink == 218
                                                    : ink == 219;
          // Inks outside the choice get 1024, which is 1.0 in Q10 and leaves them unscaled. For id
          // 626 and the inks 200, 218, 219 the values are 1024, q, 1024.
          values[v] = takes ? q : 1024;
        }
        copy.the_value = values;
        break;
      }
      default:
        // The struct is copied but the_value still points at the host's array, so the host has to
        // keep it alive as long as the page is used.
        copy = host;
        break;
    }
  }
  return VORN_OK;
}

// ---- The page's base record --------------------------------------------------------------------

uint32_t CPRTInfoSet::CheckBaseInfo(const BASE_INFO& base, int32_t conv_count) {
  // Checks the base record before CopyBaseInfo takes it over. Zero output groups are allowed and
  // stand for one default group, so the group pointer is required only when the count is above
  // zero.
  if (base.paper_size_id < 0) {
    return Refuse(VORN_ERR_PARAM_OUTRANGE, "BASE_INFO paper_size_id (%d) < 0]\n", base.paper_size_id);
  }
  if (base.paper_size_x < 1) {
    return Refuse(VORN_ERR_PARAM_OUTRANGE, "BASE_INFO paper_size_x(%d) < 1\n", base.paper_size_x);
  }
  if (base.paper_size_y < 1) {
    return Refuse(VORN_ERR_PARAM_OUTRANGE, "BASE_INFO paper_size_y(%d) < 1\n", base.paper_size_y);
  }
  const int32_t groups = base.out_group_info_num;
  if (groups < 0) return Refuse(VORN_ERR_PARAM_OUTRANGE, "out_group_info_num (%d) < 0\n", groups);
  if (groups > kMaxOutGroups) {
    return Refuse(VORN_ERR_PARAM_OUTRANGE, "out_group_info_num (%d) > max out_group_info num (need rebuild)\n", groups);
  }
  if (groups > out_group_info_max) {
    return Refuse(VORN_ERR_PARAM_OUTRANGE, "out_group_info_num (%d) < %d\n", groups, out_group_info_max);
  }
  int32_t split = 0;
  if (!ReadFirst(param_manager, kParamHeadSplit, &split)) {
    return Refuse(VORN_ERR_INTERNAL, "GetValue(head split num) can't get\n");
  }
  // The number of groups has to match the head split, with zero counted as one. With a split of 2,
  // giving no groups is therefore refused.
  const int32_t effective = groups == 0 ? 1 : groups;
  if (effective != split) {
    return Refuse(VORN_ERR_PARAM_OUTRANGE, "OUTGROUP num(%d) != head split num(%d)\n", effective, split);
  }
  if (groups != 0) {
    if (base.p_out_group_info == nullptr) {
      return Refuse(VORN_ERR_PARAM_NOT_SUPPORT, "BASE_INFO out_group_info_num(%d) = KQ_NULL\n", groups);
    }
    for (int32_t g = 0; g < groups; ++g) {
      const OUTGROUP& group = base.p_out_group_info[g];
      // Zero inks are allowed for a group and mean all inks when the list is expanded, but the
      // pointer tested below must not be null even then.
      if (group.out_ink_num < 0) {
        return Refuse(VORN_ERR_PARAM_OUTRANGE, "OUTGROUP[%d].out_ink_num (%d) < 0\n", g, group.out_ink_num);
      }
      if (group.out_ink_num > kMaxCodes) {
        return Refuse(VORN_ERR_PARAM, "OUTGROUP[%d].out_ink_num (%d) > %d (need rebuild)\n", g, group.out_ink_num,
                      kMaxCodes);
      }
      if (group.out_ink_num > inkset_all.count) {
        return Refuse(VORN_ERR_PARAM_OUTRANGE, "OUTGROUP[%d] out_ink_num (%d) > ALL inkset num (%d)\n", g,
                      group.out_ink_num, inkset_all.count);
      }
      if (group.p_out_ink_code == nullptr) {
        return Refuse(VORN_ERR_PARAM_NOT_SUPPORT, "OUTGROUP[%d] p_out_ink_code = KQ_NULL\n", g);
      }
      for (int32_t k = 0; k < group.out_ink_num; ++k) {
        if (!Contains(support_ink_code, support_ink_code_count, group.p_out_ink_code[k])) {
          return Refuse(VORN_ERR_PARAM_OUTRANGE, "OUTGROUP[%d] out_ink_code (%d) (Not found support value)\n", g,
                        group.p_out_ink_code[k]);
        }
      }
      if (group.use_conv_num < 1) {
        return Refuse(VORN_ERR_PARAM_OUTRANGE, "OUTGROUP[%d] use_conv_num (%d) < 1\n", g, group.use_conv_num);
      }
      // The indexes are copied into a row of this fixed length.
      if (group.use_conv_num > kMaxGroupConvs) {
        return Refuse(VORN_ERR_PARAM_OUTRANGE, "OUTGROUP[%d] use_conv_num (%d) > %d (need rebuild)\n", g,
                      group.use_conv_num, kMaxGroupConvs);
      }
      if (group.p_use_conv_index == nullptr) {
        return Refuse(VORN_ERR_PARAM_NOT_SUPPORT, "OUTGROUP[%d] p_use_conv_index = KQ_NULL\n", g);
      }
      for (int32_t k = 0; k < group.use_conv_num; ++k) {
        const int32_t index = group.p_use_conv_index[k];
        if (index < 0) {
          return Refuse(VORN_ERR_PARAM_OUTRANGE, "OUTGROUP[%d] p_use_conv_index[%d] (%d) < 0\n", g, k, index);
        }
        // Groups refer to the conversions by position, so an index must lie below the number given
        // for this page.
        if (index >= conv_count) {
          return Refuse(VORN_ERR_PARAM_OUTRANGE, "OUTGROUP[%d].use_conv_index[%d] (%d) => conv_info num (%d)\n", g, k,
                        index, conv_count);
        }
      }
    }
  }
  return CheckCccRecords(base);
}

uint32_t CPRTInfoSet::CheckCccRecords(const BASE_INFO& base) {
  // Checks the records that belong to images with the kCodeCcc channel. It uses the list made by
  // CollectCccImages, so the images have to be checked first.
  const int32_t n = base.color_conv_ch_info_num;
  if (n > support_ccc_max) {
    return Refuse(VORN_ERR_PARAM_OUTRANGE, "ccc_info_num (%d) > support CCC max(%d)\n", n, support_ccc_max);
  }
  if (n < 0) return Refuse(VORN_ERR_PARAM_OUTRANGE, "CCC num (%d) < 0\n", n);
  if (n > kMaxCcc) return Refuse(VORN_ERR_PARAM_OUTRANGE, "CCC num (%d) < %d (need rebuild)\n", n, kMaxCcc);
  // Returns before the pointer is tested, so a page without such records may leave it null.
  if (n == 0) return VORN_OK;
  if (base.p_color_conv_ch_info == nullptr) {
    return Refuse(VORN_ERR_PARAM_NOT_SUPPORT, "CCC num (%d) = KQ_NULL\n", n);
  }
  for (int32_t c = 0; c < n; ++c) {
    const CCC& rec = base.p_color_conv_ch_info[c];
    if (!Contains(ccc_image_index, ccc_image_num, rec.image_index)) {
      // The last placeholder shows the first image that carries the channel.
      return Refuse(VORN_ERR_PARAM_OUTRANGE,
                    "CCC[%d] image_index (%d) is not include ccc data. ccc file index is (%d)\n", c, rec.image_index,
                    ccc_image_index[0]);
    }
    const int32_t values = rec.color_conv_index_value_num;
    if (values < 1) {
      return Refuse(VORN_ERR_PARAM_OUTRANGE, "CCC[%d] color_conv_index_value_num (%d) < 1\n", c, values);
    }
    if (values > support_conv_info_max) {
      return Refuse(VORN_ERR_PARAM_OUTRANGE, "CCC[%d] color_conv_index_value_num (%d) < support conv index max(%d)\n",
                    c, values, support_conv_info_max);
    }
    if (rec.p_conv_info_index == nullptr) {
      return Refuse(VORN_ERR_PARAM_NOT_SUPPORT, "CCC[%d]  p_conv_info_index = KQ_NULL\n", c);
    }
    if (rec.p_color_conv_ch_value == nullptr) {
      return Refuse(VORN_ERR_PARAM_NOT_SUPPORT, "CCC[%d] p_color_conv_ch_value = KQ_NULL\n", c);
    }
    for (int32_t j = 0; j < values; ++j) {
      const int32_t index = rec.p_conv_info_index[j];
      if (index < 0) {
        return Refuse(VORN_ERR_PARAM_OUTRANGE, "CCC[%d]  p_conv_info_index[%d] (%d) < 0\n", c, j, index);
      }
      if (index >= support_conv_info_max) {
        return Refuse(VORN_ERR_PARAM_OUTRANGE,
                      "CCC[%d] p_color_conv_ch_info p_conv_info_index[%d] (%d) < support conv_index_max(%d)\n", c, j,
                      index, support_conv_info_max);
      }
      // The values have to lie in the range of an 8-bit sample, 0 to 255, which agrees with the
      // channel being refused in 16-bit images.
      if (rec.p_color_conv_ch_value[j] < 0) {
        return Refuse(VORN_ERR_PARAM_OUTRANGE, "CCC[%d] p_color_conv_ch_value < 0\n", c);
      }
      if (rec.p_color_conv_ch_value[j] > 255) {
        return Refuse(VORN_ERR_PARAM_OUTRANGE, "CCC[%d] p_color_conv_ch_value > 255\n", c);
      }
    }
  }
  return VORN_OK;
}

// Stores the base record, expands the inks of each group and notes for each ink of INKSET_ALL
// whether a group uses it.
uint32_t CPRTInfoSet::CopyBaseInfo(const BASE_INFO& base, int32_t conv_count) {
  base_info.paper_size_id = base.paper_size_id;
  base_info.paper_size_x = base.paper_size_x;
  base_info.paper_size_y = base.paper_size_y;
  base_info.out_group_info_num = base.out_group_info_num;
  base_info.color_conv_ch_info_num = base.color_conv_ch_info_num;
  // Only the pointer is kept, not the records behind it, so they remain the host's and have to
  // outlive the use of this page.
  base_info.p_color_conv_ch_info = base.p_color_conv_ch_info;
  base_info.p_out_group_info = out_group_info;
  ccc_num = base.color_conv_ch_info_num;
  // All groups are cleared, including those this page does not use, so that no entries of an
  // earlier page remain.
  for (int32_t g = 0; g < kMaxOutGroups; ++g) {
    std::fill(out_group_ink_code[g], out_group_ink_code[g] + kMaxCodes, -1);
    std::fill(out_group_ink_used[g], out_group_ink_used[g] + kMaxCodes, -1);
    std::fill(out_group_conv_index[g], out_group_conv_index[g] + kMaxGroupConvs, -1);
  }
  if (base.out_group_info_num == 0) {
    out_group_num = 1;
    int32_t len = 0;
    // The null list makes ExpandInkCodes deliver all inks, and the loop below adds all
    // conversions, so the default group prints the whole page.
    if (const uint32_t r = ExpandInkCodes(nullptr, 0, out_group_ink_code[0], &len); r != VORN_OK) return r;
    out_group_info[0].out_ink_num = len;
    out_group_info[0].use_conv_num = conv_count;
    for (int32_t k = 0; k < conv_count; ++k) out_group_conv_index[0][k] = k;
    // Overwrites the zero stored above, so later readers of base_info find the default group
    // counted.
    base_info.out_group_info_num = 1;
  } else {
    out_group_num = base.out_group_info_num;
    for (int32_t g = 0; g < out_group_num; ++g) {
      const OUTGROUP& src = base.p_out_group_info[g];
      int32_t len = 0;
      if (const uint32_t r = ExpandInkCodes(src.p_out_ink_code, src.out_ink_num, out_group_ink_code[g], &len);
          r != VORN_OK) {
        return r;
      }
      // This is the length after expansion, which can be larger than the host's count because of
      // group codes or smaller because duplicates are dropped.
      out_group_info[g].out_ink_num = len;
      out_group_info[g].use_conv_num = src.use_conv_num;
      std::copy(src.p_use_conv_index, src.p_use_conv_index + src.use_conv_num, out_group_conv_index[g]);
    }
  }
  for (int32_t g = 0; g < out_group_num; ++g) {
    out_group_info[g].p_out_ink_code = out_group_ink_code[g];
    out_group_info[g].p_use_conv_index = out_group_conv_index[g];
    for (int32_t k = 0; k < inkset_all.count; ++k) {
      // Slot k belongs to the kth ink of INKSET_ALL: 1 means used, 0 not used, and slots past the
      // set stay at -1. For the set 200, 201, 202 and a group with just 201 the row starts 0, 1,
      // 0, -1.
      out_group_ink_used[g][k] = Contains(out_group_ink_code[g], out_group_info[g].out_ink_num, inkset_all.codes[k]);
    }
  }
  return VORN_OK;
}

uint32_t CPRTInfoSet::ExtendPaperSize(const IMAGE_INFO& image0) {
  // Makes sure that the paper holds the first image with its margins, measured in printer dots.
  // For 3600 pixels at 360 with 720 printer dots the image takes 7200 dots, and two margins of 71
  // make 7342. A host paper size of 5000 is raised to that, while 8000 stays.
  int32_t dpi_x = 0, dpi_y = 0;
  if (!ReadFirst(param_manager, kParamDpiX, &dpi_x) || !ReadFirst(param_manager, kParamDpiY, &dpi_y) || dpi_x == 0 ||
      dpi_y == 0) {
    return VORN_ERR_INTERNAL;
  }
  auto margin = [this](uint32_t id) {
    int32_t v = 0;
    return ReadFirst(param_manager, id, &v) ? v : kMarginDefault;
  };
  // Adding 0.9 before the cut to a whole number rounds a fraction of 0.1 or more up: 500.5 dots
  // become 501, and an exact 500 stays 500.
  const double dots_x = static_cast<double>(image0.image_size_x) * dpi_x / image0.image_res_x + 0.9;
  const double dots_y = static_cast<double>(image0.image_size_y) * dpi_y / image0.image_res_y + 0.9;
  const double limit = static_cast<double>(std::numeric_limits<int32_t>::max());
  // Tested before the cast, because converting a double outside the int32_t range is undefined.
  if (!(dots_x > -limit && dots_x < limit && dots_y > -limit && dots_y < limit)) {
    return Refuse(VORN_ERR_PARAM_OUTRANGE, "BASE_INFO paper size in printer dots is out of range\n");
  }
  // The margins are added in 64 bits, so the sum can be tested before it is narrowed.
  const int64_t width = int64_t{static_cast<int32_t>(dots_x)} + margin(kParamMarginLeft) + margin(kParamMarginRight);
  const int64_t height = int64_t{static_cast<int32_t>(dots_y)} + margin(kParamMarginTop) + margin(kParamMarginBottom);
  if (!FitsInt32(width) || !FitsInt32(height)) {
    return Refuse(VORN_ERR_PARAM_OUTRANGE, "BASE_INFO paper size in printer dots is out of range\n");
  }
  // The size is only ever raised, and it is changed only after both directions have passed their
  // range tests.
  base_info.paper_size_x = std::max(base_info.paper_size_x, static_cast<int32_t>(width));
  base_info.paper_size_y = std::max(base_info.paper_size_y, static_cast<int32_t>(height));
  return VORN_OK;
}

}  // namespace vorn::core

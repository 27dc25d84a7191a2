// The page description set: the checked, self-contained copy of one page's
// description (BASE_INFO, IMAGE_INFO, CONV_INFO) with the job's ink sets and
// the support limits the page was checked against. The band pipeline reads
// its fields and never writes them (the geometric pre-pass sets pass_kind
// before its own check).
//
// CheckPageInfo either accepts the whole page or changes nothing but the
// message: the checks run on a working copy that replaces the set only when
// every step passed.
#ifndef VORN_CORE_PARAMS_PRT_INFO_SET_H
#define VORN_CORE_PARAMS_PRT_INFO_SET_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/platform/error_text.h"
#include "vorn_host_records.h"

namespace vorn::core {

class CParamManager;

// A count and up to 20 ink codes; count -1 until first loaded.
struct InkCodeSet {
  int32_t count = -1;
  int32_t codes[VORN_INK_NUM_MAX] = {};
};

class CPRTInfoSet {
 public:
  static constexpr int32_t kMaxImages = 10;
  static constexpr int32_t kMaxConvs = 10;
  static constexpr int32_t kMaxOutGroups = 3;
  static constexpr int32_t kMaxGroupConvs = 10;
  static constexpr int32_t kMaxCcc = 10;
  static constexpr int32_t kMaxCodes = VORN_INK_NUM_MAX;

  CPRTInfoSet();
  ~CPRTInfoSet() = default;
  // Copies every value and points the copy's records at its own arrays.
  CPRTInfoSet(const CPRTInfoSet& other);
  CPRTInfoSet& operator=(const CPRTInfoSet& other);

  void SetParamManager(CParamManager* manager) { param_manager = manager; }
  // Stores the spool type and writes it to parameter 308.
  uint32_t SetSpoolType(int32_t type);
  // Checks one page and keeps its copy; on a refusal the code, and in most
  // cases a text in message.
  uint32_t CheckPageInfo(const BASE_INFO* base, int32_t image_info_num, const IMAGE_INFO* image_info,
                         int32_t conv_info_num, const CONV_INFO* conv_info);

  CParamManager* param_manager = nullptr;
  // The page; p_out_group_info leads to out_group_info, p_color_conv_ch_info
  // keeps the host's pointer (the CCC records are checked, not copied).
  BASE_INFO base_info;
  int32_t out_group_num = 0;
  OUTGROUP out_group_info[kMaxOutGroups];
  int32_t out_group_ink_code[kMaxOutGroups][kMaxCodes];
  int32_t out_group_ink_used[kMaxOutGroups][kMaxCodes];  // per position of inkset_all
  int32_t out_group_conv_index[kMaxOutGroups][kMaxGroupConvs];
  int32_t ccc_num = 0;
  int32_t ccc_image_num = 0;
  int32_t ccc_image_index[kMaxCcc];  // images carrying channel 17; -1 for none
  int32_t image_info_num = 0;
  IMAGE_INFO image_info[kMaxImages];
  int32_t image_ch_code[kMaxImages][kMaxCodes];  // expanded channel lists
  // The images as the host described them, before their channel lists were
  // expanded (a band gives one channel pointer per host channel), and for
  // each expanded channel the host channel it comes from.
  IMAGE_INFO host_image_info[kMaxImages];
  int32_t host_ch_code[kMaxImages][kMaxCodes];
  int32_t image_ch_source[kMaxImages][kMaxCodes];
  int32_t conv_info_num = 0;
  CONV_INFO conv_info[kMaxConvs];
  int32_t conv_ink_code[kMaxConvs][kMaxCodes];  // expanded, no repeats
  std::vector<VORN_CUSTOM_PARAM> conv_custom_param[kMaxConvs];
  int32_t conv_custom_value[kMaxConvs][kMaxCodes];  // values made from custom parameters 624 to 627
  int32_t conv_uses_tinted_white[kMaxConvs];

  // Support limits, read at every page; each list is a count and the
  // parameter store's pointer (valid while the store is unchanged).
  int32_t out_group_info_max = 0;            // 280
  int32_t support_ink_code_count = 0;        // 284
  const int32_t* support_ink_code = nullptr;
  int32_t support_image_info_max = 0;        // 278
  int32_t support_ccc_max = 0;               // 281
  int32_t support_conv_info_max = 0;         // 279
  int32_t support_input_data_type_count = 0;  // 285
  const int32_t* support_input_data_type = nullptr;
  int32_t support_input_data_type2_count = 0;  // 298
  const int32_t* support_input_data_type2 = nullptr;
  int32_t support_input_data_ch_num_count = 0;  // 286
  const int32_t* support_input_data_ch_num = nullptr;
  int32_t support_input_data_ch_count = 0;   // 287
  const int32_t* support_input_data_ch = nullptr;
  int32_t support_area_info_max = 0;         // 282

  // Ink sets of the job.
  InkCodeSet inkset_all;            // 786
  InkCodeSet inkset_color;          // 787
  InkCodeSet inkset_tinted_white;   // 789
  InkCodeSet mode_inkset;           // 786 of the current print mode, else 1596
  InkCodeSet inkset_all_src;        // 518
  InkCodeSet inkset_color_src;      // 519
  InkCodeSet inkset_ht_in;          // 1595, else inkset_all_src
  InkCodeSet inkset_ht_out;         // 1596, else inkset_all

  int32_t halftone_direct = 0;
  int32_t spool_type = 0;
  int32_t ink_amount_calc = 0;
  int32_t ink_amount_calc_mode = 0;
  int32_t ink_amount_skip_pixel = 0;
  platform::ErrorText message;
  int32_t pass_kind = 0;

 private:
  void PointAtOwnArrays();
  uint32_t Refuse(uint32_t code, const char* format, ...) __attribute__((format(printf, 3, 4)));

  // The steps of CheckPageInfo, run on the working copy.
  uint32_t RunChecks(const BASE_INFO* base, int32_t image_info_num, const IMAGE_INFO* images, int32_t conv_info_num,
                     const CONV_INFO* convs);
  uint32_t LoadSupportInfo();
  uint32_t LoadInkSet(uint32_t id, bool filtered, const char* name, bool empty_allowed, InkCodeSet* set);
  uint32_t CheckImageInfoCount(int32_t n, const IMAGE_INFO* images);
  uint32_t CheckHalftoneDirect(int32_t n, const IMAGE_INFO* images);
  uint32_t CollectCccImages(int32_t n, const IMAGE_INFO* images);
  uint32_t CheckImageInfos(int32_t n, const IMAGE_INFO* images);
  uint32_t CheckImageConsistency(int32_t n, const IMAGE_INFO* images);
  bool IsResolutionSupported(const IMAGE_INFO& image);
  uint32_t CopyImageInfos(int32_t n, const IMAGE_INFO* images);
  // Refuses an image whose pixel step does not hold its channels
  // (`channels` after expansion; `shared`: some of them come from one host
  // channel, side by side in its pixel) at whole samples of their size.
  uint32_t CheckSampleStep(int32_t i, const IMAGE_INFO& image, int32_t channels, bool shared);
  uint32_t CheckConvInfos(int32_t n, const CONV_INFO* convs, int32_t image_count);
  uint32_t CheckCustomParams(int32_t i, const CONV_INFO& conv);
  uint32_t CopyConvInfos(int32_t n, const CONV_INFO* convs);
  uint32_t CopyCustomParams(int32_t i, const CONV_INFO& conv);
  uint32_t ExpandInkCodes(const int32_t* list, int32_t count, int32_t* out, int32_t* length);
  uint32_t CheckBaseInfo(const BASE_INFO& base, int32_t conv_count);
  uint32_t CheckCccRecords(const BASE_INFO& base);
  uint32_t CopyBaseInfo(const BASE_INFO& base, int32_t conv_count);
  uint32_t ExtendPaperSize(const IMAGE_INFO& image0);
};

}  // namespace vorn::core

#endif

// The host-record reader of a front: the ink sets of the page's host
// parameters and the front's copies of the served conversion and of the
// page's images, which outlive the initialisation record they came from.
#ifndef VORN_HALFTONE_FRONT_HOST_RECORDS_H
#define VORN_HALFTONE_FRONT_HOST_RECORDS_H

#include <cstdint>
#include <functional>

#include "halftone/front/host_params.h"
#include "htif.h"

namespace vorn::ht {

// Most codes in an ink-code list the front keeps.
inline constexpr int32_t kInkListMax = VORN_INK_NUM_MAX;
// Most images of a page the front keeps.
inline constexpr int32_t kImageCopyMax = 10;

struct InkList {
  int32_t count = 0;
  int32_t codes[kInkListMax] = {};
};

// The front's copy of the conversion it serves.
struct ConvCopy {
  int32_t image_index = 0;
  int32_t out_ink_num = 0;
  int32_t out_ink_code[kInkListMax] = {};
  int32_t color_reproduction = 0;
  int32_t custom_param_num = 0;
};

struct HostRecords {
  // Receives failure texts ("HT: ..." ending in a line feed).
  using ErrorSink = std::function<void(const char*)>;

  // The printer, source, buffer, halftone-input and colour ink sets.
  uint32_t ReadInkSets(const CHostParams& host, const ErrorSink& report);
  // The served conversion and the page's images, with their channel codes.
  uint32_t CopyHostRecords(const HT_INIT_PARAM& init, const ErrorSink& report);

  InkList colour_set;
  InkList source_set;
  InkList printer_set;
  InkList ht_ink_set_in;
  InkList buffer_set;
  bool channel3 = false;

  int32_t ht_conv_index = 0;
  ConvCopy conversion;
  int32_t image_count = 0;
  IMAGE_INFO images[kImageCopyMax] = {};
  int32_t channel_codes[kImageCopyMax][kInkListMax] = {};

 private:
  uint32_t ReadInkList(const CHostParams& host, uint32_t id, InkList* list, bool* present,
                       const ErrorSink& report);
};

}  // namespace vorn::ht

#endif

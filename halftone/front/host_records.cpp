/*
 * Pulls the page's ink lists out of the host parameters and copies the conversion and image
 * records, checking counts against the fixed array sizes before storing them. ReadInkSets fetches
 * each list through ReadInkList, which reports an absent value apart from a failed read, so that
 * the caller can choose between an error and a fallback list. CopyHostRecords works on the raw
 * initialisation record and touches none of the ink lists. Failures come back as result codes,
 * some of them with a text for the error sink.
 */
#include "halftone/front/host_records.h"

#include <algorithm>
#include <cstring>

#include "common/resfile/base.h"
#include "halftone/front/module_result.h"

namespace vorn::ht {

uint32_t HostRecords::ReadInkList(const CHostParams& host, uint32_t id, InkList* list,
                                  bool* present, const ErrorSink& report) {
  *present = false;
  *list = InkList();
  HostValue v;
  const uint32_t rc = host.Read(id, &v);
  if (rc != kResultOk) return rc;
  if (!v.Present()) return kResultOk;
  if (v.count > static_cast<uint32_t>(kInkListMax)) {
    char text[128];
    resfile::SafeSnprintf(text, sizeof text, "HT: GetValue(%u) holds %u ink codes, more than %d\n",
                          id, v.count, kInkListMax);
    report(text);
    return kErrOutOfRange;
  }
  for (uint32_t i = 0; i < v.count; ++i) {
    // An element that cannot be read makes the whole value count as absent, not as an error: the
    // list is emptied again and *present stays false, so no caller sees half a list.
    if (!v.IntAt(i, &list->codes[i])) {
      *list = InkList();
      return kResultOk;
    }
  }
  list->count = static_cast<int32_t>(v.count);
  *present = true;
  return kResultOk;
}

uint32_t HostRecords::ReadInkSets(const CHostParams& host, const ErrorSink& report) {
  const IMAGE_INFO* image = host.selected_image();
  if (image == nullptr) return kErrInternal;
  channel3 = host.UsesChannelCode3(image) != 0;

  bool present = false;
  uint32_t rc = ReadInkList(host, kHostInkSetAll, &printer_set, &present, report);
  if (rc != kResultOk) return rc;
  if (!present) {
    report("HT: GetValue(INKSET_ALL(prt)) inkcode can't get\n");
    return kErrInkList;
  }
  rc = ReadInkList(host, kHostInkSetAllSrc, &source_set, &present, report);
  if (rc != kResultOk) return rc;
  if (!present) {
    report("HT: GetValue(INKSET_ALL(src)) inkcode can't get\n");
    return kErrInkList;
  }
  rc = ReadInkList(host, kHostHtInkSetOut, &buffer_set, &present, report);
  if (rc != kResultOk) return rc;
  // The fallback copies the printer list, which therefore has to be read first. ht_ink_set_in
  // depends on source_set in the same way.
  if (!present) buffer_set = printer_set;
  rc = ReadInkList(host, kHostHtInkSetIn, &ht_ink_set_in, &present, report);
  if (rc != kResultOk) return rc;
  if (!present) ht_ink_set_in = source_set;

  if (image->data_type == 1) {
    InkList rgb;
    rc = ReadInkList(host, kHostRgbSetAll, &rgb, &present, report);
    if (rc != kResultOk) return rc;
    if (!present) {
      report("HT: GetValue(RGBSET_ALL) inkcode can't get\n");
      return kErrInkList;
    }
    colour_set = InkList();
    for (int32_t i = 0; i < rgb.count; ++i) {
      // Code 3 is dropped and the others close up: 1, 3, 5 becomes 1, 5 with count 2. The result
      // cannot outgrow its array, because rgb has the same capacity.
      if (rgb.codes[i] != 3) colour_set.codes[colour_set.count++] = rgb.codes[i];
    }
  } else if (image->data_type == 2) {
    rc = ReadInkList(host, kHostCmykSetAll, &colour_set, &present, report);
    if (rc != kResultOk) return rc;
    if (!present) {
      report("HT: GetValue(CMYKSET_ALL) inkcode can't get\n");
      return kErrInkList;
    }
  } else {
    colour_set = source_set;
  }
  return kResultOk;
}

uint32_t HostRecords::CopyHostRecords(const HT_INIT_PARAM& init, const ErrorSink& report) {
  const CONV_INFO& conv = init.p_conv_info[init.ht_conv_index];
  if (conv.out_ink_num < 0 || (conv.out_ink_num > 0 && conv.p_out_ink_code == nullptr)) {
    return kErrParam;
  }
  if (conv.out_ink_num > kInkListMax) {
    report("HT: conversion has more than 20 output inks\n");
    return kErrOutOfRange;
  }
  if (init.image_info_num > kImageCopyMax) {
    report("HT: page has more than 10 images\n");
    return kErrOutOfRange;
  }
  // Every image is checked before the first field is written, so a rejected record leaves the
  // earlier copies as they were.
  for (int32_t i = 0; i < init.image_info_num; ++i) {
    const IMAGE_INFO& image = init.p_image_info[i];
    if (image.data_ch_num < 0 || (image.data_ch_num > 0 && image.p_data_ch_code == nullptr)) {
      return kErrParam;
    }
    if (image.data_ch_num > kInkListMax) {
      report("HT: image has more than 20 channels\n");
      return kErrOutOfRange;
    }
  }

  ht_conv_index = init.ht_conv_index;
  conversion = ConvCopy();
  conversion.image_index = conv.image_index;
  conversion.out_ink_num = conv.out_ink_num;
  std::copy_n(conv.p_out_ink_code, conv.out_ink_num, conversion.out_ink_code);
  conversion.color_reproduction = conv.color_reproduction;
  conversion.custom_param_num = conv.custom_param_num;

  image_count = init.image_info_num;
  for (int32_t i = 0; i < image_count; ++i) {
    images[i] = init.p_image_info[i];
    std::fill_n(channel_codes[i], kInkListMax, 0);
    std::copy_n(init.p_image_info[i].p_data_ch_code, images[i].data_ch_num, channel_codes[i]);
    // The struct assignment brought the host's pointer along; it is turned to this object's own
    // row here. A memberwise copy of HostRecords would still point at the rows of the original.
    images[i].p_data_ch_code = channel_codes[i];
  }
  return kResultOk;
}

}  // namespace vorn::ht

#include "halftone/front/halftone_front.h"

#include <limits>

#include "common/resfile/base.h"

namespace vorn::ht {

namespace {

// The halftone modes that keep the input resolution: the colour-conversion
// mode and the direct-output layout.
bool KeepsInputResolution(int32_t ht_mode) { return ht_mode == 1 || ht_mode == 0x10000001; }

// First value of a parameter, or fallback when it has none. A failed read
// returns its code.
uint32_t ReadFirstInt(const CHostParams& host, uint32_t id, int32_t fallback, int32_t* out,
                      bool* present = nullptr) {
  HostValue v;
  const uint32_t rc = host.Read(id, &v);
  if (rc != kResultOk) return rc;
  int32_t value = 0;
  const bool have = v.Present() && v.FirstInt(&value);
  *out = have ? value : fallback;
  if (present != nullptr) *present = have;
  return kResultOk;
}

}  // namespace

CHalftoneFront::CHalftoneFront(bool ruk_on, bool dvn_on) : ruk_on_(ruk_on), dvn_on_(dvn_on) {}

CHalftoneFront::~CHalftoneFront() {
  DeleteResource();
  TerminateEngines();
}

void CHalftoneFront::ReportError(const char* text) {
  resfile::SafeStrCopy(message_, sizeof message_, text);
}

uint32_t CHalftoneFront::Initialize(const HT_INIT_PARAM* init) {
  if (init == nullptr) return kErrParam;
  ht_mode_ = init->ht_mode;
  process_lines_ = 2;

  CHostParams host;
  uint32_t rc = host.Build(*init);
  if (rc != kResultOk) {
    ReportError("HT: initialize parameter record error\n");
    return rc;
  }
  if (init->get_value_func == nullptr || init->get_value_param == nullptr) return kErrParam;

  rc = ReadInkSets(host);
  if (rc != kResultOk) return rc;
  rc = DeriveScale(host);
  if (rc != kResultOk) return rc;

  held_lines_ = 0;
  ComputeLineGeometry(*host.selected_image());
  ht_conv_index_ = init->ht_conv_index;
  return SetupChannelConversion(host);
}

uint32_t CHalftoneFront::CompareInit(const CHostParams& host, int32_t* pNeed) {
  (void)host;
  if (pNeed == nullptr) return kErrParam;
  // The front keeps no engine settings to compare against, so every record
  // asks for an initialisation.
  *pNeed = 1;
  return kResultOk;
}

void CHalftoneFront::DeleteResource() {
  // The front holds no resource manager of its own to release.
}

void CHalftoneFront::TerminateEngines() {
  // A front without engine instances has no job to end.
}

uint32_t CHalftoneFront::ReadInkList(const CHostParams& host, uint32_t id, InkList* list,
                                     bool* present) {
  *present = false;
  *list = InkList();
  HostValue v;
  const uint32_t rc = host.Read(id, &v);
  if (rc != kResultOk) return rc;
  if (!v.Present()) return kResultOk;
  if (v.count > static_cast<uint32_t>(kInkListMax)) {
    char text[128];
    resfile::SafeSnprintf(text, sizeof text, "HT: GetValue(%u) holds %u ink codes, more than %d\n", id,
                  v.count, kInkListMax);
    ReportError(text);
    return kErrOutOfRange;
  }
  for (uint32_t i = 0; i < v.count; ++i) {
    if (!v.IntAt(i, &list->codes[i])) {
      *list = InkList();
      return kResultOk;
    }
  }
  list->count = static_cast<int32_t>(v.count);
  *present = true;
  return kResultOk;
}

uint32_t CHalftoneFront::ReadInkSets(const CHostParams& host) {
  const IMAGE_INFO* image = host.selected_image();
  if (image == nullptr) return kErrInternal;
  channel3_ = host.UsesChannelCode3(image) != 0;

  bool present = false;
  uint32_t rc = ReadInkList(host, 786, &printer_set_, &present);
  if (rc != kResultOk) return rc;
  if (!present) {
    ReportError("HT: GetValue(INKSET_ALL(prt)) inkcode can't get\n");
    return kErrInkList;
  }
  rc = ReadInkList(host, 518, &source_set_, &present);
  if (rc != kResultOk) return rc;
  if (!present) {
    ReportError("HT: GetValue(INKSET_ALL(src)) inkcode can't get\n");
    return kErrInkList;
  }
  rc = ReadInkList(host, 1596, &buffer_set_, &present);
  if (rc != kResultOk) return rc;
  if (!present) buffer_set_ = printer_set_;
  rc = ReadInkList(host, 1595, &set_1595_, &present);
  if (rc != kResultOk) return rc;
  if (!present) set_1595_ = source_set_;

  if (image->data_type == 1) {
    InkList rgb;
    rc = ReadInkList(host, 517, &rgb, &present);
    if (rc != kResultOk) return rc;
    if (!present) {
      ReportError("HT: GetValue(RGBSET_ALL) inkcode can't get\n");
      return kErrInkList;
    }
    colour_set_ = InkList();
    for (int32_t i = 0; i < rgb.count; ++i) {
      if (rgb.codes[i] != 3) colour_set_.codes[colour_set_.count++] = rgb.codes[i];
    }
  } else if (image->data_type == 2) {
    rc = ReadInkList(host, 516, &colour_set_, &present);
    if (rc != kResultOk) return rc;
    if (!present) {
      ReportError("HT: GetValue(CMYKSET_ALL) inkcode can't get\n");
      return kErrInkList;
    }
  } else {
    colour_set_ = source_set_;
  }
  return kResultOk;
}

uint32_t CHalftoneFront::DeriveScale(const CHostParams& host) {
  const IMAGE_INFO* image = host.selected_image();
  if (image == nullptr || host.selected_conversion() == nullptr) return kErrParam;
  input_ch_num_ = image->data_ch_num;
  width_ = image->image_size_x;

  uint32_t rc = ReadFirstInt(host, 1566, 0, &h_resolution_);
  if (rc != kResultOk) return rc;
  bool have_bits = false;
  rc = ReadFirstInt(host, 1568, 0, &bit_per_color_, &have_bits);
  if (rc != kResultOk) return rc;

  if (KeepsInputResolution(ht_mode_)) {
    h_expansion_ = 1;
    scale_percent_ = 100;
    output_bits_ = 8;
    return kResultOk;
  }
  if (!have_bits) {
    ReportError("HT: GetValue(1568) bit per color can't get\n");
    return kErrParam;
  }
  if (image->image_res_x < 1) return kErrOutOfRange;
  const int64_t ratio = int64_t{h_resolution_} * 10 / image->image_res_x;
  if (ratio < 10 || ratio * 10 > std::numeric_limits<int32_t>::max()) {
    ReportError("HT: input resolution error\n");
    return kErrOutOfRange;
  }
  if (ratio == 10 || ratio == 20 || ratio == 40 || ratio == 80) {
    h_expansion_ = static_cast<int32_t>(ratio / 10);
    scale_percent_ = 100;
  } else {
    h_expansion_ = 1;
    scale_percent_ = static_cast<int32_t>(ratio * 10);
  }
  // The low four bits give the bits per dot; the high nibble carries flags
  // (0x22: two variants of some inks) that do not widen the output.
  output_bits_ = bit_per_color_ & 0xF;
  return kResultOk;
}

void CHalftoneFront::ComputeLineGeometry(const IMAGE_INFO& image) {
  const int32_t b = image.bytes_for_next_pixel;
  pixel_interleaved_ = b >= input_ch_num_;
  input_line_bytes_ = pixel_interleaved_ ? ByteCount(width_).Times(b)
                                         : ByteCount(width_).Times(input_ch_num_).Times(b);
  output_line_bytes_per_ink_ = ByteCount(width_)
                                   .Times(scale_percent_)
                                   .Times(h_expansion_)
                                   .Over(100)
                                   .Times(output_bits_)
                                   .Plus(7)
                                   .Over(8);
  output_line_bytes_all_ = output_line_bytes_per_ink_.Times(buffer_set_.count);
}

uint32_t CHalftoneFront::SetupChannelConversion(const CHostParams& host) {
  ccc_in_use_ = false;
  ccc_line_width_ = 0;
  if (host.ccc_num() == 0 || host.p_ccc() == nullptr) return kResultOk;
  if (host.ccc_num() > kCccRecordMax) {
    ReportError("HT: too many color convert channel records\n");
    return kErrOutOfRange;
  }
  if (ht_mode_ != 1) {
    for (int32_t k = 0; k < host.ccc_num() && !ccc_in_use_; ++k) {
      const CCC& record = host.p_ccc()[k];
      if (record.p_conv_info_index == nullptr) continue;
      for (int32_t i = 0; i < record.color_conv_index_value_num; ++i) {
        if (record.p_conv_info_index[i] == ht_conv_index_) {
          ccc_in_use_ = true;
          break;
        }
      }
    }
  }
  if (!ccc_in_use_) return kResultOk;

  uint32_t rc = ReadFirstInt(host, 770, 0, &host_770_);
  if (rc != kResultOk) return rc;
  rc = ReadFirstInt(host, 771, 0, &host_771_);
  if (rc != kResultOk) return rc;
  if (host.ccc_image_count() == 0) {
    ReportError("HT: memory alloc error of ccc image pointer \n");
    return kErrMemory;
  }
  const IMAGE_INFO& ccc_image = *host.ccc_images()[0];
  ccc_line_width_ = ccc_image.image_size_x;
  if (host_770_ < ccc_image.image_res_x) ccc_line_width_ = (ccc_line_width_ + 1) / 2 * 2;
  return kResultOk;
}

ByteCount CHalftoneFront::RoundedLines(int32_t line) const {
  if (process_lines_ < 1) return ByteCount::Invalid();
  if (line <= 0) return ByteCount(process_lines_);
  return ByteCount((int64_t{line} + process_lines_ - 1) / process_lines_ * process_lines_);
}

uint32_t CHalftoneFront::GetInkBufferSize(uint32_t* pSize, int32_t line,
                                          int32_t use_ink_num) const {
  if (pSize == nullptr) return kErrParam;
  const int64_t lines = line > 0 ? (int64_t{line} + 1) / 2 * 2 : 2;
  const int64_t inks = use_ink_num > 0 ? use_ink_num : buffer_set_.count;
  return StoreSize(ByteCount(width_).Times(lines).Times(inks), pSize);
}

uint32_t CHalftoneFront::GetOutputBufferSize(uint32_t* pSize, int32_t line,
                                             int32_t use_ink_num) const {
  if (pSize == nullptr) return kErrParam;
  const int64_t lines = line < 1 ? 2 : line;
  const int64_t inks = use_ink_num > 0 ? use_ink_num : buffer_set_.count;
  return StoreSize(output_line_bytes_per_ink_.Times(lines).Times(inks), pSize);
}

uint32_t CHalftoneFront::GetOutBufSizeInHtBuf(int32_t* pSize, int32_t* pLineNum) const {
  if (pSize == nullptr || pLineNum == nullptr || process_lines_ == 0) return kErrParam;
  const uint32_t rc = StoreSize(output_line_bytes_all_.Times(2), pSize);
  if (rc != kResultOk) return rc;
  *pLineNum = 2;
  return kResultOk;
}

uint32_t CHalftoneFront::GetDoubleGamma(int32_t n, int32_t* pDblg255, int32_t* pDblg0) {
  if (n != output_ink_num_) return kErrOutOfRange;
  if (pDblg255 == nullptr || pDblg0 == nullptr) return kErrParam;
  // Only an engine can answer; this front has none.
  return kErrParam;
}

uint32_t CHalftoneFront::GetDoubleGammaOrg(int32_t* a, int32_t* b, int32_t* pDblg255,
                                           int32_t* pDblg0, int32_t n) {
  if (n != output_ink_num_) return kErrOutOfRange;
  if (a == nullptr || b == nullptr || pDblg255 == nullptr || pDblg0 == nullptr) return kErrParam;
  return kErrParam;
}

uint32_t CHalftoneFront::GetSlut(uint32_t* size, void** slut) {
  (void)size;
  (void)slut;
  // No engine, no table image: nothing is written.
  return kResultOk;
}

uint32_t CHalftoneFront::GetColorConvertData(void* a, void* b) {
  (void)a;
  (void)b;
  return kResultOk;
}

}  // namespace vorn::ht

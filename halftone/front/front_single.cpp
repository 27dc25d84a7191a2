#include <algorithm>
#include <climits>
#include <cstring>

#include "common/resfile/base.h"
#include "halftone/front/front_variants.h"
#include "halftone/front/scale_columns.h"

namespace vorn::ht {

namespace {

constexpr int32_t kAttributeCode = 3;
static_assert(kInkListMax <= kMaxScaledLines, "a fetch scales every channel in one call");
constexpr int32_t kHtModeDirect = 0x10000001;
// A CCC value that matches no channel value.
constexpr int32_t kCccOutside = 512;

int32_t IndexIn(const InkList& list, int32_t code) {
  for (int32_t i = 0; i < list.count; ++i) {
    if (list.codes[i] == code) return i;
  }
  return -1;
}

uint8_t FillByte(int32_t data_type) { return data_type == 1 || data_type == -1 ? 0xFF : 0; }

// The page line that output line u takes at `expand` percent: the quotient
// cut, or with `rounded` raised by 0.9 before it is cut.
int64_t PageLine(int64_t u, int32_t expand, bool rounded) {
  if (!rounded) return u * 100 / expand;
  return static_cast<int64_t>(static_cast<double>(u) * 100.0 / expand + 0.9);
}

// The source line of the band for output line u, kept inside the band.
int64_t SourceLine(int64_t u, int32_t expand, bool rounded, int32_t first_line, int32_t height) {
  const int64_t r = PageLine(u, expand, rounded) - first_line;
  return std::clamp<int64_t>(r, 0, std::max(height, 1) - 1);
}

}  // namespace

// ---- Sizes -------------------------------------------------------------------

// The page buffers hold the band lines scaled to S percent of the image.

uint32_t CHalftoneFrontSingle::GetInputBufferSize(uint32_t* pSize, int32_t line) {
  if (pSize == nullptr) return kErrParam;
  return StoreSize(
      input_line_bytes().Times(scale_percent()).Over(100).Times(RoundedLines(line)), pSize);
}

uint32_t CHalftoneFrontSingle::GetInputBufferExpansion(int32_t* p) {
  // The single-engine front scales its own buffers: there is no factor, and
  // the caller's value stays as it is.
  (void)p;
  return kResultOk;
}

uint32_t CHalftoneFrontSingle::GetIntentBufferSize(uint32_t* pSize, int32_t line) {
  if (pSize == nullptr) return kErrParam;
  return StoreSize(
      ByteCount(width()).Times(scale_percent()).Over(100).Times(RoundedLines(line)), pSize);
}

uint32_t CHalftoneFrontSingle::GetCccBufferSize(uint32_t* pSize, int32_t line) {
  if (pSize == nullptr) return kErrParam;
  return StoreSize(ByteCount(ccc_line_width())
                       .Times(scale_percent())
                       .Over(100)
                       .Times(RoundedLines(line))
                       .Times(4),
                   pSize);
}

int64_t CHalftoneFrontSingle::ScaledWidth() const {
  return int64_t{scale_percent()} * width() / 100;
}

int64_t CHalftoneFrontSingle::CccLineWords() const {
  return int64_t{scale_percent()} * ccc_line_width() / 100;
}

// ---- Page --------------------------------------------------------------------

void CHalftoneFrontSingle::ReleasePageBuffers() {
  input_buffer_.reset();
  ccc_buffer_.reset();
  ccc_buffer_words_ = 0;
}

uint32_t CHalftoneFrontSingle::StartPage(const HT_SWITCH* switch_pos) {
  CEngineAdapter* engine = ruk_adapter();
  if (engine == nullptr) return kResultOk;
  const int32_t e = engine->StartPage(switch_pos);
  if (e != 0) return MapEngineResult(static_cast<uint32_t>(e));

  ReleasePageBuffers();
  intent_buffer_.reset();
  PageBuffers sizes;
  const uint32_t rc = PageBufferSizes(ccc_count(), &sizes);
  if (rc != kResultOk) return rc;
  const ByteCount& input_bytes = sizes.input;
  const ByteCount& intent_bytes = sizes.intent;
  const ByteCount& ccc_bytes = sizes.ccc;
  const auto alloc = [](int64_t bytes) {
    return resfile::SafeCalloc(static_cast<uint32_t>(std::max<int64_t>(bytes, 1)), 1);
  };
  input_buffer_.reset(static_cast<uint8_t*>(alloc(input_bytes.value())));
  intent_buffer_.reset(static_cast<uint8_t*>(alloc(intent_bytes.value())));
  ccc_buffer_.reset(static_cast<int32_t*>(alloc(ccc_bytes.value())));
  if (input_buffer_ == nullptr || intent_buffer_ == nullptr || ccc_buffer_ == nullptr) {
    ReleasePageBuffers();
    intent_buffer_.reset();
    ReportError("HT: memory alloc error\n");
    return kErrMemory;
  }
  ccc_buffer_words_ = ccc_bytes.value() / 4;
  return kResultOk;
}

uint32_t CHalftoneFrontSingle::EndPage() {
  ReleasePageBuffers();
  CEngineAdapter* engine = ruk_adapter();
  return engine != nullptr ? MapEngineResult(static_cast<uint32_t>(engine->EndPage())) : kResultOk;
}

// ---- Band lines ----------------------------------------------------------------

void CHalftoneFrontSingle::ClearLineTables() {
  std::fill(std::begin(colour_lines_), std::end(colour_lines_), nullptr);
  std::fill(std::begin(attr_lines_), std::end(attr_lines_), nullptr);
  for (auto& record : ccc_lines_) record[0] = record[1] = nullptr;
}

uint32_t CHalftoneFrontSingle::SetLinePointers(int32_t lines) {
  if (input_buffer_ == nullptr) {
    ReportError("HT: band call outside a page\n");
    return kErrParam;
  }
  const IMAGE_INFO& img = image();
  const int64_t b = std::max(img.bytes_for_next_pixel, 1);
  const int64_t scaled = ScaledWidth();
  // Planar planes are laid at the scaled width times the sample step, so a
  // plane of wider samples stays inside its share of the buffer.
  const int64_t interleaved_line = int64_t{scale_percent()} * input_line_bytes().value() / 100;
  for (int32_t i = 0; i < lines; ++i) {
    for (int32_t k = 0; k < img.data_ch_num && k < kInkListMax; ++k) {
      uint8_t* line = pixel_interleaved() ? input_buffer_.get() + interleaved_line * i + k
                                          : input_buffer_.get() + scaled * b * (i + k * 2);
      const int32_t code = img.p_data_ch_code[k];
      if (code == kAttributeCode) {
        attr_lines_[i] = line;
        continue;
      }
      const int32_t p = IndexIn(colour_set(), code);
      if (p >= 0) colour_lines_[colour_set().count * i + p] = line;
    }
  }
  if (ccc_count() > 0 && ccc_buffer_ != nullptr) {
    const int64_t per_record = ccc_buffer_words_ / ccc_count();
    for (int32_t j = 0; j < ccc_count(); ++j) {
      for (int32_t i = 0; i < 2; ++i) {
        ccc_lines_[j][i] = ccc_buffer_.get() + j * per_record + CccLineWords() * i;
      }
    }
  }
  return kResultOk;
}

void CHalftoneFrontSingle::ScaleLines(uint8_t* const* dst, const uint8_t* const* src, int32_t lines,
                                      const HT_DO_PARAM& param, int32_t step, uint8_t fill,
                                      int32_t bytes) const {
  const int64_t s = scale_percent();
  const int32_t b = std::max(image().bytes_for_next_pixel, 1);
  const std::vector<int32_t>& table = b >= 2 ? column_offsets() : column_pixels();
  ColumnScale scale;
  scale.columns = ScaledWidth();
  scale.first = s * param.clipRect[0] / 100;
  // Columns before first and from last on are outside the clip.
  scale.lo = std::clamp<int64_t>(scale.first, 0, scale.columns);
  scale.hi = std::clamp<int64_t>(s * param.clipRect[2] / 100, scale.lo, scale.columns);
  scale.start = (int64_t{param.clipRect[0]} - param.xOffset) * s / 100;
  scale.offsets = table.data();
  scale.pixels = column_pixels().data();
  scale.entries = static_cast<int64_t>(table.size());
  scale.width = param.width;
  scale.bpl = param.bpl;
  scale.pixel_bytes = b >= 2 ? b : 1;
  // The pixel table of one-byte pixels steps by one where the offsets step.
  scale.linear = b >= 2 ? column_offset_step() : (column_offset_step() != 0 ? 1 : 0);
  scale.step = step;
  scale.bytes = bytes;
  scale.fill = fill;
  ScaleColumns(dst, src, lines, scale);
}

void CHalftoneFrontSingle::ScaleCccLine(int32_t* dst, const uint8_t* src, int64_t src_bytes,
                                        const HT_DO_PARAM& param) const {
  const int64_t s = scale_percent();
  const int64_t words = CccLineWords();
  const int64_t first = s * param.clipRect[0] / 100;
  const int64_t last = s * param.clipRect[2] / 100;
  const int64_t start = (int64_t{param.clipRect[0]} - param.xOffset) * s / 100;
  const std::vector<int32_t>& pixels = column_pixels();
  const int64_t entries = static_cast<int64_t>(pixels.size());
  for (int64_t c = 0; c < words; ++c) {
    int32_t v = kCccOutside;
    if (c >= first && c < last) {
      const int64_t t = start + (c - first);
      if (src != nullptr && t >= 0 && t < entries && pixels[static_cast<size_t>(t)] < src_bytes) {
        v = src[pixels[static_cast<size_t>(t)]];
      }
    }
    dst[c] = v;
  }
}

void CHalftoneFrontSingle::FillOutsideLine(const HT_DO_PARAM& param, int32_t line, uint8_t fill,
                                           int64_t ccc_words) {
  const IMAGE_INFO& img = image();
  const int32_t b = std::max(img.bytes_for_next_pixel, 1);
  const int64_t columns = ScaledWidth();
  const int32_t channels = std::min({param.inputChNum, img.data_ch_num, kInkListMax});
  for (int32_t k = 0; k < channels; ++k) {
    const int32_t code = img.p_data_ch_code[k];
    uint8_t* dst = nullptr;
    uint8_t value = fill;
    if (code == kAttributeCode) {
      dst = attr_lines_[line];
      value = 0;
    } else {
      const int32_t p = IndexIn(colour_set(), code);
      if (p >= 0) dst = ColourLine(line, p);
    }
    if (dst == nullptr) continue;
    for (int64_t c = 0; c < columns; ++c) dst[c * b] = value;
  }
  for (int32_t j = 0; j < ccc_count(); ++j) {
    if (ccc_lines_[j][line] != nullptr) {
      std::fill_n(ccc_lines_[j][line], std::min(ccc_words, CccLineWords()), kCccOutside);
    }
  }
}

void CHalftoneFrontSingle::LimitLineDuty(int32_t line, const HT_DO_PARAM& param) {
  resfile::CDoubleGammaTables* limiter = duty_limiter();
  if (limiter == nullptr || engine_image().input_type <= 100) return;
  const int32_t n = std::min(ht_ink_set_in().count, colour_set().count);
  const int64_t b = std::max(image().bytes_for_next_pixel, 1);
  const int64_t first = std::max<int64_t>(int64_t{scale_percent()} * param.clipRect[0] / 100, 0);
  const int64_t last = std::min(int64_t{scale_percent()} * param.clipRect[2] / 100, ScaledWidth());
  uint32_t in[kInkListMax];
  uint32_t out[kInkListMax];
  for (int64_t c = first; c < last; ++c) {
    for (int32_t k = 0; k < n; ++k) {
      const uint8_t* l = ColourLine(line, k);
      in[k] = l != nullptr ? l[c * b] : 0;
    }
    uint32_t changed = 0;
    if (limiter->LimitInkDuty(n, in, out, &changed) != kResultOk) return;
    if (changed == 0) continue;
    for (int32_t k = 0; k < n; ++k) {
      uint8_t* l = ColourLine(line, k);
      if (l != nullptr) l[c * b] = static_cast<uint8_t>(out[k]);
    }
  }
}

uint32_t CHalftoneFrontSingle::FetchBandLines(const HT_DO_PARAM* param, int32_t lines,
                                              bool limit_duty) {
  return FetchLines(param, lines, limit_duty, false);
}

uint32_t CHalftoneFrontSingle::FetchBandLinesRounded(const HT_DO_PARAM* param, int32_t lines) {
  return FetchLines(param, lines, false, true);
}

uint32_t CHalftoneFrontSingle::FetchLines(const HT_DO_PARAM* param, int32_t lines,
                                          bool limit_duty, bool rounded) {
  if (param == nullptr) return kErrParam;
  if (param->yExpand < 1) {
    ReportError("HT: halftone parameter error\n");
    return kErrParam;
  }
  uint32_t rc = SetLinePointers(lines);
  if (rc != kResultOk) return rc;
  const IMAGE_INFO& img = image();
  const int64_t e = param->yExpand;
  const int64_t y0 = param->clipRect[1];
  const int64_t y1 = param->clipRect[3];
  // The clip rows: the truncated form rounds them up past 0.1 of a line,
  // the rounded form cuts them.
  const auto clip_row = [&](int64_t y) {
    return rounded ? e * y / 100 : static_cast<int64_t>(static_cast<double>(e) * y / 100.0 + 0.9);
  };
  const int64_t top = clip_row(y0);
  const int64_t bottom = clip_row(y1);
  if (held_lines_ == 0 && vpos_ < top) vpos_ = static_cast<int32_t>(top);
  const int64_t end = std::min<int64_t>(int64_t{vpos_} + lines, bottom);
  const uint8_t fill = FillByte(img.data_type);
  const int32_t b = std::max(img.bytes_for_next_pixel, 1);
  const int32_t channels = std::min({param->inputChNum, img.data_ch_num, kInkListMax});

  for (int64_t u = int64_t{vpos_} + held_lines_; u < end; ++u) {
    const int32_t h = held_lines_;
    if (u < e * y0 / 100 || u > e * y1 / 100) {
      // The rounded form fills the CCC values of the unscaled line width.
      FillOutsideLine(*param, h, fill, rounded ? ccc_line_width() : CccLineWords());
    } else {
      const int64_t r = SourceLine(u, param->yExpand, rounded, param->yOffset, param->height);
      uint8_t* dsts[kInkListMax] = {};
      const uint8_t* srcs[kInkListMax] = {};
      // Whether channel k of the pixel is byte k of both lines: the channels
      // then go in one pass, the pixel's first `channels` bytes at a time
      // (bytes past them, such as a pad byte, keep their values).
      bool whole_pixels = channels <= b && channels >= 2;
      for (int32_t k = 0; k < channels; ++k) {
        const uint8_t* src = param->inputData[k];
        if (src == nullptr) {
          whole_pixels = false;
          continue;
        }
        const int32_t code = img.p_data_ch_code[k];
        if (code == kAttributeCode) {
          dsts[k] = attr_lines_[h];
        } else {
          const int32_t p = IndexIn(colour_set(), code);
          if (p >= 0) dsts[k] = ColourLine(h, p);
        }
        srcs[k] = src + r * param->bpl;
        whole_pixels = whole_pixels && dsts[k] != nullptr && dsts[k] == dsts[0] + k && srcs[k] == srcs[0] + k;
      }
      if (whole_pixels) {
        ScaleLines(dsts, srcs, 1, *param, b, fill, channels);
      } else {
        // The channels' lines in one pass where they lie apart.
        uint8_t* to[kInkListMax];
        const uint8_t* from[kInkListMax];
        int32_t count = 0;
        for (int32_t k = 0; k < channels; ++k) {
          if (dsts[k] == nullptr || srcs[k] == nullptr) continue;
          to[count] = dsts[k];
          from[count++] = srcs[k];
        }
        ScaleLines(to, from, count, *param, b, fill, 1);
      }
      if (limit_duty) LimitLineDuty(h, *param);
      if (ccc_in_use() && param->p_ccc_line != nullptr) {
        for (int32_t j = 0; j < ccc_count(); ++j) {
          const BANDBMP_INFO& bmp = param->p_ccc_line[j];
          const auto* planes = static_cast<const uint8_t* const*>(bmp.p_bits);
          const uint8_t* first = planes != nullptr ? planes[0] : nullptr;
          const int32_t rows = param->yOffset + std::max(param->height, 1) - param->ccc_yOffset;
          const int64_t rc_line = SourceLine(u, param->yExpand, rounded, param->ccc_yOffset, rows);
          const uint8_t* src = first != nullptr ? first + rc_line * bmp.bytes_for_next_line : nullptr;
          if (ccc_lines_[j][h] != nullptr) {
            ScaleCccLine(ccc_lines_[j][h], src, bmp.bytes_for_next_line, *param);
          }
        }
      }
    }
    ++held_lines_;
  }
  return kResultOk;
}

// ---- Output --------------------------------------------------------------------

uint32_t CHalftoneFrontSingle::LayOutputLines(HT_DO_OUTPUT* out, int32_t lines, int32_t inks,
                                              int64_t pitch) {
  // Two lines of every ink are written at line i of plane j: a buffer of
  // fewer lines per plane would let the planes overlap.
  if (out->outputData == nullptr || out->bufferHeight < lines) {
    ReportError("HT: output buffer height error\n");
    return kErrParam;
  }
  std::fill(std::begin(output_lines_), std::end(output_lines_), nullptr);
  const int32_t planes = buffer_ink_num();
  for (int32_t i = 0; i < lines; ++i) {
    for (int32_t j = 0; j < inks && j < conversion().out_ink_num; ++j) {
      const int32_t index = ink_index_map()[j];
      if (index >= planes) {
        ReportError("HT: output ink is not in the buffer ink set\n");
        return kErrParam;
      }
      output_lines_[planes * i + index] =
          out->outputData + pitch * (i + int64_t{j} * out->bufferHeight);
    }
  }
  std::copy(std::begin(output_lines_), std::end(output_lines_), out->outputLine);
  out->outputHeadNum = 1;
  return kResultOk;
}

uint32_t CHalftoneFrontSingle::Halftone(HT_DO_PARAM* param, HT_DO_OUTPUT* out, bool flush) {
  CEngineAdapter* engine = ruk_adapter();
  if (engine == nullptr) return kResultOk;
  if (out == nullptr) {
    ReportError("HT: halftone parameter error\n");
    return kErrParam;
  }
  if (out->bufferHeight == 0) out->bufferHeight = 2;
  const auto empty = [out] {
    out->outputLineNum = 0;
    out->outputLineSize = 0;
    return kResultOk;
  };
  if (!flush && param == nullptr) {
    ReportError("HT: halftone parameter error\n");
    return kErrParam;
  }
  if (param != nullptr && param->bpl == 0) return empty();
  const int32_t w = param != nullptr ? param->width : width();
  const int32_t o = param != nullptr ? param->xOffset : 0;
  out->outputLineNum = 0;
  out->outputLineSize = 0;
  const int32_t p = process_lines();
  if (!flush && held_lines_ != 0 && param->yExpand >= 1 &&
      int64_t{vpos_} + p < int64_t{param->clipRect[1]} * param->yExpand / 100) {
    // The held line belongs before a gap: it goes alone.
    flush = true;
  }
  int32_t n = 0;
  if (flush) {
    if (held_lines_ == 0) return empty();
    n = held_lines_;
    held_lines_ = p;
  } else {
    ClearLineTables();
    const uint32_t rc = FetchBandLines(param, p, true);
    if (rc != kResultOk) return rc;
    n = held_lines_;
  }
  out->inkNum = conversion().out_ink_num;
  out->inkOffset = static_cast<int32_t>(output_line_bytes_per_ink().value() * out->bufferHeight);
  if (held_lines_ != p) return kResultOk;

  uint32_t rc = LayOutputLines(out, n, out->inkNum, output_line_bytes_per_ink().value());
  if (rc != kResultOk) {
    held_lines_ -= n;
    return rc;
  }
  const int64_t s = scale_percent();
  const int32_t e = engine->Halftone(output_lines_, nullptr, colour_lines_, attr_lines_,
                                     static_cast<int32_t>(s * w / 100),
                                     static_cast<int32_t>(s * o / 100), n, vpos_, 0);
  if (e != 0) {
    held_lines_ -= n;
    return EngineFailure("HT: halftone error(%d:%d)\n", e, engine);
  }
  out->vPos = vpos_;
  out->outputLineNum = n;
  out->outputLineSize = static_cast<int32_t>(output_line_bytes_all().value() * out->inkNum /
                                             std::max(buffer_ink_num(), 1));
  std::copy_n(conversion().out_ink_code, conversion().out_ink_num, out->inkCode);
  vpos_ += n;
  held_lines_ = 0;
  return ccc_in_use() ? MaskChannelConversion(out) : kResultOk;
}

uint32_t CHalftoneFrontSingle::ConvertColor(HT_DO_PARAM* param, HT_DO_OUTPUT* out) {
  CEngineAdapter* engine = ruk_adapter();
  if (engine == nullptr) return kResultOk;
  if (param == nullptr || out == nullptr) {
    ReportError("HT: halftone parameter error\n");
    return kErrParam;
  }
  if (out->bufferHeight == 0) out->bufferHeight = 2;
  out->outputLineNum = 0;
  out->outputLineSize = 0;
  ClearLineTables();
  uint32_t rc = FetchBandLines(param, process_lines(), false);
  if (rc != kResultOk) return rc;
  const int32_t n = held_lines_;
  const bool direct = ht_mode() == kHtModeDirect;
  out->inkNum = direct ? conversion().out_ink_num : buffer_ink_num();
  // The engine writes one sample byte per pixel: the table is laid at that
  // line size, which the ink buffer of HTIF_GetInkBufferSize must hold.
  const int64_t line_size = direct ? output_line_bytes_per_ink().value()
                                   : int64_t{width()} * h_expansion();
  if (line_size > width()) {
    ReportError("HT: convertcolor line is longer than the ink buffer line\n");
    held_lines_ = 0;
    return kErrParam;
  }
  out->inkOffset = static_cast<int32_t>(line_size * out->bufferHeight);
  if (n == 0) return kResultOk;

  rc = LayOutputLines(out, n, out->inkNum, line_size);
  if (rc != kResultOk) {
    held_lines_ -= n;
    return rc;
  }
  void* block = nullptr;
  int32_t size = 0;
  int32_t start = 0;
  int32_t e = 0;
  if (image().data_type == 3) {
    e = engine->CopyInkAmount(output_lines_, &block, &size, colour_lines_, width(), width(),
                              nullptr, n, vpos_, buffer_ink_num(),
                              std::max(image().bytes_for_next_pixel, 1));
  } else {
    e = engine->ConvertColor(output_lines_, &start, &size, colour_lines_, attr_lines_, width(), 0,
                             n, vpos_, 0);
  }
  if (e != 0) {
    held_lines_ -= n;
    return EngineFailure("HT: convertcolor error(%d:%d)\n", e, engine);
  }
  out->outputLineSize =
      static_cast<int32_t>(direct ? output_line_bytes_all().value() * out->inkNum /
                                        std::max(buffer_ink_num(), 1)
                                  : int64_t{buffer_ink_num()} * width() * h_expansion());
  out->vPos = vpos_;
  out->outputLineNum = n;
  out->outputHeadNum = 1;
  for (int32_t i = 0; i < source_set().count && i < kInkListMax; ++i) {
    for (int32_t pass = 0; pass < 2; ++pass) {
      const int32_t code = pass == 0 ? source_set().codes[i]
                                     : (i < ht_ink_set_in().count ? ht_ink_set_in().codes[i] : INT32_MIN);
      const int32_t* codes = conversion().out_ink_code;
      const int32_t* hit = std::find(codes, codes + conversion().out_ink_num, code);
      if (hit != codes + conversion().out_ink_num) {
        out->inkCode[i] = *hit;
        break;
      }
    }
  }
  vpos_ += n;
  held_lines_ = 0;
  return ccc_in_use() ? MaskChannelConversion(out) : kResultOk;
}

// ---- Channel conversion masking ----------------------------------------------------

uint32_t CHalftoneFrontSingle::MaskChannelConversion(HT_DO_OUTPUT* out) {
  int32_t* decision = ccc_decision();
  uint8_t* mask = ccc_mask();
  if (decision == nullptr || mask == nullptr || image_count() < 1) return kResultOk;
  const IMAGE_INFO& ccc_image = image_copy(std::clamp(ccc_copy(0).image_index, 0, image_count() - 1));
  const int32_t bits = std::max(output_bits(), 1);
  const int32_t q = std::max(8 / bits, 1);
  int64_t t = 1;
  int64_t length = ccc_line_width();
  if (q != 1) {
    int64_t r = ccc_image.image_res_x >= 1 ? int64_t{print_res_x()} * 100 / ccc_image.image_res_x : 100;
    if (r < 100) {
      t = print_res_x() >= 1 ? std::max<int64_t>(ccc_image.image_res_x / print_res_x(), 1) : 1;
      r = 100;
    }
    length = r * ccc_line_width() / 100;
  }
  const int64_t capacity = static_cast<int64_t>(ccc_decision_bytes() / sizeof(int32_t));
  const int64_t line_bytes = output_line_bytes_per_ink().value();
  const int32_t lines = out->outputLineNum;
  if (line_bytes * lines > static_cast<int64_t>(ccc_mask_bytes())) return kErrInternal;
  const int64_t values = CccLineWords() * 2;

  for (int32_t j = 0; j < ccc_count(); ++j) {
    const CccCopy& record = ccc_copy(j);
    int32_t v = -1;
    for (int32_t i = 0; i < record.value_num; ++i) {
      if (record.conv_index[i] == ht_conv_index()) v = record.ch_value[i];
    }
    if (v < 0 || ccc_lines_[j][0] == nullptr) continue;

    std::memset(decision, 0, ccc_decision_bytes());
    const int64_t limit = int64_t{scale_percent()} * ccc_image.image_size_x / 100 * lines;
    const int64_t most = std::min(length * lines, capacity);
    int64_t filled = 0;
    for (int64_t p = 0; p < limit && p < values && filled < most; p += t) {
      decision[filled++] = ccc_lines_[j][0][p] == v ? ht_conv_index() : kCccOutside;
    }
    for (int32_t l = 0; l < lines; ++l) {
      uint8_t* m = mask + line_bytes * l;
      const int64_t base = l * length / t;
      for (int64_t b = 0; b < line_bytes; ++b) {
        uint8_t byte = 0;
        for (int32_t k = 0; k < q; ++k) {
          const int64_t entry = base + b * q + k;
          if (entry < filled && decision[entry] == ht_conv_index()) {
            byte |= q == 1 ? 0xFF : static_cast<uint8_t>(((1 << bits) - 1) << (8 - bits * (k + 1)));
          }
        }
        m[b] = byte;
      }
      for (int32_t ink = 0; ink < out->inkNum && ink < conversion().out_ink_num; ++ink) {
        uint8_t* line = output_lines_[buffer_ink_num() * l + ink_index_map()[ink]];
        if (line == nullptr) continue;
        for (int64_t b = 0; b < line_bytes; ++b) line[b] &= m[b];
      }
    }
  }
  return kResultOk;
}

}  // namespace vorn::ht

#include <algorithm>
#include <climits>
#include <cstring>

#include "halftone/front/front_variants.h"
#include "halftone/front/scale_columns.h"

namespace vorn::ht {

namespace {

// Channels with this code go to the attribute lines and not into the colour table.
constexpr int32_t kAttributeCode = 3;
static_assert(kInkListMax <= kMaxScaledLines, "a fetch scales every channel in one call");
// A CCC value that matches no channel value.
constexpr int32_t kCccOutside = 512;

// Gives the first position of the code in the list, so a code listed twice resolves to its earlier
// place, and -1 when it is absent.
int32_t IndexIn(const InkList& list, int32_t code) {
  for (int32_t i = 0; i < list.count; ++i) {
    if (list.codes[i] == code) return i;
  }
  return -1;
}

// Data types 1 and -1 fill with 0xFF, the others with 0; FetchBandLines uses this byte for colour
// channels outside the clip.
uint8_t FillByte(int32_t data_type) { return data_type == 1 || data_type == -1 ? 0xFF : 0; }

using LineRule = CHalftoneFrontBand::LineRule;

// The page line that output line u takes at `expand`.
int64_t PageLine(int64_t u, int32_t expand, LineRule rule) {
  switch (rule) {
    case LineRule::kPercent:
      return u * 100 / expand;
    case LineRule::kPercentRounded:
      return static_cast<int64_t>(static_cast<double>(u) * 100.0 / expand + 0.9);
    case LineRule::kFactor:
      break;
  }
  return u / expand;
}

// The first output line of page line y: the truncated percent form rounds
// it up past 0.1 of a line, the rounded form cuts it.
int64_t ClipRow(int64_t y, int64_t expand, LineRule rule) {
  switch (rule) {
    case LineRule::kPercent:
      return static_cast<int64_t>(static_cast<double>(expand) * y / 100.0 + 0.9);
    case LineRule::kPercentRounded:
      return expand * y / 100;
    case LineRule::kFactor:
      break;
  }
  return expand * y;
}

// The output line of page line y when the rows outside the clip are told.
int64_t ClipBound(int64_t y, int64_t expand, LineRule rule) {
  return rule == LineRule::kFactor ? expand * y : expand * y / 100;
}

// The source line of the band for output line u, kept inside the band.
int64_t SourceLine(int64_t u, int32_t expand, LineRule rule, int32_t first_line, int32_t height) {
  // The page line becomes a row counted from first_line. A height of 0 or less counts as one row,
  // so the clamp has a valid range and gives row 0.
  const int64_t r = PageLine(u, expand, rule) - first_line;
  return std::clamp<int64_t>(r, 0, std::max(height, 1) - 1);
}

}  // namespace

// The product is formed in 64 bits and the division cuts: 150 percent of 101 pixels is 151
// columns.
int64_t CHalftoneFrontBand::ScaledWidth() const {
  return int64_t{scale_percent()} * width() / 100;
}

int64_t CHalftoneFrontBand::CccLineWords() const {
  return int64_t{scale_percent()} * ccc_line_width() / 100;
}

// ---- Band lines ----------------------------------------------------------------

void CHalftoneFrontBand::ClearLineTables() {
  // The colour and attribute tables and each CCC record hold two lines. Old pointers are dropped
  // so that a slot the next fetch does not set reads as null and not as a place in an earlier
  // buffer.
  if (band_.colour != nullptr) std::fill_n(band_.colour, 2 * kInkListMax, nullptr);
  if (band_.attr != nullptr) std::fill_n(band_.attr, 2, nullptr);
  for (int32_t** record : band_.ccc_lines) {
    if (record != nullptr) record[0] = record[1] = nullptr;
  }
}

// Lays the input lines over band_.input and the CCC records over band_.ccc. Each fetch runs it
// again, which also takes back slots that an earlier fetch pointed at borrowed band lines. The
// buffer sizes are checked for two lines, so `lines` must not exceed 2.
uint32_t CHalftoneFrontBand::SetLinePointers(int32_t lines) {
  if (band_.input == nullptr || band_.colour == nullptr || band_.attr == nullptr) {
    ReportError("HT: band call outside a page\n");
    return kErrParam;
  }
  const IMAGE_INFO& img = image();
  const int64_t b = std::max(img.bytes_for_next_pixel, 1);
  const int64_t scaled = ScaledWidth();
  // Planar planes are laid at the scaled width times the sample step, so a
  // plane of wider samples stays inside its share of the buffer.
  const int64_t interleaved_line = int64_t{scale_percent()} * input_line_bytes().value() / 100;
  // Both layouts take two scaled input lines.
  if (interleaved_line * 2 > band_.input_bytes) {
    ReportError("HT: input buffer size error\n");
    return kErrParam;
  }
  for (int32_t i = 0; i < lines; ++i) {
    for (int32_t k = 0; k < img.data_ch_num && k < kInkListMax; ++k) {
      uint8_t* line = pixel_interleaved() ? band_.input + interleaved_line * i + k
                                          : band_.input + scaled * b * (i + k * 2);
      uint8_t** slot = PlaneSlot(i, k);
      if (slot != nullptr) *slot = line;
    }
  }
  // A missing CCC buffer is an error only while CCC is in use; a buffer that is present is checked
  // and laid out either way.
  if (ccc_in_use() && ccc_count() > 0 && band_.ccc == nullptr) {
    ReportError("HT: CCC buffer size error\n");
    return kErrParam;
  }
  if (ccc_count() > 0 && band_.ccc != nullptr) {
    // The buffer is shared out evenly: with 1000 words and 2 records, record 1 starts at word 500.
    // Its second line follows CccLineWords() later, and MaskChannelConversion relies on the two
    // lines being adjacent.
    const int64_t per_record = band_.ccc_words / ccc_count();
    if (per_record < CccLineWords() * 2) {
      ReportError("HT: CCC buffer size error\n");
      return kErrParam;
    }
    for (int32_t j = 0; j < ccc_count(); ++j) {
      int32_t** record = band_.ccc_lines[j];
      if (record == nullptr) continue;
      for (int32_t i = 0; i < 2; ++i) record[i] = band_.ccc + j * per_record + CccLineWords() * i;
    }
  }
  return kResultOk;
}

// Builds the description of an output line that ScaleColumns and ColumnsFromLine work from. At 200
// percent, with a clip from 10 to 60 and xOffset 5, first is 20, hi is 120 at most and start is
// (10 - 5) * 200 / 100 = 10.
ColumnScale CHalftoneFrontBand::LineScale(const HT_DO_PARAM& param, int32_t step, uint8_t fill,
                                          int32_t bytes) const {
  const int64_t s = scale_percent();
  const int32_t b = std::max(image().bytes_for_next_pixel, 1);
  const std::vector<int32_t>& table = b >= 2 ? column_offsets() : column_pixels();
  ColumnScale scale;
  scale.columns = ScaledWidth();
  scale.first = s * param.clipRect[0] / 100;
  // Columns before first and from last on are outside the clip.
  scale.lo = std::clamp<int64_t>(scale.first, 0, scale.columns);
  // The lower bound is lo and not 0, so an empty or reversed clip gives hi == lo and no columns.
  scale.hi = std::clamp<int64_t>(s * param.clipRect[2] / 100, scale.lo, scale.columns);
  scale.start = (int64_t{param.clipRect[0]} - param.xOffset) * s / 100;
  // The scale holds bare pointers into the front's tables, so it must not be kept across a change
  // to them.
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
  return scale;
}

void CHalftoneFrontBand::ScaleLines(uint8_t* const* dst, const uint8_t* const* src, int32_t lines,
                                    const HT_DO_PARAM& param, int32_t step, uint8_t fill,
                                    int32_t bytes) const {
  ScaleColumns(dst, src, lines, LineScale(param, step, fill, bytes));
}

// Tells whether the engine can read the band's own lines in place of scaled copies, and gives the
// byte shift from a source line's start to column 0. The shift is written only when the answer is
// true.
bool CHalftoneFrontBand::BorrowsBandLines(const HT_DO_PARAM& param, const ColumnSpan& columns,
                                          bool limit_duty, int64_t* shift) const {
  // The engine reads one byte of each channel every pixel step, the bytes
  // that the copy would put there.
  const int32_t b = std::max(image().bytes_for_next_pixel, 1);
  // Borrowing needs an unchanged scale, one-byte elements and an engine pixel step equal to the
  // band's. Active duty limiting rules it out, because LimitLineDuty writes into the lines.
  if (scale_percent() != 100 || (limit_duty && LimitsDuty()) || engine_image().element_size != 1 ||
      engine_image().pixel_offset != b) {
    return false;
  }
  int64_t offset = 0;
  // The offset belongs to the first wanted column; taking off first * b moves it back to column 0.
  // With first 10, b 3 and offset 15 the shift is 15 - 30 = -15.
  if (!ColumnsFromLine(LineScale(param, b, 0, 1), columns.first, columns.count, &offset)) return false;
  *shift = offset - columns.first * b;
  return true;
}

// Widens CCC bytes to 32-bit words through the front's pixel table. A column outside the clip,
// past the table or past src_bytes gives kCccOutside, as does a null src. A source byte is at most
// 255, so 512 cannot be mistaken for one.
void CHalftoneFrontBand::ScaleCccLine(int32_t* dst, const uint8_t* src, int64_t src_bytes,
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
      // Moves from output columns to table entries: with first 20 and start 10, column 25 reads
      // entry 15.
      const int64_t t = start + (c - first);
      if (src != nullptr && t >= 0 && t < entries && pixels[static_cast<size_t>(t)] < src_bytes) {
        v = src[pixels[static_cast<size_t>(t)]];
      }
    }
    dst[c] = v;
  }
}

uint8_t** CHalftoneFrontBand::PlaneSlot(int32_t line, int32_t k) {
  const int32_t code = image().p_data_ch_code[k];
  if (code == kAttributeCode) return &band_.attr[line];
  const int32_t p = IndexIn(colour_set(), code);
  return p >= 0 ? &band_.colour[colour_set().count * line + p] : nullptr;
}

void CHalftoneFrontBand::BorrowLine(int32_t line, const uint8_t* const* srcs, int32_t channels,
                                    int64_t shift) {
  for (int32_t k = 0; k < channels; ++k) {
    uint8_t** slot = PlaneSlot(line, k);
    if (slot == nullptr || srcs[k] == nullptr) continue;
    // Column 0 may lie before the band line's start: the engine reads only
    // the columns the line holds. The front never writes a borrowed line.
    *slot = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(srcs[k]) + static_cast<uintptr_t>(shift));
  }
}

// Fills a held line that lies outside the clip. One byte per pixel step is written for each
// channel, so neighbouring interleaved channels are not touched. Attributes become 0, whatever the
// colour fill is.
void CHalftoneFrontBand::FillOutsideLine(const HT_DO_PARAM& param, int32_t line, uint8_t fill,
                                         int64_t ccc_words) {
  const IMAGE_INFO& img = image();
  const int32_t b = std::max(img.bytes_for_next_pixel, 1);
  const int64_t columns = ScaledWidth();
  const int32_t channels = std::min({param.inputChNum, img.data_ch_num, kInkListMax});
  for (int32_t k = 0; k < channels; ++k) {
    uint8_t** slot = PlaneSlot(line, k);
    uint8_t* dst = slot != nullptr ? *slot : nullptr;
    const uint8_t value = img.p_data_ch_code[k] == kAttributeCode ? 0 : fill;
    if (dst == nullptr) continue;
    for (int64_t c = 0; c < columns; ++c) dst[c * b] = value;
  }
  for (int32_t j = 0; j < ccc_count(); ++j) {
    int32_t** record = band_.ccc_lines[j];
    if (record != nullptr && record[line] != nullptr) {
      // The smaller count wins because the unscaled width passed in may exceed the scaled one, and
      // a record line has room for CccLineWords() words.
      std::fill_n(record[line], std::min(ccc_words, CccLineWords()), kCccOutside);
    }
  }
}

bool CHalftoneFrontBand::LimitsDuty() const {
  return duty_limiter() != nullptr && engine_image().input_type > 100;
}

// Limits the ink amounts of each pixel in place, from column first up to but not including last.
// The inks are gathered before the limiter runs, since it takes them in one call. A null line
// counts as 0 and is not written back.
void CHalftoneFrontBand::LimitLineDuty(int32_t line, int64_t first, int64_t last) {
  if (!LimitsDuty()) return;
  resfile::CDoubleGammaTables* limiter = duty_limiter();
  const int32_t n = std::min(ht_ink_set_in().count, colour_set().count);
  const int64_t b = std::max(image().bytes_for_next_pixel, 1);
  first = std::max<int64_t>(first, 0);
  last = std::min(last, ScaledWidth());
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

// Appends output lines to the held ones until `lines` are held or the clip ends. A result of
// kResultOk may therefore leave fewer than `lines`, even none, so held_lines_ has to be looked at
// afterwards.
uint32_t CHalftoneFrontBand::FetchBandLines(const HT_DO_PARAM* param, int32_t lines,
                                            bool limit_duty, LineRule rule,
                                            const ColumnSpan* engine_columns) {
  if (param == nullptr) return kErrParam;
  // Each form of PageLine divides by yExpand, so zero has to be stopped here.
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
  const int64_t top = ClipRow(y0, e, rule);
  const int64_t bottom = ClipRow(y1, e, rule);
  if (held_lines_ == 0 && vpos_ < top) vpos_ = static_cast<int32_t>(top);
  const int64_t end = std::min<int64_t>(int64_t{vpos_} + lines, bottom);
  const uint8_t fill = FillByte(img.data_type);
  const int32_t b = std::max(img.bytes_for_next_pixel, 1);
  const int32_t channels = std::min({param->inputChNum, img.data_ch_num, kInkListMax});
  const int64_t s = scale_percent();
  // The lines of this fetch go to the engine in this call only when it
  // brings the held lines up to `lines`.
  int64_t shift = 0;
  const bool borrow = engine_columns != nullptr && end - vpos_ == lines &&
                      BorrowsBandLines(*param, *engine_columns, limit_duty, &shift);
  // The band row of the line before when it was borrowed: a line of the
  // same row is copied, since the engine takes a pair of equal line
  // pointers for a single line and halftones it another way.
  int64_t borrowed_row = -1;

  // u is the output line that goes into slot held_lines_; both advance together, so a fetch goes
  // on where the last one stopped.
  for (int64_t u = int64_t{vpos_} + held_lines_; u < end; ++u) {
    const int32_t h = held_lines_;
    // Lines before the clip can still come here, as vpos_ stays where it is while lines are held.
    // They are counted like the others, so slots and positions stay in step.
    if (u < ClipBound(y0, e, rule) || u > ClipBound(y1, e, rule)) {
      // The rounded form fills the CCC values of the unscaled line width.
      FillOutsideLine(*param, h, fill,
                      rule == LineRule::kPercentRounded ? ccc_line_width() : CccLineWords());
    } else {
      // The clamp repeats the band's edge row when u maps above or below the band.
      const int64_t r = SourceLine(u, param->yExpand, rule, param->yOffset, param->height);
      uint8_t* dsts[kInkListMax] = {};
      const uint8_t* srcs[kInkListMax] = {};
      // Whether channel k of the pixel is byte k of both lines: the channels
      // then go in one pass, the pixel's first `channels` bytes at a time
      // (bytes past them, such as a pad byte, keep their values).
      bool whole_pixels = channels <= b && channels >= 2;
      for (int32_t k = 0; k < channels; ++k) {
        const uint8_t* src = param->inputData[k];
        // A channel without input is left out of the copy below, so its bytes in the buffer stay
        // as they were.
        if (src == nullptr) {
          whole_pixels = false;
          continue;
        }
        uint8_t** slot = PlaneSlot(h, k);
        if (slot != nullptr) dsts[k] = *slot;
        srcs[k] = src + r * param->bpl;
        // One pass is right only if destination and source both run k bytes on from channel 0.
        // Planar lines fail this test and are scaled channel by channel.
        whole_pixels = whole_pixels && dsts[k] != nullptr && dsts[k] == dsts[0] + k && srcs[k] == srcs[0] + k;
      }
      const bool borrowed = borrow && r != borrowed_row;
      borrowed_row = borrowed ? r : -1;
      if (borrowed) {
        BorrowLine(h, srcs, channels, shift);
      } else if (whole_pixels) {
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
      // A borrowed line is not written here: when limiting is active BorrowsBandLines has refused,
      // and otherwise LimitLineDuty returns at once.
      if (limit_duty) LimitLineDuty(h, s * param->clipRect[0] / 100, s * param->clipRect[2] / 100);
      if (ccc_in_use() && param->p_ccc_line != nullptr) {
        for (int32_t j = 0; j < ccc_count(); ++j) {
          const BANDBMP_INFO& bmp = param->p_ccc_line[j];
          const auto* planes = static_cast<const uint8_t* const*>(bmp.p_bits);
          const uint8_t* first = planes != nullptr ? planes[0] : nullptr;
          // The CCC plane may start at another page line than the band but is taken to end with
          // it. With yOffset 100, height 16 and ccc_yOffset 98 it has 100 + 16 - 98 = 18 rows.
          const int32_t rows = param->yOffset + std::max(param->height, 1) - param->ccc_yOffset;
          const int64_t rc_line = SourceLine(u, param->yExpand, rule, param->ccc_yOffset, rows);
          const uint8_t* src = first != nullptr ? first + rc_line * bmp.bytes_for_next_line : nullptr;
          int32_t** record = band_.ccc_lines[j];
          if (record != nullptr && record[h] != nullptr) {
            ScaleCccLine(record[h], src, bmp.bytes_for_next_line, *param);
          }
        }
      }
    }
    ++held_lines_;
  }
  return kResultOk;
}

// ---- Output --------------------------------------------------------------------

void CHalftoneFrontBand::AdoptCallerBuffers(HT_DO_PARAM* param) {
  // The buffers stay the caller's; band_ keeps just their addresses, so they must remain valid as
  // long as lines held in them are used. A null input buffer is reported later, by
  // SetLinePointers.
  band_.input = param->inputBuffer;
  band_.input_bytes = param->inputBufferSize;
  // The CCC values are 32-bit words: a buffer that is not laid out for them
  // counts as missing.
  const bool aligned = reinterpret_cast<uintptr_t>(param->cccBuffer) % alignof(int32_t) == 0;
  band_.ccc = aligned ? reinterpret_cast<int32_t*>(param->cccBuffer) : nullptr;
  band_.ccc_words = aligned ? param->cccBufferSize / 4 : 0;
  band_.colour = param->colorLine;
  band_.attr = param->attrLine;
  std::copy_n(param->cccLine, kCccRecordMax, band_.ccc_lines);
}

// Prepares a colour conversion: fetches the lines and works out the ink count and line size.
// Without a ruk adapter it returns kResultOk with *engine null and *line_size unset, so a caller
// must test *engine before going on.
uint32_t CHalftoneFrontBand::BeginConvertColor(HT_DO_PARAM* param, HT_DO_OUTPUT* out,
                                               LineRule rule, bool caller_buffers,
                                               CEngineAdapter** engine, int64_t* line_size) {
  *engine = ruk_adapter();
  if (*engine == nullptr) return kResultOk;
  if (param == nullptr || out == nullptr) {
    ReportError("HT: halftone parameter error\n");
    return kErrParam;
  }
  if (out->bufferHeight == 0) out->bufferHeight = 2;
  if (caller_buffers) AdoptCallerBuffers(param);
  // This follows AdoptCallerBuffers so that the tables just taken over are the ones cleared.
  ClearLineTables();
  out->outputLineNum = 0;
  out->outputLineSize = 0;
  const uint32_t rc = FetchBandLines(param, process_lines(), false, rule, nullptr);
  if (rc != kResultOk) return rc;
  if (caller_buffers) param->fetchedLineNum = held_lines_;
  const bool direct = ht_mode() == kHtModeDirect;
  out->inkNum = direct ? conversion().out_ink_num : buffer_ink_num();
  // The engine writes one sample byte per pixel: the table is laid at that
  // line size, which the ink buffer of HTIF_GetInkBufferSize must hold.
  *line_size = direct ? output_line_bytes_per_ink().value() : int64_t{width()} * h_expansion();
  if (*line_size > width()) {
    ReportError("HT: convertcolor line is longer than the ink buffer line\n");
    // Dropping the held lines while vpos_ stays lets a later call fetch the same lines again.
    held_lines_ = 0;
    return kErrParam;
  }
  // A line of 1200 bytes with bufferHeight 2 gives an offset of 2400 bytes.
  out->inkOffset = static_cast<int32_t>(*line_size * out->bufferHeight);
  return kResultOk;
}

// Sends n held lines, the first at vpos_, to the engine: data type 3 goes through CopyInkAmount as
// ink amounts, the rest through ConvertColor together with the attribute lines.
uint32_t CHalftoneFrontBand::ConvertHeldLines(CEngineAdapter* engine, uint8_t* const* table,
                                              int32_t n, bool limit_duty) {
  void* block = nullptr;
  int32_t size = 0;
  int32_t start = 0;
  int32_t e = 0;
  if (image().data_type == 3) {
    if (limit_duty) {
      for (int32_t l = 0; l < n; ++l) LimitLineDuty(l, 0, width());
    }
    e = engine->CopyInkAmount(table, &block, &size, band_.colour, width(), width(), nullptr, n,
                              vpos_, buffer_ink_num(), std::max(image().bytes_for_next_pixel, 1));
  } else {
    e = engine->ConvertColor(table, &start, &size, band_.colour, band_.attr, width(), 0, n, vpos_,
                             0);
  }
  if (e != 0) {
    // Gives the n lines up but leaves vpos_ alone, so the position still names the lines that
    // failed.
    held_lines_ -= n;
    return EngineFailure("HT: convertcolor error(%d:%d)\n", e, engine);
  }
  return kResultOk;
}

// Describes the n converted lines to the caller and frees the hold. out->inkNum must already be
// set, as BeginConvertColor does, because the line size and the mask depend on it.
uint32_t CHalftoneFrontBand::EndConvertColor(HT_DO_OUTPUT* out, int32_t n,
                                             uint8_t* const* table) {
  const bool direct = ht_mode() == kHtModeDirect;
  out->outputLineSize =
      static_cast<int32_t>(direct ? output_line_bytes_all().value() * out->inkNum /
                                        std::max(buffer_ink_num(), 1)
                                  : int64_t{buffer_ink_num()} * width() * h_expansion());
  out->vPos = vpos_;
  out->outputLineNum = n;
  out->outputHeadNum = 1;
  // out->vPos is taken before this step, as it has to name the first line just converted.
  vpos_ += n;
  held_lines_ = 0;
  return ccc_in_use() ? MaskChannelConversion(out, table) : kResultOk;
}

// Closes a halftone call in the same order as EndConvertColor, and also hands out the ink codes.
uint32_t CHalftoneFrontBand::EndHalftone(HT_DO_OUTPUT* out, int32_t n, uint8_t* const* table) {
  out->vPos = vpos_;
  out->outputLineNum = n;
  // The size of the full ink set is cut to the inks put out: 4000 bytes for 4 buffer inks become
  // 4000 * 3 / 4 = 3000 for 3.
  out->outputLineSize = static_cast<int32_t>(output_line_bytes_all().value() * out->inkNum /
                                             std::max(buffer_ink_num(), 1));
  std::copy_n(conversion().out_ink_code, conversion().out_ink_num, out->inkCode);
  vpos_ += n;
  held_lines_ = 0;
  return ccc_in_use() ? MaskChannelConversion(out, table) : kResultOk;
}

uint32_t CHalftoneFrontBand::LayOutputLines(HT_DO_OUTPUT* out, uint8_t** table, int32_t lines,
                                            int32_t inks, int64_t pitch, int32_t plane_lines,
                                            bool plane_by_index) {
  // The lines of every ink are written at line i of its plane: a buffer of
  // fewer lines per plane would let the planes overlap.
  if (out->outputData == nullptr || out->bufferHeight < lines || out->bufferHeight < plane_lines) {
    ReportError("HT: output buffer height error\n");
    return kErrParam;
  }
  // Slots of buffer inks that are not put out stay null, and MaskChannelConversion skips them.
  std::fill_n(table, 2 * kInkListMax, nullptr);
  const int32_t planes = buffer_ink_num();
  for (int32_t i = 0; i < lines; ++i) {
    for (int32_t j = 0; j < inks && j < conversion().out_ink_num; ++j) {
      const int32_t index = ink_index_map()[j];
      if (index < 0 || index >= planes) {
        ReportError("HT: output ink is not in the buffer ink set\n");
        return kErrParam;
      }
      // Planes lie either at the ink's place in the buffer set or packed in output order; the
      // table slot goes by the buffer index in both cases.
      const int64_t plane = plane_by_index ? index : j;
      table[planes * i + index] = out->outputData + pitch * (i + plane * plane_lines);
    }
  }
  // The table may be out->outputLine itself, and then there is nothing to copy.
  if (table != out->outputLine) std::copy_n(table, 2 * kInkListMax, out->outputLine);
  out->outputHeadNum = 1;
  return kResultOk;
}

// ---- Channel conversion masking ----------------------------------------------------

uint32_t CHalftoneFrontBand::MaskChannelConversion(HT_DO_OUTPUT* out, uint8_t* const* table) {
  // Clears output dots where the CCC value differs from the one a record gives for the current
  // conversion. Each record's CCC lines become a decision list, the list is packed into a mask per
  // output line, and the mask is ANDed into the output inks. Without a decision or mask buffer, or
  // without an image, the output stays as it is.
  int32_t* decision = ccc_decision();
  uint8_t* mask = ccc_mask();
  if (decision == nullptr || mask == nullptr || image_count() < 1) return kResultOk;
  const IMAGE_INFO& ccc_image = image_copy(std::clamp(ccc_copy(0).image_index, 0, image_count() - 1));
  const int32_t bits = std::max(output_bits(), 1);
  // Pixels per output byte: 2-bit output gives 4, 8-bit output gives 1.
  const int32_t q = std::max(8 / bits, 1);
  int64_t t = 1;
  int64_t length = ccc_line_width();
  if (q != 1) {
    // r is print over image resolution in percent. 1200 over 600 gives 200 and doubles the length;
    // 300 over 600 gives 50, so the length stays and t becomes 2, which takes every second value.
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
      // The last matching entry wins; with none, v stays -1 and the record is skipped below.
      if (record.conv_index[i] == ht_conv_index()) v = record.ch_value[i];
    }
    int32_t** ccc_lines = band_.ccc_lines[j];
    if (v < 0 || ccc_lines == nullptr || ccc_lines[0] == nullptr) continue;

    std::memset(decision, 0, ccc_decision_bytes());
    const int64_t limit = int64_t{scale_percent()} * ccc_image.image_size_x / 100 * lines;
    const int64_t most = std::min(length * lines, capacity);
    int64_t filled = 0;
    // Reading runs on from the first line of the record into the second, which SetLinePointers
    // puts directly behind it; `values` stops it at the end of the pair.
    for (int64_t p = 0; p < limit && p < values && filled < most; p += t) {
      decision[filled++] = ccc_lines[0][p] == v ? ht_conv_index() : kCccOutside;
    }
    for (int32_t l = 0; l < lines; ++l) {
      uint8_t* m = mask + line_bytes * l;
      const int64_t base = l * length / t;
      for (int64_t b = 0; b < line_bytes; ++b) {
        uint8_t byte = 0;
        for (int32_t k = 0; k < q; ++k) {
          const int64_t entry = base + b * q + k;
          // The list starts zeroed, so entries from filled on would count as a match if the
          // conversion index were 0; the first test keeps them out.
          if (entry < filled && decision[entry] == ht_conv_index()) {
            // The first pixel takes the highest bits: with 2 bits, k 0 gives 0xC0 and k 1 gives 3
            // << 4 = 0x30.
            byte |= q == 1 ? 0xFF : static_cast<uint8_t>(((1 << bits) - 1) << (8 - bits * (k + 1)));
          }
        }
        m[b] = byte;
      }
      for (int32_t ink = 0; ink < out->inkNum && ink < conversion().out_ink_num; ++ink) {
        uint8_t* line = table[buffer_ink_num() * l + ink_index_map()[ink]];
        if (line == nullptr) continue;
        // Several records combine by AND: a dot stays only where the mask of each record that was
        // not skipped has its bits set.
        for (int64_t b = 0; b < line_bytes; ++b) line[b] &= m[b];
      }
    }
  }
  return kResultOk;
}

}  // namespace vorn::ht

// The two engine fronts: the single-engine front of the plain halftone stage
// (first-generation engine only, scaled to the engine's resolution, own page
// buffers) and the dual-engine front of the stacked stage (engines switched
// by the record, input resolution, the caller's page buffers).
#ifndef VORN_HALFTONE_FRONT_FRONT_VARIANTS_H
#define VORN_HALFTONE_FRONT_FRONT_VARIANTS_H

#include "halftone/front/halftone_front.h"

namespace vorn::ht {

class CHalftoneFrontSingle final : public CHalftoneFront {
 public:
  CHalftoneFrontSingle() : CHalftoneFront(true, false) {}

  uint32_t StartPage(const HT_SWITCH* switch_pos) override;
  uint32_t ConvertColor(HT_DO_PARAM* param, HT_DO_OUTPUT* out) override;
  uint32_t Halftone(HT_DO_PARAM* param, HT_DO_OUTPUT* out, bool flush) override;
  uint32_t EndPage() override;
  uint32_t GetInputBufferSize(uint32_t* pSize, int32_t line) override;
  uint32_t GetInputBufferExpansion(int32_t* p) override;
  uint32_t GetIntentBufferSize(uint32_t* pSize, int32_t line) override;
  uint32_t GetCccBufferSize(uint32_t* pSize, int32_t line) override;

  // The second form of the band fetch, which no band operation uses: the
  // source line of every plane from the page line raised by 0.9 before it
  // is cut, the clip rows cut instead of raised, no duty limit, and the CCC
  // values of lines outside the clip filled over the unscaled CCC line
  // width.
  uint32_t FetchBandLinesRounded(const HT_DO_PARAM* param, int32_t lines);

 private:
  // Lays the line tables over the page buffers for lines 0 .. lines - 1.
  uint32_t SetLinePointers(int32_t lines);
  // Brings the held lines up to `lines` from the band, scaled and clipped.
  uint32_t FetchBandLines(const HT_DO_PARAM* param, int32_t lines, bool limit_duty);
  // The body of both fetch forms.
  uint32_t FetchLines(const HT_DO_PARAM* param, int32_t lines, bool limit_duty, bool rounded);
  // Plane lines dst[0 .. lines - 1]: columns of the area to print from the
  // band's source lines src[], `fill` elsewhere; `bytes` bytes (neighbouring
  // channels of the pixel, at most the pixel's) every `step` bytes of dst.
  void ScaleLines(uint8_t* const* dst, const uint8_t* const* src, int32_t lines,
                  const HT_DO_PARAM& param, int32_t step, uint8_t fill, int32_t bytes) const;
  void ScaleCccLine(int32_t* dst, const uint8_t* src, int64_t src_bytes,
                    const HT_DO_PARAM& param) const;
  void LimitLineDuty(int32_t line, const HT_DO_PARAM& param);
  // Fills line `line` of the planes outside the clip rows, and the first
  // `ccc_words` values (at most the line's) of its CCC lines.
  void FillOutsideLine(const HT_DO_PARAM& param, int32_t line, uint8_t fill, int64_t ccc_words);
  // The output line table of `lines` lines at `pitch` bytes per line;
  // 0x0A000000 when the caller's buffer cannot hold them.
  uint32_t LayOutputLines(HT_DO_OUTPUT* out, int32_t lines, int32_t inks, int64_t pitch);
  uint32_t MaskChannelConversion(HT_DO_OUTPUT* out);
  void ClearLineTables();
  void ReleasePageBuffers();
  int64_t ScaledWidth() const;
  int64_t CccLineWords() const;
  uint8_t* ColourLine(int32_t line, int32_t plane) {
    return colour_lines_[colour_set().count * line + plane];
  }

  uint8_t* colour_lines_[2 * kInkListMax] = {};
  uint8_t* attr_lines_[2] = {};
  int32_t* ccc_lines_[kCccRecordMax][2] = {};
  uint8_t* output_lines_[2 * kInkListMax] = {};
  CBuffer<uint8_t> input_buffer_;
  CBuffer<uint8_t> intent_buffer_;
  CBuffer<int32_t> ccc_buffer_;
  int64_t ccc_buffer_words_ = 0;
};

class CHalftoneFrontDual final : public CHalftoneFront {
 public:
  CHalftoneFrontDual(bool ruk_on, bool dvn_on) : CHalftoneFront(ruk_on, dvn_on) {}

  uint32_t StartPage(const HT_SWITCH* switch_pos) override;
  uint32_t ConvertColor(HT_DO_PARAM* param, HT_DO_OUTPUT* out) override;
  uint32_t Halftone(HT_DO_PARAM* param, HT_DO_OUTPUT* out, bool flush) override;
  uint32_t EndPage() override;
  uint32_t GetInputBufferSize(uint32_t* pSize, int32_t line) override;
  uint32_t GetInputBufferExpansion(int32_t* p) override;
  uint32_t GetIntentBufferSize(uint32_t* pSize, int32_t line) override;
  uint32_t GetCccBufferSize(uint32_t* pSize, int32_t line) override;
};

}  // namespace vorn::ht

#endif

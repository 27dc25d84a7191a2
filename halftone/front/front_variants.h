// The two engine fronts: the single-engine front of the plain halftone stage
// (first-generation engine only, scaled to the engine's resolution, own page
// buffers) and the dual-engine front of the stacked stage (engines switched
// by the record, input resolution, the caller's page buffers). Both fetch
// band lines, lay output tables and mask with the channel-conversion planes
// through CHalftoneFrontBand.
#ifndef VORN_HALFTONE_FRONT_FRONT_VARIANTS_H
#define VORN_HALFTONE_FRONT_FRONT_VARIANTS_H

#include "halftone/front/halftone_front.h"
#include "halftone/front/scale_columns.h"

namespace vorn::ht {

// The band-line work of both fronts. What differs between them is held in
// the band target (whose page buffers and line tables the lines go into)
// and passed as the line rule (how output lines map to band lines).
class CHalftoneFrontBand : public CHalftoneFront {
 public:
  // How output line u maps to the band: `yExpand` as print lines per 100
  // input lines (the quotient cut), the same with the quotient raised by 0.9
  // before it is cut, or as a whole number of print lines per input line.
  enum class LineRule { kPercent, kPercentRounded, kFactor };
  // Columns [first, first + count) of the band lines: those the engine
  // reads.
  struct ColumnSpan {
    int64_t first = 0;
    int64_t count = 0;
  };

 protected:
  using CHalftoneFront::CHalftoneFront;

  // The mode in which the engine's conversion output is its halftone
  // output's layout.
  static constexpr int32_t kHtModeDirect = 0x10000001;

  // The page buffers and line tables of a band call.
  struct BandTarget {
    uint8_t* input = nullptr;  // page input buffer and its bytes
    int64_t input_bytes = 0;
    int32_t* ccc = nullptr;  // page CCC buffer and its values
    int64_t ccc_words = 0;
    uint8_t** colour = nullptr;  // 2 x kInkListMax: line i of plane p at colour count x i + p
    uint8_t** attr = nullptr;    // 2: the channel-code-3 plane
    // Each CCC record's two line pointers; NULL: the record has no lines.
    int32_t** ccc_lines[kCccRecordMax] = {};
  };

  // Points the band target at the page buffers and line tables of the
  // caller's work item.
  void AdoptCallerBuffers(HT_DO_PARAM* param);
  // The start of a ConvertColor call: checks the call, takes the caller's
  // buffers when `caller_buffers` (and then reports the fetched lines in
  // param->fetchedLineNum), fetches the band's lines under `rule`, and gives
  // the output its ink count and ink offset, *line_size the bytes of one
  // output line of an ink. kResultOk with *engine NULL when no engine
  // serves the front: the call has nothing to do.
  uint32_t BeginConvertColor(HT_DO_PARAM* param, HT_DO_OUTPUT* out, LineRule rule,
                             bool caller_buffers, CEngineAdapter** engine, int64_t* line_size);
  // Converts the n held lines into the output line table: for data type 3
  // the ink amounts are copied (each line's duty limited first when
  // `limit_duty`), else the engine converts the colours.
  uint32_t ConvertHeldLines(CEngineAdapter* engine, uint8_t* const* table, int32_t n,
                            bool limit_duty);
  // The end of a ConvertColor call of n lines, the output's ink codes
  // already given: the output's line size and position, then the held lines
  // are done with.
  uint32_t EndConvertColor(HT_DO_OUTPUT* out, int32_t n, uint8_t* const* table);
  // The end of a Halftone call of n lines: the output's position, line
  // size and ink codes, then the held lines are done with.
  uint32_t EndHalftone(HT_DO_OUTPUT* out, int32_t n, uint8_t* const* table);
  // Lays the line tables over the page buffers for lines 0 .. lines - 1;
  // 0x0A000000 when the page buffers are missing or cannot hold the layout.
  uint32_t SetLinePointers(int32_t lines);
  // Brings the held lines up to `lines` from the band, scaled and clipped.
  // With `engine_columns` (the columns the engine will read), when this
  // fetch brings the held lines all the way up to `lines`, a line whose
  // engine columns all take their pixels from the band as they are (no
  // scaling, inside the clip and the band's line, no duty limit) has its
  // planes pointed into the band instead of copied; the lines held for a
  // later call are always copied, since the band is gone by then.
  uint32_t FetchBandLines(const HT_DO_PARAM* param, int32_t lines, bool limit_duty, LineRule rule,
                          const ColumnSpan* engine_columns);
  // Limits the ink duty of held line `line` over columns [first, last).
  void LimitLineDuty(int32_t line, int64_t first, int64_t last);
  // The output line table of `lines` lines of `inks` inks into `table`
  // (and the record's own table): ink j of line i at pitch x (i + plane
  // lines x q), q = j, or the ink's buffer index when `plane_by_index`;
  // 0x0A000000 when the caller's buffer holds fewer lines per plane.
  uint32_t LayOutputLines(HT_DO_OUTPUT* out, uint8_t** table, int32_t lines, int32_t inks,
                          int64_t pitch, int32_t plane_lines, bool plane_by_index);
  // Keeps only the output bits whose CCC values select the served
  // conversion, in the lines of `table`.
  uint32_t MaskChannelConversion(HT_DO_OUTPUT* out, uint8_t* const* table);
  void ClearLineTables();
  int64_t ScaledWidth() const;
  int64_t CccLineWords() const;
  uint8_t* ColourLine(int32_t line, int32_t plane) {
    return band_.colour[colour_set().count * line + plane];
  }

  BandTarget band_;

 private:
  // The column scale of a plane line: `bytes` bytes every `step` bytes of
  // the plane line, `fill` outside the area to print.
  ColumnScale LineScale(const HT_DO_PARAM& param, int32_t step, uint8_t fill, int32_t bytes) const;
  // Whether the band's lines can stand for the plane lines over `columns`
  // (see FetchBandLines); *shift is then the byte of a band line at which
  // the plane line's column 0 would lie (negative past the line's start).
  bool BorrowsBandLines(const HT_DO_PARAM& param, const ColumnSpan& columns, bool limit_duty,
                        int64_t* shift) const;
  // The line table entry of channel k's plane line `line`; NULL when the
  // channel has no plane.
  uint8_t** PlaneSlot(int32_t line, int32_t k);
  // Points line `line` of every channel's plane (below `channels`) with a
  // band line srcs[k] at srcs[k] + shift.
  void BorrowLine(int32_t line, const uint8_t* const* srcs, int32_t channels, int64_t shift);
  // Whether LimitLineDuty changes the lines.
  bool LimitsDuty() const;
  // Plane lines dst[0 .. lines - 1]: columns of the area to print from the
  // band's source lines src[], `fill` elsewhere; `bytes` bytes (neighbouring
  // channels of the pixel, at most the pixel's) every `step` bytes of dst.
  void ScaleLines(uint8_t* const* dst, const uint8_t* const* src, int32_t lines,
                  const HT_DO_PARAM& param, int32_t step, uint8_t fill, int32_t bytes) const;
  void ScaleCccLine(int32_t* dst, const uint8_t* src, int64_t src_bytes,
                    const HT_DO_PARAM& param) const;
  // Fills line `line` of the planes outside the clip rows, and the first
  // `ccc_words` values (at most the line's) of its CCC lines.
  void FillOutsideLine(const HT_DO_PARAM& param, int32_t line, uint8_t fill, int64_t ccc_words);
};

class CHalftoneFrontSingle final : public CHalftoneFrontBand {
 public:
  CHalftoneFrontSingle();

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
  void ReleasePageBuffers();

  uint8_t* colour_lines_[2 * kInkListMax] = {};
  uint8_t* attr_lines_[2] = {};
  int32_t* ccc_lines_[kCccRecordMax][2] = {};
  uint8_t* output_lines_[2 * kInkListMax] = {};
  CBuffer<uint8_t> input_buffer_;
  CBuffer<uint8_t> intent_buffer_;
  CBuffer<int32_t> ccc_buffer_;
};

class CHalftoneFrontDual final : public CHalftoneFrontBand {
 public:
  CHalftoneFrontDual(bool ruk_on, bool dvn_on) : CHalftoneFrontBand(ruk_on, dvn_on) {}
  ~CHalftoneFrontDual() override { ForgetCallerBuffers(); }

  uint32_t StartPage(const HT_SWITCH* switch_pos) override;
  uint32_t ConvertColor(HT_DO_PARAM* param, HT_DO_OUTPUT* out) override;
  uint32_t Halftone(HT_DO_PARAM* param, HT_DO_OUTPUT* out, bool flush) override;
  uint32_t EndPage() override;
  uint32_t GetInputBufferSize(uint32_t* pSize, int32_t line) override;
  uint32_t GetInputBufferExpansion(int32_t* p) override;
  uint32_t GetIntentBufferSize(uint32_t* pSize, int32_t line) override;
  uint32_t GetCccBufferSize(uint32_t* pSize, int32_t line) override;

 protected:
  // The caller lays the band lines at input width.
  bool ScalesBandLines() const override { return false; }

 private:
  // Drops the borrowed pointers; the caller's buffers are never released.
  void ForgetCallerBuffers() { band_ = BandTarget(); }
};

}  // namespace vorn::ht

#endif

/*
 * Sizes and owns the page buffers, and turns bands into output lines scaled to scale_percent().
 * The line tables are members wired into band_ once by the constructor, while the input and CCC
 * buffers behind them come and go with StartPage and EndPage. Both band calls fetch into
 * held_lines_, lay out output_lines_, run the engine and finish through the base class. Halftone
 * waits for a full set of lines unless flushed; ConvertColor converts whatever it holds.
 */
#include <algorithm>
#include <climits>
#include <cstring>

#include "common/resfile/base.h"
#include "halftone/front/front_variants.h"
#include "halftone/front/scale_columns.h"

namespace vorn::ht {


// ---- Sizes -------------------------------------------------------------------

// The page buffers hold the band lines scaled to S percent of the image.

uint32_t CHalftoneFrontSingle::GetInputBufferSize(uint32_t* pSize, int32_t line) {
  if (pSize == nullptr) return kErrParam;
  // The scale is applied to a single line before the line count, so any rounding falls on each
  // line: 1000 bytes at 50 percent make 500, then times the lines.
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

// ---- Page --------------------------------------------------------------------

CHalftoneFrontSingle::CHalftoneFrontSingle() : CHalftoneFrontBand(true, false) {
  // These point into this very object, so a bytewise copy of it would still use the first object's
  // tables. They stay set for the object's whole life.
  band_.colour = colour_lines_;
  band_.attr = attr_lines_;
  for (int32_t j = 0; j < kCccRecordMax; ++j) band_.ccc_lines[j] = ccc_lines_[j];
}

// Clears the pointers and sizes in band_ together with the buffers, so that no freed memory stays
// reachable and SetLinePointers can see that the buffers are missing. The intent buffer is left
// out because band_ has no pointer to it; StartPage resets it separately.
void CHalftoneFrontSingle::ReleasePageBuffers() {
  input_buffer_.reset();
  ccc_buffer_.reset();
  band_.input = nullptr;
  band_.input_bytes = 0;
  band_.ccc = nullptr;
  band_.ccc_words = 0;
}

uint32_t CHalftoneFrontSingle::StartPage(const HT_SWITCH* switch_pos) {
  CEngineAdapter* engine = ruk_adapter();
  if (engine == nullptr) return kResultOk;
  const int32_t e = engine->StartPage(switch_pos);
  if (e != 0) return MapEngineResult(static_cast<uint32_t>(e));

  // The last page's buffers go before new ones are requested, so two sets never exist at once.
  ReleasePageBuffers();
  intent_buffer_.reset();
  PageBuffers sizes;
  const uint32_t rc = PageBufferSizes(ccc_count(), &sizes);
  if (rc != kResultOk) return rc;
  const ByteCount& input_bytes = sizes.input;
  const ByteCount& intent_bytes = sizes.intent;
  const ByteCount& ccc_bytes = sizes.ccc;
  const auto alloc = [](int64_t bytes) {
    // A zero size still asks for one byte, so that a null result below can be read as a failed
    // allocation.
    return resfile::SafeCalloc(static_cast<uint32_t>(std::max<int64_t>(bytes, 1)), 1);
  };
  input_buffer_.reset(static_cast<uint8_t*>(alloc(input_bytes.value())));
  intent_buffer_.reset(static_cast<uint8_t*>(alloc(intent_bytes.value())));
  ccc_buffer_.reset(static_cast<int32_t*>(alloc(ccc_bytes.value())));
  // It is all or nothing: one failed allocation frees the others, and band_ stays without buffers.
  if (input_buffer_ == nullptr || intent_buffer_ == nullptr || ccc_buffer_ == nullptr) {
    ReleasePageBuffers();
    intent_buffer_.reset();
    ReportError("HT: memory alloc error\n");
    return kErrMemory;
  }
  band_.input = input_buffer_.get();
  band_.input_bytes = input_bytes.value();
  band_.ccc = ccc_buffer_.get();
  // Counted in int32_t values, not bytes: 4000 bytes are 1000 values.
  band_.ccc_words = ccc_bytes.value() / 4;
  return kResultOk;
}

uint32_t CHalftoneFrontSingle::EndPage() {
  ReleasePageBuffers();
  CEngineAdapter* engine = ruk_adapter();
  return engine != nullptr ? MapEngineResult(static_cast<uint32_t>(engine->EndPage())) : kResultOk;
}

uint32_t CHalftoneFrontSingle::FetchBandLinesRounded(const HT_DO_PARAM* param, int32_t lines) {
  // Without a column span the lines are copied, not pointed into the band.
  return FetchBandLines(param, lines, false, LineRule::kPercentRounded, nullptr);
}

// ---- Output --------------------------------------------------------------------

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
  // This return comes before the held lines are touched, even on a flush, so they stay for a later
  // call.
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
    // Marks the set as full so that the check against p below lets a partial one through; n keeps
    // the real count.
    held_lines_ = p;
  } else {
    ClearLineTables();
    // The engine reads the columns of the band's area.
    const ColumnSpan columns{scale_percent() * int64_t{o} / 100, scale_percent() * int64_t{w} / 100};
    const uint32_t rc = FetchBandLines(param, p, true, LineRule::kPercent, &columns);
    if (rc != kResultOk) return rc;
    n = held_lines_;
  }
  out->inkNum = conversion().out_ink_num;
  out->inkOffset = static_cast<int32_t>(output_line_bytes_per_ink().value() * out->bufferHeight);
  // An incomplete set stays held, and the caller sees zero output lines until a later call fills
  // or flushes it.
  if (held_lines_ != p) return kResultOk;

  uint32_t rc = LayOutputLines(out, output_lines_, n, out->inkNum, output_line_bytes_per_ink().value(),
                               out->bufferHeight, false);
  if (rc != kResultOk) {
    // Drops the n lines, so that a failed set is not offered again.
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
  return EndHalftone(out, n, output_lines_);
}

uint32_t CHalftoneFrontSingle::ConvertColor(HT_DO_PARAM* param, HT_DO_OUTPUT* out) {
  CEngineAdapter* engine = nullptr;
  int64_t line_size = 0;
  uint32_t rc = BeginConvertColor(param, out, LineRule::kPercent, false, &engine, &line_size);
  if (rc != kResultOk || engine == nullptr) return rc;
  const int32_t n = held_lines_;
  // There is no wait for a full set here: even one line is converted at once.
  if (n == 0) return kResultOk;

  rc = LayOutputLines(out, output_lines_, n, out->inkNum, line_size, out->bufferHeight, false);
  if (rc != kResultOk) {
    held_lines_ -= n;
    return rc;
  }
  rc = ConvertHeldLines(engine, output_lines_, n, false);
  if (rc != kResultOk) return rc;
  // Output codes follow the order of the source inks, not that of the conversion. Each ink first
  // looks for its own code among the conversion's, then for the code at the same index in
  // ht_ink_set_in(). With source code 5, second code 7 and conversion codes 7 and 9, the entry
  // becomes 7. If neither is found, inkCode[i] keeps the value it had.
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
  return EndConvertColor(out, n, output_lines_);
}

}  // namespace vorn::ht

/*
 * Sizes the caller's page buffers, passes page start and end to the engines that are switched on,
 * and turns bands into output lines. Both band calls share held_lines_, vpos_ and band_, the last
 * aimed at the caller's buffers and emptied at page end. ConvertColor fetches lines and records
 * their number in param->fetchedLineNum. A Halftone call with the same param then uses those
 * lines, and fetches only when that number is zero.
 */
#include <algorithm>
#include <cstdint>

#include "halftone/front/front_variants.h"

namespace vorn::ht {


// ---- Sizes -------------------------------------------------------------------

// The caller's page buffers hold the band lines at input resolution.

uint32_t CHalftoneFrontDual::GetInputBufferSize(uint32_t* pSize, int32_t line) {
  if (pSize == nullptr) return kErrParam;
  return StoreSize(input_line_bytes().Times(RoundedLines(line)), pSize);
}

uint32_t CHalftoneFrontDual::GetInputBufferExpansion(int32_t* p) {
  if (p == nullptr) return kErrParam;
  *p = h_expansion();
  return kResultOk;
}

uint32_t CHalftoneFrontDual::GetIntentBufferSize(uint32_t* pSize, int32_t line) {
  if (pSize == nullptr) return kErrParam;
  return StoreSize(ByteCount(width()).Times(RoundedLines(line)), pSize);
}

uint32_t CHalftoneFrontDual::GetCccBufferSize(uint32_t* pSize, int32_t line) {
  if (pSize == nullptr) return kErrParam;
  // The factor 4 is the size of one value, as the CCC buffer holds int32_t values.
  return StoreSize(ByteCount(ccc_line_width()).Times(RoundedLines(line)).Times(4), pSize);
}

// ---- Page --------------------------------------------------------------------

uint32_t CHalftoneFrontDual::StartPage(const HT_SWITCH* switch_pos) {
  if (ruk_on() && ruk_adapter() != nullptr) {
    const int32_t e = ruk_adapter()->StartPage(switch_pos);
    // A failure here returns before the second engine's page is started.
    if (e != 0) return MapEngineResult(static_cast<uint32_t>(e));
  }
  if (dvn_on() && dvn_adapter() != nullptr) {
    return MapEngineResult(static_cast<uint32_t>(dvn_adapter()->StartPage(switch_pos)));
  }
  return kResultOk;
}

uint32_t CHalftoneFrontDual::EndPage() {
  // After this band_ has no line tables, so a Halftone call that brings no param is refused by its
  // null check.
  ForgetCallerBuffers();
  uint32_t rc = kResultOk;
  if (ruk_on() && ruk_adapter() != nullptr) {
    rc = MapEngineResult(static_cast<uint32_t>(ruk_adapter()->EndPage()));
  }
  if (dvn_on() && dvn_adapter() != nullptr) {
    rc = MapEngineResult(static_cast<uint32_t>(dvn_adapter()->EndPage()));
  }
  return rc;
}

// ---- Band calls ----------------------------------------------------------------

uint32_t CHalftoneFrontDual::ConvertColor(HT_DO_PARAM* param, HT_DO_OUTPUT* out) {
  CEngineAdapter* engine = nullptr;
  int64_t line_size = 0;
  uint32_t rc = BeginConvertColor(param, out, LineRule::kFactor, true, &engine, &line_size);
  if (rc != kResultOk || engine == nullptr) return rc;
  // With process_lines() at 2, one held line and remaindFlag 0 end the call here and the line
  // stays held; a nonzero remaindFlag converts it alone with n = 1.
  const int32_t n = held_lines_;
  // A single line waits for its partner unless the caller flushes.
  if (n != process_lines() && (param->remaindFlag == 0 || n == 0)) return kResultOk;

  // Both lines of ink j lie in the ink's plane of the buffer ink set, two
  // lines a plane.
  rc = LayOutputLines(out, out->outputLine, process_lines(), out->inkNum, line_size,
                      process_lines(), true);
  if (rc != kResultOk) {
    // The lines are dropped, not kept for a retry, so the next call does not start with them.
    held_lines_ -= n;
    return rc;
  }
  // Clears every line of every buffer ink, not just the n converted, so a missing second line and
  // inks the conversion does not write read as zero. A line_size of 100 with 4 inks and 2 lines
  // clears 800 bytes.
  std::fill_n(out->outputData, line_size * buffer_ink_num() * process_lines(), uint8_t{0});
  rc = ConvertHeldLines(engine, out->outputLine, n, true);
  if (rc != kResultOk) return rc;
  // The codes must be in place before EndConvertColor, which expects them given.
  std::copy_n(conversion().out_ink_code, conversion().out_ink_num, out->inkCode);
  return EndConvertColor(out, n, out->outputLine);
}

uint32_t CHalftoneFrontDual::Halftone(HT_DO_PARAM* param, HT_DO_OUTPUT* out, bool flush) {
  CEngineAdapter* engine = ruk_adapter();
  if (engine == nullptr) return kResultOk;
  const int32_t p = process_lines();
  // The lines a convert call left are at most a pair; the clip rows are
  // whole multiples of a factor of at least 1.
  if (out == nullptr || (!flush && param == nullptr) ||
      (param != nullptr && (param->fetchedLineNum < 0 || param->fetchedLineNum > p)) ||
      (!flush && param->yExpand < 1)) {
    ReportError("HT: halftone parameter error\n");
    return kErrParam;
  }
  // The default is written back to the caller's record, as the ink offset and the line layout
  // below both use it.
  if (out->bufferHeight == 0) out->bufferHeight = 2;
  const auto empty = [out] {
    out->outputLineNum = 0;
    out->outputLineSize = 0;
    return kResultOk;
  };
  if (param != nullptr) {
    if (param->bpl == 0) return empty();
    // A flush without a param skips this and works on the tables taken by an earlier call.
    AdoptCallerBuffers(param);
  }
  const int32_t w = param != nullptr ? param->width : width();
  const int32_t o = param != nullptr ? param->xOffset : 0;
  out->outputLineNum = 0;
  out->outputLineSize = 0;

  int32_t n = 0;
  if (flush) {
    if (held_lines_ == 0) return empty();
    n = held_lines_;
    held_lines_ = p;
  } else {
    // The clip's first print line: yExpand 2 and clip row 10 give 20. With p = 2, a held line at
    // vpos_ 18 reaches it and is joined with this band, while at 17 it falls short and goes out
    // alone.
    const int64_t top = int64_t{param->yExpand} * param->clipRect[1];
    if (held_lines_ == 0 || int64_t{vpos_} + p >= top) {
      if (param->fetchedLineNum != 0) {
        // The convert call of this band fetched the lines already.
        held_lines_ = param->fetchedLineNum;
        // The position only moves forward, to the clip's top at the least.
        vpos_ = static_cast<int32_t>(std::max<int64_t>(vpos_, top));
      } else {
        ClearLineTables();
        const uint32_t rc = FetchBandLines(param, p, false, LineRule::kFactor, nullptr);
        if (rc != kResultOk) return rc;
        // Stored so that a further call with this param takes the lines as already fetched.
        param->fetchedLineNum = held_lines_;
      }
      n = held_lines_;
    } else {
      // The held line belongs before a gap: it goes alone.
      n = held_lines_;
      held_lines_ = p;
    }
  }
  out->inkNum = conversion().out_ink_num;
  // Distance in bytes from one ink's plane to the next: 100 bytes a line and a bufferHeight of 2
  // give 200.
  out->inkOffset = static_cast<int32_t>(output_line_bytes_per_ink().value() * out->bufferHeight);
  if (held_lines_ == 0) return kResultOk;
  if (band_.colour == nullptr || band_.attr == nullptr) {
    ReportError("HT: band call outside a page\n");
    held_lines_ = 0;
    return kErrParam;
  }

  uint32_t rc = LayOutputLines(out, out->outputLine, n, out->inkNum,
                               output_line_bytes_per_ink().value(), out->bufferHeight, false);
  if (rc != kResultOk) {
    held_lines_ -= n;
    return rc;
  }
  const int32_t e = engine->Halftone(out->outputLine, nullptr, band_.colour, band_.attr, w, o, n,
                                     vpos_, 0);
  if (e != 0) {
    held_lines_ -= n;
    return EngineFailure("HT: halftone error(%d:%d)\n", e, engine);
  }
  return EndHalftone(out, n, out->outputLine);
}

}  // namespace vorn::ht

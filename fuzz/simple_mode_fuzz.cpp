// The simple-transform mode and the command writer on outside geometry and
// dots: the first 9 bytes choose the job (bit length, rows per block,
// min_run, ink count, line bytes, left offset, blank-row byte, header form),
// the rest are drawn as lines, one v_position byte before each pair. The
// printed stream must decode back into exactly the lines that were drawn.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/stream_decoder/stream_decoder.h"
#include "weave/engine/simple_mode.h"
#include "weave/tx_services.h"

using namespace vorn::tx;

namespace {

// Serves both directions of one job: Get reads resource, and Write collects the printed stream for
// decoding.
struct Context {
  std::vector<uint8_t> resource;
  std::vector<uint8_t> stream;
};

// Hands out a malloc'd copy that the engine gives back through Release. An unknown id yields null
// with the size already set to 0.
const uint8_t* Get(void* ctx, uint32_t id, uint32_t* size) {
  auto* c = static_cast<Context*>(ctx);
  *size = 0;
  if (id != 768) return nullptr;
  auto* copy = static_cast<uint8_t*>(std::malloc(c->resource.size()));
  std::memcpy(copy, c->resource.data(), c->resource.size());
  *size = static_cast<uint32_t>(c->resource.size());
  return copy;
}

void Release(void*, const uint8_t* block) { std::free(const_cast<uint8_t*>(block)); }

// Appends in call order, since the pieces together form the stream that is decoded, and answers 1
// each time.
uint32_t Write(void* ctx, const uint8_t* data, uint32_t size, uint32_t) {
  auto* c = static_cast<Context*>(ctx);
  c->stream.insert(c->stream.end(), data, data + size);
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  // Masks and remainders bring every header into a usable range, so the set-up calls below may
  // abort on any refusal. min_run alone keeps its full signed range, -128 to 127.
  const int32_t bits = (data[0] & 1) + 1;
  const uint32_t rows = data[1] % 16 + 1;
  const auto min_run = static_cast<int8_t>(data[2]);
  const uint16_t inks = data[3] % 8 + 1;
  const uint32_t h_size = data[4] % 64 + 1;
  const int32_t left = (data[5] | data[6] << 8) % 1024;
  const uint8_t extra = data[7] & 1;
  const uint8_t form = data[8] & 1;
  data += 9;
  size -= 9;

  Context ctx;
  const uint8_t codes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Twelve header bytes, then the eight ink codes, then their eight plane values: code 1 goes with
  // 0x10, code 8 with 0x17. The final check finds each ink's plane by these values.
  ctx.resource = {1, 0, 0, 0, 0, static_cast<uint8_t>(rows), 0, 0, 0, static_cast<uint8_t>(min_run), 8, 0};
  ctx.resource.insert(ctx.resource.end(), codes, codes + 8);
  for (uint8_t c = 0; c < 8; ++c) ctx.resource.push_back(static_cast<uint8_t>(0x10 + c));
  TX_SERVICE service = MakeServiceTable();
  service.getResource = &Get;
  service.releaseResource = &Release;
  service.resource_context = service.resourceCtx = &ctx;
  service.writeOutput = &Write;
  service.outputCtx = &ctx;

  uint8_t shift[36] = {};
  const TX_IDENTIFIER identifier{0, 0, 1, 5, 0};
  const TX_PRINTDATA_INFO printdata{h_size, 1000, inks};
  const TX_OPTION option{0, shift, kTxInstructionSimple};
  TX_JOB_VALUE value{0, 0};
  TX_ENGINE* engine = nullptr;
  if (TX_StartJob(&engine, &identifier, &printdata, &option, &value, &service) != 0) std::abort();
  int32_t b = bits;
  TX_CMD_FLAGS flags{0, extra};
  uint8_t f = form;
  if (TX_SetValue(engine, TX_KIND_BITLEN, &b) != 0 || TX_SetValue(engine, TX_KIND_CMD_FLAGS, &flags) != 0 ||
      TX_SetValue(engine, TX_KIND_ESCI_FORM, &f) != 0 || TX_StartPage(engine, left, codes) != 0) {
    std::abort();
  }

  // Each draw: a position byte (rows skipped past the last one), then up to
  // two lines of inks x h_size bytes.
  const size_t line_size = size_t{inks} * h_size;
  // Holds pointers into the input, not copies, each with the row it was drawn on.
  std::vector<std::pair<int32_t, const uint8_t*>> drawn;
  int32_t next = 0;
  size_t at = 0;
  while (at < size) {
    // Skips 0 to 3 rows. With next at 5 and a byte of 6, the draw starts at row 7; two lines fill
    // rows 7 and 8, and next becomes 9. Rows only ascend, so no row is drawn twice.
    const int32_t position = next + data[at++] % 4;
    const uint8_t* lines[2];
    uint16_t n = 0;
    while (n < 2 && at + line_size <= size) {
      lines[n] = data + at;
      drawn.emplace_back(position + n, data + at);
      ++n;
      at += line_size;
    }
    // Too few bytes remain for a whole line, so the tail is dropped.
    if (n == 0) break;
    const TX_RASTERDATA raster{lines, static_cast<int32_t>(h_size), n, position};
    if (TX_DrawData(engine, &raster) != 0) std::abort();
    next = position + n;
  }
  if (TX_EndPage(engine) != 0) std::abort();
  TX_EndJob(engine);

  vorn::tools::DecodeOptions options;
  options.max_plane_pixels = int64_t{1} << 26;
  const vorn::tools::DecodedStream d = vorn::tools::DecodeStream(ctx.stream, options);
  if (!d.ok) std::abort();
  const int per_byte = 8 / bits;
  for (uint16_t i = 0; i < inks; ++i) {
    // A missing plane is accepted as long as the ink has no dot other than level 0.
    const vorn::tools::DotPlane* plane = d.Plane(static_cast<uint8_t>(0x10 + i));
    std::vector<uint8_t> want(plane == nullptr ? 0 : plane->levels.size(), 0);
    for (const auto& [line, bytes] : drawn) {
      const uint8_t* l = bytes + size_t{i} * h_size;
      for (uint32_t k = 0; k < h_size * uint32_t(per_byte); ++k) {
        // Dots are packed from the high bits down. At 2 bits, byte 0x1B holds levels 0, 1, 2, 3:
        // for k = 2 the shift is 8 - 2 * 3 = 2, and 0x1B >> 2 & 3 gives 2.
        const int level = l[k / per_byte] >> (8 - bits * (k % per_byte + 1)) & ((1 << bits) - 1);
        if (level == 0) continue;
        const int64_t x = left + int64_t(k);
        // Level 0 was skipped above, so a plane may be smaller than the drawn area, but a printed
        // dot outside it is a lost dot.
        if (plane == nullptr || x >= plane->width || line >= plane->height) std::abort();
        want[size_t(line) * size_t(plane->width) + size_t(x)] = uint8_t(level);
      }
    }
    // Comparing whole planes also catches dots that were decoded but never drawn.
    if (plane != nullptr && want != plane->levels) std::abort();
  }
  return 0;
}

// The halftone module over an arbitrary halftone resource file: the module
// is initialised on it, as the core initialises it for a job, and halftones
// (or converts) a first page of 16 x 3 RGB pixels through its exports with
// the first-generation engine.
//
// Input: one byte of settings, then the resource file.
//   bit 0: six inks (201-206, engine ink set 3), else four (201-204, set 1)
//   bit 1: engine resolution 720 dpi, else 360 dpi (the page is 360 dpi)
//   bit 2: 1-bit dots, else 2-bit
//   bit 3: ink amounts out (halftone mode 0x10000001), else dots (mode 3)
// The seeds are the minimal RGB resource set of the engine tests (records at
// 360 and 720 dpi) and the sample printer's files of both models, each
// behind the settings that its records serve.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/scratch_folder.h"
#include "htif.h"
#include "tools/fixtures/ht_page.h"
#include "tools/fixtures/param_table.h"

namespace {

constexpr int32_t kWidth = 16;
constexpr int32_t kLines = 3;
constexpr int32_t kConvertMode = 0x10000001;
// Output buffers the page may take; anything larger is not asked for.
constexpr uint32_t kBufferLimit = 1 << 20;

struct Settings {
  std::vector<int32_t> inks;
  int32_t ink_set;
  int32_t dpi;
  int32_t bits;
  int32_t ht_mode;
};

Settings Decode(uint8_t b) {
  Settings s;
  const int n = (b & 1) != 0 ? 6 : 4;
  for (int i = 0; i < n; ++i) s.inks.push_back(201 + i);
  s.ink_set = n == 6 ? 3 : 1;
  s.dpi = (b & 2) != 0 ? 720 : 360;
  s.bits = (b & 4) != 0 ? 1 : 2;
  s.ht_mode = (b & 8) != 0 ? kConvertMode : 3;
  return s;
}

// Lines first .. first + count - 1 of the page, clipped to themselves.
HT_DO_PARAM Band(const std::vector<uint8_t>& rgb, int32_t first, int32_t count) {
  HT_DO_PARAM p{};
  for (int32_t k = 0; k < 3; ++k) {
    p.inputData[k] = rgb.data() + static_cast<size_t>(first) * kWidth * 3 + k;
  }
  p.inputChNum = 3;
  p.bpl = kWidth * 3;
  p.width = kWidth;
  p.height = count;
  p.yOffset = first;
  p.yExpand = 100;
  p.clipRect[0] = 0;
  p.clipRect[1] = first;
  p.clipRect[2] = kWidth;
  p.clipRect[3] = first + count;
  return p;
}

void RunPage(HTIF_HANDLE h, const Settings& s) {
  const bool convert = s.ht_mode == kConvertMode;
  uint32_t size = 0;
  const uint32_t rc = convert ? HTIF_GetInkBufferSize(h, &size, 2, 0)
                              : HTIF_GetOutputBufferSize(h, &size, 2, 0);
  if (rc != 0 || size == 0 || size > kBufferLimit) return;
  std::vector<uint8_t> buffer(size);
  // A ramp through the colours, different on each line.
  std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kLines * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 37 + (i / 48) * 101);

  if (HTIF_StartPage(h, nullptr) != 0) return;
  const auto band = [&](int32_t first, int32_t count) {
    HT_DO_PARAM p = Band(rgb, first, count);
    HT_DO_OUTPUT out{};
    out.outputData = buffer.data();
    out.bufferHeight = 2;
    return convert ? HTIF_DoConvertColor(h, &p, &out) : HTIF_DoHalftone(h, &p, &out);
  };
  if (band(0, 2) == 0 && band(2, 1) == 0 && !convert) {
    HT_DO_OUTPUT out{};
    out.outputData = buffer.data();
    out.bufferHeight = 2;
    HTIF_RemaindNormal(h, &out);
  }
  HTIF_EndPage(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const Settings s = Decode(data[0]);
  const std::string folder = vorn::fuzz::ScratchFolder();
  const std::string file = folder + "/halftone.plx";
  if (!vorn::fuzz::WriteFile(file, data + 1, size - 1)) return 0;

  vorn::fixtures::ParamTable params;
  vorn::fixtures::AddHalftoneParams(&params);
  vorn::fixtures::SetHalftoneResource(&params, file, folder);
  params.SetInts(786, s.inks);
  params.SetInts(518, s.inks);
  params.SetInts(1569, {s.ink_set});
  params.SetInts(1566, {s.dpi});
  params.SetInts(1567, {s.dpi});
  params.SetInts(1568, {s.bits});
  params.SetInts(1555, std::vector<int32_t>(s.inks.size(), 1024));
  vorn::fixtures::HtPage page;
  page.images[0].size_x = kWidth;
  page.images[0].size_y = kLines;
  page.conversions[0].ink_codes = s.inks;
  HT_INIT_PARAM init = page.MakeInitParam(&params);
  init.ht_mode = s.ht_mode;

  HTIF_HANDLE h = nullptr;
  if (HTIF_Initialize(&h, &init) == 0 && h != nullptr) RunPage(h, s);
  if (h != nullptr) HTIF_Terminate(h, 0);
  return 0;
}

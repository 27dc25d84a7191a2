// The test chart of the sample printer.
#include <algorithm>
#include <array>

#include "tools/sample_printer/sample_printer.h"
#include "tools/stream_decoder/stream_decoder.h"

namespace vorn::sample_printer {

namespace {

// Region boundaries in twentieths of the height: grey ramp, six colour
// ramps, patches, hue sweep, fine lines.
constexpr int kRegionEnds[] = {3, 9, 13, 16, 20};

int32_t RegionRow(int32_t height, int region) {
  return region < 0 ? 0 : static_cast<int32_t>(int64_t{height} * kRegionEnds[region] / 20);
}

// A fully saturated hue h of 0..1535 (six segments of 256).
std::array<uint8_t, 3> Hue(int h) {
  const int s = h / 256, f = h % 256;
  switch (s) {
    case 0: return {255, static_cast<uint8_t>(f), 0};
    case 1: return {static_cast<uint8_t>(255 - f), 255, 0};
    case 2: return {0, 255, static_cast<uint8_t>(f)};
    case 3: return {0, static_cast<uint8_t>(255 - f), 255};
    case 4: return {static_cast<uint8_t>(f), 0, 255};
    default: return {255, 0, static_cast<uint8_t>(255 - f)};
  }
}

}  // namespace

uint8_t GreyPatchLevel(int i) {
  static constexpr uint8_t kLevels[kGreyPatches] = {255, 240, 208, 176, 144, 112, 80, 48, 16, 0};
  return kLevels[std::clamp(i, 0, kGreyPatches - 1)];
}

ChartBand GreyRampRows(int32_t height) { return {RegionRow(height, -1), RegionRow(height, 0)}; }
ChartBand GreyPatchRows(int32_t height) { return {RegionRow(height, 1), RegionRow(height, 2)}; }
ChartBand GreyPatchColumns(int32_t width, int i) {
  return {static_cast<int32_t>(int64_t{width} * i / kGreyPatches),
          static_cast<int32_t>(int64_t{width} * (i + 1) / kGreyPatches)};
}

Chart MakeChart(int32_t width, int32_t height) {
  Chart c;
  c.width = std::max(width, 1);
  c.height = std::max(height, 1);
  c.rgb.assign(3 * static_cast<size_t>(c.width) * static_cast<size_t>(c.height), 255);
  const int32_t w = c.width;
  // Ramp position of column x: 0 at the left to 255 at the right.
  const auto ramp = [w](int32_t x) { return static_cast<uint8_t>(w > 1 ? int64_t{x} * 255 / (w - 1) : 0); };
  for (int32_t y = 0; y < c.height; ++y) {
    uint8_t* row = c.rgb.data() + 3 * static_cast<size_t>(y) * static_cast<size_t>(w);
    for (int32_t x = 0; x < w; ++x) {
      std::array<uint8_t, 3> px = {255, 255, 255};
      const uint8_t t = ramp(x);
      if (y < RegionRow(c.height, 0)) {
        const auto v = static_cast<uint8_t>(255 - t);
        px = {v, v, v};
      } else if (y < RegionRow(c.height, 1)) {
        // Six ramps from white to R, G, B, C, M, Y.
        const int32_t top = RegionRow(c.height, 0), bottom = RegionRow(c.height, 1);
        const int k = static_cast<int>(int64_t{y - top} * 6 / std::max(bottom - top, 1));
        static constexpr std::array<std::array<bool, 3>, 6> kKeep = {
            {{true, false, false}, {false, true, false}, {false, false, true},
             {false, true, true}, {true, false, true}, {true, true, false}}};
        for (int ch = 0; ch < 3; ++ch) px[ch] = kKeep[k][ch] ? 255 : static_cast<uint8_t>(255 - t);
      } else if (y < RegionRow(c.height, 2)) {
        const int i = static_cast<int>(std::min<int64_t>(int64_t{x} * kGreyPatches / w, kGreyPatches - 1));
        const uint8_t v = GreyPatchLevel(i);
        px = {v, v, v};
      } else if (y < RegionRow(c.height, 3)) {
        px = Hue(static_cast<int>(w > 1 ? int64_t{x} * 1535 / (w - 1) : 0));
      } else {
        // Vertical lines of 1 and 2 pixels every 8 columns on the left half,
        // horizontal lines of 1 and 2 pixels every 8 rows on the right half.
        const int32_t ly = y - RegionRow(c.height, 3);
        const bool line = x < w / 2 ? (x % 16 == 0 || x % 16 == 8 || x % 16 == 9)
                                    : (ly % 16 == 0 || ly % 16 == 8 || ly % 16 == 9);
        if (line) px = {0, 0, 0};
      }
      std::copy(px.begin(), px.end(), row + 3 * static_cast<size_t>(x));
    }
  }
  return c;
}

bool WriteChartPng(const Chart& chart, std::FILE* f, const std::string& path, std::string* error) {
  tools::RgbPicture picture;
  picture.width = chart.width;
  picture.height = chart.height;
  picture.rgb = chart.rgb;
  picture.dpi = chart.dpi;
  return tools::WriteRgbPng(picture, f, path, error);
}

bool WriteChartPng(const Chart& chart, const std::string& path, std::string* error) {
  tools::OutputFiles files;
  return files.Add(path, [&](std::FILE* f, std::string* why) { return WriteChartPng(chart, f, path, why); }, error) &&
         files.Write(error) && files.Commit(error);
}

}  // namespace vorn::sample_printer

// The stream decoder on outside bytes: every file kind of the sample host,
// told from the bytes as the program tells it, and the printer-stream
// decoder with a stacked page's layers, and every kind page by page; a
// small plane limit, so that huge feeds are refused quickly.
#include <cstdint>
#include <cstdlib>

#include "tools/stream_decoder/stream_kinds.h"

namespace {

void Check(const vorn::tools::DotPlane& plane) {
  if (plane.levels.size() != size_t(plane.width) * size_t(plane.height)) std::abort();
  for (uint8_t level : plane.levels) {
    if (level > plane.MaxLevel()) std::abort();
  }
}

void Check(const vorn::tools::DecodedStream& d) {
  for (const auto& [colour, plane] : d.planes) {
    if (plane.colour != colour) std::abort();
    Check(plane);
  }
  for (const auto& layer : d.layers) {
    for (const auto& [colour, plane] : layer) {
      if (plane.colour != colour) std::abort();
      Check(plane);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorn::tools::DecodeOptions options;
  options.max_plane_pixels = 1 << 22;
  options.skip_unknown = size > 0 && (data[0] & 1) != 0;
  const vorn::tools::HostOutput out = vorn::tools::DecodeHostOutput(data, size, std::nullopt, options);
  Check(out.stream);
  for (const auto& [key, plane] : out.callbacks.planes) Check(plane);
  const vorn::tools::PagePixels& p = out.pixels;
  if (p.samples.size() != size_t(p.width) * size_t(p.height) * size_t(p.components)) std::abort();
  // Page by page: every page moves on, and all of them keep to the budget
  // (the page commands' pixels by their bytes).
  vorn::tools::HostPages pages(data, size, std::nullopt, options);
  vorn::tools::HostOutput page;
  size_t count = 0;
  int64_t pixels = 0;
  while (pages.Next(&page)) {
    if (++count > size + 1) std::abort();
    Check(page.stream);
    for (const auto& [key, plane] : page.callbacks.planes) {
      Check(plane);
      pixels += int64_t{plane.width} * plane.height;
    }
    for (const vorn::tools::DotPlane* plane : page.stream.AllPlanes()) pixels += int64_t{plane->width} * plane->height;
    const vorn::tools::PagePixels& q = page.pixels;
    if (q.samples.size() != size_t(q.width) * size_t(q.height) * size_t(q.components)) std::abort();
    pixels += static_cast<int64_t>(q.samples.size());
  }
  if (pixels > vorn::tools::PixelBudget(size, options)) std::abort();
  options.layers = 2;
  Check(vorn::tools::DecodeStream(data, size, options));
  return 0;
}

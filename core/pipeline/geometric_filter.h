// The filters of the geometric pre-pass: a page of ink amounts (one byte a
// pixel and ink) is enlarged to the target resolution, a cross-shaped
// minimum filter removes isolated bright dots, and a Gaussian blur of the
// result gives the edge image; in merge mode the edge image and the
// unblurred amounts are interleaved in a checkerboard at the merge
// resolution.
#ifndef VORN_CORE_PIPELINE_GEOMETRIC_FILTER_H
#define VORN_CORE_PIPELINE_GEOMETRIC_FILTER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/platform/worker_pool.h"

namespace vorn::core {

// Whole lines of pixels in memory: pixel (x, y) channel c is byte
// x * channels + c of line y; lines are stride() bytes apart, and the
// allocated width and height may exceed width and height.
struct CGeoImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;
  int32_t resX = 0;
  int32_t resY = 0;
  int32_t allocWidth = 0;
  int32_t allocHeight = 0;
  std::vector<uint8_t> pixels;
  std::vector<int32_t> channelCodes;  // one ink code per channel

  // A zero image of w x h pixels (allocated (w + padX) x (h + padY)); false,
  // and the image left empty, for a bad size or without memory.
  bool Create(int32_t w, int32_t h, int32_t channelCount, int32_t rx, int32_t ry, int32_t padX = 0,
              int32_t padY = 0);
  void Release();
  bool empty() const { return pixels.empty(); }
  size_t stride() const { return static_cast<size_t>(allocWidth) * static_cast<size_t>(channels); }
  uint8_t* Line(int32_t y) { return pixels.data() + static_cast<size_t>(y) * stride(); }
  const uint8_t* Line(int32_t y) const { return pixels.data() + static_cast<size_t>(y) * stride(); }
  uint8_t At(int32_t x, int32_t y, int32_t c) const { return Line(y)[static_cast<size_t>(x) * channels + c]; }
  uint8_t& At(int32_t x, int32_t y, int32_t c) { return Line(y)[static_cast<size_t>(x) * channels + c]; }
};

// What a filter run uses: the blur size and sigma, the enlargement factors
// (target resolution over the source's) and the checkerboard factors
// (merge resolution over the target).
struct GeometricFilterSettings {
  int32_t size = 3;
  float sigma = 1.0f;
  int32_t scaleX = 1;
  int32_t scaleY = 1;
  int32_t mergeX = 1;
  int32_t mergeY = 1;
};

// Results of RunGeometricFilter.
constexpr int kGeoFilterOk = 0;
constexpr int kGeoFilterNoMemory = 1;
constexpr int kGeoFilterScaleBelowOne = 2;
constexpr int kGeoFilterBadSigma = 3;

// The kernel of `lines` x `columns` single-precision weights, row after row,
// normalized to a sum of 1; columns weigh with a quarter of their squared
// distance when columns = 2 * lines - 1.
std::vector<float> GaussianKernel(int32_t lines, int32_t columns, float sigma);

// The minimum over the cross around each pixel of a (also two columns out
// when wide), with coordinates wrapping around the image, into b at (hc, hr)
// and b's border filled periodically. b becomes (W + columns) x (H + lines).
bool MinimumCross(const CGeoImage& a, int32_t lines, int32_t columns, bool wide, CGeoImage* b);

// e (W x H, W and H the padded image's less the kernel's size) := the blur
// of b by the kernel, line by line on `threads` threads of pool (1 to 16),
// each taking the next line; the caller waits for them (and blurs every
// line itself when the threads cannot be started). 0; 0x09000000 without
// memory; 0x0A000000 for a thread count or kernel that does not fit.
uint32_t GaussianBlur(platform::WorkerPool& pool, const CGeoImage& b, const std::vector<float>& kernel,
                      int32_t lines, int32_t columns, int32_t threads, CGeoImage* e);

// Stage 1: out := the edge image of s. Stage 2: out := the checkerboard of
// the enlarged s and its edge image. The blur runs on 4 threads of pool.
// Returns a kGeoFilter result.
int RunGeometricFilter(platform::WorkerPool& pool, const CGeoImage& s, int stage,
                       const GeometricFilterSettings& settings, CGeoImage* out);

}  // namespace vorn::core

#endif

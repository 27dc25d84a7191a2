/*
 * Takes the local minimum of an image, blurs it, and either returns that result or interleaves it
 * with the unblurred pixels. RunGeometricFilter drives the steps: optional enlargement,
 * MinimumCross, GaussianBlur, then the merge. MinimumCross and GaussianBlur are tied by the
 * padding: the first adds a periodic border one kernel in size, the second uses it up and returns
 * to the unpadded size. The blur is spread over a worker pool by lines, and each line writes only
 * its own output.
 */
#include "core/pipeline/geometric_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <vector>

#include "vorn_result.h"

namespace vorn::core {

namespace {

// The blur's worker threads.
constexpr int32_t kBlurThreads = 4;
// 2 pi as a single-precision value.
constexpr float kTwoPi = 6.2831854820251465f;

// Coordinates outside the image wrap around (also for images smaller than
// the reach of the filter).
int32_t Wrap(int32_t v, int32_t n) { return ((v % n) + n) % n; }

// Holds borrowed pointers only, so both images and the kernel must stay in place until the last
// line is done. b is the padded input, and e is smaller by columns and lines.
struct BlurJob {
  const CGeoImage* b;
  const float* kernel;
  int32_t lines;
  int32_t columns;
  CGeoImage* e;
};

// Line y of e. The sums of a line run side by side over its pixels and
// channels, tap after tap in the kernel's order, so every output adds its
// products in the same order as a pixel-by-pixel loop would.
void BlurLine(const BlurJob& job, int32_t y, std::vector<float>* sums) {
  const CGeoImage& b = *job.b;
  CGeoImage& e = *job.e;
  const size_t ch = static_cast<size_t>(e.channels);
  const size_t n = static_cast<size_t>(e.width) * ch;
  sums->assign(n, 0.0f);
  float* sum = sums->data();
  const float* k = job.kernel;
  for (int32_t i = 0; i < job.lines; ++i) {
    const uint8_t* line = b.Line(y + i);
    for (int32_t j = 0; j < job.columns; ++j, ++k) {
      const float w = *k;
      const uint8_t* src = line + static_cast<size_t>(j) * ch;
      for (size_t t = 0; t < n; ++t) sum[t] += static_cast<float>(src[t]) * w;
    }
  }
  uint8_t* out = e.Line(y);
  // Adding 0.5 before the cut rounds to nearest: 99.6 becomes 100.1 and is stored as 100. There is
  // no clamp, so the weights must be non-negative and sum to about 1, as GaussianKernel makes
  // them.
  for (size_t t = 0; t < n; ++t) out[t] = static_cast<uint8_t>(static_cast<int64_t>(sum[t] + 0.5f));
}

// Line y of e with sums of its own; 0x09000000 without memory for them.
uint32_t BlurItem(const BlurJob& job, int32_t y) {
  std::vector<float> sums;
  try {
    // Reserving the full size confines the allocation to this try. The assign in BlurLine then
    // fits the capacity and cannot throw inside a worker.
    sums.reserve(static_cast<size_t>(job.e->width) * static_cast<size_t>(job.e->channels));
  } catch (const std::exception&) {
    return VORN_ERR_MEMORY;
  }
  BlurLine(job, y, &sums);
  return VORN_OK;
}

}  // namespace

bool CGeoImage::Create(int32_t w, int32_t h, int32_t channelCount, int32_t rx, int32_t ry, int32_t padX,
                       int32_t padY) {
  // The old pixels go before the arguments are checked, so a failed Create leaves an empty image,
  // not the previous one.
  Release();
  if (w < 0 || h < 0 || channelCount < 1 || padX < 0 || padY < 0) return false;
  const int64_t aw = int64_t{w} + padX;
  const int64_t ah = int64_t{h} + padY;
  const int64_t bytes = aw * ah * channelCount;
  if (aw > std::numeric_limits<int32_t>::max() || ah > std::numeric_limits<int32_t>::max() ||
      bytes > (int64_t{1} << 40)) {
    return false;
  }
  try {
    pixels.assign(static_cast<size_t>(bytes), 0);
  } catch (const std::exception&) {
    Release();
    return false;
  }
  width = w;
  height = h;
  channels = channelCount;
  resX = rx;
  resY = ry;
  allocWidth = static_cast<int32_t>(aw);
  allocHeight = static_cast<int32_t>(ah);
  return true;
}

void CGeoImage::Release() {
  // clear() would keep the capacity; swapping with an empty vector gives the memory back at once.
  std::vector<uint8_t>().swap(pixels);
  width = height = channels = allocWidth = allocHeight = 0;
}

std::vector<float> GaussianKernel(int32_t lines, int32_t columns, float sigma) {
  const int32_t hr = lines / 2;
  const int32_t hc = columns / 2;
  // With the widened window a column step counts as half a line step. For 3 lines and 5 columns, c
  // = 2 gives 4 * 0.25 = 1, the same weight as r = 1.
  const double q = columns == 2 * lines - 1 ? 0.25 : 1.0;
  const double s = sigma;
  const double scale = std::sqrt(static_cast<double>(kTwoPi)) * s;
  std::vector<float> k(static_cast<size_t>(lines) * static_cast<size_t>(columns));
  float sum = 0.0f;
  // lines and columns must be odd: the loops visit 2 * hr + 1 rows and 2 * hc + 1 columns, and an
  // even size would run past the end of k.
  for (int32_t r = -hr; r <= hr; ++r) {
    for (int32_t c = -hc; c <= hc; ++c) {
      const double v = std::exp(-(c * c * q + r * r) / (2.0 * s * s)) / scale;
      const auto f = static_cast<float>(v);
      k[static_cast<size_t>(r + hr) * columns + (c + hc)] = f;
      sum += f;
    }
  }
  // Dividing by the sum makes the weights add up to about 1, so a flat area keeps its value
  // through the blur.
  for (float& f : k) f /= sum;
  return k;
}

bool MinimumCross(const CGeoImage& a, int32_t lines, int32_t columns, bool wide, CGeoImage* b) {
  const int32_t w = a.width, h = a.height, ch = a.channels;
  const int32_t hr = lines / 2, hc = columns / 2;
  // The padding is one more than the two borders need. With w = 10 and columns = 3, b is 13 wide,
  // columns 0 to 11 get filled and 12 stays zero; the last blur window covers 9 to 11 and does not
  // reach it.
  if (w < 1 || h < 1 || !b->Create(w + columns, h + lines, ch, a.resX, a.resY)) return false;
  b->channelCodes = a.channelCodes;
  // Pairs are x and y offsets. The two horizontal steps of 2 must stay last, since the narrow
  // cross uses just the first five entries.
  static constexpr int32_t kCross[][2] = {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-2, 0}, {2, 0}};
  const int points = wide ? 7 : 5;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      for (int32_t c = 0; c < ch; ++c) {
        uint8_t m = 255;
        for (int p = 0; p < points; ++p) {
          const int32_t sx = Wrap(x + kCross[p][0], w);
          const int32_t sy = Wrap(y + kCross[p][1], h);
          m = std::min(m, a.At(sx, sy, c));
        }
        b->At(x + hc, y + hr, c) = m;
      }
    }
  }
  // Periodic border: columns first, then whole padded lines.
  const size_t px = static_cast<size_t>(ch);
  for (int32_t y = hr; y < hr + h; ++y) {
    uint8_t* line = b->Line(y);
    for (int32_t i = 0; i < hc; ++i) {
      // With w = 10 and hc = 2, the left border takes source columns 8 and 9 and the right one
      // columns 0 and 1.
      const int32_t from = hc + Wrap(w - hc + i, w);
      std::memcpy(line + i * px, line + static_cast<size_t>(from) * px, px);
      const int32_t fromRight = hc + Wrap(i, w);
      std::memcpy(line + static_cast<size_t>(hc + w + i) * px, line + static_cast<size_t>(fromRight) * px, px);
    }
  }
  // These copies carry the column borders along, which fills the corners; done before the columns,
  // they would leave the corners zero.
  for (int32_t i = 0; i < hr; ++i) {
    std::memcpy(b->Line(i), b->Line(hr + Wrap(h - hr + i, h)), b->stride());
    std::memcpy(b->Line(hr + h + i), b->Line(hr + Wrap(i, h)), b->stride());
  }
  return true;
}

uint32_t GaussianBlur(platform::WorkerPool& pool, const CGeoImage& b, const std::vector<float>& kernel,
                      int32_t lines, int32_t columns, int32_t threads, CGeoImage* e) {
  // The size tests keep the output dimensions below from going negative.
  if (threads < 1 || threads > platform::WorkerPool::kMaxThreads ||
      kernel.size() != static_cast<size_t>(lines) * columns || b.width < columns || b.height < lines) {
    return VORN_ERR_PARAM;
  }
  if (!e->Create(b.width - columns, b.height - lines, b.channels, b.resX, b.resY)) return VORN_ERR_MEMORY;
  e->channelCodes = b.channelCodes;
  const BlurJob job{&b, kernel.data(), lines, columns, e};
  const auto line = [&job](platform::WorkerPool::ThreadState*, int32_t y) { return BlurItem(job, y); };
  const uint32_t r = pool.Run(e->height, threads, line);
  if (r != platform::WorkerPool::kFailed) return r;
  // The threads cannot be started: the caller blurs every line.
  for (int32_t y = 0; y < e->height; ++y) {
    if (const uint32_t failed = BlurItem(job, y); failed != VORN_OK) return failed;
  }
  return VORN_OK;
}

int RunGeometricFilter(platform::WorkerPool& pool, const CGeoImage& s, int stage,
                       const GeometricFilterSettings& settings, CGeoImage* out) {
  // The negated comparison also refuses NaN, which sigma <= 0 would let through.
  if (!(settings.sigma > 0.0f)) return kGeoFilterBadSigma;
  if (settings.scaleX < 1 || settings.scaleY < 1) return kGeoFilterScaleBelowOne;
  int32_t size = settings.size;
  // The kernel needs a centre, so 6 becomes 5, and 2 becomes 1 and is then raised to 3.
  if (size % 2 == 0) --size;
  size = std::max(size, 3);

  // A: the source, enlarged by pixel repetition when a factor exceeds 1.
  CGeoImage enlarged;
  const CGeoImage* a = &s;
  if (settings.scaleX > 1 || settings.scaleY > 1) {
    // Resolution is multiplied along with the pixel count, so width divided by resX stays the
    // same.
    const int64_t w = int64_t{s.width} * settings.scaleX;
    const int64_t h = int64_t{s.height} * settings.scaleY;
    if (w > std::numeric_limits<int32_t>::max() || h > std::numeric_limits<int32_t>::max() ||
        !enlarged.Create(static_cast<int32_t>(w), static_cast<int32_t>(h), s.channels, s.resX * settings.scaleX,
                         s.resY * settings.scaleY)) {
      return kGeoFilterNoMemory;
    }
    enlarged.channelCodes = s.channelCodes;
    const size_t px = static_cast<size_t>(s.channels);
    for (int32_t y = 0; y < enlarged.height; ++y) {
      const uint8_t* src = s.Line(y / settings.scaleY);
      uint8_t* dst = enlarged.Line(y);
      for (int32_t x = 0; x < enlarged.width; ++x) {
        std::memcpy(dst + x * px, src + static_cast<size_t>(x / settings.scaleX) * px, px);
      }
    }
    a = &enlarged;
  }
  // The test uses the enlarged image, so a scale factor can even out the axes: resX 600 and resY
  // 300 with scaleY 2 count as square. Otherwise size 5 gives 9 columns, the ratio GaussianKernel
  // recognises.
  const bool square = a->resX == a->resY;
  const int32_t columns = square ? size : 2 * size - 1;
  CGeoImage minimum;
  if (!MinimumCross(*a, size, columns, !square, &minimum)) return kGeoFilterNoMemory;
  CGeoImage edge;
  const std::vector<float> kernel = GaussianKernel(size, columns, settings.sigma);
  const uint32_t blurred = GaussianBlur(pool, minimum, kernel, size, columns, kBlurThreads, &edge);
  if (blurred != VORN_OK) return kGeoFilterNoMemory;
  minimum.Release();
  // The merge factors are not looked at for stage 1; any other value goes on to the merge.
  if (stage == 1) {
    *out = std::move(edge);
    return kGeoFilterOk;
  }

  const int32_t mx = settings.mergeX, my = settings.mergeY;
  if (mx < 1 || my < 1) return kGeoFilterScaleBelowOne;
  const int64_t w = int64_t{a->width} * mx;
  const int64_t h = int64_t{a->height} * my;
  // Without enlargement a is the caller's s, so out must be a different image: Create releases its
  // pixels before a is read.
  if (w > std::numeric_limits<int32_t>::max() || h > std::numeric_limits<int32_t>::max() ||
      !out->Create(static_cast<int32_t>(w), static_cast<int32_t>(h), a->channels, a->resX * mx, a->resY * my)) {
    return kGeoFilterNoMemory;
  }
  out->channelCodes = a->channelCodes;
  for (int32_t y = 0; y < a->height; ++y) {
    for (int32_t x = 0; x < a->width; ++x) {
      for (int32_t c = 0; c < a->channels; ++c) {
        const uint8_t va = a->At(x, y, c), ve = edge.At(x, y, c);
        // Each source pixel becomes a block of 2 by 2 cells with va on one diagonal and ve on the
        // other. With both factors 2, pixel (1, 0) puts va at (2, 0) and (3, 1), and ve at (3, 0)
        // and (2, 1).
        for (int32_t j = 0; j < mx / 2; ++j) {
          for (int32_t k = 0; k < my / 2; ++k) {
            const int32_t u = x * mx + 2 * j, v = y * my + 2 * k;
            out->At(u, v, c) = va;
            out->At(u + 1, v + 1, c) = va;
            out->At(u + 1, v, c) = ve;
            out->At(u, v + 1, c) = ve;
          }
        }
      }
    }
  }
  return kGeoFilterOk;
}

}  // namespace vorn::core

// The geometric blur on its worker threads equals a one-thread blur of the
// same padded image, computed here from its definition.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/pipeline/geometric_filter.h"

namespace {

using vorn::core::CGeoImage;

TEST(GeometricBlur, ThreadsGiveTheOneThreadResult) {
  const struct {
    int32_t lines, columns, threads;
  } cases[] = {{3, 5, 4}, {5, 5, 4}, {3, 3, 16}, {3, 3, 1}};
  // The fixed seed makes a failure repeatable; the generator runs on across cases, so each one
  // blurs different bytes.
  std::mt19937 rng(7);
  vorn::platform::WorkerPool pool;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lines << "x" << c.columns << " on " << c.threads);
    CGeoImage b;
    // The blur takes the padding off again, giving 41 x 29. With 5 columns the source is 46 wide
    // and the last window reads columns 40 to 44.
    ASSERT_TRUE(b.Create(41 + c.columns, 29 + c.lines, 3, 720, 720));
    for (uint8_t& v : b.pixels) v = static_cast<uint8_t>(rng());
    const std::vector<float> k = vorn::core::GaussianKernel(c.lines, c.columns, 1.5f);
    CGeoImage e;
    ASSERT_EQ(vorn::core::GaussianBlur(pool, b, k, c.lines, c.columns, c.threads, &e), 0u);
    ASSERT_EQ(e.width, 41);
    ASSERT_EQ(e.height, 29);
    for (int32_t y = 0; y < e.height; ++y) {
      for (int32_t x = 0; x < e.width; ++x) {
        for (int32_t ch = 0; ch < 3; ++ch) {
          // The comparison below is exact, so the sum stays in float and adds row by row; another
          // order or type could round differently.
          float sum = 0.0f;
          for (int32_t i = 0; i < c.lines; ++i) {
            for (int32_t j = 0; j < c.columns; ++j) {
              sum += static_cast<float>(b.At(x + j, y + i, ch)) * k[static_cast<size_t>(i * c.columns + j)];
            }
          }
          // Adding 0.5 before truncation rounds to nearest: 76.5 becomes 77, 76.4 stays 76.
          ASSERT_EQ(e.At(x, y, ch), static_cast<uint8_t>(static_cast<int64_t>(sum + 0.5f))) << x << ", " << y;
        }
      }
    }
  }
}

}  // namespace

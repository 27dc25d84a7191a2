// Test pictures for the sample host: an RGB page built pixel by pixel.
#ifndef VORN_TESTS_SUPPORT_HOST_PICTURE_H
#define VORN_TESTS_SUPPORT_HOST_PICTURE_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/sample_host/image_reader.h"

namespace vorn_test {

// A width x height RGB picture, rows top to bottom; rgb(x, y) gives the
// pixel's R, G and B.
template <typename Rgb>
vorn::sample_host::HostImage RgbPicture(int width, int height, Rgb rgb) {
  vorn::sample_host::HostImage image;
  image.width = width;
  image.height = height;
  image.channels = 3;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::array<uint8_t, 3> p = rgb(x, y);
      image.pixels.insert(image.pixels.end(), p.begin(), p.end());
    }
  }
  return image;
}

// The picture as a binary PPM (RGB) or PGM (grey) file.
inline std::vector<uint8_t> PnmBytes(const vorn::sample_host::HostImage& image) {
  const std::string header = (image.channels == 1 ? "P5\n" : "P6\n") + std::to_string(image.width) + " " +
                             std::to_string(image.height) + "\n255\n";
  std::vector<uint8_t> bytes(header.begin(), header.end());
  bytes.insert(bytes.end(), image.pixels.begin(), image.pixels.end());
  return bytes;
}

}  // namespace vorn_test

#endif

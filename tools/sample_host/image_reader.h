// The sample host's image readers: binary PGM (P5) and PPM (P6) with 8-bit
// samples, and PNG through libpng. Every picture becomes 8-bit grey or RGB,
// rows top to bottom, samples interleaved.
//
// Sizes from a file are checked against the limits before anything is
// allocated; a short file, a malformed header or an unsupported form is an
// error with a message, never a partial picture.
#ifndef VORN_TOOLS_SAMPLE_HOST_IMAGE_READER_H
#define VORN_TOOLS_SAMPLE_HOST_IMAGE_READER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn::sample_host {

struct HostImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;  // 1 grey, 3 RGB; 4 CMYK (never read from a file)
  std::vector<uint8_t> pixels;  // width x height x channels bytes
};

struct ImageLimits {
  int64_t max_side = 32768;            // pixels, each direction
  int64_t max_bytes = int64_t{1} << 28;  // width x height x channels
};

// Reads a PGM, PPM or PNG file, told apart by its first bytes. False and a
// message in *error when it cannot.
bool ReadImageFile(const std::string& path, HostImage* image, std::string* error, const ImageLimits& limits = {});

// The same for an image held in memory.
bool ReadImageBytes(const uint8_t* data, size_t size, HostImage* image, std::string* error,
                    const ImageLimits& limits = {});

}  // namespace vorn::sample_host

#endif

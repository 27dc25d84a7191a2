// A view on the pixel data of a continuous-tone image: lines of `width`
// pixels, `stride` bytes apart, every pixel's components side by side. The
// view does not own the data.
//
// Modes: 0 and 1 carry 4 components in 4 bytes per pixel; 100 + n (n from 1
// to 99) carries n components in n bytes per pixel.
#ifndef VORN_CORE_PIPELINE_RASTER_PLANE_H
#define VORN_CORE_PIPELINE_RASTER_PLANE_H

#include <cstdint>
#include <stdexcept>

namespace vorn::core {

namespace kdx7 {

// Failures of the raster views, each with a 32-bit code.
class Exception : public std::runtime_error {
 public:
  Exception(const char* what, uint32_t code) : std::runtime_error(what), code_(code) {}
  uint32_t code() const { return code_; }

 private:
  uint32_t code_;
};

class LogicError : public Exception {
 public:
  using Exception::Exception;
};

class RuntimeError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace kdx7

struct CRasterPlane {
  int32_t lines = 0;
  int32_t width = 0;
  int32_t size = 0;
  int32_t stride = 0;
  int32_t planes = 0;
  int32_t mode = 0;
  const uint8_t* data = nullptr;

  // n >= 0 sets `planes`; n < 0 derives it from `mode` (4 for modes 0 and 1,
  // mode - 100 for modes 101 to 200); any other mode throws LogicError(0).
  void SetPlaneCount(int32_t n);
  void Init(const uint8_t* data, int32_t size, int32_t width, int32_t lines, int32_t stride, int32_t mode);
  // Lines first to first + count - 1, covering the bytes of the view from
  // its new first line on (at most count x stride); a range outside the
  // view throws RuntimeError(4).
  CRasterPlane SubPlane(int32_t first, int32_t count) const;

  // Bytes of one pixel: 4 for modes 0 and 1, `planes` for modes above 100.
  int32_t PixelBytes() const { return mode > 100 ? planes : 4; }
};

}  // namespace vorn::core

#endif

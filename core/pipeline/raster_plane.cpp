/*
 * Describes pixel data owned elsewhere and cuts line ranges out of it without copying pixels;
 * SubPlane relies on the stride, size and line count stored by Init.
 */
#include "core/pipeline/raster_plane.h"

#include <algorithm>

namespace vorn::core {

void CRasterPlane::SetPlaneCount(int32_t n) {
  if (n >= 0) {
    planes = n;
  } else if (mode == 0 || mode == 1) {
    planes = 4;
  } else if (mode >= 101 && mode <= 200) {
    planes = mode - 100;
  } else {
    // Mode 100 lands here too, since it would give zero planes.
    throw kdx7::LogicError("raster mode has no plane count", 0);
  }
}

void CRasterPlane::Init(const uint8_t* d, int32_t s, int32_t w, int32_t l, int32_t st, int32_t m) {
  data = d;
  size = s;
  width = w;
  lines = l;
  stride = st;
  mode = m;
  // Needs mode already stored; if it throws, the other fields keep their new values.
  SetPlaneCount(-1);
}

CRasterPlane CRasterPlane::SubPlane(int32_t first, int32_t count) const {
  // The 64-bit sum cannot overflow; an empty range at first == lines passes.
  if (first < 0 || count < 0 || int64_t{first} + count > lines) {
    throw kdx7::RuntimeError("raster line range outside the view", 4);
  }
  CRasterPlane sub = *this;
  sub.data = data + int64_t{first} * stride;
  sub.lines = count;
  // The bytes the view covers from its new first line on.
  const int64_t left = std::max<int64_t>(int64_t{size} - int64_t{first} * stride, 0);
  // With size 1000, stride 300, first 2 and count 2, left is 400, so size becomes 400, not 600.
  sub.size = static_cast<int32_t>(std::min<int64_t>(left, int64_t{count} * stride));
  return sub;
}

}  // namespace vorn::core

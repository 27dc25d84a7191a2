// Test tooling: whole jobs on the sample printer through the core's exports
// (the sample host's job driver), and the dot planes of what the host
// receives: the halftone callbacks of spool type 3, or the printer stream of
// spool type 0 rebuilt by the printer-stream decoder.
#ifndef VORN_TESTS_SAMPLE_PRINTER_PRINTER_JOB_H
#define VORN_TESTS_SAMPLE_PRINTER_PRINTER_JOB_H

#include <algorithm>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "tools/sample_host/host_job.h"
#include "tools/sample_printer/sample_printer.h"
#include "tools/stream_decoder/stream_decoder.h"

namespace vorn_test {

using vorn::sample_host::HostImage;
using vorn::sample_host::HostOptions;
using vorn::sample_host::HostResult;
using vorn::tools::DotPlane;

// The core's and the ink module's diagnostics folders in dir, private to
// the user as the libraries require before they write logs there.
inline void MakeLogFolders(const std::filesystem::path& dir) {
  for (const char* logs : {"vornlog", "korrin_log"}) {
    std::filesystem::create_directory(dir / logs);
    chmod((dir / logs).c_str(), 0700);
  }
}

// Planes by core ink code from the callback records of spool type 3 (the
// record layout of tools/sample_host/host_job.h). A record that breaks off
// fails the test.
inline std::map<int32_t, DotPlane> CallbackPlanes(const std::vector<uint8_t>& out) {
  std::map<int32_t, DotPlane> planes;
  size_t at = 0;
  const auto word = [&](int32_t* v) {
    if (at + 4 > out.size()) return false;
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= uint32_t{out[at + i]} << (8 * i);
    at += 4;
    *v = static_cast<int32_t>(u);
    return true;
  };
  while (at < out.size()) {
    int32_t head[8];
    for (int32_t& v : head) {
      if (!word(&v)) {
        ADD_FAILURE() << "a callback record breaks off";
        return planes;
      }
    }
    const int32_t inks = head[1], left = head[2], top = head[3], bottom = head[5], bits = head[6], line = head[7];
    std::vector<int32_t> codes(static_cast<size_t>(inks));
    for (int32_t& c : codes) word(&c);
    for (int32_t k = 0; k < inks; ++k) {
      if (at >= out.size() || out[at++] != 1) continue;
      const size_t bytes = static_cast<size_t>(line) * static_cast<size_t>(bottom - top);
      if (at + bytes > out.size()) {
        ADD_FAILURE() << "a callback plane breaks off";
        return planes;
      }
      DotPlane& p = planes[codes[static_cast<size_t>(k)]];
      p.bits = bits;
      const int32_t width = left + line * 8 / bits;
      if (width > p.width || bottom > p.height) {
        DotPlane grown;
        grown.bits = bits;
        grown.width = std::max(width, p.width);
        grown.height = std::max(bottom, p.height);
        grown.levels.assign(static_cast<size_t>(grown.width) * static_cast<size_t>(grown.height), 0);
        for (int32_t y = 0; y < p.height; ++y) {
          std::memcpy(&grown.levels[static_cast<size_t>(y) * grown.width], &p.levels[static_cast<size_t>(y) * p.width],
                      static_cast<size_t>(p.width));
        }
        p = std::move(grown);
      }
      for (int32_t y = top; y < bottom; ++y, at += static_cast<size_t>(line)) {
        for (int32_t x = 0; x < line * 8 / bits; ++x) {
          const int shift = 8 - bits - (x * bits) % 8;
          p.levels[static_cast<size_t>(y) * p.width + left + x] =
              static_cast<uint8_t>((out[at + static_cast<size_t>(x * bits / 8)] >> shift) & ((1 << bits) - 1));
        }
      }
    }
  }
  return planes;
}

// The colour byte of a core ink code of the sample printer.
inline uint8_t ColourByteOf(int32_t core_code) {
  for (size_t i = 0; i < vorn::sample_printer::kCoreInkCodes.size(); ++i) {
    if (vorn::sample_printer::kCoreInkCodes[i] == core_code) return vorn::sample_printer::kInkColourBytes[i];
  }
  return 0xFF;
}

// Every dot of the callback planes equals the decoded plane of its colour
// byte, and the decoded planes hold no dot outside them.
inline void ExpectSamePlanes(const std::map<int32_t, DotPlane>& callback, const vorn::tools::DecodedStream& decoded) {
  ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.error_offset;
  for (const auto& [code, plane] : callback) {
    SCOPED_TRACE(testing::Message() << "ink " << code);
    const DotPlane* got = decoded.Plane(ColourByteOf(code));
    int64_t dots = 0;
    for (uint8_t v : plane.levels) dots += v != 0 ? 1 : 0;
    if (got == nullptr) {
      EXPECT_EQ(dots, 0) << "no raster for an ink with dots";
      continue;
    }
    EXPECT_EQ(got->bits, plane.bits);
    // The stream's raster may be padded past the page; the padding holds
    // no dot.
    int64_t differ = 0;
    const int32_t height = std::max(plane.height, got->height);
    const int32_t width = std::max(plane.width, got->width);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const bool inside = x < plane.width && y < plane.height;
        const uint8_t want = inside ? plane.levels[static_cast<size_t>(y) * plane.width + x] : 0;
        differ += got->At(x, y) != want ? 1 : 0;
      }
    }
    EXPECT_EQ(differ, 0);
  }
}

// A picture of one colour.
inline HostImage FlatImage(int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b) {
  HostImage image;
  image.width = width;
  image.height = height;
  image.channels = 3;
  for (int64_t i = 0; i < int64_t{width} * height; ++i) image.pixels.insert(image.pixels.end(), {r, g, b});
  return image;
}

// The sample test chart as the host's RGB image.
inline HostImage ChartImage(int32_t width, int32_t height) {
  const vorn::sample_printer::Chart c = vorn::sample_printer::MakeChart(width, height);
  HostImage image;
  image.width = c.width;
  image.height = c.height;
  image.channels = 3;
  image.pixels = c.rgb;
  return image;
}

}  // namespace vorn_test

#endif

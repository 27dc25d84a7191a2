// PNG pictures for tests, of any form libpng writes: the pictures the
// sample host reads, made here rather than by the code under test.
#ifndef VORN_TESTS_SUPPORT_TEST_PNG_H
#define VORN_TESTS_SUPPORT_TEST_PNG_H

#include <png.h>

#include <cstdint>
#include <vector>

namespace vorn_test {

struct TestPng {
  uint32_t width = 0, height = 0;
  int colour_type = PNG_COLOR_TYPE_GRAY;
  int depth = 8;
  // The samples in the file's own layout, one row after another (bytes of
  // 16-bit samples most significant first).
  std::vector<uint8_t> samples = {};
  std::vector<png_color> palette = {};  // for PNG_COLOR_TYPE_PALETTE
  bool interlaced = false;         // Adam7
  // A pHYs chunk of these pixels per metre, when either is not 0.
  uint32_t phys_x = 0, phys_y = 0;
};

namespace test_png_detail {

inline void Append(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
inline void Flush(png_structp) {}

// What libpng may jump out of: no object with a destructor.
inline bool WriteInto(png_structp png, png_infop info, const TestPng& p, png_bytepp rows, std::vector<uint8_t>* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, &Append, &Flush);
  png_set_IHDR(png, info, p.width, p.height, p.depth, p.colour_type,
               p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!p.palette.empty()) png_set_PLTE(png, info, p.palette.data(), static_cast<int>(p.palette.size()));
  if (p.phys_x != 0 || p.phys_y != 0) png_set_pHYs(png, info, p.phys_x, p.phys_y, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  png_write_image(png, rows);  // every pass of an interlaced picture
  png_write_end(png, nullptr);
  return true;
}

}  // namespace test_png_detail

// The PNG file's bytes; empty when libpng refused the form.
inline std::vector<uint8_t> PngBytes(const TestPng& p) {
  std::vector<uint8_t> out;
  std::vector<png_bytep> rows;
  const size_t row = p.height > 0 ? p.samples.size() / p.height : 0;
  for (uint32_t y = 0; y < p.height; ++y) rows.push_back(const_cast<png_bytep>(p.samples.data()) + y * row);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  const bool ok = info != nullptr && test_png_detail::WriteInto(png, info, p, rows.data(), &out);
  png_destroy_write_struct(&png, &info);
  if (!ok) out.clear();
  return out;
}

}  // namespace vorn_test

#endif

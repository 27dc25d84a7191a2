// Pictures of decoded dot planes: binary PGM and 8-bit grey PNG.
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/stream_decoder/stream_decoder.h"

namespace vorn::tools {

namespace {

// White paper, black at the plane's highest level.
std::vector<uint8_t> GreyRow(const DotPlane& plane, int32_t y) {
  std::vector<uint8_t> row(static_cast<size_t>(plane.width));
  const int max = plane.MaxLevel() > 0 ? plane.MaxLevel() : 1;
  for (int32_t x = 0; x < plane.width; ++x) {
    row[static_cast<size_t>(x)] = static_cast<uint8_t>(255 - plane.At(x, y) * 255 / max);
  }
  return row;
}

bool OpenFailed(const std::string& path, std::string* error) {
  if (error != nullptr) *error = "cannot write " + path + ": " + std::strerror(errno);
  return false;
}

struct File {
  std::FILE* f;
  ~File() {
    if (f != nullptr) std::fclose(f);
  }
};

// The part that libpng may jump out of: it holds no object with a
// destructor, so nothing is left half-destroyed by the jump.
bool WritePngRows(png_structp png, png_infop info, std::FILE* f, int32_t width, int32_t height, png_bytep* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

bool WritePgm(const DotPlane& plane, const std::string& path, std::string* error) {
  File file{std::fopen(path.c_str(), "wb")};
  if (file.f == nullptr) return OpenFailed(path, error);
  bool ok = std::fprintf(file.f, "P5\n%d %d\n255\n", plane.width, plane.height) > 0;
  for (int32_t y = 0; ok && y < plane.height; ++y) {
    const std::vector<uint8_t> row = GreyRow(plane, y);
    ok = std::fwrite(row.data(), 1, row.size(), file.f) == row.size();
  }
  ok = std::fclose(file.f) == 0 && ok;
  file.f = nullptr;
  if (!ok && error != nullptr) *error = "cannot write " + path;
  return ok;
}

bool WritePng(const DotPlane& plane, const std::string& path, std::string* error) {
  if (plane.width < 1 || plane.height < 1) {
    if (error != nullptr) *error = "an empty plane has no PNG picture";
    return false;
  }
  File file{std::fopen(path.c_str(), "wb")};
  if (file.f == nullptr) return OpenFailed(path, error);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    if (error != nullptr) *error = "libpng cannot start";
    return false;
  }
  std::vector<std::vector<uint8_t>> rows;
  rows.reserve(static_cast<size_t>(plane.height));
  for (int32_t y = 0; y < plane.height; ++y) rows.push_back(GreyRow(plane, y));
  std::vector<png_bytep> pointers;
  for (auto& row : rows) pointers.push_back(row.data());
  const bool written = WritePngRows(png, info, file.f, plane.width, plane.height, pointers.data());
  png_destroy_write_struct(&png, &info);
  if (!written) {
    if (error != nullptr) *error = "libpng failed writing " + path;
    return false;
  }
  const bool closed = std::fclose(file.f) == 0;
  file.f = nullptr;
  if (!closed && error != nullptr) *error = "cannot write " + path;
  return closed;
}

}  // namespace vorn::tools

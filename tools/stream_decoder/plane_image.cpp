// Pictures of decoded dot planes: binary PGM, 8-bit grey PNG, and the
// composite preview of all planes in their ink colours.
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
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

bool WriteFailed(const std::string& name, std::string* error) {
  if (error != nullptr) *error = "cannot write " + name + ": " + std::strerror(errno);
  return false;
}

// Opens path, writes it with `write` and closes it; false with a message
// when any of it fails.
template <typename Write>
bool WriteFile(const std::string& path, std::string* error, Write write) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return OpenFailed(path, error);
  const bool written = write(f);
  const int saved = errno;
  const bool closed = std::fclose(f) == 0;
  if (written && !closed) return WriteFailed(path, error);
  errno = saved;
  return written;
}

// libpng's message of a failure, kept for the run's own message in place
// of libpng's line on standard error; warnings are dropped.
struct PngMessage {
  char text[200];
};

void PngError(png_structp png, png_const_charp text) {
  auto* message = static_cast<PngMessage*>(png_get_error_ptr(png));
  std::snprintf(message->text, sizeof message->text, "%s", text);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// The part that libpng may jump out of: it holds no object with a
// destructor, so nothing is left half-destroyed by the jump.
bool WritePngRows(png_structp png, png_infop info, std::FILE* f, int32_t width, int32_t height, int colour_type,
                  png_uint_32 per_metre, png_bytep* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, colour_type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (per_metre != 0) png_set_pHYs(png, info, per_metre, per_metre, PNG_RESOLUTION_METER);
  // The fastest compression: a page's picture at level 6 takes three to four
  // times as long to read back (the chart at 720 dpi about 0.7 s instead of
  // 0.2 s), for a file a quarter of the size.
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

// 8-bit rows of `channels` (1 grey, 3 RGB) samples per pixel; a dpi
// above 0 goes into the pHYs chunk (pixels per metre, rounded).
bool WritePng8(int32_t width, int32_t height, int channels, std::vector<std::vector<uint8_t>>& rows, std::FILE* f,
               const std::string& name, std::string* error, int32_t dpi = 0) {
  if (width < 1 || height < 1) {
    if (error != nullptr) *error = "an empty picture has no PNG form";
    return false;
  }
  PngMessage message{};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, &PngError, &PngWarning);
  png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    if (error != nullptr) *error = "libpng cannot start";
    return false;
  }
  std::vector<png_bytep> pointers;
  for (auto& row : rows) pointers.push_back(row.data());
  const png_uint_32 per_metre = dpi > 0 ? static_cast<png_uint_32>(std::lround(dpi / 0.0254)) : 0;
  const bool written = WritePngRows(png, info, f, width, height,
                                    channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, per_metre,
                                    pointers.data());
  png_destroy_write_struct(&png, &info);
  if (!written) {
    if (error != nullptr) *error = "libpng failed writing " + name + ": " + message.text;
    return false;
  }
  if (std::fflush(f) != 0 || std::ferror(f) != 0) return WriteFailed(name, error);
  return true;
}

}  // namespace

bool WritePgm(const DotPlane& plane, std::FILE* f, const std::string& name, std::string* error) {
  bool ok = std::fprintf(f, "P5\n%d %d\n255\n", plane.width, plane.height) > 0;
  for (int32_t y = 0; ok && y < plane.height; ++y) {
    const std::vector<uint8_t> row = GreyRow(plane, y);
    ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
  }
  ok = ok && std::fflush(f) == 0;
  return ok || WriteFailed(name, error);
}

bool WritePgm(const DotPlane& plane, const std::string& path, std::string* error) {
  return WriteFile(path, error, [&](std::FILE* f) { return WritePgm(plane, f, path, error); });
}

bool WritePng(const DotPlane& plane, std::FILE* f, const std::string& name, std::string* error) {
  if (plane.width < 1 || plane.height < 1) {
    if (error != nullptr) *error = "an empty plane has no PNG picture";
    return false;
  }
  std::vector<std::vector<uint8_t>> rows;
  rows.reserve(static_cast<size_t>(plane.height));
  for (int32_t y = 0; y < plane.height; ++y) rows.push_back(GreyRow(plane, y));
  return WritePng8(plane.width, plane.height, 1, rows, f, name, error);
}

bool WritePng(const DotPlane& plane, const std::string& path, std::string* error) {
  if (plane.width < 1 || plane.height < 1) {
    if (error != nullptr) *error = "an empty plane has no PNG picture";
    return false;
  }
  return WriteFile(path, error, [&](std::FILE* f) { return WritePng(plane, f, path, error); });
}

namespace {

bool RgbShapeFits(const RgbPicture& picture, std::string* error) {
  const size_t row_bytes = 3 * static_cast<size_t>(std::max(picture.width, 0));
  if (picture.width < 1 || picture.height < 1 ||
      picture.rgb.size() != row_bytes * static_cast<size_t>(picture.height)) {
    if (error != nullptr) *error = "an empty picture has no PNG form";
    return false;
  }
  return true;
}

}  // namespace

bool WriteRgbPng(const RgbPicture& picture, std::FILE* f, const std::string& name, std::string* error) {
  if (!RgbShapeFits(picture, error)) return false;
  const size_t row_bytes = 3 * static_cast<size_t>(picture.width);
  std::vector<std::vector<uint8_t>> rows;
  rows.reserve(static_cast<size_t>(picture.height));
  for (int32_t y = 0; y < picture.height; ++y) {
    const auto from = picture.rgb.begin() + static_cast<std::ptrdiff_t>(row_bytes * static_cast<size_t>(y));
    rows.emplace_back(from, from + static_cast<std::ptrdiff_t>(row_bytes));
  }
  return WritePng8(picture.width, picture.height, 3, rows, f, name, error, picture.dpi);
}

bool WriteRgbPng(const RgbPicture& picture, const std::string& path, std::string* error) {
  if (!RgbShapeFits(picture, error)) return false;
  return WriteFile(path, error, [&](std::FILE* f) { return WriteRgbPng(picture, f, path, error); });
}

bool WritePpm(const RgbPicture& picture, std::FILE* f, const std::string& name, std::string* error) {
  if (!RgbShapeFits(picture, error)) return false;
  const bool ok = std::fprintf(f, "P6\n%d %d\n255\n", picture.width, picture.height) > 0 &&
                  std::fwrite(picture.rgb.data(), 1, picture.rgb.size(), f) == picture.rgb.size() &&
                  std::fflush(f) == 0;
  return ok || WriteFailed(name, error);
}

namespace {

// The width and height that all planes of the stream span.
std::pair<int64_t, int64_t> PlanesSpan(const DecodedStream& stream) {
  int64_t width = 0, height = 0;
  for (const DotPlane* plane : stream.AllPlanes()) {
    width = std::max<int64_t>(width, plane->width);
    height = std::max<int64_t>(height, plane->height);
  }
  return {width, height};
}

}  // namespace

RgbPicture CompositePreviewSize(const DecodedStream& stream, int32_t max_side) {
  RgbPicture out;
  const auto [width, height] = PlanesSpan(stream);
  if (width < 1 || height < 1 || max_side < 1) return out;
  // Every output pixel stands for a square of f x f dots.
  const int64_t f = std::max<int64_t>(1, (std::max(width, height) + max_side - 1) / max_side);
  out.width = static_cast<int32_t>((width + f - 1) / f);
  out.height = static_cast<int32_t>((height + f - 1) / f);
  out.scale = static_cast<int32_t>(f);
  return out;
}

RgbPicture CompositePreview(const DecodedStream& stream, const std::map<uint8_t, uint32_t>& paints, int32_t max_side,
                            const std::vector<double>& dot_areas) {
  RgbPicture out = CompositePreviewSize(stream, max_side);
  if (out.width < 1) return out;
  const int64_t f = out.scale;
  // The planes of each colour: one, or one per layer.
  std::map<uint8_t, std::vector<const DotPlane*>> colours;
  for (const DotPlane* plane : stream.AllPlanes()) colours[plane->colour].push_back(plane);
  const auto [width, height] = PlanesSpan(stream);
  // Transmission of each channel, 1 = paper white; each ink takes away what
  // its paint absorbs, in proportion to the mean area its dots cover over
  // the square. One picture row at a time, so the work memory is a row.
  struct Layer {
    const DotPlane* plane;
    double area[256];  // of a dot of each level
  };
  struct Ink {
    std::vector<Layer> layers;
    double absorb[3];
  };
  std::vector<Ink> inks;
  for (const auto& [colour, planes] : colours) {
    const auto it = paints.find(colour);
    const uint32_t paint = it != paints.end() ? it->second : 0x808080;
    Ink ink{{},
            {1.0 - ((paint >> 16) & 0xFF) / 255.0, 1.0 - ((paint >> 8) & 0xFF) / 255.0, 1.0 - (paint & 0xFF) / 255.0}};
    for (const DotPlane* plane : planes) {
      Layer layer{plane, {}};
      const int max = std::clamp(plane->MaxLevel(), 1, 255);
      const bool listed = static_cast<size_t>(max) == dot_areas.size();
      for (int level = 1; level < 256; ++level) {
        layer.area[level] = level > max ? 1.0
                            : listed    ? std::clamp(dot_areas[static_cast<size_t>(level - 1)], 0.0, 1.0)
                                        : static_cast<double>(level) / max;
      }
      ink.layers.push_back(layer);
    }
    inks.push_back(std::move(ink));
  }
  const size_t row_pixels = static_cast<size_t>(out.width);
  const double cells = static_cast<double>(f * f);
  out.rgb.resize(3 * row_pixels * static_cast<size_t>(out.height));
  std::vector<double> light(3 * row_pixels);
  std::vector<double> sums(row_pixels);
  std::vector<double> covered(static_cast<size_t>(width));  // of one line's cells by the layers
  for (int32_t oy = 0; oy < out.height; ++oy) {
    std::fill(light.begin(), light.end(), 1.0);
    for (const Ink& ink : inks) {
      std::fill(sums.begin(), sums.end(), 0.0);
      for (int64_t y = oy * f; y < std::min<int64_t>((oy + 1) * f, height); ++y) {
        const auto row_of = [y](const DotPlane& plane) {
          return plane.levels.data() + static_cast<size_t>(y) * static_cast<size_t>(plane.width);
        };
        if (ink.layers.size() == 1) {
          const Layer& layer = ink.layers[0];
          if (y >= layer.plane->height) continue;
          const uint8_t* row = row_of(*layer.plane);
          for (int32_t x = 0; x < layer.plane->width; ++x) sums[static_cast<size_t>(x / f)] += layer.area[row[x]];
          continue;
        }
        // The largest dot of the layers covers each cell.
        std::fill(covered.begin(), covered.end(), 0.0);
        for (const Layer& layer : ink.layers) {
          if (y >= layer.plane->height) continue;
          const uint8_t* row = row_of(*layer.plane);
          for (int32_t x = 0; x < layer.plane->width; ++x) {
            covered[static_cast<size_t>(x)] = std::max(covered[static_cast<size_t>(x)], layer.area[row[x]]);
          }
        }
        for (size_t x = 0; x < covered.size(); ++x) sums[x / static_cast<size_t>(f)] += covered[x];
      }
      for (size_t ox = 0; ox < row_pixels; ++ox) {
        const double c = sums[ox] / cells;
        for (int k = 0; k < 3; ++k) light[3 * ox + k] *= 1.0 - c * ink.absorb[k];
      }
    }
    uint8_t* dst = out.rgb.data() + 3 * row_pixels * static_cast<size_t>(oy);
    for (size_t i = 0; i < light.size(); ++i) dst[i] = static_cast<uint8_t>(std::lround(255.0 * light[i]));
  }
  return out;
}

}  // namespace vorn::tools

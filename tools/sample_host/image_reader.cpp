#include "tools/sample_host/image_reader.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

namespace vorn::sample_host {

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

bool Fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

// The picture's byte count, or -1 when a side or the total is beyond the
// limits.
int64_t CheckedBytes(int64_t width, int64_t height, int64_t channels, const ImageLimits& limits) {
  if (width < 1 || height < 1 || width > limits.max_side || height > limits.max_side) return -1;
  const int64_t bytes = width * height * channels;  // at most 2^15 * 2^15 * 3: fits
  return bytes > limits.max_bytes ? -1 : bytes;
}

std::string SizeText(int64_t width, int64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// ---- PGM and PPM ------------------------------------------------------------

class PnmHeader {
 public:
  PnmHeader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // The next decimal number after white space and comments; false at the
  // end of the data, at any other byte, or for more than 9 digits.
  bool Number(int64_t* value) {
    SkipSpace();
    int digits = 0;
    int64_t v = 0;
    while (pos_ < size_ && data_[pos_] >= '0' && data_[pos_] <= '9') {
      if (++digits > 9) return false;
      v = v * 10 + (data_[pos_] - '0');
      ++pos_;
    }
    if (digits == 0) return false;
    *value = v;
    return true;
  }
  // Exactly one white-space byte ends the header.
  bool EndOfHeader() {
    if (pos_ >= size_ || !IsSpace(data_[pos_])) return false;
    ++pos_;
    return true;
  }
  size_t pos() const { return pos_; }

 private:
  static bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
  void SkipSpace() {
    while (pos_ < size_) {
      if (IsSpace(data_[pos_])) {
        ++pos_;
      } else if (data_[pos_] == '#') {
        while (pos_ < size_ && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
      } else {
        break;
      }
    }
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 2;  // after the magic
};

bool ReadPnm(const uint8_t* data, size_t size, HostImage* image, std::string* error, const ImageLimits& limits) {
  const int64_t channels = data[1] == '5' ? 1 : 3;
  const char* kind = channels == 1 ? "PGM" : "PPM";
  PnmHeader header(data, size);
  int64_t width = 0, height = 0, maxval = 0;
  if (!header.Number(&width) || !header.Number(&height) || !header.Number(&maxval) || !header.EndOfHeader()) {
    return Fail(error, std::string("bad ") + kind + " header");
  }
  if (maxval < 1 || maxval > 255) {
    return Fail(error, std::string(kind) + " maximum value " + std::to_string(maxval) +
                           " is not supported (8-bit samples, 1 to 255)");
  }
  const int64_t bytes = CheckedBytes(width, height, channels, limits);
  if (bytes < 0) return Fail(error, std::string(kind) + " size " + SizeText(width, height) + " is out of range");
  if (static_cast<uint64_t>(size - header.pos()) < static_cast<uint64_t>(bytes)) {
    return Fail(error, std::string(kind) + " data is truncated");
  }
  image->width = static_cast<int32_t>(width);
  image->height = static_cast<int32_t>(height);
  image->channels = static_cast<int32_t>(channels);
  image->pixels.assign(data + header.pos(), data + header.pos() + bytes);
  if (maxval != 255) {
    for (uint8_t& s : image->pixels) {
      s = static_cast<uint8_t>(s >= maxval ? 255 : (s * 255 + maxval / 2) / maxval);
    }
  }
  return true;
}

// ---- PNG --------------------------------------------------------------------

struct PngSource {
  const uint8_t* data;
  size_t size;
  size_t pos;
  char message[200];
  png_bytep* rows;  // here, not in a local, so that a jump back sees it
};

void PngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (n > src->size - src->pos) png_error(png, "PNG data is truncated");
  std::memcpy(out, src->data + src->pos, n);
  src->pos += n;
}

void PngError(png_structp png, png_const_charp text) {
  auto* src = static_cast<PngSource*>(png_get_error_ptr(png));
  std::snprintf(src->message, sizeof src->message, "%s", text);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// Between setjmp and the jumps no C++ object is made and no local changes:
// what a jump back needs lives in *src, the picture is reached through the
// pointer and filled after the size checks.
bool ReadPngRows(PngSource* src, HostImage* image, std::string* error, const ImageLimits& limits) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, src, &PngError, &PngWarning);
  png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return Fail(error, "libpng cannot start");
  }
  src->rows = nullptr;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(src->rows);
    src->rows = nullptr;
    return Fail(error, std::string("bad PNG file: ") + src->message);
  }
  png_set_read_fn(png, src, &PngRead);
  // libpng refuses larger headers itself; the totals are checked below.
  png_set_user_limits(png, static_cast<png_uint_32>(limits.max_side), static_cast<png_uint_32>(limits.max_side));
  png_read_info(png, info);
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_palette_to_rgb(png);
  png_set_expand_gray_1_2_4_to_8(png);
  png_set_packing(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const int64_t width = png_get_image_width(png, info);
  const int64_t height = png_get_image_height(png, info);
  const int64_t channels = png_get_channels(png, info);
  const int64_t bytes = CheckedBytes(width, height, channels, limits);
  if (bytes < 0 || (channels != 1 && channels != 3) ||
      static_cast<int64_t>(png_get_rowbytes(png, info)) != width * channels) {
    std::snprintf(src->message, sizeof src->message, "size %lld x %lld with %lld channels is out of range",
                  static_cast<long long>(width), static_cast<long long>(height), static_cast<long long>(channels));
    png_longjmp(png, 1);
  }
  bool allocated = true;
  try {
    image->pixels.resize(static_cast<size_t>(bytes));
  } catch (const std::bad_alloc&) {
    allocated = false;
  }
  if (!allocated) png_error(png, "no memory for the picture");
  src->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * static_cast<size_t>(height)));
  if (src->rows == nullptr) png_error(png, "no memory for the rows");
  for (int64_t y = 0; y < height; ++y) src->rows[y] = image->pixels.data() + y * width * channels;
  png_read_image(png, src->rows);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::free(src->rows);
  src->rows = nullptr;
  image->width = static_cast<int32_t>(width);
  image->height = static_cast<int32_t>(height);
  image->channels = static_cast<int32_t>(channels);
  return true;
}

}  // namespace

bool ReadImageBytes(const uint8_t* data, size_t size, HostImage* image, std::string* error,
                    const ImageLimits& limits) {
  *image = HostImage();
  if (size >= 2 && data[0] == 'P' && (data[1] == '5' || data[1] == '6')) {
    if (!ReadPnm(data, size, image, error, limits)) {
      *image = HostImage();
      return false;
    }
    return true;
  }
  if (size >= sizeof kPngSignature && std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0) {
    PngSource src{data, size, 0, {}, nullptr};
    if (!ReadPngRows(&src, image, error, limits)) {
      *image = HostImage();
      return false;
    }
    return true;
  }
  return Fail(error, "not a binary PGM, PPM or PNG file");
}

bool ReadImageFile(const std::string& path, HostImage* image, std::string* error, const ImageLimits& limits) {
  *image = HostImage();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return Fail(error, "cannot open " + path + ": " + std::strerror(errno));
  // A picture within the limits never needs a larger file than this.
  const uint64_t cap = static_cast<uint64_t>(limits.max_bytes) * 2 + (1u << 20);
  std::vector<uint8_t> bytes;
  uint8_t chunk[1 << 16];
  size_t n = 0;
  bool too_large = false;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    if (bytes.size() + n > cap) {
      too_large = true;
      break;
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  const bool read_error = std::ferror(f) != 0;
  std::fclose(f);
  if (read_error) return Fail(error, "cannot read " + path);
  if (too_large) return Fail(error, path + " is larger than any picture within the limits");
  std::string why;
  if (!ReadImageBytes(bytes.data(), bytes.size(), image, &why, limits)) return Fail(error, path + ": " + why);
  return true;
}

}  // namespace vorn::sample_host

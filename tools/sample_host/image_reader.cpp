#include "tools/sample_host/image_reader.h"

#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace vorn::sample_host {

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

bool Fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

std::string SizeText(int64_t width, int64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// Why a picture of this size is refused, naming the limit it passes; ""
// when it is within them.
std::string SizeProblem(int64_t width, int64_t height, int64_t channels, const ImageLimits& limits) {
  if (width < 1 || height < 1) return "a side of no pixels";
  if (width > limits.max_side || height > limits.max_side) {
    return "a side above the host's limit of " + std::to_string(limits.max_side) + " pixels";
  }
  const int64_t bytes = width * height * channels;  // at most 2^15 * 2^15 * 3: fits
  if (bytes > limits.max_bytes) {
    return std::to_string(bytes) + " bytes of samples, above the host's limit of " + ByteLimitText(limits.max_bytes);
  }
  return "";
}

// The bytes of a file held in memory, or of an open file (closed with the
// source).
class Source {
 public:
  Source(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit Source(std::FILE* file) : file_(file) {
    struct stat st;
    if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<size_t>(st.st_size);
  }
  ~Source() {
    if (file_ != nullptr) std::fclose(file_);
  }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  // Up to n bytes into out: fewer only at the end of the data or when the
  // file cannot be read.
  size_t Read(uint8_t* out, size_t n) {
    if (file_ != nullptr) {
      errno = 0;
      const size_t got = std::fread(out, 1, n, file_);
      if (got != n && std::ferror(file_) != 0 && error_ == 0) error_ = errno;
      pos_ += got;
      return got;
    }
    n = std::min(n, size_ - pos_);
    if (n != 0) std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return n;
  }
  // The next byte, -1 at the end; Peek leaves it.
  int Peek() {
    if (file_ == nullptr) return pos_ < size_ ? data_[pos_] : -1;
    errno = 0;
    const int c = std::getc(file_);
    if (c == EOF) {
      if (std::ferror(file_) != 0 && error_ == 0) error_ = errno;
      return -1;
    }
    std::ungetc(c, file_);
    return c;
  }
  void Skip() {
    if (Peek() < 0) return;
    if (file_ != nullptr) std::getc(file_);
    ++pos_;
  }
  bool failed() const { return file_ != nullptr && std::ferror(file_) != 0; }
  // Why the file could not be read, after failed(): "it is a folder" or the
  // system's reason.
  std::string failure() const {
    if (error_ == EISDIR) return "it is a folder";
    return error_ != 0 ? std::strerror(error_) : "read error";
  }
  // The bytes left, when the size is known (memory, a regular file); -1
  // otherwise.
  int64_t remaining() const {
    if (file_ != nullptr && size_ == kUnknown) return -1;
    return pos_ >= size_ ? 0 : static_cast<int64_t>(size_ - pos_);
  }

 private:
  static constexpr size_t kUnknown = ~size_t{0};
  std::FILE* file_ = nullptr;
  const uint8_t* data_ = nullptr;
  size_t size_ = kUnknown;
  size_t pos_ = 0;
  int error_ = 0;  // errno of the first failed read
};

// ---- PGM and PPM ------------------------------------------------------------

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

void SkipSpace(Source& s) {
  for (int c = s.Peek(); c >= 0; c = s.Peek()) {
    if (IsSpace(c)) {
      s.Skip();
    } else if (c == '#') {
      while ((c = s.Peek()) >= 0 && c != '\n' && c != '\r') s.Skip();
    } else {
      break;
    }
  }
}

// The next decimal number after white space and comments; false at the end
// of the data, at any other byte, or for more than 9 digits.
bool Number(Source& s, int64_t* value) {
  SkipSpace(s);
  int digits = 0;
  int64_t v = 0;
  for (int c = s.Peek(); c >= '0' && c <= '9'; c = s.Peek()) {
    if (++digits > 9) return false;
    v = v * 10 + (c - '0');
    s.Skip();
  }
  if (digits == 0) return false;
  *value = v;
  return true;
}

// Exactly one white-space byte ends the header.
bool EndOfHeader(Source& s) {
  if (!IsSpace(s.Peek())) return false;
  s.Skip();
  return true;
}

class PnmRows : public ImageRows {
 public:
  // The header after the magic; NULL with a message when it is refused.
  static std::unique_ptr<ImageRows> Open(std::unique_ptr<Source> src, bool grey, std::string* error,
                                         const ImageLimits& limits) {
    const int64_t channels = grey ? 1 : 3;
    const std::string kind = grey ? "PGM" : "PPM";
    int64_t width = 0, height = 0, maxval = 0;
    if (!Number(*src, &width) || !Number(*src, &height) || !Number(*src, &maxval) || !EndOfHeader(*src)) {
      Fail(error, "bad " + kind + " header");
      return nullptr;
    }
    if (maxval < 1 || maxval > 255) {
      Fail(error, kind + " maximum value " + std::to_string(maxval) + " is not supported (8-bit samples, 1 to 255)");
      return nullptr;
    }
    if (const std::string problem = SizeProblem(width, height, channels, limits); !problem.empty()) {
      Fail(error, kind + " size " + SizeText(width, height) + " is out of range: " + problem);
      return nullptr;
    }
    const int64_t bytes = width * height * channels;
    if (const int64_t left = src->remaining(); left >= 0 && left < bytes) {
      Fail(error, kind + " data is truncated");
      return nullptr;
    }
    return std::unique_ptr<ImageRows>(new PnmRows(std::move(src), kind, static_cast<int32_t>(width),
                                                  static_cast<int32_t>(height), static_cast<int32_t>(channels),
                                                  static_cast<int>(maxval)));
  }

 protected:
  const uint8_t* NextRow(std::string* error) override {
    if (src_->Read(row_.data(), row_.size()) != row_.size()) {
      Fail(error, src_->failed() ? "the file cannot be read: " + src_->failure() : kind_ + " data is truncated");
      return nullptr;
    }
    if (maxval_ != 255) {
      for (uint8_t& s : row_) s = static_cast<uint8_t>(s >= maxval_ ? 255 : (s * 255 + maxval_ / 2) / maxval_);
    }
    return row_.data();
  }

 private:
  PnmRows(std::unique_ptr<Source> src, std::string kind, int32_t width, int32_t height, int32_t channels, int maxval)
      : ImageRows(width, height, channels),
        src_(std::move(src)),
        kind_(std::move(kind)),
        maxval_(maxval),
        row_(static_cast<size_t>(width) * static_cast<size_t>(channels)) {}

  std::unique_ptr<Source> src_;
  std::string kind_;
  int maxval_;
  std::vector<uint8_t> row_;
};

// ---- PNG --------------------------------------------------------------------

// What libpng's callbacks and a jump back need; no C++ object, so that a
// jump out of libpng leaves nothing half-destroyed.
struct PngState {
  Source* src;
  png_structp png;
  png_infop info;
  char message[200];
};

void PngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* st = static_cast<PngState*>(png_get_io_ptr(png));
  if (st->src->Read(out, n) == n) return;
  if (!st->src->failed()) png_error(png, "PNG data is truncated");
  char text[sizeof st->message];
  std::snprintf(text, sizeof text, "the file cannot be read: %s", st->src->failure().c_str());
  png_error(png, text);
}

void PngError(png_structp png, png_const_charp text) {
  auto* st = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(st->message, sizeof st->message, "%s", text);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// The calls into libpng, each in a frame of its own that a jump returns
// from with false (and the message in st->message); between setjmp and the
// jumps no C++ object is made and no local changes.
struct PngHeader {
  int64_t width, height, channels, row_bytes;
  int passes;
  int32_t dpi_x, dpi_y;
  int32_t ignored_x, ignored_y;
};

// The pixels per metre of a pHYs chunk to the nearest dpi (a png_uint_32
// gives at most 109,094,944 dpi).
int32_t Dpi(png_uint_32 per_metre) { return static_cast<int32_t>(std::round(per_metre * 0.0254)); }

// One way of a pHYs chunk: its dpi when within the host's range, else 0
// with the dpi it gives in *ignored.
int32_t DpiInRange(png_uint_32 per_metre, int32_t* ignored) {
  const int32_t dpi = Dpi(per_metre);
  if (dpi >= kPictureDpiMin && dpi <= kPictureDpiMax) return dpi;
  *ignored = dpi;
  return 0;
}

// Reads the header and sets the transformations up; a picture with a side
// above max_side stops after the header (h->passes 0), before libpng makes
// any row buffer, so that the host's own message can name its limit.
bool PngStart(PngState* st, int64_t max_side, PngHeader* h) {
  if (setjmp(png_jmpbuf(st->png))) return false;
  png_set_read_fn(st->png, st, &PngRead);
  png_set_sig_bytes(st->png, sizeof kPngSignature);
  png_set_user_limits(st->png, 0x7FFFFFFF, 0x7FFFFFFF);  // the format's own limit
  png_read_info(st->png, st->info);
  h->width = png_get_image_width(st->png, st->info);
  h->height = png_get_image_height(st->png, st->info);
  h->passes = 0;
  if (h->width > max_side || h->height > max_side) return true;
  png_set_strip_16(st->png);
  png_set_strip_alpha(st->png);
  png_set_palette_to_rgb(st->png);
  png_set_expand_gray_1_2_4_to_8(st->png);
  png_set_packing(st->png);
  h->passes = png_set_interlace_handling(st->png);
  png_read_update_info(st->png, st->info);
  h->width = png_get_image_width(st->png, st->info);
  h->height = png_get_image_height(st->png, st->info);
  h->channels = png_get_channels(st->png, st->info);
  h->row_bytes = static_cast<int64_t>(png_get_rowbytes(st->png, st->info));
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  h->dpi_x = h->dpi_y = 0;
  h->ignored_x = h->ignored_y = -1;
  if (png_get_pHYs(st->png, st->info, &x, &y, &unit) != 0 && unit == PNG_RESOLUTION_METER) {
    h->dpi_x = DpiInRange(x, &h->ignored_x);
    h->dpi_y = DpiInRange(y, &h->ignored_y);
  }
  return true;
}

bool PngRow(PngState* st, png_bytep row) {
  if (setjmp(png_jmpbuf(st->png))) return false;
  png_read_row(st->png, row, nullptr);
  return true;
}

bool PngImage(PngState* st, png_bytepp rows) {
  if (setjmp(png_jmpbuf(st->png))) return false;
  png_read_image(st->png, rows);
  return true;
}

bool PngEnd(PngState* st) {
  if (setjmp(png_jmpbuf(st->png))) return false;
  png_read_end(st->png, nullptr);
  return true;
}

class PngRows : public ImageRows {
 public:
  // After the signature: the header and the transformations; NULL with a
  // message when refused. An interlaced picture is read whole here, since
  // its rows come complete only with the last pass.
  static std::unique_ptr<ImageRows> Open(std::unique_ptr<Source> src, std::string* error, const ImageLimits& limits) {
    PngState st{src.get(), nullptr, nullptr, {}};
    st.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st, &PngError, &PngWarning);
    st.info = st.png == nullptr ? nullptr : png_create_info_struct(st.png);
    if (st.info == nullptr) {
      png_destroy_read_struct(&st.png, nullptr, nullptr);
      Fail(error, "libpng cannot start");
      return nullptr;
    }
    PngHeader h{};
    if (!PngStart(&st, limits.max_side, &h)) {
      png_destroy_read_struct(&st.png, &st.info, nullptr);
      Fail(error, std::string("bad PNG file: ") + st.message);
      return nullptr;
    }
    const auto refuse = [&](const std::string& text) {
      png_destroy_read_struct(&st.png, &st.info, nullptr);
      Fail(error, text);
      return nullptr;
    };
    if (h.passes == 0) h.channels = 1;  // stopped at a side above the limit
    if (const std::string problem = SizeProblem(h.width, h.height, h.channels, limits); !problem.empty()) {
      return refuse("PNG size " + SizeText(h.width, h.height) + " is out of range: " + problem);
    }
    const int64_t bytes = h.width * h.height * h.channels;
    if ((h.channels != 1 && h.channels != 3) || h.row_bytes != h.width * h.channels) {
      return refuse("bad PNG file: size " + SizeText(h.width, h.height) + " with " + std::to_string(h.channels) +
                    " channels is out of range");
    }
    std::unique_ptr<PngRows> rows(new (std::nothrow) PngRows(std::move(src), st, h));
    if (rows == nullptr) {
      png_destroy_read_struct(&st.png, &st.info, nullptr);
      Fail(error, "no memory for the picture");
      return nullptr;
    }
    if (h.passes > 1 && !rows->ReadInterlaced(bytes, error)) return nullptr;
    return rows;
  }

  ~PngRows() override { png_destroy_read_struct(&st_.png, &st_.info, nullptr); }

 protected:
  const uint8_t* NextRow(std::string* error) override {
    const size_t row_bytes = static_cast<size_t>(width()) * static_cast<size_t>(channels());
    if (!whole_.empty()) return whole_.data() + static_cast<size_t>(y_++) * row_bytes;
    if (!PngRow(&st_, row_.data()) || (++y_ == height() && !PngEnd(&st_))) {
      Fail(error, std::string("bad PNG file: ") + st_.message);
      return nullptr;
    }
    return row_.data();
  }

 private:
  PngRows(std::unique_ptr<Source> src, const PngState& st, const PngHeader& h)
      : ImageRows(static_cast<int32_t>(h.width), static_cast<int32_t>(h.height), static_cast<int32_t>(h.channels)),
        src_(std::move(src)),
        st_(st),
        row_(static_cast<size_t>(h.row_bytes)) {
    SetResolution(h.dpi_x, h.dpi_y);
    SetIgnoredResolution(h.ignored_x, h.ignored_y);
    // libpng's callbacks find the state through these pointers: point them
    // at this object's copy.
    png_set_read_fn(st_.png, &st_, &PngRead);
    png_set_error_fn(st_.png, &st_, &PngError, &PngWarning);
  }

  bool ReadInterlaced(int64_t bytes, std::string* error) {
    std::vector<png_bytep> rows;
    try {
      whole_.resize(static_cast<size_t>(bytes));
      rows.resize(static_cast<size_t>(height()));
    } catch (const std::bad_alloc&) {
      whole_.clear();
      return Fail(error, "no memory for the picture");
    }
    for (size_t y = 0; y < rows.size(); ++y) rows[y] = whole_.data() + y * row_.size();
    if (!PngImage(&st_, rows.data()) || !PngEnd(&st_)) {
      whole_.clear();
      return Fail(error, std::string("bad PNG file: ") + st_.message);
    }
    return true;
  }

  std::unique_ptr<Source> src_;
  PngState st_;
  std::vector<uint8_t> row_;
  std::vector<uint8_t> whole_;  // an interlaced picture
  int32_t y_ = 0;
};

// ---- Pictures in memory -----------------------------------------------------

class MemoryRows : public ImageRows {
 public:
  explicit MemoryRows(const HostImage& image)
      : ImageRows(image.width, image.height, image.channels), image_(image) {
    SetResolution(image.dpi_x, image.dpi_y);
    SetIgnoredResolution(image.ignored_dpi_x, image.ignored_dpi_y);
  }

 protected:
  const uint8_t* NextRow(std::string* error) override {
    const size_t row_bytes = static_cast<size_t>(std::max(width(), 0)) * static_cast<size_t>(std::max(channels(), 0));
    const size_t at = static_cast<size_t>(y_) * row_bytes;
    if (image_.pixels.size() < at + row_bytes) {
      Fail(error, "the picture holds fewer pixels than its size");
      return nullptr;
    }
    ++y_;
    return image_.pixels.data() + at;
  }

 private:
  const HostImage& image_;
  int32_t y_ = 0;
};

// The rows of a file from its first bytes; messages carry name (when not
// empty) before them.
std::unique_ptr<ImageRows> OpenSource(std::unique_ptr<Source> src, const std::string& name, std::string* error,
                                      const ImageLimits& limits) {
  std::string why;
  uint8_t magic[sizeof kPngSignature] = {};
  std::unique_ptr<ImageRows> rows;
  size_t got = src->Read(magic, 2);
  if (got == 2 && magic[0] == 'P' && (magic[1] == '5' || magic[1] == '6')) {
    rows = PnmRows::Open(std::move(src), magic[1] == '5', &why, limits);
  } else {
    if (got == 2) got += src->Read(magic + 2, sizeof magic - 2);
    if (src->failed()) {
      Fail(error, "cannot read " + name + ": " + src->failure());
      return nullptr;
    }
    if (got == sizeof magic && std::memcmp(magic, kPngSignature, sizeof magic) == 0) {
      rows = PngRows::Open(std::move(src), &why, limits);
    } else {
      why = "not a binary PGM, PPM or PNG file";
    }
  }
  if (rows == nullptr) Fail(error, name.empty() ? why : name + ": " + why);
  return rows;
}

// Every row of the picture into a HostImage.
bool ReadWhole(std::unique_ptr<ImageRows> rows, const std::string& name, HostImage* image, std::string* error) {
  if (rows == nullptr) return false;
  HostImage out;
  out.width = rows->width();
  out.height = rows->height();
  out.channels = rows->channels();
  out.dpi_x = rows->dpi_x();
  out.dpi_y = rows->dpi_y();
  out.ignored_dpi_x = rows->ignored_dpi_x();
  out.ignored_dpi_y = rows->ignored_dpi_y();
  const size_t row_bytes = static_cast<size_t>(out.width) * static_cast<size_t>(out.channels);
  try {
    out.pixels.resize(row_bytes * static_cast<size_t>(out.height));
  } catch (const std::bad_alloc&) {
    return Fail(error, "no memory for the picture");
  }
  std::string why;
  if (!rows->Read(out.pixels.data(), row_bytes, out.height, out.channels, &why)) {
    return Fail(error, name.empty() ? why : name + ": " + why);
  }
  *image = std::move(out);
  return true;
}

}  // namespace

std::string ByteLimitText(int64_t bytes) {
  constexpr int64_t kMiB = int64_t{1} << 20;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

bool ImageRows::Read(uint8_t* dst, size_t stride, int32_t rows, int32_t out_channels, std::string* error) {
  if (rows < 0 || rows > height_ - next_) return Fail(error, "rows asked beyond the picture's height");
  if (out_channels != channels_ && out_channels != 4) return Fail(error, "no such conversion of the picture's pixels");
  const size_t width = static_cast<size_t>(width_);
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* in = NextRow(error);
    if (in == nullptr) return false;
    ++next_;
    uint8_t* out = dst + static_cast<size_t>(r) * stride;
    if (out_channels == channels_) {
      std::memcpy(out, in, width * static_cast<size_t>(channels_));
    } else if (channels_ == 3) {
      for (size_t x = 0; x < width; ++x) {
        out[4 * x] = in[3 * x];
        out[4 * x + 1] = in[3 * x + 1];
        out[4 * x + 2] = in[3 * x + 2];
        out[4 * x + 3] = 0;
      }
    } else {
      const size_t step = static_cast<size_t>(channels_);
      for (size_t x = 0; x < width; ++x) {
        const uint8_t v = in[step * x];
        out[4 * x] = v;
        out[4 * x + 1] = v;
        out[4 * x + 2] = v;
        out[4 * x + 3] = 0;
      }
    }
  }
  return true;
}

std::unique_ptr<ImageRows> OpenImageFile(const std::string& path, std::string* error, const ImageLimits& limits) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    Fail(error, "cannot open " + path + ": " + std::strerror(errno));
    return nullptr;
  }
  return OpenSource(std::make_unique<Source>(f), path, error, limits);
}

std::unique_ptr<ImageRows> OpenImageBytes(const uint8_t* data, size_t size, std::string* error,
                                          const ImageLimits& limits) {
  return OpenSource(std::make_unique<Source>(data, size), "", error, limits);
}

std::unique_ptr<ImageRows> PictureRows(const HostImage& image) { return std::make_unique<MemoryRows>(image); }

bool ReadImageBytes(const uint8_t* data, size_t size, HostImage* image, std::string* error,
                    const ImageLimits& limits) {
  *image = HostImage();
  return ReadWhole(OpenImageBytes(data, size, error, limits), "", image, error);
}

bool ReadImageFile(const std::string& path, HostImage* image, std::string* error, const ImageLimits& limits) {
  *image = HostImage();
  return ReadWhole(OpenImageFile(path, error, limits), path, image, error);
}

}  // namespace vorn::sample_host

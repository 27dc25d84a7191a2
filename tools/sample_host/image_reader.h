// The sample host's image readers: binary PGM (P5) and PPM (P6) with 8-bit
// samples, and PNG through libpng. Every picture becomes 8-bit grey or RGB,
// rows top to bottom, samples interleaved.
//
// A picture is read a row at a time (ImageRows), so that a host converts its
// rows straight into the band it hands over and never holds the whole
// picture; ReadImageFile and ReadImageBytes read every row into a HostImage.
// Sizes from a file are checked against the limits before anything is
// allocated; a malformed header or an unsupported form is an error with a
// message before any row, and so is data cut short wherever the size of
// what remains is known (bytes in memory, a regular file). A PNG whose data
// break off fails at the row where they do.
#ifndef VORN_TOOLS_SAMPLE_HOST_IMAGE_READER_H
#define VORN_TOOLS_SAMPLE_HOST_IMAGE_READER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vorn::sample_host {

struct HostImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;  // 1 grey, 3 RGB; 4 CMYK (never read from a file)
  std::vector<uint8_t> pixels;  // width x height x channels bytes
  // The resolution the file gives (a PNG's pHYs in pixels per metre, to
  // the nearest dpi), 0 when it gives none or one out of the host's range
  // (kPictureDpiMin to kPictureDpiMax).
  int32_t dpi_x = 0;
  int32_t dpi_y = 0;
  // The dpi a pHYs gives out of that range, which the host leaves aside;
  // -1 when it gives none out of range.
  int32_t ignored_dpi_x = -1;
  int32_t ignored_dpi_y = -1;
};

// The resolutions the host takes, from a picture or its command line.
constexpr int32_t kPictureDpiMin = 1;
constexpr int32_t kPictureDpiMax = 9600;

// The host's own limits; a picture beyond them is refused with a message
// that names the limit.
struct ImageLimits {
  int64_t max_side = 32768;            // pixels, each direction
  int64_t max_bytes = int64_t{1} << 28;  // width x height x channels (256 MiB)
};
// "256 MiB" for a whole number of MiB, else "N bytes".
std::string ByteLimitText(int64_t bytes);

// The rows of a picture, top to bottom.
class ImageRows {
 public:
  virtual ~ImageRows() = default;
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t channels() const { return channels_; }
  int32_t dpi_x() const { return dpi_x_; }
  int32_t dpi_y() const { return dpi_y_; }
  // As HostImage's: the dpi of a pHYs out of range, -1 for none.
  int32_t ignored_dpi_x() const { return ignored_dpi_x_; }
  int32_t ignored_dpi_y() const { return ignored_dpi_y_; }

  // Reads the next `rows` rows into dst, row r at dst + r x stride, each
  // pixel as out_channels bytes: the picture's own samples when out_channels
  // is channels(), else (out_channels 4) R, G, B and a 0 byte, where a
  // picture that is not RGB gives its first sample as R, G and B. False
  // with a message when the rows run past the picture or its data fail.
  bool Read(uint8_t* dst, size_t stride, int32_t rows, int32_t out_channels, std::string* error);

 protected:
  ImageRows(int32_t width, int32_t height, int32_t channels) : width_(width), height_(height), channels_(channels) {}
  void SetResolution(int32_t x, int32_t y) {
    dpi_x_ = x;
    dpi_y_ = y;
  }
  void SetIgnoredResolution(int32_t x, int32_t y) {
    ignored_dpi_x_ = x;
    ignored_dpi_y_ = y;
  }
  // The next row in the picture's own layout, valid until the next call;
  // NULL with a message when it cannot be read.
  virtual const uint8_t* NextRow(std::string* error) = 0;

 private:
  int32_t width_, height_, channels_;
  int32_t dpi_x_ = 0, dpi_y_ = 0;
  int32_t ignored_dpi_x_ = -1, ignored_dpi_y_ = -1;
  int32_t next_ = 0;
};

// The rows of a PGM, PPM or PNG file, told apart by its first bytes; NULL
// and a message in *error when it cannot be opened or its header is refused.
// Messages other than the one for a file that cannot be opened start with
// the path.
std::unique_ptr<ImageRows> OpenImageFile(const std::string& path, std::string* error, const ImageLimits& limits = {});
// The same for a file held in memory (which must outlive the rows).
std::unique_ptr<ImageRows> OpenImageBytes(const uint8_t* data, size_t size, std::string* error,
                                          const ImageLimits& limits = {});
// The rows of a picture already in memory (which must outlive them).
std::unique_ptr<ImageRows> PictureRows(const HostImage& image);

// Reads a PGM, PPM or PNG file whole. False and a message in *error when it
// cannot.
bool ReadImageFile(const std::string& path, HostImage* image, std::string* error, const ImageLimits& limits = {});

// The same for an image held in memory.
bool ReadImageBytes(const uint8_t* data, size_t size, HostImage* image, std::string* error,
                    const ImageLimits& limits = {});

}  // namespace vorn::sample_host

#endif

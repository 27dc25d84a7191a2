// vorn_stream_decode: rebuilds the dot planes of a printer data stream.
//
//   vorn_stream_decode [--png] [--skip-unknown] [--row-pitch N] [--first-line N]
//                      [--preview FILE [--max-side N] [--ink CC=RRGGBB]...
//                      [--dot-areas P1,P2,...]] STREAM PREFIX
//
// --row-pitch: lines between the rows of one raster command (an interleaved
// stream: the nozzle pitch, 1 to 1024, default 1); --first-line: the line the
// first raster command stands at before any feed (-1000000 to 1000000,
// default 0).
// Writes one picture per colour byte, PREFIX-<colour as two hex digits>.pgm
// (or .png), and prints a line per plane and the count of each command. With
// --preview also the composite of all planes as an RGB PNG, each colour
// byte CC (two hex digits) painted in its --ink colour by the area its dots
// cover, reduced so that no side exceeds N pixels (16 to 16384, default
// 1600). --dot-areas gives the area of a dot of each level, 1 up, in percent
// of its pixel (0 to 100), for the planes whose highest level is the count
// of the list; other planes' dots cover their level over the highest level. Exit 0 when the
// stream decoded; 1 with a message for every failure: a stream
// that cannot be read, does not decode (the planes up to the failure are
// still written) or asks for planes beyond the limits, or a picture that
// cannot be written; 2 with the usage text for a bad command line.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "tools/stream_decoder/stream_decoder.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: vorn_stream_decode [--png] [--skip-unknown] [--row-pitch N] [--first-line N] "
               "[--preview FILE [--max-side N] "
               "[--ink CC=RRGGBB]... [--dot-areas P1,P2,...]] STREAM PREFIX\n");
  return 2;
}

// The whole regular file at path; false with a message otherwise.
bool ReadStream(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = "cannot read " + path + ": not a regular file";
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  uint8_t chunk[1 << 16];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out->insert(out->end(), chunk, chunk + n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) *error = "cannot read " + path;
  return !failed;
}

// "CC=RRGGBB": a colour byte and its paint.
bool ParseInk(const std::string& text, std::map<uint8_t, uint32_t>* paints) {
  if (text.size() != 9 || text[2] != '=') return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i != 2 && std::isxdigit(static_cast<unsigned char>(text[i])) == 0) return false;
  }
  (*paints)[static_cast<uint8_t>(std::stoul(text.substr(0, 2), nullptr, 16))] =
      static_cast<uint32_t>(std::stoul(text.substr(3), nullptr, 16));
  return true;
}

// A decimal number in [lo, hi].
bool ParseNumber(const char* text, long lo, long hi, long* out) {
  if (text == nullptr) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// "P1,P2,...": 1 to 255 percentages of 0 to 100, as shares of 1.
bool ParseAreas(const std::string& text, std::vector<double>* areas) {
  areas->clear();
  size_t at = 0;
  while (at <= text.size() && areas->size() < 256) {
    const size_t comma = std::min(text.find(',', at), text.size());
    const std::string item = text.substr(at, comma - at);
    if (item.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(item.c_str(), &end);
    if (errno != 0 || end == item.c_str() || *end != '\0' || !(v >= 0 && v <= 100)) return false;
    areas->push_back(v / 100);
    at = comma + 1;
  }
  return !areas->empty() && areas->size() <= 255;
}

bool ParseSide(const char* text, int32_t* side) {
  long v = 0;
  if (!ParseNumber(text, 16, 16384, &v)) return false;
  *side = static_cast<int32_t>(v);
  return true;
}

int Run(int argc, char** argv) {
  using namespace vorn::tools;
  bool png = false;
  DecodeOptions options;
  std::vector<std::string> paths;
  std::string preview;
  int32_t max_side = 1600;
  std::map<uint8_t, uint32_t> paints;
  std::vector<double> areas;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--preview" || arg == "--max-side" || arg == "--ink" || arg == "--row-pitch" ||
        arg == "--first-line" || arg == "--dot-areas") {
      if (next == nullptr) return Usage();
      ++i;
      long v = 0;
      if (arg == "--row-pitch" || arg == "--first-line") {
        const bool pitch = arg == "--row-pitch";
        if (!ParseNumber(next, pitch ? 1 : -1000000, pitch ? 1024 : 1000000, &v)) return Usage();
        if (pitch) {
          options.row_pitch = static_cast<int32_t>(v);
        } else {
          options.first_line = v;
        }
      } else if (arg == "--preview") {
        preview = next;
      } else if (arg == "--dot-areas") {
        if (!ParseAreas(next, &areas)) return Usage();
      } else if (arg == "--max-side" ? !ParseSide(next, &max_side) : !ParseInk(next, &paints)) {
        return Usage();
      }
    } else if (arg == "--png") {
      png = true;
    } else if (arg == "--skip-unknown") {
      options.skip_unknown = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.size() != 2) return Usage();

  std::vector<uint8_t> stream;
  std::string read_error;
  if (!ReadStream(paths[0], &stream, &read_error)) {
    std::fprintf(stderr, "%s\n", read_error.c_str());
    return 1;
  }
  const DecodedStream decoded = DecodeStream(stream, options);

  int status = 0;
  for (const auto& [colour, plane] : decoded.planes) {
    char name[8];
    std::snprintf(name, sizeof name, "-%02X", colour);
    const std::string path = paths[1] + name + (png ? ".png" : ".pgm");
    std::printf("colour %02X: %d x %d pixels, %d bits\n", colour, plane.width, plane.height, plane.bits);
    if (plane.width < 1 || plane.height < 1) continue;
    std::string error;
    if (!(png ? WritePng(plane, path, &error) : WritePgm(plane, path, &error))) {
      std::fprintf(stderr, "%s\n", error.c_str());
      status = 1;
    }
  }
  const char* names[] = {"feed", "position", "raster", "carriage return", "other", "unknown byte"};
  for (int k = 0; k < 6; ++k) {
    const size_t n = decoded.Of(static_cast<CommandKind>(k)).size();
    if (n != 0) std::printf("%s: %zu\n", names[k], n);
  }
  if (!preview.empty()) {
    const RgbPicture picture = CompositePreview(decoded, paints, max_side, areas);
    std::string error;
    if (!WriteRgbPng(picture, preview, &error)) {
      std::fprintf(stderr, "preview %s: %s\n", preview.c_str(), error.c_str());
      status = 1;
    } else {
      std::printf("preview: %d x %d pixels, 1:%d, %s\n", picture.width, picture.height, picture.scale,
                  preview.c_str());
    }
  }
  if (!decoded.ok) {
    std::fprintf(stderr, "stream error at offset %zu: %s\n", decoded.error_offset, decoded.error.c_str());
    return 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorn_stream_decode: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "vorn_stream_decode: unexpected failure\n");
  }
  return 1;
}

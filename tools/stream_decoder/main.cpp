// vorn_stream_decode: rebuilds the dot planes of a printer data stream.
//
//   vorn_stream_decode [--png] [--skip-unknown] STREAM PREFIX
//
// Writes one picture per colour byte, PREFIX-<colour as two hex digits>.pgm
// (or .png), and prints a line per plane and the count of each command. Exit
// 0 when the stream decoded, 1 when it did not (the planes up to the failure
// are still written), 2 for a usage or file error.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/stream_decoder/stream_decoder.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: vorn_stream_decode [--png] [--skip-unknown] STREAM PREFIX\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vorn::tools;
  bool png = false;
  DecodeOptions options;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--png") {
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

  std::ifstream in(paths[0], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", paths[0].c_str());
    return 2;
  }
  const std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
      status = 2;
    }
  }
  const char* names[] = {"feed", "position", "raster", "carriage return", "other", "unknown byte"};
  for (int k = 0; k < 6; ++k) {
    const size_t n = decoded.Of(static_cast<CommandKind>(k)).size();
    if (n != 0) std::printf("%s: %zu\n", names[k], n);
  }
  if (!decoded.ok) {
    std::fprintf(stderr, "stream error at offset %zu: %s\n", decoded.error_offset, decoded.error.c_str());
    return 1;
  }
  return status;
}

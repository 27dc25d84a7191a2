// Writes the fixture builder's sample colour-table documents into a folder,
// one file each: the seeds of the colour-table document fuzz corpus.
//
//   vorn_colour_table_gen <folder>
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/fixtures/ruk_resources.h"

using namespace vorn::fixtures;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  for (const auto& [name, table] : SampleColourTables()) {
    const Bytes bytes = ColourTableBytes(table);
    const std::string path = std::string(argv[1]) + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}

// Writes resource 256 of the three interleave schemes (plain, four inks,
// 2-bit dots) into a folder, one file each: the seeds of the parser's fuzz
// corpus.
//
//   vorn_weave_gen <folder>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/fixtures/weave_resource.h"

using namespace vorn::fixtures;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::vector<uint8_t> inks = {0x01, 0x02, 0x03, 0x04};
  WeaveDescription old_two_pass = WeaveSchemeTwoPass(inks, 2);
  old_two_pass.format_minor = 1;
  const struct {
    const char* name;
    WeaveDescription tables;
  } schemes[] = {
      {"one_pass", WeaveSchemeOnePass(inks, 2)},
      {"two_pass", WeaveSchemeTwoPass(inks, 2)},
      {"four_pass", WeaveSchemeFourPass(inks, 2)},
      {"two_pass_v11", old_two_pass},
  };
  for (const auto& s : schemes) {
    const std::vector<uint8_t> bytes = s.tables.Plain();
    const std::string path = std::string(argv[1]) + "/" + s.name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "%s: cannot write\n", path.c_str());
      return 1;
    }
  }
  return 0;
}

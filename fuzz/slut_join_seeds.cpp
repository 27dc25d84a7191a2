// Writes the seeds of the table-image join's fuzz target into a folder,
// one file each: the fixture forms joined as the stacked stage's tests join
// them, and malformed images that the join refuses. Each seed is run
// through the target's exercise first; a seed with another outcome than
// the one written beside it is an error.
//
//   slut_join_seeds <folder>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/scratch_folder.h"
#include "fuzz/slut_join_exercise.h"
#include "tools/fixtures/slut_image.h"

using namespace vorn;
using namespace vorn::fuzzing;
using fixtures::Bytes;
using fixtures::SlutBlock;

namespace {

struct Seed {
  std::string name;
  int32_t layers;
  uint8_t flags;
  std::vector<Bytes> slots;
  uint32_t code;
  size_t joinedSize;  // 0 for a refusal
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const Bytes f1 = fixtures::SlutImageBytes(fixtures::SlutFormF1());
  const Bytes f2 = fixtures::SlutImageBytes(fixtures::SlutFormF2());
  const Bytes f3 = fixtures::SlutImageBytes(fixtures::SlutFormF3());
  const Bytes four(4, 0), eight(8, 0), tableData(24, 7);
  const SlutBlock header{0x1030, four}, dither{0x40000, eight}, table{0x40010, tableData}, end{0, {}};
  const Bytes pastEnd = fixtures::SlutBlocksBytes({header, dither, {0x40010, tableData, 25}});
  const Bytes noDither = fixtures::SlutBlocksBytes({header, table, {0x50, four}, end});
  const Bytes noRemainder = fixtures::SlutBlocksBytes({header, dither, table});

  const uint8_t rgb = kSlutColourImage, ink = kSlutOtherImage | kSlutSpecialImage;
  const uint8_t mixed = kSlutColourImage | kSlutOtherImage | kSlutSpecialImage | kSlutSecondEngine;
  const std::vector<Seed> seeds = {
      {"f1_two_layers", 2, rgb, {f3, f3, f1}, VORN_OK, 1380},
      {"f2_two_layers", 2, rgb, {f3, f3, f2}, VORN_OK, 2148},
      {"f1_three_layers", 3, rgb, {f3, f3, f3, f1}, VORN_OK, 1412},
      {"f2_two_image_engines", 2, mixed, {f3, f3, f2, f2}, VORN_OK, 3208},
      {"f2_ink_image_retagged", 2, ink, {f3, f3, f2}, VORN_OK, 2148},
      {"f1_ink_image_kept", 2, ink, {f3, f3, f1}, VORN_OK, 1380},
      {"block_past_end", 2, rgb, {f3, f3, pastEnd}, VORN_ERR_PARAM, 0},
      {"header_cut_short", 2, rgb, {f3, f3, Bytes(f1.begin(), f1.begin() + 1184)}, VORN_ERR_PARAM, 0},
      {"no_dither_header", 2, rgb, {f3, f3, noDither}, VORN_ERR_PARAM, 0},
      {"empty_remainder", 2, rgb, {f3, f3, noRemainder}, VORN_ERR_PARAM, 0},
      {"empty_layer", 2, rgb, {{}, f3, f1}, VORN_ERR_PARAM, 0},
      {"second_image_of_4_bytes", 2, mixed, {f3, f3, f1, four}, VORN_ERR_PARAM, 0},
  };
  int failed = 0;
  for (const Seed& seed : seeds) {
    const Bytes bytes = SlutJoinInput(seed.layers, seed.flags, seed.slots);
    const SlutJoinOutcome o = ExerciseSlutJoin(bytes.data(), bytes.size());
    if (o.code != seed.code || o.joinedSize != seed.joinedSize) {
      std::fprintf(stderr, "%s: result 0x%08X with %zu bytes joined, not 0x%08X with %zu\n", seed.name.c_str(),
                   o.code, o.joinedSize, seed.code, seed.joinedSize);
      ++failed;
      continue;
    }
    if (!vorn::fuzz::WriteSeed(argv[1], std::string(seed.name) + ".bin", bytes)) return 1;
  }
  return failed == 0 ? 0 : 1;
}

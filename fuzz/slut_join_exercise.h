// The table images of a page's second-generation engines, cut from one
// input, through the stacked stage's block walk and join, shared by the
// fuzz target and the writer of its seeds.
//
// Input: one byte of settings, then a u16 (little-endian) length for every
// slot but the last, then the slots' images one after the other; a length
// past the input's end takes what is left, and the last slot takes the
// rest.
//   bits 0-3  the layer count L - 1 (slots 0 to L - 1 the layers, L the
//             image engine)
//   bit 4     a second image engine in slot L + 1
//   bit 5     the page has an RGB or CMYK image
//   bit 6     the page has an ink-plane image
//   bit 7     an image engine took an ink-plane image as CMYK
//
// Every image stands in a block of its own size, so that a read past it is
// seen. The join either refuses with VORN_ERR_PARAM and a reason, leaving
// its output as it was, or gives the image engine's image with the layers'
// table blocks in place of its own: its pieces are checked one by one.
// A broken expectation aborts.
#ifndef VORN_FUZZ_SLUT_JOIN_EXERCISE_H
#define VORN_FUZZ_SLUT_JOIN_EXERCISE_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/pipeline/slut_join.h"
#include "vorn_result.h"

namespace vorn::fuzzing {

enum SlutJoinSetting : uint8_t {
  kSlutSecondEngine = 0x10,
  kSlutColourImage = 0x20,
  kSlutOtherImage = 0x40,
  kSlutSpecialImage = 0x80,
};

// The input of L layer images and the image engines' images under settings
// `flags` (bits 4-7 of the settings byte).
inline std::vector<uint8_t> SlutJoinInput(int32_t layers, uint8_t flags,
                                          const std::vector<std::vector<uint8_t>>& slots) {
  std::vector<uint8_t> in{static_cast<uint8_t>(((layers - 1) & 0x0F) | (flags & 0xF0))};
  for (size_t k = 0; k + 1 < slots.size(); ++k) {
    in.push_back(static_cast<uint8_t>(slots[k].size()));
    in.push_back(static_cast<uint8_t>(slots[k].size() >> 8));
  }
  for (const auto& s : slots) in.insert(in.end(), s.begin(), s.end());
  return in;
}

struct SlutJoinOutcome {
  uint32_t code = VORN_OK;
  size_t joinedSize = 0;  // 0: refused, or nothing to join
};

namespace slut_join_detail {

inline void Expect(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "slut join: %s\n", what);
  std::abort();
}

inline uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace slut_join_detail

inline SlutJoinOutcome ExerciseSlutJoin(const uint8_t* data, size_t size) {
  using namespace slut_join_detail;
  if (size < 1) return {};
  const int32_t layers = (data[0] & 0x0F) + 1;
  const bool twoEngines = (data[0] & kSlutSecondEngine) != 0;
  const int32_t slotCount = layers + (twoEngines ? 2 : 1);
  core::SlutJoinPage page;
  page.colourImage = (data[0] & kSlutColourImage) != 0;
  page.otherImage = (data[0] & kSlutOtherImage) != 0;
  page.secondEngine = twoEngines;
  page.specialImage = (data[0] & kSlutSpecialImage) != 0;

  size_t at = 1;
  std::vector<size_t> lengths(static_cast<size_t>(slotCount));
  for (int32_t k = 0; k + 1 < slotCount; ++k) {
    lengths[static_cast<size_t>(k)] = at + 2 <= size ? (data[at] | size_t{data[at + 1]} << 8) : 0;
    at = std::min(at + 2, size);
  }
  std::vector<std::unique_ptr<uint8_t[]>> blocks(static_cast<size_t>(slotCount));
  // Arrays of exactly slotCount entries: an index past the slots is seen.
  auto slots = std::make_unique<core::SlutSlot[]>(static_cast<size_t>(slotCount));
  for (int32_t k = 0; k < slotCount; ++k) {
    const size_t left = size - at;
    const size_t n = k + 1 < slotCount ? std::min(lengths[static_cast<size_t>(k)], left) : left;
    if (n > 0) {
      blocks[static_cast<size_t>(k)].reset(new uint8_t[n]);
      std::memcpy(blocks[static_cast<size_t>(k)].get(), data + at, n);
      slots[static_cast<size_t>(k)] = {blocks[static_cast<size_t>(k)].get(), static_cast<uint32_t>(n)};
    }
    at += n;
  }

  auto blockSize = std::make_unique<int32_t[]>(static_cast<size_t>(slotCount));
  auto blockAddr = std::make_unique<uint8_t*[]>(static_cast<size_t>(slotCount));
  auto paramOffset = std::make_unique<int32_t[]>(static_cast<size_t>(slotCount));
  for (int32_t k = 0; k < slotCount; ++k) {
    const core::SlutSlot& s = slots[static_cast<size_t>(k)];
    std::string why;
    const uint32_t r = core::WalkSlutImage(s, k, &blockSize[k], &blockAddr[k], &paramOffset[k], &why);
    if (r != VORN_OK) {
      Expect(r == VORN_ERR_PARAM && !why.empty(), "a walk refused without VORN_ERR_PARAM and a reason");
      return {r, 0};
    }
    if (blockAddr[k] != nullptr) {
      Expect(blockAddr[k] >= s.data && blockSize[k] >= 8 &&
                 static_cast<size_t>(blockAddr[k] - s.data) + static_cast<size_t>(blockSize[k]) <= s.size,
             "a table block outside its image");
      Expect(Le32(blockAddr[k]) == 0x40010, "a table block of another id");
    }
  }

  // What a refusal must leave as it is.
  const std::vector<uint8_t> before = {0xEE, 0xEE};
  std::vector<uint8_t> joined = before;
  std::string why;
  const uint32_t r = core::JoinSlutImages(slots.get(), slotCount, blockSize.get(), blockAddr.get(),
                                          paramOffset.get(), layers, page, &joined, &why);
  if (r != VORN_OK) {
    Expect(r == VORN_ERR_PARAM && !why.empty(), "a join refused without VORN_ERR_PARAM and a reason");
    Expect(joined == before, "a refused join wrote its output");
    return {r, 0};
  }
  const core::SlutSlot& image = slots[static_cast<size_t>(layers)];
  if (joined.empty()) {
    Expect(image.size == 0, "an image engine's image joined into nothing");
    return {};
  }

  // The pieces: image m up to its first table block, with its layer count
  // set (and the second engine's first block after its header block), the
  // layers' table blocks renumbered, then the rest of image m.
  Expect(blockAddr[layers] != nullptr && paramOffset[layers] >= 8, "a join without a table block or dither header");
  const size_t pre = static_cast<size_t>(blockAddr[layers] - image.data);
  const size_t own = static_cast<size_t>(blockSize[layers]);
  std::vector<uint8_t> head(image.data, image.data + pre);
  head.at(static_cast<size_t>(paramOffset[layers]) + 4) = static_cast<uint8_t>(layers);
  const bool headed = Le32(image.data) == 0x1030;
  const bool retag = headed && !page.colourImage && page.otherImage && page.specialImage;
  if (retag) head[0] = 0x3A;
  if (headed && !retag && twoEngines) {
    const uint8_t* second = slots[static_cast<size_t>(layers) + 1].data;
    std::vector<uint8_t> block(second, second + Le32(second + 4) + 8);
    block[0] = 0x3A;
    const size_t headerEnd = Le32(image.data + 4) + size_t{8};
    Expect(headerEnd <= pre, "a header block past the table block");
    head.insert(head.begin() + static_cast<ptrdiff_t>(headerEnd), block.begin(), block.end());
  }
  std::vector<uint8_t> expected = head;
  for (int32_t j = 0; j < layers; ++j) {
    const size_t start = expected.size();
    expected.insert(expected.end(), blockAddr[j], blockAddr[j] + blockSize[j]);
    expected[start] = static_cast<uint8_t>(0x10 + j);
    expected[start + 1] = 0x00;
    expected[start + 2] = 0x04;
  }
  expected.insert(expected.end(), image.data + pre + own, image.data + image.size);
  Expect(joined.size() == expected.size(), "a joined image whose size is not the sum of its pieces");
  Expect(joined == expected, "a joined image other than its pieces");
  return {VORN_OK, joined.size()};
}

}  // namespace vorn::fuzzing

#endif

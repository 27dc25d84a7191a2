// The page's joined table image: the block walk over the table image of
// each second-generation engine and the join of the layers' first table
// blocks into the image engine's image. The stacked stage fetches the
// images from its engines and stores the joined one as parameter 2340.
//
// A table image is a run of little-endian blocks {u32 id, u32 size, size
// bytes}, which an id of 0 may end. The image engine's image keeps
// everything but its first table block (0x40010); in its place go the first
// table blocks of the L layer engines, renumbered 0x40010 + j, and byte 4 of
// the dither header block (0x40000) becomes L. Every block is checked
// against its image: the images come from a module.
#ifndef VORN_CORE_PIPELINE_SLUT_JOIN_H
#define VORN_CORE_PIPELINE_SLUT_JOIN_H

#include <cstdint>
#include <string>
#include <vector>

namespace vorn::core {

// A table image as its engine handed it out (no data when size is 0).
struct SlutSlot {
  uint8_t* data = nullptr;
  uint32_t size = 0;
};

// Walks the image of slot `slot` from its first block, for at most 255
// blocks, to its first table block: *blockAddr and *blockSize (header
// included) of that block, and *paramOffset, the data offset of a dither
// header block of at least 5 bytes met before it. What is not found is
// left as it is; an image of size 0 is not walked. A block that leaves its
// image gives VORN_ERR_PARAM with the reason in *why.
uint32_t WalkSlutImage(const SlutSlot& image, int32_t slot, int32_t* blockSize, uint8_t** blockAddr,
                       int32_t* paramOffset, std::string* why);

// What the page's images decide for the join: the flags of the stage's
// ClassifyImages, whether slot L + 1 holds a second image engine's image
// (parameter 837 with an RGB or CMYK image beside another one), and
// whether an image engine took an ink-plane image as CMYK.
struct SlutJoinPage {
  bool colourImage = false;
  bool otherImage = false;
  bool secondEngine = false;
  bool specialImage = false;
};

// Joins the images of slots 0 to L (and L + 1) of `slots` (slotCount
// entries), with the walk's findings per slot, into *joined, whose size is
// the sum of its pieces. An image engine's image that starts with the
// header block 0x1030 is retagged 0x103A when the page has only ink-plane
// images and one of them was taken as CMYK; otherwise, with a second image
// engine, that engine's first block is inserted after the header, its first
// byte 3A. Any other image keeps its header. Nothing to join (slots 1 to L
// - 1 without table blocks and an empty image engine's image) leaves
// *joined empty. A malformed image gives VORN_ERR_PARAM with the reason in
// *why, and *joined is not touched.
uint32_t JoinSlutImages(const SlutSlot* slots, int32_t slotCount, const int32_t* blockSize,
                        uint8_t* const* blockAddr, const int32_t* paramOffset, int32_t layerCount,
                        const SlutJoinPage& page, std::vector<uint8_t>* joined, std::string* why);

}  // namespace vorn::core

#endif

// The stacked stage's second-generation engines: their page start, and the
// block walk and the join of their table images into the page's joined
// image (parameter 2340).
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "core/params/param_ids.h"
#include "core/params/param_manager.h"
#include "core/params/prt_info_set.h"
#include "core/pipeline/halftone_stage_stacked.h"
#include "core/pipeline/image_table.h"
#include "core/pipeline/slut_join.h"
#include "core/pipeline/spool.h"
#include "core/pipeline/stage_result.h"
#include "vorn_result.h"

namespace vorn::core {

namespace {

// Sets up layer engines and image engines for one page, reads a table image back from each, and
// merges them into one byte string stored as a parameter. Layer engines fill slots 0 up to
// layers_, and the image engines follow directly after. StartDvnPage fixes the order:
// InitDvnEngines sets dvnEngines_ and specialImage_, the layer pages start, FetchSlutBlocks
// records where each image's table block lies, and BuildLayeredSlut joins them. An image is a
// chain of blocks, each a 4-byte id, a 4-byte payload length and the payload. WalkSlutImage and
// JoinSlutImages keep no state and work only on what they are passed.
constexpr uint32_t kHeaderBlock = 0x00001030;
constexpr uint32_t kDitherHeaderBlock = 0x00040000;
// In the joined image layer j's table carries this id plus j, so layer 2 gets 0x00040012.
constexpr uint32_t kTableBlock = 0x00040010;
// Bounds the walk over one image; after 255 blocks it ends with VORN_OK and whatever it has found
// so far.
constexpr int32_t kMaxWalk = 255;
constexpr int32_t kDvnFront = 1;
constexpr int32_t kDvnConvertMode = 0x10000001;
constexpr int32_t kDvnHalftoneMode = 3;
// Byte 4 of the dither header's data holds the layer count.
constexpr int32_t kLayerCountByte = 4;

// Builds the value byte by byte, so neither host byte order nor alignment matters. The casts come
// before the shifts because a promoted int could overflow at p[3] << 24.
uint32_t SlutLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void SlutPutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The sign makes no difference here; types 3 and -3 count as other images.
bool IsColourImageType(int32_t type) { return type == 1 || type == 2 || type == -1 || type == -2; }

}  // namespace

// Returns 2 when colour and other images are mixed, 3 when there is no colour image and the others
// include one or two 1-channel images and exactly one 4-channel image, and 0 otherwise. The flags
// are only ever set to true, so callers must pass them in as false.
int32_t CHalftoneStageStacked::ClassifyImages(bool* colourImage, bool* otherImage, int32_t image_info_num,
                                              const IMAGE_INFO* images) const {
  if (colourImage == nullptr || otherImage == nullptr || images == nullptr) return 0;
  int32_t count1 = 0, count4 = 0;
  for (int32_t i = 0; i < image_info_num; ++i) {
    if (IsColourImageType(images[i].data_type)) {
      *colourImage = true;
      continue;
    }
    *otherImage = true;
    if (images[i].data_ch_num == 1) ++count1;
    if (images[i].data_ch_num == 4) ++count4;
  }
  if (*colourImage && *otherImage) return 2;
  if (!*colourImage && *otherImage && (count1 == 1 || count1 == 2) && count4 == 1) return 3;
  return 0;
}

// Applies the same rule as InitDvnEngines, but to the page's own image list, so it does not depend
// on images_. For example, image types 1 and 3 with the parameter non-zero give 2; without a page
// the answer is 1.
int32_t CHalftoneStageStacked::DvnEngineCount() const {
  if (page_ == nullptr) return 1;
  bool colour = false, other = false;
  const int32_t n = std::clamp(page_->image_info_num, 0, CPRTInfoSet::kMaxImages);
  const int32_t mode = ClassifyImages(&colour, &other, n, page_->image_info);
  int32_t allowed = 0;
  const bool second = ReadParam(manager_, kParamSecondImageEngine).First(&allowed) && allowed != 0;
  return mode == 2 && second ? 2 : 1;
}

uint32_t CHalftoneStageStacked::InitDvnEngines() {
  if (page_ == nullptr || page_->conv_info_num < 1 || manager_ == nullptr) return VORN_ERR_PARAM;
  if (images_.count < 1) return VORN_ERR_PARAM_NOT_SUPPORT;
  if (module_ == nullptr) return VORN_ERR_CALL_ORDER;
  int32_t allowed = 0;
  const bool flag837 = ReadParam(manager_, kParamSecondImageEngine).First(&allowed) && allowed != 0;
  bool colour = false, other = false;
  const int32_t mode = ClassifyImages(&colour, &other, images_.count, images_.images);
  const int32_t engines = mode == 2 && flag837 ? 2 : 1;
  // Keeps every later index into records within bounds, since the image engines sit after the
  // layers: with 4 layers and 2 engines they take slots 4 and 5.
  if (layers_ + engines > kMaxSlots) return VORN_ERR_PARAM_OUTRANGE;
  dvnEngines_ = engines;
  int32_t subtypes[kMaxConvs] = {};
  if (BuildSubtypes(subtypes) != VORN_OK) return VORN_ERR_PARAM_OUTRANGE;

  HT_INIT_PARAM block;
  FillInitParam(0, subtypes, kDvnFront, dvnOn_ ? 1 : 0, 0, &block);

  // Copy A feeds the image engines, which share it: an image retyped for
  // one of them is retyped for both. Copy B feeds the layer engines.
  CImageTable imageCopy, layerCopy;
  // The records point into these local copies, so both must stay alive until the Initialize loop
  // below is done. Working on copies also leaves images_ with its original types, which
  // BuildLayeredSlut classifies again.
  if (const uint32_t r = imageCopy.Copy(images_.images, images_.count); r != VORN_OK) return r;
  if (const uint32_t r = layerCopy.Copy(images_.images, images_.count); r != VORN_OK) return r;
  const int32_t j = page_->conv_info[0].image_index;
  const bool hasImage = j >= 0 && j < images_.count;

  HT_INIT_PARAM records[kMaxSlots];
  for (int32_t k = 0; k < engines; ++k) {
    HT_INIT_PARAM& r = records[layers_ + k];
    r = block;
    r.ht_mode = kDvnConvertMode;
    r.message_buffer = threadTools_[0].message;
    r.slot_index = layers_ + k;
    r.p_image_info = imageCopy.images;
    // Read afresh on each pass, because a retyping in an earlier pass changes the shared copy.
    const bool inkImage = hasImage && (imageCopy.images[j].data_type == 3 || imageCopy.images[j].data_type == -3);
    // A lone image engine takes the 4-channel form only if the parameter is set, the first
    // conversion's image has type 3 or -3, and dvn_enable is on. With two engines the second one
    // gets it whatever that image's type.
    const bool firstTakes = flag837 && ((engines == 1 && k == 0) || (engines == 2 && k == 1)) && inkImage &&
                            block.dvn_enable != 0;
    if (hasImage && (firstTakes || (mode == 2 && k == 1))) {
      int32_t subtype = 0;
      if (ReadParam(manager_, kParamCmykSubtype).First(&subtype)) r.cmm_subtype_proper = subtype;
      imageCopy.images[j].data_type = 2;
      imageCopy.images[j].data_ch_num = 4;
      r.media_type_select = 1;
      // BuildLayeredSlut hands this on to the join, where it can change the id of the leading
      // header block.
      specialImage_ = 1;
    }
  }
  HT_INIT_PARAM& first = records[0];
  first = block;
  first.ht_mode = SpoolType() == kSpoolInkAmount ? kDvnConvertMode : kDvnHalftoneMode;
  first.message_buffer = threadTools_[0].message;
  first.slot_index = 0;
  first.p_image_info = layerCopy.images;
  // The layers see the first conversion's image as ink planes, one channel for each code in the
  // page's ink set.
  if (hasImage) {
    const InkCodeSet& planes = page_->inkset_all_src;
    const int32_t planeNum = std::clamp(planes.count, 0, kMaxInks);
    IMAGE_INFO& image = layerCopy.images[j];
    image.data_type = 3;
    image.data_ch_num = planeNum;
    // Clearing first leaves no old channel codes behind the planeNum new ones.
    std::fill(std::begin(layerCopy.channelCodes[j]), std::end(layerCopy.channelCodes[j]), 0);
    std::copy_n(planes.codes, planeNum, layerCopy.channelCodes[j]);
    image.bytes_for_next_pixel = 1;
  }
  // Layer 0's record must be complete before it is copied. The other layers differ from it only in
  // slot and subtype: with subtypes[0] at 10, layer 2 gets 12.
  for (int32_t s = 1; s < layers_; ++s) {
    records[s] = first;
    records[s].slot_index = s;
    records[s].cmm_subtype_proper = subtypes[0] + s;
  }
  for (int32_t k = 0; k < layers_ + engines; ++k) {
    if (const uint32_t r = module_->Initialize(&engines_[0][0][k], &records[k]); r != VORN_OK) {
      return StageFailure(r, 0);
    }
  }
  return VORN_OK;
}

uint32_t CHalftoneStageStacked::StartDvnPage() {
  if (const uint32_t r = InitDvnEngines(); r != VORN_OK) return r;
  // The image engine takes the converter's part; the second image engine
  // starts no page.
  if (const uint32_t r = StartLayerPages(0, 0); r != VORN_OK) return r;
  previousLayers_ = layers_;
  // The zeros matter: WalkSlutImage leaves an output alone when it finds no matching block, and
  // the join reads zero or null as absent.
  int32_t blockSize[kMaxSlots] = {};
  uint8_t* blockAddr[kMaxSlots] = {};
  int32_t paramOffset[kMaxSlots] = {};
  if (const uint32_t r = FetchSlutBlocks(0, blockSize, blockAddr, paramOffset); r != VORN_OK) return r;
  return BuildLayeredSlut(0, blockSize, blockAddr, paramOffset, layers_);
}

// Each output array needs an entry for every layer and image engine slot. The addresses stored in
// sluts_ and blockAddr point into the images GetSlut returned, not into copies, so those must stay
// valid until the join has copied them.
uint32_t CHalftoneStageStacked::FetchSlutBlocks(int32_t a, int32_t* blockSize, uint8_t** blockAddr,
                                                int32_t* paramOffset) {
  if (a < 0 || a >= kMaxConvs || blockSize == nullptr || blockAddr == nullptr || paramOffset == nullptr) {
    return VORN_ERR_PARAM;
  }
  const int32_t slots = std::clamp(layers_ + dvnEngines_, 0, kMaxSlots);
  for (int32_t k = 0; k < slots; ++k) {
    uint32_t size = 0;
    void* image = nullptr;
    if (const uint32_t r = module_->GetSlut(engines_[a][0][k], &size, &image); r != VORN_OK) {
      return StageFailure(r, VORN_LAYER_HALFTONE);
    }
    if (image == nullptr) size = 0;
    sluts_[a][k] = {static_cast<uint8_t*>(image), size};
    std::string why;
    if (const uint32_t r = WalkSlutImage(sluts_[a][k], k, &blockSize[k], &blockAddr[k], &paramOffset[k], &why);
        r != VORN_OK) {
      Error("StartPage: %s\n", why.c_str());
      return r;
    }
  }
  return VORN_OK;
}

uint32_t CHalftoneStageStacked::BuildLayeredSlut(int32_t a, const int32_t* blockSize, uint8_t* const* blockAddr,
                                                 const int32_t* paramOffset, int32_t layerCount) {
  if (page_ == nullptr || images_.count < 1) return VORN_ERR_PARAM_NOT_SUPPORT;
  if (a < 0 || a >= kMaxConvs) return VORN_ERR_PARAM;
  SlutJoinPage page;
  const int32_t mode = ClassifyImages(&page.colourImage, &page.otherImage, images_.count, images_.images);
  int32_t allowed = 0;
  // The same test InitDvnEngines uses for its engine count, so the join looks for a second image
  // only when a second engine was set up.
  page.secondEngine = mode == 2 && ReadParam(manager_, kParamSecondImageEngine).First(&allowed) && allowed != 0;
  page.specialImage = specialImage_ == 1;
  std::vector<uint8_t> joined;
  std::string why;
  if (const uint32_t r = JoinSlutImages(sluts_[a], kMaxSlots, blockSize, blockAddr, paramOffset, layerCount, page,
                                        &joined, &why);
      r != VORN_OK) {
    // The join leaves the text empty for bad arguments and for lack of memory, so those are
    // returned without a message.
    if (!why.empty()) Error("StartPage: %s\n", why.c_str());
    return r;
  }
  // With nothing to join, the parameter is left as it was.
  if (joined.empty()) return VORN_OK;
  return manager_->SetValueCore(kParamJoinedSlut, joined.data(), static_cast<int32_t>(joined.size()), 0);
}

// Steps from block to block by length + 8 until the first table block, an id of 0, the end of the
// data or the block limit. For example, a first block of length 16 puts the next at 24; if that is
// the dither header, paramOffset becomes 32. An image with null data counts as empty and succeeds.
uint32_t WalkSlutImage(const SlutSlot& image, int32_t slot, int32_t* blockSize, uint8_t** blockAddr,
                       int32_t* paramOffset, std::string* why) {
  const uint32_t size = image.data == nullptr ? 0 : image.size;
  uint64_t at = 0;
  for (int32_t n = 0; n < kMaxWalk && at < size; ++n) {
    // Must come before the length check, whose size - at - 8 would otherwise wrap around.
    if (size - at < 8) {
      *why = "table image of slot " + std::to_string(slot) + " cut short";
      return VORN_ERR_PARAM;
    }
    const uint32_t id = SlutLe32(image.data + at);
    const uint32_t length = SlutLe32(image.data + at + 4);
    if (length > size - at - 8) {
      *why = "table image block of slot " + std::to_string(slot) + " leaves its image";
      return VORN_ERR_PARAM;
    }
    // The dither header must carry the layer-count byte.
    if (id == kDitherHeaderBlock && length > kLayerCountByte) *paramOffset = static_cast<int32_t>(at + 8);
    if (id == kTableBlock) {
      *blockAddr = image.data + at;
      *blockSize = static_cast<int32_t>(length + 8);
      break;
    }
    if (id == 0) break;
    at += uint64_t{length} + 8;
  }
  return VORN_OK;
}

// Takes the image in slot layerCount, the first image engine's, as the frame and puts all the
// layers' table blocks where its own table block was. On failure joined keeps its old content.
uint32_t JoinSlutImages(const SlutSlot* slots, int32_t slotCount, const int32_t* blockSize,
                        uint8_t* const* blockAddr, const int32_t* paramOffset, int32_t layerCount,
                        const SlutJoinPage& page, std::vector<uint8_t>* joined, std::string* why) {
  if (slots == nullptr || blockSize == nullptr || blockAddr == nullptr || paramOffset == nullptr ||
      joined == nullptr || why == nullptr || layerCount < 1 || layerCount + 1 > slotCount) {
    return VORN_ERR_PARAM;
  }
  const int32_t m = layerCount;
  const SlutSlot& image = slots[m];
  uint64_t total = image.size;
  // Layer 0 is not counted, so a single layer with an empty image engine image gives 0 and an
  // empty result with VORN_OK.
  for (int32_t j = 1; j < layerCount; ++j) total += static_cast<uint64_t>(std::max(blockSize[j], 0));
  if (total == 0) {
    joined->clear();
    return VORN_OK;
  }

  // The second image engine's header block.
  uint64_t second = 0;
  const SlutSlot* other2 = m + 1 < slotCount ? &slots[m + 1] : nullptr;
  if (page.secondEngine && other2 != nullptr) {
    // The size test comes first, so the length field is read only when 8 bytes are there.
    if (other2->data == nullptr || other2->size < 8 || SlutLe32(other2->data + 4) > other2->size - 8) {
      *why = "second table image shorter than its first block";
      return VORN_ERR_PARAM;
    }
    second = uint64_t{SlutLe32(other2->data + 4)} + 8;
    total += second;
  }

  if (blockAddr[m] == nullptr || image.data == nullptr || blockAddr[m] < image.data ||
      blockAddr[m] >= image.data + image.size) {
    *why = "table image without a table block";
    return VORN_ERR_PARAM;
  }
  // Everything ahead of the frame's table block, which is copied as it stands apart from the few
  // bytes patched below.
  const uint64_t pre = static_cast<uint64_t>(blockAddr[m] - image.data);
  // The dither header lies before the first table block, which so has
  // bytes before it.
  if (paramOffset[m] < 8 || static_cast<uint64_t>(paramOffset[m]) + kLayerCountByte >= pre || pre > total) {
    *why = "table image without a dither header";
    return VORN_ERR_PARAM;
  }
  const uint64_t ownTable = static_cast<uint64_t>(std::max(blockSize[m], 0));
  if (ownTable > image.size - pre || image.size - pre - ownTable < 1) {
    *why = "table image has nothing after its table block";
    return VORN_ERR_PARAM;
  }
  // Example: an image of 100 bytes with a 20-byte table block at 40 leaves 40 after it. With layer
  // blocks of 20 and 24 the joined size is 40 + 40 + 20 + 24 = 124.
  const uint64_t rest = image.size - pre - ownTable;

  uint64_t joinedSize = pre + rest;
  const bool headed = image.size >= 4 && SlutLe32(image.data) == kHeaderBlock;
  const bool retag = headed && !page.colourImage && page.otherImage && page.specialImage;
  const bool insert = headed && !retag && second > 0;
  // After image m's header block, which lies inside its first pre bytes.
  uint64_t headerEnd = 0;
  if (insert) {
    // The checks above make pre larger than 12, so the length field can be read here.
    headerEnd = uint64_t{SlutLe32(image.data + 4)} + 8;
    if (headerEnd > pre) {
      *why = "table image header block overlaps its table block";
      return VORN_ERR_PARAM;
    }
    joinedSize += second;
  }
  for (int32_t j = 0; j < layerCount; ++j) {
    // A block needs at least its 8-byte head, because its id is rewritten in the output.
    if (blockAddr[j] == nullptr || blockSize[j] < 8) {
      *why = "layer " + std::to_string(j) + " has no table block";
      return VORN_ERR_PARAM;
    }
    joinedSize += static_cast<uint64_t>(blockSize[j]);
  }
  // The caller passes the size on as an int32_t.
  if (joinedSize > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    *why = "joined table image too large";
    return VORN_ERR_PARAM;
  }

  std::vector<uint8_t> out;
  try {
    out.reserve(static_cast<size_t>(joinedSize));
  } catch (const std::bad_alloc&) {
    return VORN_ERR_MEMORY;
  }
  out.insert(out.end(), image.data, image.data + pre);
  // Has to happen before the insertion below, since paramOffset counts from the start of the frame
  // image and the insertion can shift the bytes after it.
  out[static_cast<size_t>(paramOffset[m]) + kLayerCountByte] = static_cast<uint8_t>(layerCount);
  // The id is stored low byte first, so this turns 0x00001030 into 0x0000103A.
  if (retag) out[0] = 0x3A;
  if (insert) {
    const size_t at = static_cast<size_t>(headerEnd);
    // The second image's first block, head included, goes in right behind the frame's header
    // block, and its low id byte is then replaced.
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), other2->data,
               other2->data + static_cast<size_t>(second));
    out[at] = 0x3A;
  }
  for (int32_t j = 0; j < layerCount; ++j) {
    const size_t start = out.size();
    out.insert(out.end(), blockAddr[j], blockAddr[j] + blockSize[j]);
    // Only the copy in out gets the new id; the engine's own image stays unchanged.
    SlutPutLe32(out.data() + start, kTableBlock + static_cast<uint32_t>(j));
  }
  // Skips the frame's own table block, which the layers' blocks replace.
  const uint8_t* tail = blockAddr[m] + ownTable;
  out.insert(out.end(), tail, tail + rest);
  joined->swap(out);
  return VORN_OK;
}

}  // namespace vorn::core

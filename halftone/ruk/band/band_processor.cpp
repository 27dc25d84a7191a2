// The job's band processor: creation at job start and the bodies of the
// band, page and size entries.
#include "halftone/ruk/band/band_processor.h"

#include <cstring>

#include "halftone/ruk/job/job_builders.h"
#include "halftone/ruk/job/ruk_entries.h"

namespace vorn::ht {

namespace {

// FixBlackWhiteEdgesBand searches the halftoner for ink code 0 first and takes 12 only when 0 is
// absent. Code 10 picks the plane that SetPlaneFlags treats apart and whose index CreateBandBuffer
// receives.
constexpr int32_t kInkCodeBlack = 0;
constexpr int32_t kInkCodeAltBlack = 12;
constexpr int32_t kInkCode10 = 10;

HALFTONER_BRIDGE* BridgeOf(const RUK_BAND_PROCESSOR* p) {
  return p == nullptr ? nullptr : p->halftoner;
}

// The grey conversion's line tables; empty for the other types.
HALFTONER_LINE_TABLES LineTablesOf(const RUK_CONV_METHOD* conversion) {
  // Value-initialised, so a conversion of another type returns null table pointers and a size of
  // 0.
  HALFTONER_LINE_TABLES t{};
  if (conversion == nullptr || conversion->type != kConvGrey) return t;
  size_t bytes = 0;
  for (int32_t k = 0; k < kLevelClasses; ++k) {
    const RUK_GREY_TABLE* g = GetGreyLevelTable(conversion, k);
    // A class without level data keeps a null pointer in its slot and does not affect the size.
    if (g == nullptr || g->levelData == nullptr) continue;
    // The counts are widened before they are multiplied, so the product is formed in size_t and
    // not in 32 bits.
    const size_t n = size_t{static_cast<uint32_t>(g->entryCount)} *
                     static_cast<uint32_t>(g->inkCount) * sizeof(uint32_t);
    t.table[k] = reinterpret_cast<const uint8_t*>(g->levelData);
    // One size serves all the tables, so it is the smallest one found: with tables of 4096 and
    // 2048 bytes it is 2048, an extent that lies inside both. The 0 stands for no size taken yet.
    bytes = bytes == 0 || n < bytes ? n : bytes;
  }
  t.bytes = bytes;
  return t;
}

bool IsBlack(const uint8_t* const* rgb, int32_t at) {
  return rgb[0][at] == 0 && rgb[1][at] == 0 && rgb[2][at] == 0;
}

bool IsWhite(const uint8_t* const* rgb, int32_t at) {
  return rgb[0][at] == 255 && rgb[1][at] == 255 && rgb[2][at] == 255;
}

// Copies the band's written samples of every plane line into the caller's
// 8-bit ink lines.
void CopyPlaneSamples(const BAND_BUFFER* band, uint8_t* const* inkBuffer, int32_t lines,
                      int32_t first, int32_t count) {
  const int32_t planes = GetFirstWordOrZero(band);
  for (int32_t l = 0; l < lines; ++l) {
    for (int32_t p = 0; p < planes; ++p) {
      const uint8_t* from = GetBandLine8(band, p, l);
      uint8_t* to = inkBuffer[l * planes + p];
      if (from == nullptr || to == nullptr) continue;
      // Source and destination use the same offset, so the samples keep their column and the
      // caller has to be told where they begin; ConvertColorBand reports that as start_offset.
      std::memcpy(to + first, from + first, static_cast<size_t>(count));
    }
  }
}

// The grey line of every band line through level table 0 into 16-bit ink
// values, one per ink plane.
bool CopyGreyLevels(const BAND_BUFFER* band, const RUK_GREY_TABLE* table, uint8_t* const* inkBuffer,
                    int32_t lines, int32_t first, int32_t count) {
  const int32_t planes = GetFirstWordOrZero(band);
  // The table is indexed with the band's plane count as its row length, so a table built for
  // another ink count would be read at the wrong entries; it is refused instead.
  if (table == nullptr || table->levelData == nullptr || table->inkCount != planes) return false;
  for (int32_t l = 0; l < lines; ++l) {
    // Only plane 0 of the band is read; the values of every ink plane come from the table row that
    // the grey sample selects.
    const uint8_t* grey = GetBandLine8(band, 0, l);
    if (grey == nullptr) continue;
    for (int32_t p = 0; p < planes; ++p) {
      uint8_t* to = inkBuffer[l * planes + p];
      if (to == nullptr) continue;
      for (int32_t x = first; x < first + count; ++x) {
        // A sample beyond the table fails the whole call. Values written before it stay in the
        // caller's buffer.
        if (grey[x] >= table->entryCount) return false;
        const uint32_t v = table->levelData[grey[x] * planes + p];
        // Stored low byte first, whatever the machine's byte order: 0x1234 at pixel x puts 0x34 in
        // byte 2x and 0x12 in byte 2x + 1. Bits above the low 16 are dropped.
        to[2 * x] = static_cast<uint8_t>(v);
        to[2 * x + 1] = static_cast<uint8_t>(v >> 8);
      }
    }
  }
  return true;
}

}  // namespace

// The expansion is a packed fraction, with the divisor in the high 16 bits and the multiplier in
// the low 16, and the width is rounded up so that a partial last column still gets room. For
// 0x00020003 and 5 pixels this gives (3 x 5 + 1) / 2 = 8.
int32_t BandWidthOf(int32_t hExpansion, int32_t hSizeMax) {
  const auto q = static_cast<uint32_t>(hExpansion) >> 16;
  int64_t width;
  if (q != 0) {
    width = ((int64_t{hExpansion & 0xFFFF} * hSizeMax) + q - 1) / q;
  } else {
    // With a high half of 0 the value is a plain whole factor: 3 and 1000 pixels give 3000.
    width = int64_t{hSizeMax} * hExpansion;
  }
  // The 64-bit product is checked before it is narrowed. CreateBandProcessor rejects the -1
  // together with a width of 0.
  return width < 0 || width > INT32_MAX ? -1 : static_cast<int32_t>(width);
}

// Returns 0 when the flags are usable and 1 when the clear flag does not go with the input type.
// Value 2 marks only the plane with code 10, and 4 marks every plane but that one. Values 1, 3 and
// 5 mark none and are accepted for input types 3 and 4 alone. Other values mark none.
int32_t SetPlaneFlags(int32_t* flags, int32_t clearFlag, int32_t inputType,
                      const RUK_INK_SET* inkSet) {
  // The whole array is cleared, not just the ink set's planes, because the caller passes it on
  // uninitialised otherwise.
  for (int i = 0; i < kRukInkMax; ++i) flags[i] = 0;
  const int32_t n = InkSetGetPlaneCount(inkSet);
  const int32_t k10 = InkSetFindPlaneCode(inkSet, kInkCode10);
  switch (clearFlag) {
    case 2:
      for (int32_t i = 0; i < n && i < kRukInkMax; ++i) flags[i] = i == k10 ? 1 : 0;
      return 0;
    case 4:
      for (int32_t i = 0; i < n && i < kRukInkMax; ++i) flags[i] = i == k10 ? 0 : 1;
      return 0;
    case 1:
    case 3:
    case 5:
      return inputType == 3 || inputType == 4 ? 0 : 1;
    default:
      return 0;
  }
}

// Works on pairs of input pixels, each pair matching one 2-bit output dot, so the output has half
// the input's columns. Where a pair is exactly black beside white, in either order, the dot is
// cleared in every ink and set to 2 in the chosen one.
int32_t FixBlackWhiteEdges(int32_t step, const uint8_t* const* input, uint8_t* const* output,
                           int32_t count, int32_t first, int32_t lines, int32_t inks,
                           int32_t chosen) {
  if (input == nullptr || output == nullptr) return 1;
  int32_t p = first >> 1;
  for (int32_t x = first; x < first + count; x += 2, ++p) {
    for (int32_t j = 0; j < lines; ++j) {
      const uint8_t* const* rgb = input + 3 * j;
      if (rgb[0] == nullptr || rgb[1] == nullptr || rgb[2] == nullptr) continue;
      const int32_t a = x * step;
      const int32_t b = (x + 1) * step;
      const bool hit = (IsBlack(rgb, a) && IsWhite(rgb, b)) || (IsWhite(rgb, a) && IsBlack(rgb, b));
      if (!hit) continue;
      const int32_t at = p >> 2;
      // Four dots share a byte, the leftmost in the top bits. Dot 5 lies in byte 1 with mask 0x30,
      // and the 0xAA below keeps the upper bit of the pair, 0x20, which is dot value 2.
      const auto mask = static_cast<uint8_t>(3 << (6 - 2 * (p & 3)));
      for (int32_t k = 0; k < inks; ++k) {
        uint8_t* line = output[j * inks + k];
        if (line == nullptr) continue;
        line[at] = static_cast<uint8_t>(line[at] & ~mask);
        if (k == chosen) line[at] = static_cast<uint8_t>(line[at] | (mask & 0xAA));
      }
    }
  }
  return 0;
}

// Builds the parts in the order of their needs: the conversion fixes the sample size and type that
// the halftoner and the band are then created with. A failure at any step returns null without
// releasing the earlier parts, which were created with the same pool. The processor keeps the
// intentClass pointer itself, so the integer must outlive it.
RUK_BAND_PROCESSOR* CreateBandProcessor(const RUK_IMAGE* image, const RUK_HALFTONE* halftone,
                                        const RUK_OPTION* option, RUK_JOB_SETUP* setup,
                                        RUK_INK_SET* inkSet, RUK_MEM_POOL* pool,
                                        int32_t* intentClass) {
  if (image == nullptr || halftone == nullptr || inkSet == nullptr || intentClass == nullptr) {
    return nullptr;
  }
  int32_t flags[kRukInkMax];
  const int32_t clearFlag = option == nullptr ? 0 : option->clear_flag;
  if (SetPlaneFlags(flags, clearFlag, image->input_type, inkSet) != 0) return nullptr;
  RUK_CONV_METHOD* conversion =
      CreateConvMethod(image, halftone, *intentClass, setup, inkSet, pool);
  if (conversion == nullptr) return nullptr;
  const int32_t width = BandWidthOf(halftone->h_expansion, image->h_size_max);
  const int32_t sampleSize = GetConvMethodSampleSize(conversion);
  if (width < 1 || sampleSize < 1) return nullptr;
  HALFTONER_BRIDGE* bridge =
      CreateHalftonerBridge(halftone, static_cast<uint32_t>(conversion->type), width,
                            static_cast<uint32_t>(sampleSize), inkSet, pool);
  if (bridge == nullptr) return nullptr;
  const int32_t inks = InkSetGetCount(inkSet);
  if (inks < 1) return nullptr;
  BAND_BUFFER* band =
      CreateBandBuffer(inks, width, sampleSize, image->intent_offset >= 1 ? 1 : 0, flags,
                       InkSetFindPlaneCode(inkSet, kInkCode10), pool);
  if (band == nullptr) return nullptr;
  // A pairCombine of -1 leaves the band's flag as it was created.
  if (setup != nullptr && setup->pairCombine != -1 &&
      SetPairCombineFlag(band, setup->pairCombine) != 0) {
    return nullptr;
  }
  LINE_NOISE_STATE* noise = CreateNoiseState(pool);
  if (noise == nullptr) return nullptr;
  auto* p = static_cast<RUK_BAND_PROCESSOR*>(PoolAlloc(pool, sizeof(RUK_BAND_PROCESSOR)));
  if (p == nullptr) return nullptr;
  *p = RUK_BAND_PROCESSOR{noise, band, conversion, bridge, intentClass};
  return p;
}

// The conversion and the halftoner must work from the same setup, so both are attached here, the
// conversion first. Each step has its own code, which tells the caller how far the call got.
uint32_t AttachHalftoneSetupToBand(RUK_BAND_PROCESSOR* processor, RUK_HALFTONE_SETUP* setup,
                                   RUK_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  if (processor == nullptr) return 8221;
  if (AttachHalftoneSetup(processor->conversion, setup) != 0) return 8222;
  const HALFTONER_TABLES tables = GetHalftoneSetupDitherTables(setup);
  return AttachDitherTablesBridge(processor->halftoner, &tables, inkSet, pool) != 0 ? 8223 : 0;
}

// Must follow CreateBandProcessor, whose band and noise state are handed to the diffusion states
// along with the conversion's type and sample size.
uint32_t SetupDiffusion(RUK_BAND_PROCESSOR* processor, const RUK_IMAGE* image,
                        const RUK_HALFTONE* halftone, const RUK_OPTION* /*option*/,
                        RUK_INK_SET* inkSet, RUK_MEM_POOL* pool) {
  if (image == nullptr || halftone == nullptr || inkSet == nullptr) return 1;
  if (processor == nullptr) return 8201;
  const RUK_CONV_METHOD* conversion = processor->conversion;
  const int32_t sampleSize = GetConvMethodSampleSize(conversion);
  if (conversion == nullptr || sampleSize < 1) return 8200;
  return CreateDiffusionStatesBridge(processor->halftoner, halftone,
                                     static_cast<uint32_t>(conversion->type),
                                     static_cast<uint32_t>(sampleSize), processor->band,
                                     processor->noise, pool) != 0
             ? 8200
             : 0;
}

int32_t GetConversionChannels(const RUK_BAND_PROCESSOR* processor) {
  return processor == nullptr ? 0 : GetConvMethodChannels(processor->conversion);
}

uint32_t SetLevelCacheModeBand(RUK_BAND_PROCESSOR* processor, const int32_t* value) {
  if (processor == nullptr) return 8201;
  return SetLevelCacheModeBridge(processor->halftoner, value) != 0 ? 8202 : 0;
}

uint32_t ResetLineMapBand(RUK_BAND_PROCESSOR* processor, const int32_t* description,
                          RUK_INK_SET* inkSet) {
  if (processor == nullptr) return 8211;
  return ResetLineMapBridge(processor->halftoner, description, inkSet) != 0 ? 8212 : 0;
}

uint32_t ResetSwitchingBand(RUK_BAND_PROCESSOR* processor, const HT_SWITCH* switchPos,
                            RUK_MEM_POOL* pool) {
  if (processor == nullptr) return 8231;
  // The 1 sets this call apart from StartPageBand, which passes 0 for the same argument and also
  // re-seeds the diffusion states.
  return SetSwitchingPositionsBridge(processor->halftoner, switchPos, 1, pool) != 0 ? 8232 : 0;
}

uint32_t StartPageBand(RUK_BAND_PROCESSOR* processor, const HT_SWITCH* switchPos,
                       RUK_MEM_POOL* pool) {
  if (processor == nullptr) return 8241;
  // The positions go first; if they fail, the diffusion states are not re-seeded.
  if (SetSwitchingPositionsBridge(processor->halftoner, switchPos, 0, pool) != 0) return 8242;
  // Screen jobs have no kind-2 inks: nothing to re-seed.
  return ReseedDiffusionStatesBridge(processor->halftoner, processor->noise) != 0 ? 8243 : 0;
}

// The processor must not be null here; HalftoneBand checks it beforehand. Null buffers fail even
// for conversions that need no fix, while a job the fix does not apply to returns 0.
uint32_t FixBlackWhiteEdgesBand(const RUK_BAND_PROCESSOR* processor,
                                const uint8_t* const* input_buffer, uint8_t* const* output_buffer,
                                int32_t h_size, int32_t h_offset, int32_t v_size) {
  if (input_buffer == nullptr || output_buffer == nullptr) return 1;
  const RUK_CONV_METHOD* conversion = processor->conversion;
  if (conversion == nullptr || conversion->type != kConvRgb ||
      GetConvMethodEdgeFixMode(conversion) == 0 || GetConvMethodSampleSize(conversion) != 1) {
    return 0;
  }
  int32_t chosen = HalftonerFindInkBridge(processor->halftoner, kInkCodeBlack);
  if (chosen < 0) chosen = HalftonerFindInkBridge(processor->halftoner, kInkCodeAltBlack);
  if (chosen < 0) return 0;
  return FixBlackWhiteEdges(GetConvMethodPixelStep(conversion), input_buffer, output_buffer,
                            h_size, h_offset, v_size, HalftonerInkCountBridge(processor->halftoner),
                            chosen) != 0
             ? 1
             : 0;
}

// Converts the input into the band, dithers the band into the output, then corrects the edges. The
// correction has to come last because it overwrites finished dots by looking back at the input.
// Each stage returns its own code, and a late failure leaves the output already written.
uint32_t HalftoneBand(RUK_BAND_PROCESSOR* processor, uint8_t* const* output_buffer,
                      int32_t* generate_flag, const uint8_t* const* input_buffer,
                      const uint8_t* const* intent_data, int32_t h_size, int32_t h_offset,
                      int32_t v_size, int32_t v_position) {
  if (processor == nullptr) return 8251;
  if (h_size < 0 || h_offset < 0 || v_position < 0) return 8252;
  if (ConvertBandLines(processor->conversion, processor->band, processor->noise, input_buffer,
                       intent_data, h_size, h_offset, v_size, v_position) != 0) {
    return 8253;
  }
  const HALFTONER_LINE_TABLES tables = LineTablesOf(processor->conversion);
  if (output_buffer == nullptr ||
      DitherBandLinesBridge(processor->halftoner, processor->band, processor->noise,
                            output_buffer, generate_flag, v_size, v_position, &tables) != 0) {
    return 8254;
  }
  if (FixBlackWhiteEdgesBand(processor, input_buffer, output_buffer, h_size, h_offset, v_size) !=
      0) {
    return 8255;
  }
  return 0;
}

// Runs the same conversion as HalftoneBand but copies out the ink values in place of dithering
// them. It needs a conversion with channels and one-byte samples.
uint32_t ConvertColorBand(RUK_BAND_PROCESSOR* processor, uint8_t* const* ink_buffer,
                          int32_t* start_offset, int32_t* data_size,
                          const uint8_t* const* input_buffer, const uint8_t* const* intent_data,
                          int32_t h_size, int32_t h_offset, int32_t v_size, int32_t v_position) {
  if (processor == nullptr) return 8261;
  if (h_size < 0 || h_offset < 0 || v_position < 0) return 8262;
  const RUK_CONV_METHOD* conversion = processor->conversion;
  if (GetConvMethodChannels(conversion) == 0 || GetConvMethodSampleSize(conversion) != 1) {
    return 8263;
  }
  if (ConvertBandLines(conversion, processor->band, processor->noise, input_buffer, intent_data,
                       h_size, h_offset, v_size, v_position) != 0) {
    return 8264;
  }
  int32_t first = 0;
  int32_t count = 0;
  if (ink_buffer == nullptr || start_offset == nullptr || data_size == nullptr ||
      GetBandSampleRange(processor->band, &first, &count) != 0) {
    return 8265;
  }
  const bool grey = conversion->type == kConvGrey;
  if (!grey) {
    CopyPlaneSamples(processor->band, ink_buffer, v_size, first, count);
  } else if (!CopyGreyLevels(processor->band, GetGreyLevelTable(conversion, 0), ink_buffer,
                             v_size, first, count)) {
    return 8265;
  }
  *start_offset = grey ? 2 * first : first;
  *data_size = grey ? 2 * count : count;
  return 0;
}

// Bytes of one packed output line, rounded up: 1001 padded columns at 2 bits give (1001 + 3) / 4 =
// 251. Other depths return 0, which also keeps the division below from a zero divisor.
int32_t GetBandOutputLineSize(const RUK_BAND_PROCESSOR* processor) {
  const HALFTONER_BRIDGE* b = BridgeOf(processor);
  if (IsHalftonerBridge(b) == 0) return 0;
  const int32_t bits = b->outputBits;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8) return 0;
  const int32_t perByte = 8 / bits;
  return (b->paddedWidth + perByte - 1) / perByte;
}

int32_t GetBandInkBufferSize(const RUK_BAND_PROCESSOR* processor) {
  if (processor == nullptr) return 0;
  const int32_t stride = GetBandLineWidth(processor->band);
  const RUK_CONV_METHOD* conversion = processor->conversion;
  // Grey jobs need twice the line width because CopyGreyLevels writes two bytes for each pixel.
  return conversion != nullptr && conversion->type == kConvGrey ? 2 * stride : stride;
}

uint32_t GetBandColorConvertData(RUK_BAND_PROCESSOR* processor, void* a, void* b, int32_t mode,
                                 int32_t value, int32_t flag, int32_t inkCount) {
  if (processor == nullptr) return 1;
  return GetColorConvertData(processor->conversion, a, b, mode, value, flag, inkCount) != 0 ? 1
                                                                                         : 0;
}

}  // namespace vorn::ht

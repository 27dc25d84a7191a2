// The pattern codes of the weave modes, one name per number.
//
// A pattern's code is chip x 200 + operation (region_walk::Op and Chip take
// it apart); chip 0's codes are the operations themselves, so each name
// below serves as both. A rule that tests the whole code holds for chip 0
// only, one that tests the operation for every chip.
//
// Six region patterns give the regions of a page their passes (top, upper
// transition, middle, lower transition, switching, bottom). The others mark
// nozzles in the regions whose operations list them (tx_region_ops.cpp),
// give a chip its share of the overlap with the chip before it, or feed the
// pass lists of the page set-up. Kind 2 marks print the first layer, kind 3
// marks the second.
#ifndef VORN_WEAVE_ENGINE_TX_PATTERN_CODES_H
#define VORN_WEAVE_ENGINE_TX_PATTERN_CODES_H

#include <cstdint>
#include <initializer_list>

namespace vorn::tx {

// code = chip x kChipCodeStep + operation. Files before format version 1.7
// store chip x kOldChipCodeStep + operation; the parser converts them.
inline constexpr int32_t kChipCodeStep = 200;
inline constexpr int32_t kOldChipCodeStep = 20;

// ---- Region patterns ---------------------------------------------------------------------

inline constexpr int16_t kOpTop = 0;
// The main cyclic weave: the reference of the alignment and of folding.
inline constexpr int16_t kOpMiddle = 1;
// Its passes take keys, position and nozzle range from the pass list.
inline constexpr int16_t kOpBottom = 2;
inline constexpr int16_t kOpLower = 6;  // lower transition
inline constexpr int16_t kOpUpper = 9;  // upper transition
// Its passes take their nozzles from the switching list.
inline constexpr int16_t kOpSwitching = 10;

// ---- Patterns with a role of their own -----------------------------------------------------

// The direction-period pattern: it sets the page's direction period, and
// its marks are the middle region's first layer (and kind 3 layer lines of
// the top and upper transition regions).
inline constexpr int16_t kOpDirection = 3;
// The middle region's second layer, which the switching and bottom regions
// carry on as their first.
inline constexpr int16_t kOpSecondLayer = 4;
// Any chip: the extra passes beyond the middle region (or the lower
// transition), listed for the work list of the pass lists.
inline constexpr int16_t kOpExtra = 5;
// Placed onto the last passes of the middle region.
inline constexpr int16_t kOpMiddleEnd = 14;
// The middle pattern of chip 1, whose keys fill the pass list's second half.
inline constexpr int16_t kCodeChip1Middle = kChipCodeStep + kOpMiddle;

// ---- Marking operations --------------------------------------------------------------------

// Take shared lines over in the middle, lower transition and bottom regions:
// kind 7 by take-over and kind 6 when the lower transition resolves its
// shared lines; the swapped one the other way round.
inline constexpr int16_t kOpTakeOver = 7;
inline constexpr int16_t kOpTakeOverSwapped = 8;
// The upper transition's layer (kind 2 there, kind 3 in the top region).
inline constexpr int16_t kOpUpperLayer = 11;
// The switching list's reductions and mask numbers.
inline constexpr int16_t kOpSwitchReduction = 12;
// Layer lines walked with the middle feeds: kind 3 in the top and upper
// transition regions, the middle region's offset layer of kind 2.
inline constexpr int16_t kOpAlignedLayer = 13;
// The two layers of the top region and of the bottom region.
inline constexpr int16_t kOpTopFirstLayer = 20;
inline constexpr int16_t kOpTopSecondLayer = 21;
inline constexpr int16_t kOpBottomFirstLayer = 22;
inline constexpr int16_t kOpBottomSecondLayer = 23;
// Placed and started like the bottom patterns; it marks nothing.
inline constexpr int16_t kOpBottomPlaced = 24;
// Windowed modes: the bottom's layers of which phase table A selects one
// of each by its ordinal among the patterns of that operation.
inline constexpr int16_t kOpSelectedFirstLayer = 25;
inline constexpr int16_t kOpSelectedSecondLayer = 26;
// The highest operation the region runner knows.
inline constexpr int16_t kOpLast = kOpSelectedSecondLayer;

// ---- Overlap operations ----------------------------------------------------------------------

// Each gives chip t its group, sub and range for one region kind and writes
// the mask numbers of its overlap with chip t - 1.
inline constexpr int16_t kOpOverlapTop = 15;
inline constexpr int16_t kOpOverlapMiddle = 16;  // middle and lower transition
inline constexpr int16_t kOpOverlapBottom = 17;
inline constexpr int16_t kOpOverlapUpper = 18;
inline constexpr int16_t kOpOverlapSwitching = 19;

// ---- Code sets -------------------------------------------------------------------------------

// A set of operations (0 to 31); a code of another chip or a negative one
// is in no set.
class CodeSet {
 public:
  constexpr CodeSet(std::initializer_list<int16_t> codes) {
    for (const int16_t c : codes) bits_ |= Bit(c);
  }
  constexpr bool Has(int32_t code) const { return code >= 0 && code < 32 && ((bits_ >> code) & 1u) != 0; }
  friend constexpr CodeSet operator|(CodeSet a, CodeSet b) { return CodeSet(a.bits_ | b.bits_); }

 private:
  explicit constexpr CodeSet(uint32_t bits) : bits_(bits) {}
  // Not a constant for an operation outside 0 to 31, so such a set does
  // not compile.
  static constexpr uint32_t Bit(int16_t c) { return c >= 0 && c < 32 ? uint32_t{1} << c : OutOfRange(); }
  static uint32_t OutOfRange() { return 0; }
  uint32_t bits_ = 0;
};

inline constexpr CodeSet kOverlapOps{kOpOverlapTop, kOpOverlapMiddle, kOpOverlapBottom, kOpOverlapUpper,
                                     kOpOverlapSwitching};
// The layers of each region, and the region patterns with their layers.
inline constexpr CodeSet kTopLayers{kOpTopFirstLayer, kOpTopSecondLayer};
inline constexpr CodeSet kMiddleLayers{kOpDirection, kOpSecondLayer};
inline constexpr CodeSet kBottomLayers{kOpBottomFirstLayer, kOpBottomSecondLayer};
inline constexpr CodeSet kSelectedLayers{kOpSelectedFirstLayer, kOpSelectedSecondLayer};
inline constexpr CodeSet kTopCodes = CodeSet{kOpTop} | kTopLayers;
inline constexpr CodeSet kMiddleCodes = CodeSet{kOpMiddle} | kMiddleLayers;
inline constexpr CodeSet kBottomCodes = CodeSet{kOpBottom} | kBottomLayers;
inline constexpr CodeSet kLowerCodes{kOpLower, kOpTakeOver, kOpTakeOverSwapped};
inline constexpr CodeSet kSwitchingCodes{kOpSwitching, kOpSwitchReduction};
// Placed and started from the bottom's phase (the bottom start of phase
// table A), windowed from the first bottom pass.
inline constexpr CodeSet kBottomPlacedCodes = kBottomCodes | CodeSet{kOpBottomPlaced} | kSelectedLayers;
// Placed from the phase of the secondary table (B with a switching pattern,
// C with a lower transition).
inline constexpr CodeSet kSecondaryPlacedCodes = kSwitchingCodes | kLowerCodes;
// The feeds that the cyclic alignment rewrites (on the page's own copies).
inline constexpr CodeSet kRewrittenFeedCodes = kBottomCodes | kSwitchingCodes;
// The region counts: passes from the first position, or from the first
// position moved by the bottom extension.
inline constexpr CodeSet kCountedFromFirst{kOpTop, kOpUpper, kOpMiddle, kOpLower, kOpSwitching};
inline constexpr CodeSet kCountedFromExtension = kBottomCodes | CodeSet{kOpExtra};
// Windowed modes: the operations that mark kind 2 and kind 3.
inline constexpr CodeSet kFirstLayerOps{kOpDirection, kOpTopFirstLayer, kOpBottomFirstLayer, kOpSelectedFirstLayer};
inline constexpr CodeSet kSecondLayerOps{kOpSecondLayer, kOpTopSecondLayer, kOpBottomSecondLayer,
                                         kOpSelectedSecondLayer};

}  // namespace vorn::tx

#endif

// Layout of the print-mode resource: the ids of its directories and items,
// the schema of the items with a fixed type, and the rule records that the
// readers hand out.
//
// A print-mode resource is a PLAX document. Structural items have ids with
// bit 0x40000000 set; parameter values are items keyed by the internal
// parameter id (group << 8 | index), always below 0x40000000.
//
//   root
//     kKindTag          51   "PMID" (main) or "KQMI" (override)
//     kResourceId        5   main and override must carry the same value
//     kDefaultModeMask   5   becomes the reader's mode mask when opened
//     kPrintModeSection 71
//       kModes          71   one directory per print mode (id = mode id)
//       kSecondLevel    71   one directory per second-level record
//       kThresholds     71   one directory per threshold table
//       kThirdLevel     71   one directory per third-level record
//       kPmInfoIds       6   ids the host may query per print mode
//       kPmValueIds      6   ids whose values a selected mode supplies
//     kRuleGroups       71   directories 0 .. g-1, one per group
//     kParamSection     71
//       kParamInfos     71   one description directory per parameter
//       kModeParamInfos 71   per mode: one change directory per parameter
#ifndef VORN_CORE_PARAMS_PRINT_MODE_LAYOUT_H
#define VORN_CORE_PARAMS_PRINT_MODE_LAYOUT_H

#include <cstdint>
#include <vector>

namespace vorn::core::pmi {

// ---- Root ---------------------------------------------------------------------------
constexpr uint32_t kKindTag = 0x40000001;
constexpr uint32_t kRootPair16 = 0x40000002;  // two 16-bit values, not read by the core
constexpr uint32_t kResourceId = 0x40000003;
constexpr uint32_t kDefaultModeMask = 0x40000004;
constexpr uint32_t kRootRecord12A = 0x40000005;
constexpr uint32_t kRootRecord12B = 0x40000006;
constexpr uint32_t kPrintModeSection = 0x40000007;
constexpr uint32_t kRuleGroups = 0x40000008;
constexpr uint32_t kRootText = 0x40000009;  // not read by the core
constexpr uint32_t kParamSection = 0x4000000A;

// ---- Print-mode section -----------------------------------------------------------
constexpr uint32_t kModes = 0x40001001;
constexpr uint32_t kSecondLevel = 0x40001002;
constexpr uint32_t kThresholds = 0x40001003;
constexpr uint32_t kThirdLevel = 0x40001004;
constexpr uint32_t kPmInfoIds = 0x4000100A;
constexpr uint32_t kPmValueIds = 0x4000100B;
constexpr uint32_t kIdListC = 0x4000100C;

// ---- Print-mode directory ----------------------------------------------------------
constexpr uint32_t kBaseModeLink = 0x40003001;  // override resource: base mode in the main resource
constexpr uint32_t kModeGroupBits = 0x40003002;
constexpr uint32_t kModeRecord12A = 0x40003050;
constexpr uint32_t kModeRecord12B = 0x40003051;
constexpr uint32_t kSecondLevelLink = 0x40003064;
constexpr uint32_t kThresholdLink = 0x40003065;
constexpr uint32_t kThirdLevelLink = 0x40003066;

// Item of a second-level record: the colour reproductions of its modes
// (parameter 1570).
constexpr uint32_t kColorReproductions = 0x622;

// Print-mode ids at or above this belong to the override resource.
constexpr int32_t kOverrideModeIdBase = 100000000;

// ---- Rule groups ----------------------------------------------------------------------
constexpr uint32_t kRuleConditions = 0x400032BC;
constexpr uint32_t kRuleSettings = 0x400032BD;

// ---- Parameter descriptions --------------------------------------------------------
constexpr uint32_t kParamInfos = 0x400011F4;
constexpr uint32_t kModeParamInfos = 0x400011F5;

constexpr uint32_t kInfoType = 0x40003258;
constexpr uint32_t kInfoAccess = 0x40003259;
constexpr uint32_t kInfoValueCheck = 0x4000325A;
constexpr uint32_t kInfoRanges = 0x4000325B;
constexpr uint32_t kInfoValuesAllowed = 0x4000325C;
constexpr uint32_t kInfoDefault = 0x4000325D;
constexpr uint32_t kInfoName = 0x4000325E;
constexpr uint32_t kInfoCountCheck = 0x4000325F;
constexpr uint32_t kInfoCountRanges = 0x40003260;
constexpr uint32_t kInfoEmptyAllowed = 0x40003261;
constexpr uint32_t kInfoPublicId = 0x40003262;

// Public id of a description without one: the parameter manager takes the
// id from its built-in table.
constexpr int32_t kPublicIdFromTable = -9999;

// Longest name that the description writer stores, without its end mark.
constexpr uint32_t kMaxWrittenNameLength = 128;

// Threshold entries hold at most this many values: {bound, result, ...}.
constexpr uint32_t kThresholdEntryValues = 8;

// Type and count (0 = any count) of the items whose type the layout fixes.
// False, and both left untouched, for an id the table does not hold.
bool LookupItemSchema(uint32_t item, uint32_t* type, uint32_t* count);

}  // namespace vorn::core::pmi

namespace vorn::core {

// One condition or setting of a rule: a parameter and its values.
struct ParamRuleItem {
  uint32_t id = 0;
  std::vector<int32_t> values;
};

// One rule of a rule group: when every condition holds, the settings apply.
struct ParamRule {
  std::vector<ParamRuleItem> conditions;
  std::vector<ParamRuleItem> settings;
};

using ParamRuleGroup = std::vector<ParamRule>;
using ParamRuleGroups = std::vector<ParamRuleGroup>;

}  // namespace vorn::core

#endif

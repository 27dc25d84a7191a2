// The ids of the core's parameters that the halftone module reads or writes:
// one name for each. Where the core names the same id, the name here uses
// the core's word for it.
#ifndef VORN_HALFTONE_FRONT_HOST_PARAM_IDS_H
#define VORN_HALFTONE_FRONT_HOST_PARAM_IDS_H

#include <cstdint>

namespace vorn::ht {

// ---- Print mode and resources ----
constexpr uint32_t kHostPrintMode = 258;           // current print-mode index (the resource id)
constexpr uint32_t kHostHalftoneResource = 264;    // path of the halftone resource file
constexpr uint32_t kHostSpoolType = 308;           // the effective spool type
constexpr uint32_t kHostOverrideFolder = 1042;     // folder of the override print-mode file

// ---- Ink sets ----
constexpr uint32_t kHostCmykSetAll = 516;          // ink codes of a CMYK image's channels
constexpr uint32_t kHostRgbSetAll = 517;           // ink codes of an RGB image's channels
constexpr uint32_t kHostInkSetAllSrc = 518;        // the source ink set
constexpr uint32_t kHostInkSetAll = 786;           // the printer ink set
constexpr uint32_t kHostHtInkSetIn = 1595;         // halftone-input ink set (else the source set)
constexpr uint32_t kHostHtInkSetOut = 1596;        // halftone-output (buffer) ink set (else the printer set)
constexpr uint32_t kHostHtOutputOrder = 1626;      // the output ink order the module reports

// ---- Resolutions and halftone record ----
constexpr uint32_t kHostPrintResX = 770;           // printer resolution across
constexpr uint32_t kHostPrintResY = 771;           // printer resolution down
constexpr uint32_t kHostHtType = 1536;             // halftone type
constexpr uint32_t kHostMediaType = 1559;          // media type
constexpr uint32_t kHostHeadResX = 1566;           // horizontal head resolution
constexpr uint32_t kHostHeadResY = 1567;           // vertical head resolution
constexpr uint32_t kHostHeadBits = 1568;           // bits per dot of the output (high nibble: flags)
constexpr uint32_t kHostOutputType = 1569;         // output type
constexpr uint32_t kHostMediaTypeAlt = 1641;       // media type when the record selects the alternative

// ---- Engine input type, by the image's data type and channels ----
constexpr uint32_t kHostInputTypeCmyk = 1573;      // data type 2: 4 or 5 channels
constexpr uint32_t kHostInputTypeRgba = 1574;      // data type 1: 4 channels
constexpr uint32_t kHostInputTypeRgb = 1575;       // data type 1: 3 channels
constexpr uint32_t kHostInputTypeInkPlanes = 1577; // data type 3, 7 or 8

// ---- Engines ----
constexpr uint32_t kHostSecondEngine = 837;        // a second image engine is allowed (non-zero)
constexpr uint32_t kHostClearFlag = 1057;          // clear flags of the first engine's option record

// ---- Colour adjustment (first value each) ----
constexpr uint32_t kHostBrightness = 1537;
constexpr uint32_t kHostContrast = 1538;
constexpr uint32_t kHostSaturation = 1539;
constexpr uint32_t kHostRStrength = 1540;
constexpr uint32_t kHostGStrength = 1541;
constexpr uint32_t kHostBStrength = 1542;
constexpr uint32_t kHostGamma = 1543;

// ---- Colour control ----
constexpr uint32_t kHostHeaderBytes = 1549;        // the printer id block
constexpr uint32_t kHostInkDensityQ10 = 1555;      // per-ink duty values, in 1/1024
constexpr uint32_t kHostWhiteDutyFactors = 1572;   // per-ink duty factors of a white-layer image, in 1/1024
constexpr uint32_t kHostCalibTable = 1585;         // calibration table block
constexpr uint32_t kHostUserSpecColor = 1587;      // spot colour table block
constexpr uint32_t kHostIntentType = 1631;         // intent type of the intent change
constexpr uint32_t kHostIntentChange = 1633;       // intent change, looked up in 1634
constexpr uint32_t kHostIntentTriples = 1634;      // {colour reproduction, change, intent} triples
constexpr uint32_t kHostDutyPercents = 1635;       // per-ink duty factors, in percent
constexpr uint32_t kHostDutyOrderIndex = 1643;     // source ink of each reordered duty value
constexpr uint32_t kHostDutyOrderFlags = 1644;     // which duty values are reordered

// ---- White print ----
constexpr uint32_t kHostWhitePrintOn = 1597;       // 1: the white-print records are sent
constexpr uint32_t kHostWhiteReductionRate = 1598; // reduction rate per slot
constexpr uint32_t kHostWhiteReductionWMin = 1599; // least white per slot
constexpr uint32_t kHostWhiteWMax = 1600;
constexpr uint32_t kHostWhiteWMin = 1601;
constexpr uint32_t kHostWhiteRate = 1602;
constexpr uint32_t kHostWhiteDimension = 1603;     // dimension of the reduction table
constexpr uint32_t kHostWhiteTargetColor = 1604;
constexpr uint32_t kHostWhiteRangeColor = 1605;
constexpr uint32_t kHostWhiteReductionColorIdx = 1606;
constexpr uint32_t kHostWhiteReductionWhiteIdx = 1607;
constexpr uint32_t kHostInkClassSwitch = 1046;     // white-print mode when 2357 gives none
constexpr uint32_t kHostInkClass = 2357;           // ink classification of the page: the white-print mode

// ---- Resource editing ----
constexpr uint32_t kHostDerivedInkPercent = 820;   // derived-ink percentage (first byte)
constexpr uint32_t kHostConversionOn = 1079;       // geometric conversion state
constexpr uint32_t kHostCalibration = 1612;        // calibration block (bytes)
constexpr uint32_t kHostEditStateWord2 = 1613;     // what the state image carries in word 2
constexpr uint32_t kHostEditIdsA = 1616;           // editable resource ids (its first word: word 12)
constexpr uint32_t kHostEditIdsB = 1617;
constexpr uint32_t kHostEditIdsC = 1618;
constexpr uint32_t kHostEditStateWord13 = 1619;    // what the state image carries in word 13
constexpr uint32_t kHostProfileMatch = 1623;       // the calibration is to be used
constexpr uint32_t kHostEditState = 1627;          // the editing layer's state image
constexpr uint32_t kHostCalibIndex = 1628;         // calibration index (total-ink limit), -1: none

}  // namespace vorn::ht

#endif

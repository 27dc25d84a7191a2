// The internal ids of every parameter the core, its stages and the modules
// it loads read or write by id: one name for each.
#ifndef VORN_CORE_PARAMS_PARAM_IDS_H
#define VORN_CORE_PARAMS_PARAM_IDS_H

#include <cstdint>

namespace vorn::core {

constexpr uint32_t kParamRebuild = 257;
constexpr uint32_t kParamPrintMode = 258;
constexpr uint32_t kParamModeCount = 259;
constexpr uint32_t kParamIdLimit = 260;
constexpr uint32_t kParamIniFolder = 261;  // INI folder, with its separator
constexpr uint32_t kParamPrintModeFile = 262;  // PM: print-mode resource file
constexpr uint32_t kParamHtModulePath = 263;  // HT: halftone module file
constexpr uint32_t kParamHalftoneResource = 264;  // HR: halftone resource file
constexpr uint32_t kParamWeaveModulePath = 265;  // TX: weave module file
constexpr uint32_t kParamWeaveResource = 266;  // XR: weave resource file
constexpr uint32_t kParamIniUC = 267;  // UC, 290 to 295 and 811: INI paths the core only stores
constexpr uint32_t kParamCommandFile = 268;  // CR (or C3, CD, CU): command resource file
constexpr uint32_t kParamLogFolder = 269;  // OR: log folder
constexpr uint32_t kParamLogLevel = 270;  // LogLevel
constexpr uint32_t kParamOnePassLayer = 277;
constexpr uint32_t kParamImagesMax = 278;
constexpr uint32_t kParamConvsMax = 279;
constexpr uint32_t kParamOutGroupsMax = 280;
constexpr uint32_t kParamCccMax = 281;
constexpr uint32_t kParamAreasMax = 282;
constexpr uint32_t kParamBandBmpLimit = 283;
constexpr uint32_t kParamInkCodes = 284;
constexpr uint32_t kParamInputTypes = 285;
constexpr uint32_t kParamChannelCounts = 286;
constexpr uint32_t kParamChannelCodes = 287;
constexpr uint32_t kParamRepeatSupported = 288;
constexpr uint32_t kParamThreadNum = 289;  // HT_ThreadNum
constexpr uint32_t kParamIniYS = 290;
constexpr uint32_t kParamIniYR = 291;
constexpr uint32_t kParamIniSL = 292;
constexpr uint32_t kParamIniSR = 293;
constexpr uint32_t kParamIniTM = 294;
constexpr uint32_t kParamIniTR = 295;
constexpr uint32_t kParamResolutions = 297;
constexpr uint32_t kParamInputTypes2 = 298;
constexpr uint32_t kParamImageFolder = 299;  // IB: image-dump folder
constexpr uint32_t kParamSpoolBufferSize = 300;  // TX_SpoolBufferSize, in MB
constexpr uint32_t kParamInterfaceVersion = 301;
constexpr uint32_t kParamVersionText = 302;
constexpr uint32_t kParamSpoolTypes = 303;
constexpr uint32_t kParamSpoolType = 308;  // DefSpoolType, then the effective spool type
constexpr uint32_t kParamInkModulePath = 312;  // ZM: ink-consumption module file
constexpr uint32_t kParamInkResource = 313;  // ZR: ink-consumption resource file
constexpr uint32_t kParamDpiX = 512;
constexpr uint32_t kParamDpiY = 513;
constexpr uint32_t kParamMarginBottom = 515;
constexpr uint32_t kParamInkSetAllSrc = 518;
constexpr uint32_t kParamInkSetColorSrc = 519;
constexpr uint32_t kParamImageResX = 526;  // page-command output: the page's image resolution
constexpr uint32_t kParamImageResY = 527;
constexpr uint32_t kParamMarginTop = 528;
constexpr uint32_t kParamMarginLeft = 529;
constexpr uint32_t kParamMarginRight = 530;
constexpr uint32_t kParamPrintResX = 770;
constexpr uint32_t kParamPrintResY = 771;
constexpr uint32_t kParamBiDirection = 774;
constexpr uint32_t kParamEndMode = 777;
constexpr uint32_t kParamPaperId = 783;
constexpr uint32_t kParamPaperWidth = 784;
constexpr uint32_t kParamPaperHeight = 785;
constexpr uint32_t kParamInkSetAll = 786;
constexpr uint32_t kParamInkSetColor = 787;
constexpr uint32_t kParamInkSetTintedWhite = 789;
constexpr uint32_t kParamHeadSplit = 791;
constexpr uint32_t kParamRepeatOpen = 795;
constexpr uint32_t kParamIniJM = 811;
constexpr uint32_t kParamDropletSize = 815;
constexpr uint32_t kParamPrintUnit = 816;
constexpr uint32_t kParamPrintAreaWidth = 817;  // paper less the side margins
constexpr uint32_t kParamPrintAreaHeight = 818;  // paper less the top and bottom margins
constexpr uint32_t kParamDerivedInkPercent = 820;  // stacked stage: scale of the derived ink
constexpr uint32_t kParamDerivedInkLayer = 828;    // first layer that reads the derived ink blank
constexpr uint32_t kParamSpotCleared = 835;
constexpr uint32_t kParamSpotColor = 836;
constexpr uint32_t kParamSecondImageEngine = 837;  // stacked stage: a second table-image engine allowed
constexpr uint32_t kParamOverrideFolder = 1042;
constexpr uint32_t kParamWeightMultiplier = 1043;
constexpr uint32_t kParamLayerVariant = 1044;
constexpr uint32_t kParamInkClassSwitch = 1046;
constexpr uint32_t kParamScaleX = 1065;
constexpr uint32_t kParamScaleY = 1066;
constexpr uint32_t kParamProfileData = 1072;
constexpr uint32_t kParamProfilePair = 1076;
constexpr uint32_t kParamProfileFirst = 1077;
constexpr uint32_t kParamProfileSecond = 1078;
constexpr uint32_t kParamConversionOn = 1079;  // geometric conversion state (needs 835)
constexpr uint32_t kParamDotCount = 1295;
constexpr uint32_t kParamDotCounts = 1296;
constexpr uint32_t kParamProfileBlob = 1297;
constexpr uint32_t kParamInkAmountMode = 1299;
constexpr uint32_t kParamInkAmountSkip = 1300;
constexpr uint32_t kParamInkAmounts = 1301;
constexpr uint32_t kParamHostText = 1302;
constexpr uint32_t kParamWeights = 1303;
constexpr uint32_t kParamWeightStep = 1304;
constexpr uint32_t kParamRawCounts = 1305;
constexpr uint32_t kParamKeepAmounts = 1307;
constexpr uint32_t kParamZuInkOrder = 1311;
constexpr uint32_t kParamHeaderBytes = 1549;
constexpr uint32_t kParamInkDensityQ10 = 1555;
constexpr uint32_t kParamSubtypeBase = 1560;
constexpr uint32_t kParamHeadResX = 1566;
constexpr uint32_t kParamHeadResY = 1567;
constexpr uint32_t kParamHeadBits = 1568;
constexpr uint32_t kParamSubtypeModulus = 1571;
constexpr uint32_t kParamSubtypeShift = 1583;
constexpr uint32_t kParamRepeatCounter = 1584;
constexpr uint32_t kParamInkDensity = 1591;
constexpr uint32_t kParamColorDensity = 1592;
constexpr uint32_t kParamInk218Density = 1593;
constexpr uint32_t kParamInk219Density = 1594;
constexpr uint32_t kParamHtInkSetIn = 1595;
constexpr uint32_t kParamHtInkSetOut = 1596;
constexpr uint32_t kParamLayerCount = 1610;
constexpr uint32_t kParamCalibration = 1612;
constexpr uint32_t kParamMediaProfile = 1622;
constexpr uint32_t kParamProfileMatch = 1623;
constexpr uint32_t kParamHtOutputOrder = 1626;  // output ink order the halftone module reports
constexpr uint32_t kParamInkDutyLimit = 1628;  // total-ink limit in percent
constexpr uint32_t kParamCmykSubtype = 1642;   // subtype of the engine that takes an ink image as CMYK
constexpr uint32_t kParamLayeredOutput = 1645;
constexpr uint32_t kParamLayerTable = 2314;
constexpr uint32_t kParamRasterSent = 2323;
constexpr uint32_t kParamUniDirection = 2324;
constexpr uint32_t kParamJoinedSlut = 2340;  // the page's joined table image
constexpr uint32_t kParamPageDotsX = 2341;
constexpr uint32_t kParamPageDotsY = 2342;
constexpr uint32_t kParamHostTextCount = 2344;
constexpr uint32_t kParamPageFormatTemplate = 2349;
constexpr uint32_t kParamPageFormatTemplate2 = 2350;
constexpr uint32_t kParamPageFormat = 2351;
constexpr uint32_t kParamPageFormat2 = 2352;
constexpr uint32_t kParamInkClass = 2357;
constexpr uint32_t kParamVsd = 2361;

constexpr uint32_t kParamMergeResX = 829;  // merge resolution of layered dots
constexpr uint32_t kParamMergeResY = 830;
constexpr uint32_t kParamGeometricEnable = 835;  // enables the geometric conversion
constexpr uint32_t kParamGeometricTargetX = 1080;
constexpr uint32_t kParamGeometricTargetY = 1081;
constexpr uint32_t kParamGeometricBlurSize = 1083;
constexpr uint32_t kParamGeometricBlurSigma = 1084;
constexpr uint32_t kParamHostTextUtf16 = 2343;
constexpr uint32_t kParamLineInks = 2345;  // ink codes of the line records, in sending order
constexpr uint32_t kParamLineHeaders = 2348;  // line-header value of each ink of 2345

// A public id (the host's numbering): the host's name for the full ink list
// 786 when no description gives it one.
constexpr uint32_t kPublicInkFallback = 528;

}  // namespace vorn::core

#endif

// The ids of the parameters that more than one part of the core reads or
// writes, or that the INI keys fill: one name for each.
#ifndef VORN_CORE_PARAMS_PARAM_IDS_H
#define VORN_CORE_PARAMS_PARAM_IDS_H

#include <cstdint>

namespace vorn::core {

constexpr uint32_t kParamPrintMode = 258;
constexpr uint32_t kParamIniFolder = 261;
constexpr uint32_t kParamPrintModeFile = 262;
constexpr uint32_t kParamHalftoneResource = 264;
constexpr uint32_t kParamCommandFile = 268;
constexpr uint32_t kParamLogFolder = 269;
constexpr uint32_t kParamLogLevel = 270;
constexpr uint32_t kParamAreasMax = 282;
constexpr uint32_t kParamInputTypes = 285;
constexpr uint32_t kParamThreadNum = 289;
constexpr uint32_t kParamImageFolder = 299;
constexpr uint32_t kParamSpoolBufferSize = 300;
constexpr uint32_t kParamSpoolTypes = 303;
constexpr uint32_t kParamSpoolType = 308;
constexpr uint32_t kParamDpiX = 512;
constexpr uint32_t kParamDpiY = 513;
constexpr uint32_t kParamPrintResX = 770;
constexpr uint32_t kParamPrintResY = 771;
constexpr uint32_t kParamEndMode = 777;
constexpr uint32_t kParamPaperId = 783;
constexpr uint32_t kParamPaperWidth = 784;
constexpr uint32_t kParamPaperHeight = 785;
constexpr uint32_t kParamInkSetAll = 786;
constexpr uint32_t kParamInkSetColor = 787;
constexpr uint32_t kParamHeadSplit = 791;
constexpr uint32_t kParamSpotCleared = 835;
constexpr uint32_t kParamLayerVariant = 1044;
constexpr uint32_t kParamDotCount = 1295;
constexpr uint32_t kParamInkAmountMode = 1299;
constexpr uint32_t kParamInkDensityQ10 = 1555;
constexpr uint32_t kParamHeadResX = 1566;
constexpr uint32_t kParamHeadResY = 1567;
constexpr uint32_t kParamHeadBits = 1568;
constexpr uint32_t kParamRepeatCounter = 1584;
constexpr uint32_t kParamInkDensity = 1591;
constexpr uint32_t kParamColorDensity = 1592;
constexpr uint32_t kParamInk218Density = 1593;
constexpr uint32_t kParamInk219Density = 1594;
constexpr uint32_t kParamHtInkSetOut = 1596;
constexpr uint32_t kParamLayerCount = 1610;
constexpr uint32_t kParamCalibration = 1612;
constexpr uint32_t kParamMediaProfile = 1622;
constexpr uint32_t kParamRasterSent = 2323;

}  // namespace vorn::core

#endif

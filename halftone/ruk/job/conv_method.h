// The conversion-method object of a job: how host pixels become the ink
// planes of the band work buffer. Its type follows from the input type and
// the intent class:
//   1 RGB through the RGB separation kernels (channel code 3),
//   2 CMYK through the CMYK separation kernels (channel code 4),
//   4 RGB to one grey plane in intent class -1 (channel code 17),
//   5 and 6 ink planes handed over directly, intent class 0 and -1.
// Type 3 stands for no conversion and refuses every band.
#ifndef VORN_HALFTONE_RUK_JOB_CONV_METHOD_H
#define VORN_HALFTONE_RUK_JOB_CONV_METHOD_H

#include <cstdint>

#include "halftone/ruk/band/line_pair.h"
#include "halftone/ruk/job/ruk_instance.h"
#include "halftone/ruk/job/sep_kernel.h"

namespace vorn::ht {

inline constexpr uint32_t kConvErrImage = 9001;       // element size, offsets or width refused
inline constexpr uint32_t kConvErrType = 9002;        // no conversion for the input
inline constexpr uint32_t kConvErrPlaneCount = 9003;  // plane-copy planes differ from the input's
inline constexpr uint32_t kConvErrExpansion = 9011;   // h_expansion not 1, 2, 4, 8 or 0x20001

inline constexpr int32_t kConvRgb = 1;
inline constexpr int32_t kConvCmyk = 2;
inline constexpr int32_t kConvNone = 3;
inline constexpr int32_t kConvGrey = 4;
inline constexpr int32_t kConvPlanes = 5;
inline constexpr int32_t kConvPlanesClassMinus1 = 6;

// Channel code of the grey conversion.
inline constexpr int32_t kChannelsGrey = 17;

// Pool memory. Only the module of the type is set.
struct RUK_CONV_METHOD {
  int32_t type;
  SEP_KERNEL_SET* sepKernels;         // types 1 and 2
  RUK_GREY_MODULE* grey;              // type 4
  RUK_PLANE_COPY_MODULE* planeCopy;   // types 5 and 6
};

// 1 for the direct-plane input codes 101, 104 to 112 and 116 (c - 100
// planes), else 0.
int32_t IsPlaneInputCode(int32_t inputType);
// The type for (input type, intent class), kConvNone when there is none.
int32_t SelectConvMethodType(int32_t inputType, int32_t intentClass);

// The object of a job; NULL with 9001, 9011, 9002 or 9003 recorded, or NULL
// when its module cannot be made (the module's code, if any, recorded).
RUK_CONV_METHOD* CreateConvMethod(const RUK_IMAGE* image, const RUK_HALFTONE* halftone,
                                  int32_t intentClass, RUK_JOB_SETUP* setup,
                                  const RUK_INK_SET* inkSet, RUK_MEM_POOL* pool);
// The module's line-pair driver over the band: 0, or 1 when the driver
// refuses, for type 3 and for NULL.
int32_t ConvertBandLines(const RUK_CONV_METHOD* method, BAND_BUFFER* band, LINE_NOISE_STATE* noise,
                         const uint8_t* const* input_buffer, const uint8_t* const* intent_data,
                         int32_t h_size, int32_t h_offset, int32_t v_size, int32_t v_position);
// Hands the halftone set-up's tables to the module: 0, or 1 for NULL, type
// 3, or a set-up without the type's table in entry 0.
int32_t AttachHalftoneSetup(RUK_CONV_METHOD* method, const RUK_HALFTONE_SETUP* setup);

// 1 -> 3, 2 -> 4, 4 -> 17, else 0 (also for NULL).
int32_t ConvMethodTypeToChannels(int32_t type);
int32_t GetConvMethodChannels(const RUK_CONV_METHOD* method);
// Table nodes per input axis: 64 RGB, 32 CMYK, 256 grey, 0 otherwise (both
// generations number these three types alike).
int32_t ConvMethodTypeToGridSize(int32_t type);
int32_t GetConvMethodGridSize(const RUK_CONV_METHOD* method);
// Bytes per band sample: 1 for types 1, 2 and 4, the plane copy's sample
// size for 5 and 6, 0 otherwise.
int32_t GetConvMethodSampleSize(const RUK_CONV_METHOD* method);
// The RGB or CMYK module's pixel step and edge fix-up mode; 0 otherwise.
int32_t GetConvMethodPixelStep(const RUK_CONV_METHOD* method);
int32_t GetConvMethodEdgeFixMode(const RUK_CONV_METHOD* method);
// The grey module's table k (0 or 1) and its level data; NULL otherwise.
const RUK_GREY_TABLE* GetGreyLevelTable(const RUK_CONV_METHOD* method, int32_t k);
const uint32_t* GetGreyLevelTableData(const RUK_CONV_METHOD* method, int32_t k);
// One colour through the job's LUTs (mode 3 RGB for type 1, mode 4 CMYK for
// type 2): colour from a, inkCount ink bytes to b, value colours, flag 1 to
// take the attribute byte into account. 0, or 1 when refused.
int32_t GetColorConvertData(const RUK_CONV_METHOD* method, const void* a, void* b, int32_t mode,
                            int32_t value, int32_t flag, int32_t inkCount);

}  // namespace vorn::ht

#endif

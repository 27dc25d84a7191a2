// The largest page and band the core takes on. Every page or band size that
// follows from parameters (resolutions) and the host's picture is formed in
// 64 bits and checked against these before anything is allocated or handed
// to a module; a larger one is refused with VORN_ERR_PARAM_OUTRANGE and a
// message. The README states the same figures.
#ifndef VORN_CORE_PIPELINE_SIZE_LIMITS_H
#define VORN_CORE_PIPELINE_SIZE_LIMITS_H

#include <cstdint>

namespace vorn::core {

// Width or height of a page in printer dots, at the print resolution
// (770/771) or the head resolution (1566/1567): 16,777,216.
inline constexpr int64_t kMaxPageDots = int64_t{1} << 24;
// Output lines of one band at the head resolution: 65,536.
inline constexpr int64_t kMaxBandLines = int64_t{1} << 16;
// Bytes of one band buffer (a conversion's, or all output groups'
// together): 1 GiB.
inline constexpr int64_t kMaxBandBytes = int64_t{1} << 30;

}  // namespace vorn::core

#endif

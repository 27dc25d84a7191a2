// Result codes of the colour engine's flat interface. Every operation returns
// one of these; codes that come back from the profile reader pass MapCmmError
// first, so nothing outside this table leaves the engine.
#ifndef VORN_HALFTONE_COLOUR_ENGINE_ENGINE_CODES_H
#define VORN_HALFTONE_COLOUR_ENGINE_ENGINE_CODES_H

#include <cstdint>

namespace vorn::colour {

inline constexpr int32_t kEngineOk = 0;
// Profile data not usable: header unreadable, "acsp" missing, a class or
// colour space without a code, a required tag missing or of another type.
inline constexpr int32_t kEngineErrData = -1000;
// Profile not supported: class or spaces outside the accepted lists, a
// named-colour profile, a profile class out of place in a chain.
inline constexpr int32_t kEngineErrUnsupported = -1200;
// Kept by MapCmmError; no operation produces it.
inline constexpr int32_t kEngineErrReserved = -1201;
// The profile's stream cannot be opened or its tag directory read.
inline constexpr int32_t kEngineErrStream = -1400;
// A table or curve form the table layer cannot handle.
inline constexpr int32_t kEngineErrTableForm = -1600;
// Passed on from the table layer.
inline constexpr int32_t kEngineErrTableLayer = -1800;
inline constexpr int32_t kEngineErrMemory = -2000;
// An internal record missing when it was to be released.
inline constexpr int32_t kEngineErrMissingRecord = -2200;
inline constexpr int32_t kEngineErrArgument = -2400;
inline constexpr int32_t kEngineErrPixelFormat = -2600;
// Passed on from the conversion layer.
inline constexpr int32_t kEngineErrConversion = -2800;
// Any other failure.
inline constexpr int32_t kEngineErrOther = -3000;

// The thirteen codes above pass unchanged; every other value becomes
// kEngineErrOther.
int32_t MapCmmError(int32_t code);
// A code of the table layer as the engine reports it: the table layer's
// memory is the engine's memory, the rest passes MapCmmError.
int32_t TableCode(int32_t code);

}  // namespace vorn::colour

#endif

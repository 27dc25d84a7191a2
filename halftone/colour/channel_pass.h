// The channel pass of a LUT document run: every grid node of the table goes
// through the callbacks of its channels, node by node in table order and
// channel by channel in channel order, and the new values are stored back
// only after every node succeeded.
#ifndef VORN_HALFTONE_COLOUR_CHANNEL_PASS_H
#define VORN_HALFTONE_COLOUR_CHANNEL_PASS_H

#include <cstdint>

#include "halftone/colour/lut_document.h"

namespace vorn::colour {

inline constexpr uint32_t kChannelPassErrNoCallback = 0x400001;  // no ink table, or no callback in it
inline constexpr uint32_t kChannelPassErrRefused = 0x400002;     // reader refused, or a callback failed
inline constexpr uint32_t kChannelPassErrMemory = 0x400003;      // work array too large or not allocated

class CChannelPass {
 public:
  // Keeps the ink table (not owned), its entry count and the context.
  uint32_t Init(const LutInkEntry* inkTable, uint32_t entryCount, void* context);
  uint32_t Run(CLutReader* reader);
  void Clear();

 private:
  const LutInkEntry* inkTable_ = nullptr;
  uint32_t entryCount_ = 0;
  void* context_ = nullptr;
};

}  // namespace vorn::colour

#endif

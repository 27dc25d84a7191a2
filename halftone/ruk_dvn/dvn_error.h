// The engine error slot of the second generation: the internal code of the
// first failure since the slot was last cleared. The engine's parts hand it
// the internal codes of their failures; no entry reads it, so a caller sees
// only the entries' own codes. The slot is kept per thread, like the first
// generation's error state, but is a slot of its own.
#ifndef VORN_HALFTONE_RUK_DVN_DVN_ERROR_H
#define VORN_HALFTONE_RUK_DVN_DVN_ERROR_H

#include <cstdint>

namespace vorn::ht::dvn {

// Internal codes of the creation's copy step.
inline constexpr uint32_t kDvnErrDirectIntent = 21001;      // direct ink set with intent 7 or 24
inline constexpr uint32_t kDvnErrDirectBlocks = 21002;      // direct ink set with printer or calib block
inline constexpr uint32_t kDvnErrAreaCount = 21003;         // area count the mode cannot take
inline constexpr uint32_t kDvnErrCopyPrinterId = 2060001;   // printer_id not copied
inline constexpr uint32_t kDvnErrCopyCalibTable = 2060002;  // calib_table not copied
inline constexpr uint32_t kDvnErrCopyUserColor = 2060003;   // user_spec_color not copied

// A non-zero code is stored only while the slot holds 0, with its text
// (a literal; "" when none is given); 0 clears both.
void SetEngineError(uint32_t code, const char* text = nullptr);
// What the slot holds. For tests and diagnostics; no entry reads it.
uint32_t GetEngineError();
const char* GetEngineErrorText();

}  // namespace vorn::ht::dvn

#endif

// The weave module's own interface code, built as a test module whose engine
// jobs start in the weave mode (instruction 0) instead of the
// simple-transform mode, so that the core can print interleaved passes.
#include <cstdint>

#include "weave/txif_instance.h"

namespace vorn::tx {

uint32_t TxifStartInstruction() { return 0; }

}  // namespace vorn::tx

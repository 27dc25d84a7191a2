// The second-generation job's table set over arbitrary bytes (see
// ruk_dvn_tables_exercise.h for the input's layout). The corpus holds
// complete jobs with every directory form, 8- and 16-bit and direct-input
// colour tables, both per-ink value kinds, colour tables of four inputs and
// with curve sets of either width, and direct-ink blocks of either width.
#include <cstddef>
#include <cstdint>

#include "fuzz/ruk_dvn_tables_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorn::fuzzing::ExerciseDvnTables(data, size);
  return 0;
}

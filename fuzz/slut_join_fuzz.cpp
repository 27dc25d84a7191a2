// The stacked stage's block walk and join over table images cut from the
// input (see slut_join_exercise.h for the input's layout).
#include <cstddef>
#include <cstdint>

#include "fuzz/slut_join_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorn::fuzzing::ExerciseSlutJoin(data, size);
  return 0;
}

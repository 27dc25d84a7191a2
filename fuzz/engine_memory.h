// The engine memory entries of the fuzz targets: C runtime blocks, so that
// the sanitizer sees every engine block on its own.
#ifndef VORN_FUZZ_ENGINE_MEMORY_H
#define VORN_FUZZ_ENGINE_MEMORY_H

#include <cstdint>
#include <cstdlib>

namespace vorn::fuzzing {

inline void* Allocate(uint32_t count, int32_t size) {
  return size < 1 ? nullptr : std::calloc(count, static_cast<size_t>(size));
}

inline uint32_t Release(void* block) {
  std::free(block);
  return 1;
}

}  // namespace vorn::fuzzing

#endif

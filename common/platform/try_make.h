// Owned allocations that report exhausted memory as nullptr instead of
// throwing, for the callers that turn it into their own result code.
#ifndef VORN_PLATFORM_TRY_MAKE_H
#define VORN_PLATFORM_TRY_MAKE_H

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace vorn::platform {

// A new T built from args, nullptr when memory runs out.
template <class T, class... Args>
std::unique_ptr<T> TryMake(Args&&... args) {
  return std::unique_ptr<T>(new (std::nothrow) T(std::forward<Args>(args)...));
}

// n default-initialised elements (not cleared for plain types), nullptr when
// memory runs out.
template <class T>
std::unique_ptr<T[]> TryMakeArray(size_t n) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[n]);
}

}  // namespace vorn::platform

#endif

/*
 * Keeps the one registry in a function-local static, built on first use.
 */
#include "halftone/front/front_registry.h"

namespace vorn::ht {

platform::HandleRegistry<CHalftoneFront>& FrontRegistry() {
  static platform::HandleRegistry<CHalftoneFront> registry;
  return registry;
}

}  // namespace vorn::ht

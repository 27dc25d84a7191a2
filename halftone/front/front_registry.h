// The module's registry of live fronts. A handle is the address of its
// front; a handle that is not in the registry is never dereferenced.
#ifndef VORN_HALFTONE_FRONT_FRONT_REGISTRY_H
#define VORN_HALFTONE_FRONT_FRONT_REGISTRY_H

#include "common/platform/handle_registry.h"
#include "halftone/front/halftone_front.h"
#include "htif.h"

namespace vorn::ht {

platform::HandleRegistry<CHalftoneFront>& FrontRegistry();

// The live front behind a handle, nullptr for NULL, released or never-issued
// handles.
inline CHalftoneFront* FindFront(HTIF_HANDLE handle) {
  return FrontRegistry().FindAddress(handle);
}

}  // namespace vorn::ht

#endif

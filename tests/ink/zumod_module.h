// libzumod.so loaded as the core loads it, its 11 exports bound by name, as the core
// binds them.
#ifndef VORN_TESTS_INK_ZUMOD_MODULE_H
#define VORN_TESTS_INK_ZUMOD_MODULE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/fixtures/module_exports.h"
#include "zuif.h"

namespace ink_test {

// Loads the library in the base constructor, then fills one typed function pointer per export, so
// tests call the module straight through the members. A failed load or a name that does not bind
// is reported as a non-fatal test failure and construction still runs to its end. SetInts and
// GetInts wrap the value calls for 32-bit lists.
struct ZuModule : vorn::fixtures::ModuleExports {
  ZuModule() : ModuleExports(std::string(VORN_LIB_DIR) + "/libzumod.so") {
    EXPECT_TRUE(loaded()) << error();
    Need("ZuCreateInstance", &CreateInstance);
    Need("ZuDeleteInstance", &DeleteInstance);
    Need("ZuStartJob", &StartJob);
    Need("ZuEndJob", &EndJob);
    Need("ZuStartPage", &StartPage);
    Need("ZuEndPage", &EndPage);
    Need("ZuStartRepeatMode", &StartRepeatMode);
    Need("ZuEndRepeatMode", &EndRepeatMode);
    Need("ZuSetValue", &SetValue);
    Need("ZuGetValue", &GetValue);
    Need("ZuAddDotCount", &AddDotCount);
  }
  template <class F>
  void Need(const char* name, F* f) {
    EXPECT_TRUE(Bind(name, f)) << name;
  }

  // Helpers for the common calls.
  int32_t SetInts(void* h, uint32_t id, std::vector<int32_t> v) const {
    // The size passed is the number of values, not of bytes.
    return SetValue(h, id, v.data(), static_cast<int32_t>(v.size()));
  }
  std::vector<int32_t> GetInts(void* h, uint32_t id, int32_t* rc = nullptr) const {
    std::vector<int32_t> v(64);
    // Goes in as the buffer's room, 64 values, and is read back as the number to keep.
    uint32_t n = 64;
    const int32_t r = GetValue(h, id, v.data(), &n);
    if (rc) *rc = r;
    // A non-zero result gives an empty list, so a caller who must tell failure from an empty value
    // passes rc.
    v.resize(r == 0 ? n : 0);
    return v;
  }

  PFN_ZuCreateInstance CreateInstance = nullptr;
  PFN_ZuDeleteInstance DeleteInstance = nullptr;
  PFN_ZuStartJob StartJob = nullptr;
  PFN_ZuEndJob EndJob = nullptr;
  PFN_ZuStartPage StartPage = nullptr;
  PFN_ZuEndPage EndPage = nullptr;
  PFN_ZuStartRepeatMode StartRepeatMode = nullptr;
  PFN_ZuEndRepeatMode EndRepeatMode = nullptr;
  PFN_ZuSetValue SetValue = nullptr;
  PFN_ZuGetValue GetValue = nullptr;
  PFN_ZuAddDotCount AddDotCount = nullptr;
};

}  // namespace ink_test

#endif

// libzumod.so loaded with dlopen, its 11 exports bound by name, as the core
// binds them.
#ifndef VORN_TESTS_INK_ZUMOD_MODULE_H
#define VORN_TESTS_INK_ZUMOD_MODULE_H

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zuif.h"

namespace ink_test {

struct ZuModule {
  ZuModule() {
    handle = dlopen((std::string(VORN_LIB_DIR) + "/libzumod.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle, nullptr) << dlerror();
    Bind(CreateInstance, "ZuCreateInstance");
    Bind(DeleteInstance, "ZuDeleteInstance");
    Bind(StartJob, "ZuStartJob");
    Bind(EndJob, "ZuEndJob");
    Bind(StartPage, "ZuStartPage");
    Bind(EndPage, "ZuEndPage");
    Bind(StartRepeatMode, "ZuStartRepeatMode");
    Bind(EndRepeatMode, "ZuEndRepeatMode");
    Bind(SetValue, "ZuSetValue");
    Bind(GetValue, "ZuGetValue");
    Bind(AddDotCount, "ZuAddDotCount");
  }
  ~ZuModule() {
    if (handle) dlclose(handle);
  }
  template <class F>
  void Bind(F& f, const char* name) {
    f = handle ? reinterpret_cast<F>(dlsym(handle, name)) : nullptr;
    EXPECT_NE(f, nullptr) << name;
  }

  // Helpers for the common calls.
  int32_t SetInts(void* h, uint32_t id, std::vector<int32_t> v) const {
    return SetValue(h, id, v.data(), static_cast<int32_t>(v.size()));
  }
  std::vector<int32_t> GetInts(void* h, uint32_t id, int32_t* rc = nullptr) const {
    std::vector<int32_t> v(64);
    uint32_t n = 64;
    const int32_t r = GetValue(h, id, v.data(), &n);
    if (rc) *rc = r;
    v.resize(r == 0 ? n : 0);
    return v;
  }

  void* handle = nullptr;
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

// A parameter manager filled from a print-mode document written by the
// builder, as instance creation fills it.
#ifndef VORN_TESTS_CORE_RULES_MANAGER_FIXTURE_H
#define VORN_TESTS_CORE_RULES_MANAGER_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/params/param_manager.h"
#include "core/params/print_mode_resource.h"
#include "tools/fixtures/print_mode_builder.h"
#include "tools/fixtures/temp_dir.h"
#include "vorn_result.h"

namespace vorn_test {

// Wires one store and one print-mode resource into a parameter manager, so tests can write through
// the manager and read back what really reached the store. Init comes first: it saves the
// builder's document, loads it and has the manager fill the store. The Set helpers then go through
// SetValueCore, while Int, Ints and Bytes ask the store directly.
class ManagerFixture : public testing::Test {
 protected:
  ManagerFixture() {
    manager.SetStore(&store);
    manager.SetResource(&resource);
  }
  // Loads the document and fills the store (spool type 0, the INI path
  // items given).
  uint32_t Init(const vorn::fixtures::PrintModeBuilder& b, const std::vector<vorn::core::IniPathItem>& paths = {}) {
    const std::string path = dir / "pm.plx";
    b.Save(path);
    EXPECT_EQ(resource.LoadPrintModeResource(path.c_str(), nullptr), VORN_OK);
    const std::vector<vorn::core::IniNumericItem> numbers = {{308, 0}};
    return manager.InitParamManager(&paths, &numbers);
  }
  std::vector<int32_t> Ints(uint32_t id) {
    int32_t buf[64];
    // Goes in as the room in buf and comes back as the number of values held.
    int32_t n = 64;
    EXPECT_EQ(store.GetValueCopy(id, buf, &n, 0), VORN_OK) << id;
    return std::vector<int32_t>(buf, buf + n);
  }
  int32_t Int(uint32_t id) {
    const std::vector<int32_t> v = Ints(id);
    // An empty list gives -12345, so it cannot pass for a stored 0.
    return v.empty() ? -12345 : v[0];
  }
  std::vector<uint8_t> Bytes(uint32_t id) {
    int32_t n = 0;
    EXPECT_EQ(store.GetValueCount(id, &n, 0), VORN_OK) << id;
    std::vector<uint8_t> b(static_cast<size_t>(n));
    EXPECT_EQ(store.GetValueCopy(id, b.data(), &n, 0), VORN_OK) << id;
    return b;
  }
  uint32_t Set(uint32_t id, const std::vector<int32_t>& v) {
    // An empty vector becomes null with count 0, which is how tests clear a parameter.
    return manager.SetValueCore(id, v.empty() ? nullptr : v.data(), static_cast<int32_t>(v.size()), 0);
  }
  uint32_t SetBytes(uint32_t id, const std::vector<uint8_t>& v) {
    return manager.SetValueCore(id, v.empty() ? nullptr : v.data(), static_cast<int32_t>(v.size()), 0);
  }
  uint32_t SetText(uint32_t id, const std::string& text) {
    // The end mark is counted: "short" is written as 6 bytes.
    return manager.SetValueCore(id, text.c_str(), static_cast<int32_t>(text.size() + 1), 0);
  }

  // Members are destroyed in reverse order, so the manager goes before the store and resource it
  // points to.
  vorn::fixtures::TempDir dir;
  vorn::core::CPrintModeResource resource;
  vorn::core::CParamStore store;
  vorn::core::CParamManager manager;
};

}  // namespace vorn_test

#endif

// Test tooling: host resources of a second-generation instance from a map
// of {id, bytes}, the map of the minimal RGB resource set, and a test whose
// instance loads its job's table set from such a map.
#ifndef VORN_TESTS_RUK_DVN_DVN_RESOURCE_HOST_H
#define VORN_TESTS_RUK_DVN_DVN_RESOURCE_HOST_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>

#include "halftone/ruk_dvn/dvn_error.h"
#include "halftone/ruk_dvn/dvn_tables.h"
#include "tests/ruk_dvn/dvn_fixture.h"
#include "tools/fixtures/ruk_resources.h"

namespace vorn::testing {

using ResourceMap = std::map<uint32_t, fixtures::Bytes>;

// Every get hands out a fresh block of exactly the resource's size, every
// release frees one.
struct MapHost {
  ResourceMap resources;
  int gets = 0;
  int releases = 0;
  std::map<uint32_t, int> getsOf;  // by id

  static void* Get(void* context, uint32_t* size, uint32_t id, uint32_t) {
    auto* self = static_cast<MapHost*>(context);
    const auto it = self->resources.find(id);
    if (it == self->resources.end()) return nullptr;
    ++self->gets;
    ++self->getsOf[id];
    void* block = std::malloc(it->second.empty() ? 1 : it->second.size());
    if (!it->second.empty()) std::memcpy(block, it->second.data(), it->second.size());
    *size = static_cast<uint32_t>(it->second.size());
    return block;
  }
  static void Release(void* context, void* data) {
    ++static_cast<MapHost*>(context)->releases;
    std::free(data);
  }
};

inline ResourceMap MinimalMap() {
  ResourceMap m;
  for (auto& [id, bytes] : fixtures::MinimalRgbResources()) m[id] = bytes;
  return m;
}

// An instance of r_ (360 x 360 dpi) whose host serves map_; LoadJob gives
// the table set of its job, released again at the end.
class DvnResourceTest : public DvnInstanceTest {
 protected:
  void SetUp() override {
    r_.halftone.h_resolution = 360;
    r_.halftone.v_resolution = 360;
    map_.resources = MinimalMap();
    ht::ENGINE_CALLBACKS* cb = host_.mutable_callbacks();
    cb->EngineResourceGet = &MapHost::Get;
    cb->EngineResourceRelease = &MapHost::Release;
    cb->resource_context = &map_;
  }
  void TearDown() override {
    if (set_ != nullptr) {
      EXPECT_EQ(ht::dvn::ReleaseTableSet(set_), 0u);
    }
    DvnInstanceTest::TearDown();
  }
  // The table set on a new instance, with the job's ink set in inkSet_.
  ht::dvn::RUK_DVN_TABLE_SET* LoadJob() {
    Create();
    ht::dvn::SetEngineError(0);
    set_ = ht::dvn::LoadJobTables(&inkSet_, &in_->halftone, &in_->callbacks, in_->pool);
    return set_;
  }

  MapHost map_;
  ht::dvn::RUK_DVN_TABLE_SET* set_ = nullptr;
  ht::dvn::RUK_DVN_INK_SET* inkSet_ = nullptr;
};

}  // namespace vorn::testing

#endif

// Test tooling: host resources of a second-generation instance from a map
// of {id, bytes}, the map of the minimal RGB resource set, and a test whose
// instance loads its job's table set from such a map.
#ifndef VORN_TESTS_RUK_DVN_DVN_RESOURCE_HOST_H
#define VORN_TESTS_RUK_DVN_DVN_RESOURCE_HOST_H

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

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

// The minimal set changed for an ink set of the ink codes and plane list:
// the colour table's clut outputs the plane list (of `inputs` inputs on a
// grid of `grid` nodes), the SMB table lists every ink, the screen-id table
// has a slot per ink.
inline void UseInks(ResourceMap& m, const std::vector<uint8_t>& inks,
                    const std::vector<uint8_t>& planes, uint8_t inputs = 3, int32_t grid = 2) {
  for (auto& [id, bytes] : fixtures::MinimalInkSetResources(inks, planes, inputs, grid)) m[id] = bytes;
}

// The minimal set changed for direct input (intent 24): the information
// table's row lists document types 0 to 23, and the colour table holds abwp
// rows only, plane c of row r at steps[c] x r (unless told, black, plane 3,
// rising 256 a row and the other inks at 0).
inline void UseDirectInputTables(ResourceMap& m,
                                 const std::array<uint16_t, 4>& steps = {0, 0, 0, 256}) {
  std::vector<std::string> lines = fixtures::MinimalInfoLines();
  std::string docTypes;
  for (int i = 0; i < 24; ++i) docTypes += "D" + std::to_string(i) + " ";
  lines[7] = docTypes + "PHOTO";
  m[fixtures::kMinimalInfoId] = fixtures::InfoText(lines);
  fixtures::AbwpChunk abwp;
  abwp.codes = {1, 2, 3, 0};
  abwp.count = 100;
  abwp.range = 3;
  abwp.bytes.assign(256, 7);
  for (int32_t r = 0; r < 256; ++r) {
    for (size_t c = 0; c < 4; ++c) abwp.rows.push_back(static_cast<uint16_t>(steps[c] * r));
  }
  fixtures::ColourTable t;
  t.chunks.push_back({"inkd", fixtures::InkdChunkBytes({{20}, {255}})});
  t.chunks.push_back({"abwp", fixtures::AbwpChunkBytes(abwp)});
  fixtures::CtcnChunk ctcn;
  ctcn.mode = 1;
  t.chunks.push_back({"ctcn", fixtures::CtcnChunkBytes(ctcn)});
  m[fixtures::kMinimalColourId] = fixtures::ColourTableBytes(t);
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

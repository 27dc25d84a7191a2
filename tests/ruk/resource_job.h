// Test tooling: an engine host whose resource entries reach a halftone
// resource file written by the fixture builder, through the front's
// resource manager, and an instance of the minimal RGB job made from it.
#ifndef VORN_TESTS_RUK_RESOURCE_JOB_H
#define VORN_TESTS_RUK_RESOURCE_JOB_H

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "halftone/front/host_params.h"
#include "halftone/front/resource_manager.h"
#include "halftone/ruk/job/ruk_entries.h"
#include "halftone/ruk/job/ruk_error.h"
#include "halftone/ruk/tables/table_set.h"
#include "tests/ruk/engine_host.h"
#include "tools/fixtures/ruk_resources.h"
#include "tools/fixtures/temp_dir.h"

namespace vorn::testing {

using ResourceMap = std::map<uint32_t, fixtures::Bytes>;

inline ResourceMap MinimalMap() {
  ResourceMap m;
  for (auto& [id, bytes] : fixtures::MinimalRgbResources()) m[id] = bytes;
  return m;
}

// Puts into m the minimal colour table with clut as its chunk and the
// minimal SMB table serving every ink code from its record 0.
inline void PutClutAndInks(ResourceMap& m, const fixtures::ClutChunk& clut,
                           const std::vector<uint8_t>& codes) {
  fixtures::ColourTable t = fixtures::MinimalColourTable();
  t.chunks[0].second = fixtures::ClutChunkBytes(clut);
  m[fixtures::kMinimalColourId] = fixtures::ColourTableBytes(t);
  fixtures::SmbTable smb = fixtures::MinimalSmbTable();
  smb.inks.clear();
  for (uint8_t c : codes) smb.inks.push_back({c, 0});
  m[fixtures::kMinimalSmbId] = fixtures::SmbTableBytes(smb);
}

// The minimal resources for a set of four or more inks: the clut's inks
// beyond the fourth read fill at every node, the SMB table and the screens
// serve every code.
inline ResourceMap InkMap(const std::vector<uint8_t>& codes, uint8_t fill) {
  ResourceMap m = MinimalMap();
  fixtures::ClutChunk clut = fixtures::MinimalClutChunk();
  clut.codes = codes;
  std::vector<uint8_t> nodes;
  for (size_t n = 0; n < clut.nodes.size(); n += 4) {
    nodes.insert(nodes.end(), clut.nodes.begin() + n, clut.nodes.begin() + n + 4);
    nodes.insert(nodes.end(), codes.size() - 4, fill);
  }
  clut.nodes = nodes;
  PutClutAndInks(m, clut, codes);
  fixtures::ScreenIdTable ids = fixtures::MinimalScreenIdTable();
  ids.entries = static_cast<uint8_t>(codes.size());
  ids.sets = {std::vector<uint16_t>(codes.size(), fixtures::kMinimalScreenId)};
  m[fixtures::kMinimalScreenIdTableId] = fixtures::ScreenIdTableBytes(ids);
  return m;
}

class ResourceJobTest : public ::testing::Test {
 protected:
  ResourceJobTest() { ht::RUK_GetDefaultValue(&option_); }
  void TearDown() override {
    ht::RUK_DeleteInstance(in_);
    in_ = nullptr;
    ExpectBalanced(host_);
  }

  // Writes the resources into a file and opens it with the resource manager.
  void Serve(const ResourceMap& resources) {
    fixtures::HtResourceBuilder b;
    for (const auto& [id, bytes] : resources) b.Resource(id, bytes);
    b.Save(dir_ / "halftone.plx");
    ht::CHostParams host;
    manager_ = std::make_unique<ht::CResourceBase>();
    ASSERT_EQ(manager_->Open(1, (dir_ / "halftone.plx").c_str(), nullptr, host), 0u);
    host_.mutable_callbacks()->resource_context = manager_.get();
  }

  // An instance of the job with ht_type 3 at 360 x 360 dpi in the creation
  // mode.
  void Create(uint32_t mode = ht::kRukModeHalftoneSetup) {
    ASSERT_EQ(
        ht::RUK_CreateInstanceEx(&in_, &image_, &halftone_, &option_, host_.callbacks(), mode),
        0u);
  }

  // RUK_StartJob of a new instance after clearing the error state.
  uint32_t StartJob(uint32_t mode = ht::kRukModeHalftoneSetup) {
    Create(mode);
    ht::SetErrorCode(0);
    return ht::RUK_StartJob(in_);
  }

  // LoadJobTables of a new instance; the context keeps what it built.
  uint32_t LoadTables() {
    Create();
    ht::SetErrorCode(0);
    job_ = ht::RUK_JOB_CONTEXT{};
    job_.instance = in_;
    return ht::LoadJobTables(&job_);
  }

  fixtures::TempDir dir_;
  std::unique_ptr<ht::CResourceBase> manager_;
  CountingHost host_;
  ht::RUK_IMAGE image_{3, 1, 3, 0, 100};
  ht::RUK_HALFTONE halftone_{1, 0, 0, 0, 3, 360, 360, 2, 0, 1, 1};
  ht::RUK_OPTION option_{};
  ht::RUK_INSTANCE* in_ = nullptr;
  ht::RUK_JOB_CONTEXT job_{};
};

}  // namespace vorn::testing

#endif

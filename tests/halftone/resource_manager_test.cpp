// The resource manager and its readers over halftone resource files and
// override files written by the fixture builder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "halftone/front/resource_manager.h"
#include "tools/fixtures/ht_page.h"
#include "tools/fixtures/ht_resource.h"
#include "tools/fixtures/param_table.h"
#include "tools/fixtures/temp_dir.h"

namespace vorn::ht {
namespace {

using fixtures::HtResourceBuilder;
using fixtures::OverrideFileName;

// Expected when an argument is missing: the resource path, the directory an override id needs, or
// the place GetSize writes to.
constexpr uint32_t kManagerParam = 0x0A000000;
// Expected when the arguments are fine but the data cannot be had: a missing file or item, a
// malformed override file, or one that lists too many ids.
constexpr uint32_t kResource = 0x0C000000;
// Lies above 100000000, which still opens without a directory, so opening with this id looks for
// an override file.
constexpr uint32_t kOverrideId = 100000007;

class ResourceTest : public ::testing::Test {
 protected:
  // The host is built first because Open takes it as an argument. Engine item 0 and front item 0
  // share a number but hold different bytes, so a read that mixed up the two kinds would return
  // {'k', 'v'} where the five front bytes are expected.
  void SetUp() override {
    fixtures::AddHalftoneParams(&params);
    init = page.MakeInitParam(&params);
    ASSERT_EQ(host.Build(init), 0u);
    HtResourceBuilder()
        .Resource(7, {1, 2, 3})
        .Resource(8, {4, 5})
        .Resource(0, {'k', 'v'})
        .FrontResource(0, {0x21, 0x22, 0x23, 0x24, 0x25})
        .Save(file());
  }
  // Returns a temporary string, so file().c_str() is good just for the full expression it is
  // written in.
  std::string file() const { return dir / "halftone.plx"; }
  // Must give the same name that Open composes from dir.path() and the id, or the manager would
  // not find the file a test saved here.
  std::string override_file(uint32_t id = kOverrideId) const { return dir / OverrideFileName(id); }

  // What a read of the manager returns, released again; empty for NULL,
  // with *size as the read left it.
  static std::vector<uint8_t> Read(CResourceBase& m, uint32_t id, uint32_t* size) {
    void* data = m.GetResource(id, size);
    // Leaves before *size is used: a read that finds nothing does not write it, so it could still
    // hold a marker such as 77.
    if (data == nullptr) return {};
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + *size);
    // The bytes are copied out above because the data must not be used once it has been handed
    // back.
    m.ReleaseResource(data);
    return bytes;
  }
  // Keeps the size to itself, so a NULL answer shows just as an empty vector. Tests that check the
  // untouched size call the manager directly.
  static std::vector<uint8_t> ReadKind(CResourceBase& m, uint32_t kind, uint32_t id) {
    uint32_t size = 0;
    void* data = m.GetResourceOfKind(kind, id, &size);
    if (data == nullptr) return {};
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    m.ReleaseResource(data);
    return bytes;
  }

  fixtures::TempDir dir;
  fixtures::ParamTable params;
  fixtures::HtPage page;
  HT_INIT_PARAM init{};
  // Declared after params, page and init, so it is destroyed before the records it was built from.
  CHostParams host;
};

TEST_F(ResourceTest, PlainReaderAnswersByKindAndId) {
  CResourceBase m;
  ASSERT_EQ(m.Open(1, file().c_str(), nullptr, host), 0u);
  // No item in the file is 77 bytes long, so a size that was written can be told from one that was
  // left alone.
  uint32_t size = 77;
  EXPECT_EQ(Read(m, 7, &size), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(ReadKind(m, kFrontResourceKind, 0), (std::vector<uint8_t>{0x21, 0x22, 0x23, 0x24, 0x25}));
  EXPECT_EQ(ReadKind(m, kEngineResourceKind, 0), (std::vector<uint8_t>{'k', 'v'}));

  size = 77;
  EXPECT_EQ(m.GetResource(9, &size), nullptr) << "an id the file lacks";
  EXPECT_EQ(size, 77u) << "the size is left as it was";
  // Item 7 exists among the engine resources but not among the front's, so the kind has to take
  // part in the lookup.
  EXPECT_EQ(m.GetResourceOfKind(kFrontResourceKind, 7, &size), nullptr);
  // The item is there, yet without a place for its size the read gives no data.
  EXPECT_EQ(m.GetResource(7, nullptr), nullptr);
  m.ReleaseResource(nullptr);
}

TEST_F(ResourceTest, ValuesOfWiderElementsAreReadWhole) {
  // Two 32-bit elements are 8 bytes, not 2.
  HtResourceBuilder().Resource32(7, {0x01020304, 5}).Resource(8, {}).Save(file());
  CResourceBase m;
  ASSERT_EQ(m.Open(1, file().c_str(), nullptr, host), 0u);
  uint32_t size = 0;
  // Each element is stored low byte first: 0x01020304 becomes 4, 3, 2, 1 and 5 becomes 5, 0, 0, 0.
  EXPECT_EQ(Read(m, 7, &size), (std::vector<uint8_t>{4, 3, 2, 1, 5, 0, 0, 0}));
  size = 77;
  EXPECT_EQ(m.GetResource(8, &size), nullptr) << "an empty item";
  EXPECT_EQ(size, 77u);
  uint32_t bytes = 0;
  EXPECT_EQ(m.current_reader()->GetSize(7, &bytes), 0u);
  EXPECT_EQ(bytes, 8u);
}

TEST_F(ResourceTest, ReadsOfAMissingOrBrokenFileFindNothing) {
  // Opening keeps the path; the file is read at each request.
  const std::string missing = dir / "missing.plx";
  CResourceBase m;
  // For a plain id a missing file is no error at opening; it shows at the first read.
  ASSERT_EQ(m.Open(1, missing.c_str(), nullptr, host), 0u);
  uint32_t size = 77;
  EXPECT_EQ(m.GetResource(7, &size), nullptr);
  EXPECT_EQ(size, 77u);
  // GetSize names the failure with a code where GetResource can answer just NULL.
  EXPECT_EQ(m.current_reader()->GetSize(7, &size), kResource);

  // Read low byte first, the last four bytes are 0x7FFFFFFF, far beyond this 12-byte file.
  ASSERT_TRUE(fixtures::WriteFileBytes(missing, {'P', 'L', 'A', 'X', 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0x7F}));
  EXPECT_EQ(m.GetResource(7, &size), nullptr) << "a root offset past the end";
  EXPECT_EQ(size, 77u);

  // The file can appear later: every read opens it again.
  HtResourceBuilder().Resource(7, {9}).Save(missing);
  EXPECT_EQ(Read(m, 7, &size), std::vector<uint8_t>{9});
}

TEST_F(ResourceTest, GetSizeCodes) {
  CResourceBase m;
  ASSERT_EQ(m.Open(1, file().c_str(), nullptr, host), 0u);
  IResourceReader* r = m.current_reader();
  uint32_t size = 77;
  // Item 7 exists, so the code comes from the NULL argument and not from the lookup.
  EXPECT_EQ(r->GetSize(7, nullptr), kManagerParam);
  EXPECT_EQ(r->GetSize(8, &size), 0u);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(r->GetSize(9, &size), kResource) << "no such item";
}

TEST_F(ResourceTest, OpenCodes) {
  // The flags say whether a real string or NULL is passed. The last two rows differ in the
  // directory alone: without one the argument is refused, with one the search goes ahead and
  // fails, as this test writes no override file.
  struct Case {
    const char* what;
    uint32_t id;
    bool path;
    bool directory;
    uint32_t expected;
  } cases[] = {
      {"no resource file path", 1, false, true, kManagerParam},
      {"id 100000000 needs no override directory", 100000000, true, false, 0},
      {"override id without directory", kOverrideId, true, false, kManagerParam},
      {"override id without override file", kOverrideId, true, true, kResource},
  };
  for (const Case& c : cases) {
    CResourceBase m;
    EXPECT_EQ(m.Open(c.id, c.path ? file().c_str() : nullptr,
                     c.directory ? dir.path().c_str() : nullptr, host),
              c.expected)
        << c.what;
  }
}

TEST_F(ResourceTest, OverrideFileReplacesListedResources) {
  HtResourceBuilder::Override().Resource(7, {70, 71}).Save(override_file());
  CResourceBase m;
  ASSERT_EQ(m.Open(kOverrideId, file().c_str(), dir.path().c_str(), host), 0u);
  // The cast gives NULL for another reader type, so it also proves that the override id selected
  // the override reader.
  auto* reader = dynamic_cast<COverrideResourceReader*>(m.current_reader());
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->list().count(), 1);
  EXPECT_EQ(reader->list().ids()[0], 7);

  uint32_t size = 0;
  EXPECT_EQ(Read(m, 7, &size), (std::vector<uint8_t>{70, 71})) << "replaced";
  EXPECT_EQ(Read(m, 8, &size), (std::vector<uint8_t>{4, 5})) << "from the resource file";
  // A resource the list does not name is read under the kind that was asked
  // for: the front's white-print resource, not engine resource 0.
  EXPECT_EQ(ReadKind(m, kFrontResourceKind, 0), (std::vector<uint8_t>{0x21, 0x22, 0x23, 0x24, 0x25}));
  uint32_t bytes = 0;
  // The resource file's item 7 has 3 bytes, so a size of 2 can come just from the override file.
  EXPECT_EQ(reader->GetSize(7, &bytes), 0u);
  EXPECT_EQ(bytes, 2u);
  EXPECT_EQ(reader->GetSize(8, &bytes), 0u);
  EXPECT_EQ(bytes, 2u);
}

TEST_F(ResourceTest, OverrideListIsBounded) {
  struct Case {
    const char* what;
    int ids;  // -1: the file has no engine directory
    uint32_t expected;
  } cases[] = {
      {"no engine directory", -1, 0},
      {"an empty engine directory", 0, 0},
      {"ten ids", 10, 0},
      {"eleven ids", 11, kResource},
  };
  for (const Case& c : cases) {
    HtResourceBuilder b = HtResourceBuilder::Override();
    if (c.ids == 0) b.EmptyEngineDirectory();
    // Ids run from 100 and each item holds its own index, so with ten ids the last is 109 with the
    // byte 9. The loop does not run for -1 or 0.
    for (int i = 0; i < c.ids; ++i) b.Resource(static_cast<uint32_t>(100 + i), {static_cast<uint8_t>(i)});
    b.Save(override_file());
    CResourceBase m;
    ASSERT_EQ(m.Open(kOverrideId, file().c_str(), dir.path().c_str(), host), c.expected) << c.what;
    // A list of eleven is refused as a whole, not cut to the first ten, so there is no reader to
    // look at.
    if (c.expected != 0) continue;
    auto* reader = dynamic_cast<COverrideResourceReader*>(m.current_reader());
    EXPECT_EQ(reader->list().count(), c.ids < 0 ? 0 : c.ids) << c.what;
    uint32_t size = 0;
    EXPECT_EQ(Read(m, 7, &size), (std::vector<uint8_t>{1, 2, 3})) << c.what;
    if (c.ids > 0) {
      // Reads the last listed id, which shows that the tenth entry is still in use.
      EXPECT_EQ(Read(m, 100 + c.ids - 1, &size), std::vector<uint8_t>{static_cast<uint8_t>(c.ids - 1)})
          << c.what;
    }
  }
}

TEST_F(ResourceTest, OverrideFileWithBadBytesIsRefused) {
  // Unlike the plain resource file, the override file is read while opening, so bad contents fail
  // there and not at the first read.
  ASSERT_TRUE(fixtures::WriteFileBytes(override_file(), {'N', 'O', 'P', 'E', 0, 0, 0, 1}));
  CResourceBase m;
  EXPECT_EQ(m.Open(kOverrideId, file().c_str(), dir.path().c_str(), host), kResource);
}

TEST(OverridePath, IsComposedWhole) {
  // The slash is added when the folder lacks one and not doubled when it has one, so both calls
  // give the same path.
  EXPECT_EQ(OverrideFilePath("/res", 100000001), "/res/kqmc_rsp100000001.plx");
  EXPECT_EQ(OverrideFilePath("/res/", 100000001), "/res/kqmc_rsp100000001.plx");
  // The id prints as the signed number of its 32 bits.
  EXPECT_EQ(OverrideFilePath("/res", 0xFFFFFFFFu), "/res/kqmc_rsp-1.plx");
  const std::string deep = "/" + std::string(600, 'd');
  EXPECT_EQ(OverrideFilePath(deep, 100000001), deep + "/kqmc_rsp100000001.plx")
      << "a long folder is kept, not cut";
}

TEST(CalibrationIndexTest, FromHost1628) {
  // Data type 1 without parameter 1628 gives -1, and with it the parameter's value, 40. Data type
  // 3 gives -1 although both parameters are set, and for type 1 setting 308 as well changes
  // nothing.
  struct Case {
    int32_t data_type;
    bool has_308;
    bool has_1628;
    int32_t expected;
  } cases[] = {
      {1, false, false, -1}, {1, false, true, 40}, {3, true, true, -1}, {1, true, true, 40},
  };
  for (const Case& c : cases) {
    fixtures::ParamTable params;
    fixtures::AddHalftoneParams(&params);
    if (c.has_308) params.SetInt(308, 5);
    if (c.has_1628) params.SetInt(1628, 40);
    fixtures::HtPage page;
    page.images[0].data_type = c.data_type;
    HT_INIT_PARAM init = page.MakeInitParam(&params);
    CHostParams host;
    ASSERT_EQ(host.Build(init), 0u);
    // On failure the row's inputs print run together, such as 1falsefalse for the first row.
    EXPECT_EQ(CalibrationIndex(host), c.expected) << c.data_type << c.has_308 << c.has_1628;
  }
}

}  // namespace
}  // namespace vorn::ht

// The print-mode resource over real files: code mapping, kind checks,
// loading the main and the override document, and the override-aware
// queries the parameter manager and the exports make.
#include "core/params/print_mode_resource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/resfile/plax_format.h"
#include "tools/fixtures/print_mode_builder.h"
#include "tools/fixtures/temp_dir.h"
#include "vorn_result.h"

namespace {

using namespace vorn::core;
using namespace vorn::fixtures;

// Ids of override modes start here, which keeps them apart from the main document's small ids; the
// override's second mode is this value plus 1.
constexpr int32_t kResourceOver = pmi::kOverrideModeIdBase;

// The result has three parts: the top byte is the kind, the next byte is 0x60, and the low 16 bits
// repeat the input. 0x3100 thus becomes 0x02, 0x60, 0x3100. Only bits 8 to 15 choose the kind, so
// 0x3200 and 0x32FF share 0x03, and a value without a row gets 0x7F. Zero stays zero and gets no
// layer.
TEST(MapPlaxError, KindByBitsEightToFifteenDetailKept) {
  const struct {
    uint32_t plax;
    uint32_t core;
  } cases[] = {
      {0, 0},
      {0x1000, 0x05601000},  // FILE
      {0x1100, 0x06601100},  // FILE_OPEN
      {0x1200, 0x07601200},  // FILE_READ
      {0x1300, 0x08601300},  // FILE_WRITE
      {0x2000, 0x09602000},  // ALLOC_MEM
      {0x2001, 0x09602001},  // MEMORY_ACCESS
      {0x3000, 0x0A603000},  // PARAM
      {0x3100, 0x02603100},  // INSUFFICENT_BUFFER
      {0x3200, 0x03603200},  // NOTSUPPORT
      {0x32FF, 0x036032FF},
      {0xFFFF, 0x7F60FFFF},  // UNKNOWN
      {0x0005, 0x7F600005},  // bits 8-15 are 0: no row
      {0x4000, 0x7F604000},
  };
  for (const auto& c : cases) EXPECT_EQ(MapPlaxError(c.plax), c.core) << std::hex << c.plax;
}

class ResourceFiles : public testing::Test {
 protected:
  // Writes the built document under the test's own folder and returns its full path. Saving twice
  // under one name would replace the first file, so each document in a test has its own name.
  std::string Save(const PrintModeBuilder& b, const std::string& name) {
    const std::string path = dir / name;
    b.Save(path);
    return path;
  }
  TempDir dir;
};

TEST_F(ResourceFiles, KindChecks) {
  const std::string qar = Save(PrintModeBuilder("QAR"), "ht.plx");
  const std::string txr = Save(PrintModeBuilder("TXR"), "tx.plx");
  const std::string none = Save(PrintModeBuilder().NoKind(), "none.plx");
  // The tag begins with QAR but is longer; its refusal shows that the whole tag is compared and
  // not just its start.
  const std::string longer = Save(PrintModeBuilder("QARX"), "qarx.plx");
  const std::string lower = Save(PrintModeBuilder("pmid"), "lower.plx");
  const std::string text = dir / "text.plx";
  ASSERT_TRUE(WriteFileText(text, "not a resource"));
  // A wrong tag, a missing tag and a file that is no resource all give the same code; only a file
  // that cannot be opened differs. Kind 7 skips the comparison of tags, yet the file must still
  // open as a resource, so the text file fails there too.
  const struct {
    std::string path;
    int32_t kind;
    uint32_t expect;
  } cases[] = {
      {qar, kResourceKindHalftone, VORN_OK},
      {qar, kResourceKindWeave, VORN_ERR_FILE_CONTENT},
      {txr, kResourceKindWeave, VORN_OK},
      {none, kResourceKindHalftone, VORN_ERR_FILE_CONTENT},
      {longer, kResourceKindHalftone, VORN_ERR_FILE_CONTENT},
      {lower, kResourceKindPrintMode, VORN_ERR_FILE_CONTENT},  // case counts
      {dir / "missing.plx", kResourceKindHalftone, VORN_ERR_FILE_OPEN},
      {text, kResourceKindHalftone, VORN_ERR_FILE_CONTENT},  // no PLAX magic: a failed read
      {qar, 7, VORN_OK},  // no such kind: opened, not checked
      {text, 7, VORN_ERR_FILE_CONTENT},
  };
  // The checks are static and need no object. This one exists to show afterwards that they opened
  // nothing in it.
  CPrintModeResource resource;
  for (const auto& c : cases) {
    EXPECT_EQ(CPrintModeResource::CheckResourceFileKind(c.path.c_str(), c.kind), c.expect)
        << c.path << " kind " << c.kind;
  }
  // The object's own readers stay closed.
  EXPECT_EQ(resource.CountPrintModes(), 0);
  // The same check on bytes in memory, which also allows the block to be cut to 8 bytes below.
  const std::vector<uint8_t> image = PrintModeBuilder("KRSP").Image();
  EXPECT_EQ(CPrintModeResource::CheckResourceImageKind(image.data(), image.size(), kResourceKindHalftoneOverride),
            VORN_OK);
  // A header cut short: the memory stream refuses to read past its block.
  EXPECT_EQ(CPrintModeResource::CheckResourceImageKind(image.data(), 8, kResourceKindHalftoneOverride),
            VORN_ERR_MEMORY);
}

TEST(ResourceCounts, CountsTheDocumentCannotHoldAreRefusedBeforeAnyBuffer) {
  // Kind tags whose count asks for 3.75 GiB: refused as content, for every
  // kind of resource the check serves.
  for (const char* tag : {"QAR", "TXR", "PMID"}) {
    SCOPED_TRACE(tag);
    std::vector<uint8_t> image = PrintModeBuilder(tag).Image();
    // Field 2 of an entry is its count. At one byte per character 0xF0000000 asks for 3.75 GiB,
    // far more than the image holds.
    ASSERT_TRUE(PatchEntryField(image, {pmi::kKindTag}, 2, 0xF0000000));
    // The kind has to match the tag. A mismatch would also answer VORN_ERR_FILE_CONTENT, and the
    // test would pass without the count being looked at.
    const int32_t kind = std::strcmp(tag, "QAR") == 0   ? kResourceKindHalftone
                         : std::strcmp(tag, "TXR") == 0 ? kResourceKindWeave
                                                        : kResourceKindPrintMode;
    EXPECT_EQ(CPrintModeResource::CheckResourceImageKind(image.data(), image.size(), kind), VORN_ERR_FILE_CONTENT);
  }
  // Damaged counts anywhere in the document refuse it at load, with the
  // item named, rather than reading as absent items later: the lists of
  // queryable ids (2^30 - 2 values, 4 GiB), a mode's directory, the whole
  // print-mode section, and a description's value.
  const struct {
    // The keys from the top of the document down to the damaged entry. The fault text names the
    // same keys, joined by slashes, so {section, modes, 0} ends in /0x00000000.
    PlaxPath path;
    // 0x3FFFFFFE four-byte ids make 0xFFFFFFF8 bytes, which still fits in 32 bits, so the refusal
    // has to come from comparing with the block and not from an overflow.
    uint32_t count;
    const char* fault;
  } cases[] = {
      {{pmi::kPrintModeSection, pmi::kPmInfoIds}, 0x3FFFFFFE,
       "item 0x40000007/0x4000100A: count 1073741822 does not fit its block"},
      {{pmi::kPrintModeSection, pmi::kPmValueIds}, 0x3FFFFFFE,
       "item 0x40000007/0x4000100B: count 1073741822 does not fit its block"},
      {{pmi::kPrintModeSection, pmi::kModes, 0}, 0x7FFFFFFF,
       "item 0x40000007/0x40001001/0x00000000: count 2147483647 does not fit its block"},
      {{pmi::kPrintModeSection}, 0x7FFFFFFF, "item 0x40000007: count 2147483647 does not fit its block"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    // A new image for each case, so that only one entry is damaged at a time and the fault text
    // can name only that one.
    std::vector<uint8_t> image = MinimalPrintModeResource().Image();
    ASSERT_TRUE(PatchEntryField(image, c.path, 2, c.count));
    CPrintModeResource resource;
    // The null pointer and 0 stand for no override image; the damage is in the main document
    // alone.
    EXPECT_EQ(resource.OpenPrintModeImages(image.data(), image.size(), nullptr, 0), 0x07300000u);
    EXPECT_STREQ(resource.LoadFault(), c.fault);
    // A refused load leaves nothing open, so the object counts no modes instead of showing part of
    // the document.
    EXPECT_EQ(resource.CountPrintModes(), 0);
  }
}

TEST_F(ResourceFiles, LoadingRefusals) {
  // A sound main document shared by the override cases, so that their failures come from the
  // override.
  const std::string main = Save(MinimalPrintModeResource(), "pm.plx");
  const std::string empty = dir / "empty.plx";
  ASSERT_TRUE(WriteFileBytes(empty, {}));
  // The codes tell the failures apart. A wrong or missing kind tag gives 0x07300000 for either
  // file. An override whose resource id differs from the main one gives 0x05601000, and one
  // without an id gives 0x07601200; these two match MapPlaxError for 0x1000 and 0x1200.
  const struct {
    const char* what;
    std::string main;
    std::string override_path;  // empty: none
    uint32_t expect;
  } cases[] = {
      {"missing main", dir / "missing.plx", "", VORN_ERR_FILE_OPEN},
      {"a folder", dir.path(), "", VORN_ERR_FILE_OPEN},
      {"main of the override kind", Save(OverridePrintModeResource(), "over.plx"), "", 0x07300000},
      {"main without kind", Save(MinimalPrintModeResource().NoKind(), "nokind.plx"), "", 0x07300000},
      {"empty main", empty, "", 0x09300000},  // the memory stream's refusal, in the kind check
      {"override of the main kind", main, Save(MinimalPrintModeResource(), "o1.plx"), 0x07300000},
      {"override of another resource", main, Save(OverridePrintModeResource().ResourceId(2), "o2.plx"), 0x05601000},
      {"override without resource id", main, Save(OverridePrintModeResource().NoResourceId(), "o3.plx"), 0x07601200},
      {"missing override", main, dir / "missing_over.plx", VORN_ERR_FILE_OPEN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new object for each case, so no document from an earlier load can affect the result.
    CPrintModeResource resource;
    // An empty override path is passed as null, which means no override; an empty string would be
    // a path to open.
    EXPECT_EQ(resource.LoadPrintModeResource(c.main.c_str(),
                                             c.override_path.empty() ? nullptr : c.override_path.c_str()),
              c.expect);
  }
}

TEST_F(ResourceFiles, OverrideFromAnotherResourceIsClosedAgainAndTheMainKeepsWorking) {
  CPrintModeResource resource;
  // The string returned by Save lives until the end of the full expression, so its c_str() is
  // valid for the whole call.
  ASSERT_EQ(resource.LoadPrintModeResource(Save(MultiModePrintModeResource(), "pm.plx").c_str(), nullptr), VORN_OK);
  EXPECT_EQ(resource.CountPrintModes(), 3);  // mode 3 is hidden by the default mask
  const std::string good = Save(OverridePrintModeResource(), "good.plx");
  // A null main path keeps the main document already loaded and adds the override: 3 modes plus
  // its 2 make 5.
  ASSERT_EQ(resource.LoadPrintModeResource(nullptr, good.c_str()), VORN_OK);
  EXPECT_EQ(resource.CountPrintModes(), 5);
  const std::string other = Save(OverridePrintModeResource().ResourceId(9), "other.plx");
  EXPECT_EQ(resource.LoadPrintModeResource(nullptr, other.c_str()), 0x05601000u);
  // The count drops from 5 to 3, not back to 5: the failed load has also removed the good override
  // that was open before it.
  EXPECT_EQ(resource.CountPrintModes(), 3);
  int32_t v = 0, n = 0;
  EXPECT_EQ(resource.GetPrintModeValue(1, 770, &v, 1, &n), VORN_OK);
  EXPECT_EQ(v, 1440);
  // Override modes can no longer be read, while the main mode above still answers with its value.
  EXPECT_NE(resource.GetPrintModeValue(kResourceOver, 288, &v, 1, &n), VORN_OK);

  // An override alone, without a main document, has no id to agree with.
  CPrintModeResource lone;
  EXPECT_EQ(lone.LoadPrintModeResource(nullptr, good.c_str()), 0x07601200u);
  EXPECT_EQ(lone.CountPrintModes(), 0);
}

class LoadedResource : public ResourceFiles {
 protected:
  // Extends the stock documents with the cases they lack: a byte value in mode 0, a value of count
  // 0 in mode 2, and a second-level record in the override. EXPECT is used because ASSERT returns
  // from the function, which a constructor does not allow.
  LoadedResource() {
    PrintModeBuilder main = MultiModePrintModeResource();
    main.Param(BytesParam(1549, {})).mode(0)->Value(1549, PmValue::Bytes({1, 2}));
    // Present with no values, which is different from absent: reading it succeeds with a count of
    // 0.
    main.mode(2)->Value(833, PmValue::Empty());
    PrintModeBuilder over = OverridePrintModeResource();
    // Links the first override mode to second-level record 1 of the override, which the next line
    // fills with the value 7.
    over.mode(kResourceOver)->SecondLevel(1);
    over.SecondLevel(1, PmItems().Ints(pmi::kColorReproductions, {7}));
    EXPECT_EQ(resource.LoadPrintModeResource(Save(main, "pm.plx").c_str(), Save(over, "kqmc_pmi.plx").c_str()),
              VORN_OK);
  }
  CPrintModeResource resource;
};

TEST_F(LoadedResource, ModeIdsMainFirstThenOverride) {
  int32_t n = -1;
  // A null buffer with capacity 0 asks for the count. The code is the same as for a buffer that is
  // one id too short.
  EXPECT_EQ(resource.EnumPrintModeIds(nullptr, 0, &n), 0x02603100u);
  EXPECT_EQ(n, 5);
  int32_t ids[5] = {};
  EXPECT_EQ(resource.EnumPrintModeIds(ids, 4, &n), 0x02603100u);
  ASSERT_EQ(resource.EnumPrintModeIds(ids, 5, &n), VORN_OK);
  EXPECT_EQ(std::vector<int32_t>(ids, ids + 5), (std::vector<int32_t>{0, 1, 2, kResourceOver, kResourceOver + 1}));
  EXPECT_EQ(resource.EnumPrintModeIds(ids, -1, &n), VORN_ERR_PARAM_OUTRANGE);
  EXPECT_EQ(resource.EnumPrintModeIds(ids, 5, nullptr), VORN_ERR_PARAM_NOT_SUPPORT);
  int32_t id = 0;
  // The index runs over both documents: 0 to 2 are the main modes, 3 and 4 the override's, so 4 is
  // the override's second mode.
  ASSERT_EQ(resource.GetPrintModeIdAt(4, &id), VORN_OK);
  EXPECT_EQ(id, kResourceOver + 1);
  // Five modes make 4 the last index; 5 is refused as a bad parameter, 0x3000 mapped to kind 0x0A.
  EXPECT_EQ(resource.GetPrintModeIdAt(5, &id), 0x0A603000u);

  CPrintModeResource closed;
  EXPECT_EQ(closed.EnumPrintModeIds(ids, 5, &n), VORN_ERR_INTERNAL);
  // The count is set to 0 even though the call fails, so a caller does not go on with a stale
  // number.
  EXPECT_EQ(n, 0);
}

TEST_F(LoadedResource, ModeValuesThroughTheOverride) {
  // A value is taken from the mode itself where it has one, and an override mode without it falls
  // back to its base mode in the main document. Second-level records count as part of a mode in
  // this search. A missing item, a missing mode and a value that is not made of integers all give
  // 0x03603200, so the caller cannot tell these three apart.
  const struct {
    const char* what;
    int32_t mode;
    uint32_t item;
    int32_t capacity;
    uint32_t expect;
    std::vector<int32_t> values;
  } cases[] = {
      {"main mode", 1, 770, 4, VORN_OK, {1440}},
      {"main mode, second-level record", 1, 786, 4, VORN_OK, {201, 204}},
      {"override mode's own value", kResourceOver, 288, 4, VORN_OK, {1}},
      {"override mode without the item: its base", kResourceOver, 833, 4, VORN_OK, {0, 1, 2, 3}},
      {"override mode's base, second-level record", kResourceOver + 1, 786, 4, VORN_OK, {201, 202, 203, 204}},
      {"value of count 0", 2, 833, 4, VORN_OK, {}},
      {"too small", 0, 833, 3, 0x02603100, {}},
      {"byte value", 0, 1549, 4, 0x03603200, {}},
      {"missing item", 0, 4000, 4, 0x03603200, {}},
      {"missing mode", 7, 833, 4, 0x03603200, {}},
      {"negative capacity", 0, 833, -1, VORN_ERR_PARAM_OUTRANGE, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t buf[4] = {-7, -7, -7, -7};
    // Starts at -1 so that the case with a count of 0 proves the call wrote the count.
    int32_t n = -1;
    EXPECT_EQ(resource.GetPrintModeValue(c.mode, c.item, buf, c.capacity, &n), c.expect);
    if (c.expect == VORN_OK) {
      EXPECT_EQ(std::vector<int32_t>(buf, buf + n), c.values);
    } else if (c.expect == 0x02603100) {
      // Item 833 has four values and the buffer has room for three; the count returned is what is
      // needed, not what would fit.
      EXPECT_EQ(n, 4);
    }
  }
  int32_t v = 0;
  EXPECT_EQ(resource.GetPrintModeValue(0, 833, &v, 1, nullptr), VORN_ERR_PARAM_NOT_SUPPORT);

  // Colour reproductions: the override's own item, else its base mode's.
  int32_t buf[4] = {}, n = 0;
  // The 7 comes from the second-level record the fixture added to the override. The other override
  // mode has no such item, so the next query returns the 0 and 1 of its base, main mode 0.
  ASSERT_EQ(resource.GetColorReproductions(kResourceOver, buf, 4, &n), VORN_OK);
  EXPECT_EQ(std::vector<int32_t>(buf, buf + n), (std::vector<int32_t>{7}));
  ASSERT_EQ(resource.GetColorReproductions(kResourceOver + 1, buf, 4, &n), VORN_OK);
  EXPECT_EQ(std::vector<int32_t>(buf, buf + n), (std::vector<int32_t>{0, 1}));
  ASSERT_EQ(resource.GetColorReproductions(1, buf, 4, &n), VORN_OK);
  EXPECT_EQ(std::vector<int32_t>(buf, buf + n), (std::vector<int32_t>{1}));
}

TEST_F(LoadedResource, PmInfoValueOnlyForListedParameters) {
  int32_t buf[8] = {}, n = 0;
  // Two steps are at work: 786 must be in the list of queryable ids, and its value is then found
  // through the base mode.
  ASSERT_EQ(resource.GetPmInfoValue(kResourceOver + 1, 786, buf, 8, &n), VORN_OK);
  EXPECT_EQ(std::vector<int32_t>(buf, buf + n), (std::vector<int32_t>{201, 202, 203, 204}));
  // 288 has a value in every mode but is not in the list of queryable ids.
  EXPECT_EQ(resource.GetPmInfoValue(0, 288, buf, 8, &n), 0x03603200u);
  EXPECT_EQ(resource.GetPmInfoValue(9, 786, buf, 8, &n), 0x03603200u);
  EXPECT_EQ(resource.GetPmInfoValue(0, 786, buf, -1, &n), VORN_ERR_PARAM_OUTRANGE);
  uint32_t ids[4] = {};
  ASSERT_EQ(resource.GetPmInfoIds(ids, 4, &n), VORN_OK);
  // The ids come in the order of the document's list and are not sorted.
  EXPECT_EQ(std::vector<uint32_t>(ids, ids + n), (std::vector<uint32_t>{833, 786}));
  EXPECT_EQ(resource.GetPmInfoIds(ids, 1, &n), 0x02603100u);
  EXPECT_EQ(n, 2);

  // Without a list of queryable ids nothing can be asked: the list's
  // reading answers.
  CPrintModeResource bare;
  // The document has a mode with a value for 288 but no list of queryable ids. It opens without
  // error, so the lack shows only when a query is made.
  const std::vector<uint8_t> image = PrintModeBuilder().Mode(PmMode(0).Int(288, 1)).Image();
  ASSERT_EQ(bare.OpenPrintModeImages(image.data(), image.size(), nullptr, 0), VORN_OK);
  EXPECT_EQ(bare.GetPmInfoIds(ids, 4, &n), 0x03603200u);
  EXPECT_EQ(bare.GetPmInfoValue(0, 288, buf, 8, &n), 0x03603200u);
}

TEST_F(LoadedResource, ValueTableOfAMode) {
  int32_t count = -1, size = -1;
  // The first call, with no buffer, returns the number of entries and the bytes needed for entries
  // and values together.
  ASSERT_EQ(resource.EnumPmInfoValue(kResourceOver, nullptr, &count, &size), 0x02603100u);
  ASSERT_EQ(count, 2);  // 288 and 786
  // The two entries come first and all values follow: one integer for 288 and four for 786, which
  // makes 20 bytes after the entries.
  const size_t expect_size = 2 * sizeof(PmInfoValue) + (1 + 4) * 4;
  ASSERT_EQ(size, static_cast<int32_t>(expect_size));
  // One byte short, to show that the size must cover the last value in full and that nothing less
  // is accepted.
  std::vector<uint8_t> small(expect_size - 1);
  int32_t small_size = static_cast<int32_t>(small.size());
  EXPECT_EQ(resource.EnumPmInfoValue(kResourceOver, small.data(), &count, &small_size), 0x02603100u);

  std::vector<uint8_t> buffer(expect_size);
  // size still holds the need from the first query, because the call with the short buffer was
  // given small_size instead.
  ASSERT_EQ(resource.EnumPmInfoValue(kResourceOver, buffer.data(), &count, &size), VORN_OK);
  PmInfoValue e[2];
  std::memcpy(e, buffer.data(), sizeof e);
  EXPECT_EQ(e[0].id, 288u);
  ASSERT_EQ(e[0].count, 1u);
  // The pointers in the entries lead into the caller's own buffer, so they are valid only as long
  // as that buffer stays alive and in place.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(e[0].values), buffer.data() + sizeof e);
  int32_t v288 = 0;
  std::memcpy(&v288, e[0].values, 4);
  EXPECT_EQ(v288, 1);  // the override's own value
  EXPECT_EQ(e[1].id, 786u);
  ASSERT_EQ(e[1].count, 4u);
  // The values of 786 begin 4 bytes further on, right behind the single integer of 288.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(e[1].values), buffer.data() + sizeof e + 4);
  int32_t inks[4];
  std::memcpy(inks, e[1].values, sizeof inks);
  EXPECT_EQ(std::vector<int32_t>(inks, inks + 4), (std::vector<int32_t>{201, 202, 203, 204}));

  // A listed id that the mode cannot supply ends the walk.
  PrintModeBuilder b = MinimalPrintModeResource();
  b.PmValueIds({288, 4000});
  CPrintModeResource lacking;
  const std::vector<uint8_t> image = b.Image();
  ASSERT_EQ(lacking.OpenPrintModeImages(image.data(), image.size(), nullptr, 0), VORN_OK);
  EXPECT_EQ(lacking.EnumPmInfoValue(0, nullptr, &count, &size), 0x03603200u);

  // An empty list: success, and count and size stay as given.
  b.PmValueIds({});
  const std::vector<uint8_t> empty = b.Image();
  // Opens the same object a second time; the new image takes the place of the document with the
  // unknown id.
  ASSERT_EQ(lacking.OpenPrintModeImages(empty.data(), empty.size(), nullptr, 0), VORN_OK);
  // Arbitrary marks, different from each other, so that a write to either output would be seen.
  count = 11;
  size = 12;
  EXPECT_EQ(lacking.EnumPmInfoValue(0, nullptr, &count, &size), VORN_OK);
  EXPECT_EQ(count, 11);
  EXPECT_EQ(size, 12);
}

TEST_F(LoadedResource, ModeChangesFromTheOverrideOrItsBase) {
  // Makes the usual two calls, first for the sizes and then for the entries, and appends each
  // changed id to ids. Appending is why the callers clear the vector between modes.
  auto changes = [&](int32_t mode, std::vector<uint32_t>* ids) {
    int32_t count = 0, size = 0;
    uint32_t r = resource.EnumModeParamIDInfo(mode, nullptr, &count, &size);
    // The answer carries layer and detail bits, as in 0x02603100, so only its kind can be compared
    // with VORN_ERR_BUFFER_SMALL. Any other answer ends the query here, including the one for a
    // mode without changes.
    if ((r & VORN_ERR_KIND_MASK) != VORN_ERR_BUFFER_SMALL) return r;
    std::vector<uint8_t> buf(static_cast<size_t>(size));
    r = resource.EnumModeParamIDInfo(mode, buf.data(), &count, &size);
    // Testing r in the loop condition keeps a failed second call from reading entries that were
    // not filled.
    for (int32_t i = 0; r == VORN_OK && i < count; ++i) {
      PmParamIDInfo c;
      // Entries lie one after another from the start of the buffer; each is copied out, so the
      // byte buffer is not read through a struct pointer.
      std::memcpy(&c, buf.data() + static_cast<size_t>(i) * sizeof c, sizeof c);
      ids->push_back(c.internal_id);
    }
    return r;
  };
  std::vector<uint32_t> ids;
  ASSERT_EQ(changes(kResourceOver, &ids), VORN_OK);
  EXPECT_EQ(ids, (std::vector<uint32_t>{288}));
  ids.clear();
  // Mode 100000001 changes nothing itself; its base, main mode 0, neither.
  EXPECT_EQ(changes(kResourceOver + 1, &ids), 0x03603200u);
  ids.clear();
  // Main mode 1 changes two parameters; both ids are expected, in this order.
  ASSERT_EQ(changes(1, &ids), VORN_OK);
  EXPECT_EQ(ids, (std::vector<uint32_t>{278, 288}));

  ParamRuleGroups groups;
  ASSERT_EQ(resource.GetRuleGroups(&groups), VORN_OK);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].size(), 2u);
}

}  // namespace
